#pragma once

#include "chat/RequestThread.h"
#include "chat/ui/ChatHistoryComponent.h"
#include "editor/look/NuvraLookAndFeel.h"
#include "report/BuilderPanel.h"
#include "report/FollowUpQuestions.h"
#include "report/ReportBuilder.h"
#include "service/ChatHistoryLines.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
class NuvraAudioProcessor;

/** The chat panel of the editor: the scrolling message history, the text input with Send, the
    Analyze button with its status dot and progress strip, the TEXT / VISUAL switch and the rating
    row. It keeps one conversation per view of the mix (mode and channel), writes them all into the
    processor's conversation lines on every change and reads them back when it is made or when the
    host restores a project under it.

    The report builders run on it: it owns the ReportBuilder (whose memory holds several of the
    members below, named here where they belong) and the follow-up question builders, and
    implements their panel interface.

    Message thread only. Work it posts to the message thread holds a safe pointer and does nothing
    once the panel is gone.
*/
class ChatComponent : public juce::Component,
                      public juce::Timer,
                      public BuilderPanel
{
public:
    /** A panel on `processor` that sends its requests through `requestSender` (the relay client
        when none is given). Restores the conversations from the processor's lines. */
    explicit ChatComponent (NuvraAudioProcessor& processor, std::unique_ptr<RequestSender> requestSender = {});

    /** Writes the conversation lines a last time, stops the timer and the request thread. */
    ~ChatComponent() override;

    //==============================================================================================
    // The builders' panel interface

    ChatMessages getMessages() const override { return history.getMessages(); }

    /** Adds a message to the shown conversation: counts it, shows it, rewrites the conversation
        lines, then scrolls (a user message to the bottom, an assistant message to its start). */
    void addMessage (const juce::String& text, bool fromUser) override;

    void showBusy (bool shouldBeBusy) override;
    void hideRatingRow() override;
    void handleModelResponse (bool ok, const juce::String& text) override;

    //==============================================================================================
    /** Adds an assistant message (the editor's notes about reference tracks). */
    void appendAssistantMessage (const juce::String& text) { addMessage (text, false); }

    /** Clears the history's status text (the editor does so on every tick). */
    void clearStatusText();

    /** Switches to the conversation of `newMode` and `newChannel`: files the shown one, shows the
        new one (or an introduction), resets the Analyze state and the input's placeholder. */
    void setAnalysisMode (AnalysisMode newMode, int newChannel);

    /** Rewrites the processor's conversation lines from the stored conversations, the shown one and
        the dismissed topics. A project restored since the panel last read the lines is taken over
        first, so its conversations are never overwritten by the panel's older ones. */
    void saveChatState();

    /** Rebuilds the stored conversations and the processor's dismissed topics from its lines. */
    void restoreChatState();

    /** Shows the record id's rating row (a non-empty id) or hides it. */
    void setPendingRecord (const juce::String& record);

    /** Switches between the chat (false) and the visual advice view (true). */
    void setVisualMode (bool shouldShowVisual);

    /** Send's click and the input's Return key. */
    void sendClicked();
    /** Analyze's click. */
    void analyzeClicked();
    /** Routes a typed question to the builder of the current view and sends it. */
    void sendQuestion (const juce::String& text);

    //==============================================================================================
    // Analyze capture and answers

    /** Dispatches to the report builder of the current view once a capture has ended. */
    void runAnalysisForMode();
    /** Ends an Analyze attempt without a request: not busy or asking, both buttons enabled, the
        timer stopped and Analyze captioned "Analyze" (a capture since armed in another view keeps
        both). */
    void returnToIdle();
    /** Adds the gain-staging note that the last capture's peak calls for, if any. */
    void postGainStagingNote();
    /** Replaces the advice log with the channel sections of a Full Mix answer. */
    void rebuildAdviceLog (const juce::String& answer);

    /** The hand-over of a request's result to the message thread: the answer handler runs on a
        later turn of the message loop, and not at all once the panel is gone. */
    struct ResponseDelivery
    {
        juce::Component::SafePointer<ChatComponent> panel;
        bool ok = false;
        juce::String text;

        void deliver() const;
    };

    /** A completion callback that posts a ResponseDelivery to this panel. */
    CompletionCallback makeResponseCallback();

    //==============================================================================================
    // The editor's entry points

    /** Sets the answer language; unless `silent`, forgets advice written in another language and
        confirms in the new one. */
    void setLanguage (const juce::String& language, bool silent);
    /** Sets the skill level here and in the project; unless `silent`, confirms it. */
    void setProficiency (const juce::String& level, bool silent);
    /** Makes `modelName` the relay's model from the next request on, saves it and confirms it. */
    void setAiModel (const juce::String& modelName);
    /** Asks for a note about the reference just loaded into `index` (0..2). */
    void noteReferenceLoaded (int index, const juce::String& displayName);
    /** Sends the report of the loaded stem files (and references) as a request of its own. */
    void sendStemsList (const juce::String& stemsText, const juce::String& referencesText, const juce::String& genreText);

    void scrollToBottom();
    void scrollToMessageStart (int y);
    void scrollToTop();
    /** Scrolls to the bottom after two turns of the message loop, when the history is laid out. */
    void scrollToBottomLater();

    //==============================================================================================
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================================
    // The builders and the request thread come first: their memory holds many of the panel's
    // members, which are named below in their place.
private:
    RequestThreadHandle requestHandle;

public:
    ReportBuilder reportBuilder;
    FollowUpQuestions followUpQuestions;

    //==============================================================================================
    std::function<void()>& onFullMixAnalyzed;
    std::function<void (bool)>& onFullMixVerdict;
    std::function<void (bool)>& onMasteringVerdict;
    NuvraAudioProcessor& processor;
    NuvraLookAndFeel lookAndFeel;
    ChatHistoryComponent history;
    juce::Viewport historyViewport;
    juce::TextEditor input;
    juce::TextButton sendButton { "Send" };
    juce::TextButton analyzeButton { "Analyze" };
    bool serviceStatusRequested = false;
    ConversationMap conversations;
    AnalysisMode& mode;
    AnalysisMode lastMainMode = AnalysisMode::fullMix;
    int& channel;
    AnalysisMode captureMode = AnalysisMode::stemsOverview;
    int captureChannel = -1;
    juce::String& proficiency;
    juce::String& uiLanguage;
    int messageCounter = 0;
    int& firstAnalyzeMessageIndex;
    bool busy = false;
    int pendingReferenceNote = -1;
    int stemChannel = -1;
    bool asking = false;
    float animationPhase = 0.0f;
    bool analysisDispatched = false;
    juce::Rectangle<int> statusDotBounds;
    juce::String& captureGenre;
    bool visualMode = false;
    juce::TextButton textButton { "TEXT" };
    juce::TextButton visualButton { "VISUAL" };
    juce::Label ratingLabel { {}, "Was this advice helpful?" };
    juce::TextButton yesButton { "YES" };
    juce::TextButton noButton { "NO" };
    juce::String pendingRecord;
    bool thanksShown = false;
    bool disclaimerShown = false;
    bool gainHotNoted = false, gainLowNoted = false;
    float capturePeakDb = -70.0f;
    juce::String aiModel { "gpt-5-mini" };
    bool updateNoticeShown = false;
    AdviceLog& adviceLog;
    juce::String& lastFullMixAnswer;
    juce::String& lastMasteringAnswer;
    std::map<int, ChannelReading>& stemSnapshots;
    std::map<int, ChannelReading>& fullMixSnapshots;
    AnalysisSnapshot& masteringSnapshot;
    bool& hasMasteringSnapshot;
    juce::StringArray& fullMixRowNames;
    bool& fullMixPending;
    bool& mixLooksClean;
    juce::String& pendingAdviceTopic;
    int& pendingAdviceChannel;
    juce::String followedChannelName;
    bool capturing = false, armed = false;
    int captureTicks = 0, stopCounter = 0;
    bool stopDetection = false;
    // The per-channel capture sums, counts and maxima live in reportBuilder.state.captureSummary.
    std::array<float, numBands>& bandLineAverages;
    std::array<float, numBands>& bandLinePeaks;
    int& bandLineChannel;
    bool masterFinalised = false;
    std::unique_ptr<RequestSender> requestThread;
    bool toleranceRefreshRunning = false;

private:
    /** The count of restored project states whose lines the panel has taken over. */
    int seenRestoreCount = 0;

    struct RestoreListener : juce::ChangeListener
    {
        explicit RestoreListener (ChatComponent& o) : owner (o) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { owner.takeOverRestoredProject(); }
        ChatComponent& owner;
    };

    RestoreListener restoreListener { *this };

    /** Reads the lines of a project restored under the open panel and shows what it holds for the
        shown view; nothing when the panel is up to date. */
    void takeOverRestoredProject();
    /** restoreChatState's work; the caller holds the processor's stateLock. */
    void readLinesLocked();
    void applyInputColours();
    /** The start of the analysis after a capture (or a Mastering capture cut short). */
    void startAnalysis();
    /** The capture starts because the transport plays. */
    void beginCapture();
    /** One capture tick; true when the capture ended on it. */
    bool captureTick();
    /** The analysis timer's animation step. */
    void advanceAnimation();
    /** Whether an Analyze is waiting for playback or listening. */
    bool isCaptureUnderWay() const noexcept { return armed || capturing || stopDetection; }
    template <typename Fn>
    void post (Fn&& fn);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatComponent)
};
} // namespace nuvra
