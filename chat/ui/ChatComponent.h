#pragma once

#include "chat/OnboardingGate.h"
#include "chat/RequestThread.h"
#include "chat/StatusRefresh.h"
#include "chat/ui/ChatHistoryComponent.h"
#include "chat/ui/OverlayCards.h"
#include "editor/look/NuvraLookAndFeel.h"
#include "platform/ExternalOpener.h"
#include "report/BuilderPanel.h"
#include "report/FollowUpQuestions.h"
#include "report/ReportBuilder.h"
#include "service/ChatHistoryLines.h"
#include "service/InstallerDownload.h"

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
    /** Routes a typed message: a pending reference note is stored first; a dismissal of the last
        advice, shifted readings, a measurement question before any measurement and a comparison of
        references with only one loaded get a fixed reply; anything else goes to the model with the
        current view's question body (nothing is sent in a view without one). */
    void sendQuestion (const juce::String& text);

    /** True when the live reading of `channelIndex` moved away from the reading of its last Stem
        analysis; false without such an analysis. */
    bool readingsShiftedSinceAnalysis (int channelIndex);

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
    float capturePeakDb = -70.0f;   ///< the loudest channel peak of the last capture (-70 from each Analyze click)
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

    //==============================================================================================
    // Feedback posts, service status, tolerance refresh and installer download (defined in
    // ChatServiceActions.cpp). Posts and downloads run on the processor's background jobs, so they
    // outlive a closed editor but never the plug-in; results come back to the message thread and
    // are dropped once the panel is gone.

    /** YES (true) or NO (false) of the rating row: posts the rating of pendingRecord, hides the row
        and adds the thank-you note the first time in this panel. Nothing without a record. */
    void rateAdvice (bool up);

    /** The bug-report card's send action: gathers the diagnostics and posts the report; the card
        then hears serviceCards.setBugReportState with 2 (sent) or 3 (failed). */
    void submitBugReport (const juce::String& description);

    /** The diagnostics object of a bug report (one line of JSON). */
    juce::String buildDiagnostics() const;

    /** Starts the training-consent sync; "training_consent_synced_v4" is saved when the relay
        stored the record, even if the panel is gone by then. */
    void syncTrainingConsent();

    /** Starts the service-status fetch (once per panel, by the onboarding gate); when a status
        arrives, onServiceStatus runs on the message thread while the panel exists. */
    void startServiceStatusFetch();

    /** A status has arrived: shows its announcement once (unless the update notice was shown) and
        refreshes the tolerance table. */
    void onServiceStatus();

    /** Downloads the tolerance table the status announces when this installation lacks it. */
    void refreshTolerances();

    /** The update card's first action: downloads this system's installer into the Downloads folder,
        or, when the status has none for this system, opens the update page and hides the card. */
    void startInstallerDownload();

    /** The update card's second action: shows the downloaded installer (card state 2) or opens the
        update page. */
    void onUpdateSecondButton();

    /** The message-thread hand-over of an arrived status: onServiceStatus when the panel lives. */
    static void deliverServiceStatus (juce::Component::SafePointer<ChatComponent> panel);

    /** What the service actions do to the bug-report and update cards; the owner of the cards
        installs these (an empty one does nothing, getUpdateState then reads 0). States as the
        cards number them: bug report 2 sent, 3 failed; update 0 offer, 1 downloading,
        2 downloaded, 3 failed. */
    struct ServiceCards
    {
        std::function<void (int)> setBugReportState;
        std::function<void (int)> setUpdateState;
        std::function<int()> getUpdateState;
        std::function<void (float)> setUpdateProgress;
        std::function<void()> hideUpdateCard;
    };

    ServiceCards serviceCards;
    std::unique_ptr<InstallerDownloadTask> installerDownloadTask;
    juce::File installerFile;
    /** Which installer of the status is for this system ("win"); tests choose it. */
    juce::String installerPlatformKey = platform::installerPlatformKey();

    //==============================================================================================
    // Overlay cards, onboarding and the status refresh
    WelcomeOverlay welcomeOverlay;
    ConsentOverlay consentOverlay;
    UpdateOverlay updateOverlay;
    BugReportOverlay bugReportOverlay;
    /** The VISUAL view shown in place of the history, and what rebuilds its content from the last
        analyses; both given by the editor (setVisualView), none without one. */
    std::unique_ptr<juce::Component> visualPanel;
    std::function<void()> rebuildVisualRows;
    OnboardingGate onboardingGate;
    /** Called once when no onboarding card of this panel waits for the user any more (nothing was
        due, or the welcome card that was due has been dismissed); what follows onboarding, such as
        the guided tour, starts here. */
    std::function<void()> onOnboardingFinished;

    /** The decisions when the editor opens: the status fetch, then the consent card or the consent
        sync and the welcome card. Posted by the constructor. */
    void runOnboardingGate();
    /** The consent card's agree action. */
    void onConsentAgreed();
    /** Puts one of the cards over the whole top-level component, in front, at its full size. */
    void showOverlayOnTop (juce::Component& overlay);
    /** The bug-report card, emptied and ready, over the editor with the keyboard focus in its text. */
    void showBugReport();
    /** The periodic housekeeping (the visual view's 700 ms tick and every TEXT / VISUAL click): the
        update notice, the installer download, the mode buttons' colours, history or visual view,
        and the visual view's rows. */
    void refreshStatus();
    /** The view part of the refresh: the mode buttons' colours, history or visual view, the rows. */
    void refreshView();
    /** Takes the VISUAL view and the function that refreshes its rows. */
    void setVisualView (std::unique_ptr<juce::Component> view, std::function<void()> rebuildRows);
    /** What the service status offers as an update. */
    StatusRefresh::UpdateOffer getUpdateOffer() const;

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
    /** restoreChatState's work on a copy of the project's conversation lines. */
    void readLines (const SharedProjectMemory::ChatLines& saved);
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
    /** Constructor's part for the cards and the onboarding gate. */
    void setUpOverlays();
    template <typename Fn>
    void post (Fn&& fn);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatComponent)
};
} // namespace nuvra
