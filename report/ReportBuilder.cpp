#include "report/ReportBuilder.h"

#include "processor/MeasurementAccumulator.h"
#include "processor/SignalGates.h"

#include "report/LanguageDirectives.h"
#include "report/SharedSections.h"
#include "report/TargetJudging.h"

namespace nuvra
{
void ChannelCaptureSummary::add (const ChannelReading& reading)
{
    if (! reading.active)
        return;

    highestPeakDb = juce::jmax (highestPeakDb, reading.peakDb);

    // Quiet ticks would drag the band and distortion averages towards the floor; the band levels
    // are summed as power for the same reason, as the channel accumulators do.
    if (! (reading.loudnessLufs > signalGates::noSignalLufs))
        return;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        bandDbSum[b] += MeasurementAccumulator::levelToPower (reading.bandDb[b]);
        highestBandDb[b] = juce::jmax (highestBandDb[b], reading.bandDb[b]);
    }

    ++bandCount;
    thdSum += reading.thdPercent;
    ++thdCount;
    pitchConfidenceSum += reading.pitchConfidence;
    ++pitchConfidenceCount;
}

ReportBuilder::ReportBuilder (NuvraAudioProcessor& p, BuilderPanel& chatPanel, RequestSender& requestSender,
                              const ToleranceStore& toleranceStore)
    : processor (p), panel (chatPanel), sender (requestSender), store (toleranceStore)
{
}

void ReportBuilder::postAssistantMessage (const juce::String& text)
{
    panel.addMessage (text, false);
}

void ReportBuilder::setBusy (bool shouldBeBusy)
{
    busy = shouldBeBusy;
    panel.showBusy (shouldBeBusy);
}

void ReportBuilder::markFirstAnalyze()
{
    if (state.firstAnalyzeMessageIndex < 0)
        state.firstAnalyzeMessageIndex = (int) panel.getMessages().size();
}

void ReportBuilder::switchConversation (AnalysisMode newMode, int newSelectedChannel)
{
    if (newMode == state.mode && newSelectedChannel == state.selectedChannel)
        return;

    state.mode = newMode;
    state.selectedChannel = newSelectedChannel;
    state.firstAnalyzeMessageIndex = -1;
}

void ReportBuilder::setAnswerLanguage (const juce::String& language)
{
    if (language == state.uiLanguage)
        return;

    state.uiLanguage = language;
    state.adviceLog.clear();
    state.lastFullMixAnswer.clear();
    state.lastMasteringAnswer.clear();
}

void ReportBuilder::setSkillLevel (const juce::String& level)
{
    state.proficiency = level;
    processor.setSkillLevel (level);
}

juce::String ReportBuilder::buildLanguageDirective() const
{
    return nuvra::buildLanguageDirective (state.uiLanguage);
}

juce::String ReportBuilder::buildOutputLanguageLine() const
{
    return nuvra::buildOutputLanguageLine (state.uiLanguage);
}

juce::String ReportBuilder::buildLanguageSlots() const
{
    return makeSlot (SlotKey::langDirective, buildLanguageDirective())
         + makeSlot (SlotKey::langBlock, buildOutputLanguageLine());
}

juce::String ReportBuilder::buildCrossTabSummary() const
{
    return nuvra::buildCrossTabSummary (state.adviceLog, state.lastFullMixAnswer);
}

juce::String ReportBuilder::buildAdviceDigest() const
{
    return nuvra::buildAdviceDigest (panel.getMessages(), state.firstAnalyzeMessageIndex);
}

juce::String ReportBuilder::buildMasterBandVerdicts (const juce::String& genre) const
{
    return nuvra::buildMasterBandVerdicts (store, genre, processor.getMasterSnapshot());
}

void ReportBuilder::updateRequestContext (int channel)
{
    panel.hideRatingRow();

    auto& context = pendingContext;
    context.genre = state.genre.isNotEmpty() ? state.genre : processor.getMasterSnapshot().genre;
    context.skill = state.proficiency;
    context.language = state.uiLanguage;
    context.context = analysisModeName (state.mode);

    const auto subject = channel < 0 ? state.selectedChannel : channel;

    if (juce::isPositiveAndBelow (subject, ReportBuilderState::numChannels))
    {
        const auto type = processor.getChosenStemTypes().classify (store, processor.readChannelSlot (subject).name);
        context.stemType = type.isNotEmpty() ? type : juce::String ("unmatched");
    }
    else
    {
        context.stemType.clear();
    }
}

void ReportBuilder::sendRequest (int channel, RequestKind kind, const juce::String& body, CompletionCallback onComplete)
{
    // Starting a request stops the running one, which then delivers nothing: its memory would
    // otherwise wait for an answer that never comes.
    dropHeldMemory();
    startRequest (channel, kind, body, std::move (onComplete));
}

void ReportBuilder::startRequest (int channel, RequestKind kind, const juce::String& body, CompletionCallback onComplete)
{
    updateRequestContext (channel);
    pendingContext.kind = requestKindName (kind);
    sender.startRequest (body, pendingContext, std::move (onComplete));
}

void ReportBuilder::sendAnalysisRequest (int channel, RequestKind kind, const juce::String& body,
                                         std::function<void()> memory)
{
    dropHeldMemory();
    heldMemory = std::move (memory);

    auto onComplete = [weakThis = juce::WeakReference<ReportBuilder> (this),
                       deliver = makeAnswerCallback(),
                       ticket = heldMemoryTicket] (bool ok, const juce::String& text)
    {
        if (auto* self = weakThis.get())
            self->settleHeldMemory (ticket, ok);

        deliver (ok, text);
    };

    startRequest (channel, kind, body, std::move (onComplete));
}

void ReportBuilder::commitHeldMemory()
{
    auto memory = std::move (heldMemory);
    heldMemory = nullptr;
    ++heldMemoryTicket;

    if (memory)
        memory();
}

void ReportBuilder::dropHeldMemory()
{
    heldMemory = nullptr;
    ++heldMemoryTicket;
}

void ReportBuilder::settleHeldMemory (int ticket, bool ok)
{
    // Only the answer of the request that held the memory may settle it.
    if (ticket != heldMemoryTicket)
        return;

    if (ok)
        commitHeldMemory();
    else
        dropHeldMemory();
}

CompletionCallback ReportBuilder::makeAnswerCallback()
{
    return [weakThis = juce::WeakReference<ReportBuilder> (this)] (bool ok, const juce::String& text)
    {
        if (auto* self = weakThis.get())
            self->panel.handleModelResponse (ok, text);
    };
}

CompletionCallback ReportBuilder::makePostedAnswerCallback()
{
    return [deliver = makeAnswerCallback()] (bool ok, const juce::String& text)
    {
        juce::MessageManager::callAsync ([deliver, ok, text] { deliver (ok, text); });
    };
}
} // namespace nuvra
