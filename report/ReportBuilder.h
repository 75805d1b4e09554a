#pragma once

#include "processor/NuvraAudioProcessor.h"
#include "processor/ToleranceStore.h"
#include "report/BuilderPanel.h"
#include "report/JsonHelpers.h"
#include "report/ReportBuilderState.h"
#include "report/RequestSender.h"

namespace nuvra
{
/** The report builders' side of the chat panel: the builder memory, the way to the processor,
    the tolerance store, the conversation and the request thread. The chat panel owns one and
    forwards to it; the builders of each analysis and question are written against it, so they run
    and are tested without a window.

    Message thread only.
*/
class ReportBuilder
{
public:
    /** Builders on `processor`, talking through `panel` and sending through `sender`; all three
        outlive the builder. */
    ReportBuilder (NuvraAudioProcessor& processor, BuilderPanel& panel, RequestSender& sender,
                   const ToleranceStore& store = ToleranceStore::instance());

    /** The builder memory; the answer handler and the panel's status refresh read and write it too. */
    ReportBuilderState state;

    /** The context of the next request: the panel sets the model, updateRequestContext the rest
        and each request site the kind. Every request takes a copy of it when it starts. */
    RequestContext pendingContext;

    NuvraAudioProcessor& getProcessor() noexcept { return processor; }
    const ToleranceStore& getStore() const noexcept { return store; }

    //==============================================================================================
    // Conversation and panel

    /** A copy of the current conversation's messages. */
    ChatMessages getMessages() const { return panel.getMessages(); }

    /** Shows a notice or refusal of a builder as an assistant message. */
    void postAssistantMessage (const juce::String& text);

    /** Starts or ends the busy state (and its look in the panel). */
    void setBusy (bool shouldBeBusy);
    bool isBusy() const noexcept { return busy; }

    /** Remembers where this conversation's first Analyze begins: the current message count, unless
        an Analyze was made already. */
    void markFirstAnalyze();

    /** The panel moved to the conversation of another mode or channel: forgets where the first
        Analyze was. Nothing happens when both stay the same. */
    void switchConversation (AnalysisMode newMode, int newSelectedChannel);

    /** Sets the answer language; a change forgets the advice log and the last answers, which were
        written in the old language. */
    void setAnswerLanguage (const juce::String& language);

    /** Stores the skill level here and in the processor's project state. */
    void setSkillLevel (const juce::String& level);

    //==============================================================================================
    // Shared texts of the requests

    /** The language directive for the answer language (slot "lang_directive"). */
    juce::String buildLanguageDirective() const;
    /** The output-language line for the answer language (slot "lang_block"). */
    juce::String buildOutputLanguageLine() const;
    /** Both language slots, "lang_directive" and "lang_block", as every request carries them. */
    juce::String buildLanguageSlots() const;
    /** What the other tabs already covered (slot "crosstab"). */
    juce::String buildCrossTabSummary() const;
    /** The advice given since this conversation's first Analyze (slot "advice"). */
    juce::String buildAdviceDigest() const;
    /** The master band-balance block of `genre` for the processor's live master snapshot. */
    juce::String buildMasterBandVerdicts (const juce::String& genre) const;

    //==============================================================================================
    // Requests

    /** Fills the pending context for a request about `channel` (-1: the selected
        channel) and hides the rating row of the previous answer. */
    void updateRequestContext (int channel);

    /** How an answer reaches the panel's answer handler: in the completion call itself, or posted
        to a later turn of the message loop (so the completion may come from any thread and never
        re-enters the caller). */
    enum class Delivery
    {
        direct,
        posted
    };

    /** The filing of a plain answer in the current view: its mode and selected channel. */
    AnswerFiling makeFiling() const;

    /** The whole send step of a builder: updates the context for `channel`, sets the kind and
        starts the request with `body`; its answer is filed as a plain answer in the current view.
        Memory still held for an earlier Analyze request is dropped: that request is stopped and
        delivers nothing. The stems list is the exception: it stops no other request (it waits for
        the running one), so it leaves that memory alone. */
    void sendRequest (int channel, RequestKind kind, const juce::String& body, Delivery delivery = Delivery::direct);

    /** Sends an Analyze request like sendRequest, filed as `filing` says, holding back `memory`:
        what makes the next Analyze a comparison (readings, baselines). It is kept only when this
        request's answer arrives successfully, so a failed request does not count as an analysis;
        the completion callback settles it before handing the result to the answer handler. */
    void sendAnalysisRequest (int channel, RequestKind kind, const juce::String& body, std::function<void()> memory,
                              const AnswerFiling& filing);

    /** Keeps the memory held back for the running Analyze request (success). */
    void commitHeldMemory();

    /** Forgets the memory held back for the running Analyze request (failure, or another request
        took its place). */
    void dropHeldMemory();

    /** A callback that hands the result with `filing` to the panel's answer handler, or drops it
        when this builder (and so its panel) is gone. Call it on the message thread. */
    CompletionCallback makeAnswerCallback (const AnswerFiling& filing);

    /** Like makeAnswerCallback, but the result is first posted to the message thread, so it may be
        called from any thread and never re-enters the caller. */
    CompletionCallback makePostedAnswerCallback (const AnswerFiling& filing);

private:
    NuvraAudioProcessor& processor;
    BuilderPanel& panel;
    RequestSender& sender;
    const ToleranceStore& store;
    bool busy = false;
    std::function<void()> heldMemory;
    int heldMemoryTicket = 0;

    void settleHeldMemory (int ticket, bool ok);
    void startRequest (int channel, RequestKind kind, const juce::String& body, CompletionCallback onComplete);
    CompletionCallback makeCallback (const AnswerFiling& filing, Delivery delivery);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ReportBuilder)
    JUCE_DECLARE_NON_COPYABLE (ReportBuilder)
};
} // namespace nuvra
