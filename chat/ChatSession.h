#pragma once

#include "chat/AnalyzeRun.h"
#include "chat/CaptureFlow.h"
#include "chat/ChatView.h"
#include "chat/OnboardingGate.h"
#include "chat/RequestThread.h"
#include "chat/ServiceCardStates.h"
#include "report/BuilderPanel.h"
#include "report/FollowUpQuestions.h"
#include "report/ReportBuilder.h"
#include "service/ChatHistoryLines.h"
#include "service/InstallerDownload.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace nuvra
{
class NuvraAudioProcessor;

/** The chat without its window: the conversation of every view of the mix (mode and channel) and
    their lines in the project, the Analyze run from the click to the answer, typed questions and
    their routing, the answers and how each is filed, the settings confirmations, and the exchanges
    with the maker's service (ratings, bug reports, consent, status, tolerance table, installer).

    The report builders run on it: it owns the ReportBuilder and the follow-up question builders and
    answers their panel interface. A view (the chat panel, or a test's) is told what to show through
    ChatView and reads the rest here.

    Every request carries its own AnswerFiling to its answer, so how an answer is filed never depends
    on what was asked since, and an answer goes to the conversation of the view it was asked in even
    when the user has moved on (the view shown then stays). The stems-list request and an Analyze
    take turns at the relay instead of stopping each other.

    The slow steps a request may need first run on one of the processor's background jobs: summing
    the loaded stem files for the Mastering request's Full Mix section and analysing the sum, and
    analysing a loaded reference that has no analysis yet (a reopened project's, or one still being
    analysed since its drop: that analysis is waited for, never run twice), for the Mastering
    request and for a typed question. The builders here only read analyses. The run stays asking
    (a question waits with both buttons off) until the job's result is back; then the request is
    built and sent as it always was. A change of view leaves it going: it is built with the view it
    was made in and its answer filed there, as for a request already sent. A newer Analyze or
    question, a restored project, the session's end and the processor's stop give it up.

    Message thread only. Work it posts to the message thread does nothing once the session is gone.
*/
class ChatSession : private BuilderPanel
{
public:
    /** A session on `processor` showing itself in `view` and sending its requests through
        `requestSender` (the relay client when none is given); both the processor and the view
        outlive it. Restores the conversations from the processor's lines and shows the Stems
        overview's. */
    ChatSession (NuvraAudioProcessor& processor, ChatView& view, std::unique_ptr<RequestSender> requestSender = {});

    /** Writes the conversation lines a last time and stops the request thread. */
    ~ChatSession() override;

    //==============================================================================================
    // Conversations

    /** The shown view: its mode, its channel (-1 for none), the Stem view's channel (-1 elsewhere)
        and the last of Full Mix and Mastering that was shown. */
    AnalysisMode getMode() const noexcept { return reportBuilder.state.mode; }
    int getChannel() const noexcept { return reportBuilder.state.selectedChannel; }
    int getStemChannel() const noexcept { return stemChannel; }
    AnalysisMode getLastMainMode() const noexcept { return lastMainMode; }

    /** A copy of the shown conversation, oldest first (to the builders, while they build a waiting
        request for a view the user has left, that view's). */
    ChatMessages getMessages() const override;

    /** How many messages the shown conversation counts (what decides its introduction). */
    int getMessageCounter() const noexcept { return messageCounter; }

    /** The conversations of the views not shown, as last filed. */
    const ConversationMap& getConversations() const noexcept { return conversations; }

    /** Adds a message to the shown conversation: counts it, shows it (a text longer than a chat
        message may be is cut, see ChatLimits) and rewrites the conversation lines. */
    void addMessage (const juce::String& text, bool fromUser) override;

    /** Switches to the conversation of `newMode` and `newChannel`: files the shown one, shows the
        new one (or an introduction), resets the Analyze state and the input's placeholder. A
        request still waiting for its background work goes on for the view it was made in. */
    void setAnalysisMode (AnalysisMode newMode, int newChannel);

    /** Rewrites the processor's conversation lines from the stored conversations, the shown one and
        the dismissed topics. A project restored since the session last read the lines is taken
        over first, so its conversations are never overwritten by older ones. Lines the session
        wrote before are kept: a message added costs its own line, not the conversation's. */
    void saveChatState();

    /** Rebuilds the stored conversations and the processor's dismissed topics from its lines. */
    void restoreChatState();

    //==============================================================================================
    // Typed questions

    /** Whether a typed text would be taken now: not empty, no request running, no capture under
        way (the question waits in the input until the capture is over). */
    bool acceptsQuestion (const juce::String& text) const;

    /** Routes a typed message: a pending reference note is stored first; a dismissal of the last
        advice, shifted readings, a measurement question before any measurement and a comparison of
        references with only one loaded get a fixed reply; anything else goes to the model with the
        current view's question body (once a background job has made the analysis of a loaded
        reference it needs, see WaitingRequest). A view without one sends nothing and answers with a note:
        which channel to pick (Stem without a channel), or that the view has no question report. */
    void sendQuestion (const juce::String& text);

    /** True when the live reading of `channelIndex` moved away from the reading of its last Stem
        analysis; false without such an analysis. */
    bool readingsShiftedSinceAnalysis (int channelIndex) const;

    //==============================================================================================
    // Analyze

    /** What the Analyze and Send buttons show. */
    struct ButtonsLook
    {
        juce::String analyzeCaption { "Analyze" };
        bool analyzeEnabled = true;
        bool sendEnabled = true;
    };

    /** Analyze's click: arms a capture, cancels an armed one, ends a Mastering capture early or
        explains what is missing. Nothing while a request runs. */
    void analyzeClicked();

    /** One 30 ms step of the session's timer: follows the channel's name, watches the capture peak,
        waits for playback, captures and animates. The timer runs while something is under way;
        tests call this by hand. */
    void tick();

    /** Whether the session's timer runs. */
    bool isTicking() const noexcept { return ticker.isTimerRunning(); }

    const AnalyzeRun& getAnalyzeRun() const noexcept { return run; }
    const ButtonsLook& getButtonsLook() const noexcept { return buttons; }

    /** True while a request runs (an analysis, a question or a stems list). */
    bool isBusy() const noexcept { return busy; }

    /** Ends an Analyze attempt without a request: not busy or asking, both buttons enabled, the
        timer stopped and Analyze captioned "Analyze" (a capture since armed in another view keeps
        both). A request of the shown view still waiting for its background work (stems being
        summed, references analysed) is given up: it is not sent. */
    void returnToIdle();

    //==============================================================================================
    // Answers

    /** The end of a request: the answer, or the error text, in the conversation of the view the
        request was made in (the shown one, or one the user has left, which keeps it without the
        view changing) and filed as `filing` says (the advice log, the last answers, the tabs'
        verdicts). */
    void handleModelResponse (const RequestResult& result, const AnswerFiling& filing) override;

    /** The record id of the answer the rating row asks about; empty when the row is hidden. */
    const juce::String& getPendingRecord() const noexcept { return pendingRecord; }

    /** Shows the record id's rating row (a non-empty id) or hides it. */
    void setPendingRecord (const juce::String& record);

    //==============================================================================================
    // Settings, references and stems

    /** Sets the answer language; unless `silent`, forgets advice written in another language and
        confirms in the new one. */
    void setLanguage (const juce::String& language, bool silent);
    /** Sets the skill level here and in the project; unless `silent`, confirms it. */
    void setProficiency (const juce::String& level, bool silent);
    /** Makes the model menu choice `modelName` the relay's model from the next request on, saves it
        and confirms it. A name that is no menu choice counts as the default model. */
    void setAiModel (const juce::String& modelName);
    /** The model the relay is asked for: always one of the menu's choices. */
    const juce::String& getAiModel() const noexcept { return aiModel; }

    /** Asks for a note about the reference just loaded into `index` (0..2). */
    void noteReferenceLoaded (int index, const juce::String& displayName);
    /** The reference whose note the next typed message is, -1 for none. */
    int getPendingReferenceNote() const noexcept { return pendingReferenceNote; }

    /** Sends the report of the loaded stem files (and references) as a request of its own. It
        never stops a running request, nor does a later one stop it: they take turns. */
    void sendStemsList (const juce::String& stemsText, const juce::String& referencesText, const juce::String& genreText);

    //==============================================================================================
    // The report builders

    /** The builders' memory as the last analyses left it. */
    const ReportBuilderState& getBuilderState() const noexcept { return reportBuilder.state; }

    /** The report builders this session runs (what the analyses and questions are built with). */
    ReportBuilder& getReportBuilder() noexcept { return reportBuilder; }
    FollowUpQuestions& getFollowUpQuestions() noexcept { return followUpQuestions; }

    /** What the editor's tabs hear: a Full Mix analysis arrived, its verdict, the Mastering verdict.
        Each may be empty. */
    void setTabListeners (std::function<void()> fullMixAnalyzed, std::function<void (bool)> fullMixVerdict,
                          std::function<void (bool)> masteringVerdict);

    //==============================================================================================
    // The maker's service (defined in ChatSessionService.cpp). Posts and downloads run on the
    // processor's background jobs, so they outlive a closed editor but never the plug-in; results
    // come back to the message thread and are dropped once the session is gone.

    /** What the service actions do to the bug-report and update cards; the owner of the cards
        installs these (an empty one does nothing, getUpdateState then reads the offer). */
    struct ServiceCards
    {
        std::function<void (BugReportCard::State)> setBugReportState;
        std::function<void (UpdateCard::State)> setUpdateState;
        std::function<UpdateCard::State()> getUpdateState;
        std::function<void (float)> setUpdateProgress;
        std::function<void (const juce::String&)> setUpdateSavedText;
        std::function<void()> hideUpdateCard;
    };

    void setServiceCards (ServiceCards cards) { serviceCards = std::move (cards); }

    /** YES (true) or NO (false) of the rating row: posts the rating of the pending record, hides the
        row and adds the thank-you note the first time in this session. Nothing without a record. */
    void rateAdvice (bool up);

    /** The bug-report card's send action: gathers the diagnostics and posts the report; the card
        then hears setBugReportState with sent or failed. */
    void submitBugReport (const juce::String& description);

    /** The diagnostics object of a bug report (one line of JSON). */
    juce::String buildDiagnostics() const;

    /** Starts the training-consent sync; "training_consent_synced_v4" is saved when the relay
        stored the record, even if the session is gone by then. */
    void syncTrainingConsent();

    /** Starts the service-status fetch (once per session); when a status arrives, onServiceStatus
        runs on the message thread while the session exists. */
    void startServiceStatusFetch();
    bool wasServiceStatusRequested() const noexcept { return serviceStatusRequested; }

    /** A status has arrived: shows its announcement once (unless the update notice was shown) and
        refreshes the tolerance table. */
    void onServiceStatus();
    bool wasUpdateNoticeShown() const noexcept { return updateNoticeShown; }

    /** Downloads the tolerance table the status announces when this installation lacks it. */
    void refreshTolerances();
    bool isToleranceRefreshRunning() const noexcept { return toleranceRefreshRunning; }

    /** The update card's first action: downloads this system's installer into the Downloads folder,
        or, when the status has none for this system, opens the update page and hides the card. */
    void startInstallerDownload();

    /** The update card's second action: shows the downloaded installer (card state 2) or opens the
        update page. */
    void onUpdateSecondButton();

    /** Which installer of the status is for this system ("win"); tests choose another. */
    void setInstallerPlatformKey (const juce::String& key) { installerPlatformKey = key; }
    const juce::String& getInstallerPlatformKey() const noexcept { return installerPlatformKey; }
    const juce::File& getInstallerFile() const noexcept { return installerFile; }
    InstallerDownloadTask* getInstallerDownload() const noexcept { return installerDownloadTask.get(); }

    /** What the service status offers as an update. */
    StatusRefresh::UpdateOffer getUpdateOffer() const;

    /** The periodic part of the status refresh: the update notice and card once an update is
        offered, and the installer download's progress or end. */
    void refreshServiceStatus();

    //==============================================================================================
    // Onboarding

    /** The decisions when the editor opens: the status fetch, then the consent card or the consent
        sync and the welcome card. Posted by the constructor. */
    void runOnboarding();
    /** The consent card's agree action. */
    void consentAgreed();
    /** The welcome card was dismissed: remembered in the settings. */
    void welcomeDismissed();
    bool isOnboardingFinished() const noexcept { return onboardingGate.isFinished(); }

    /** Called once when no onboarding card waits for the user any more (nothing was due, or the
        welcome card that was due has been dismissed); what follows onboarding, such as the guided
        tour, starts here. */
    std::function<void()> onOnboardingFinished;

private:
    //==============================================================================================
    // The builders' panel interface (the rest of it is public above)
    void showBusy (bool shouldBeBusy) override;
    void hideRatingRow() override { setPendingRecord ({}); }

    //==============================================================================================
    // The request thread comes first: the builders hold a handle to it.
    RequestThreadHandle requestHandle;
    NuvraAudioProcessor& processor;
    ChatView& view;
    ReportBuilder reportBuilder;
    FollowUpQuestions followUpQuestions;
    std::unique_ptr<RequestSender> requestThread;

    // Conversations
    ConversationMap conversations;
    ChatMessages shownMessages;
    int messageCounter = 0;
    AnalysisMode lastMainMode = AnalysisMode::fullMix;
    int stemChannel = -1;
    juce::String followedChannelName;
    int seenRestoreCount = 0;
    ChatLinesWriter linesWriter;
    juce::uint64 writtenLinesVersion = 0;

    // Analyze and answers
    AnalyzeRun run;

    /** A request waiting for its work on a background job before it is built: the Mastering
        request (the Full Mix section of the summed stems) or a typed question, and for both the
        loaded references' analyses. */
    struct WaitingRequest
    {
        std::shared_ptr<std::atomic<bool>> job; // the job's stop flag: its result counts only while this is it
        ConversationKey view;                   // the view it was made in, whose request and answer it is
        juce::String question;                  // the typed question; empty for the Mastering request
        bool shownSince = true;                 // its view has stayed shown, busy for it, since it was made
    };

    std::optional<WaitingRequest> waiting;

    /** While a waiting request is built for a view the user has left: that view, and what the
        builders said meanwhile (a refusal), filed to its conversation afterwards. */
    struct AwayBuild
    {
        ConversationKey view;
        juce::StringArray notes;
    };

    std::optional<AwayBuild> awayBuild;
    // Signalled once the analysis of the last master finalisation's captured audio is stored; null
    // when that finalisation had none to analyse.
    std::shared_ptr<juce::WaitableEvent> masterFinalisation;
    ButtonsLook buttons;
    bool busy = false;
    juce::String pendingRecord;
    int pendingReferenceNote = -1;
    bool disclaimerShown = false, thanksShown = false;
    bool gainHotNoted = false, gainLowNoted = false;
    juce::String aiModel;

    // Service
    ServiceCards serviceCards;
    bool serviceStatusRequested = false, updateNoticeShown = false, toleranceRefreshRunning = false;
    std::unique_ptr<InstallerDownloadTask> installerDownloadTask;
    juce::File installerFile;
    juce::String installerPlatformKey;
    OnboardingGate onboardingGate;

    struct Ticker : juce::Timer
    {
        explicit Ticker (ChatSession& o) : owner (o) {}
        void timerCallback() override { owner.tick(); }
        ChatSession& owner;
    };

    struct RestoreListener : juce::ChangeListener
    {
        explicit RestoreListener (ChatSession& o) : owner (o) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { owner.takeOverRestoredProject(); }
        ChatSession& owner;
    };

    Ticker ticker { *this };
    RestoreListener restoreListener { *this };

    //==============================================================================================
    /** Shows `messages` as the shown conversation with `counter` counted messages. */
    void showConversation (const ChatMessages& messages, int counter);
    /** Reads the lines of a project restored under the open session and shows what it holds for
        the shown view; nothing when the session is up to date. */
    void takeOverRestoredProject();
    /** restoreChatState's work on a copy of the project's conversation lines. */
    void readLines (const SharedProjectMemory::ChatLines& saved);
    /** The input's ordinary placeholder for the shown view. */
    void showPlainInputPrompt (const juce::String& text);
    /** Sets the buttons' look and tells the view. */
    void setButtonsLook (const juce::String& caption, bool analyzeEnabled, bool sendEnabled);
    /** The busy state of a question or the stems list: both buttons off, Analyze keeping its caption
        (only an analysis reads "Asking..."). */
    void waitForAnswer();
    /** The names of the live Reader channels, in channel order. */
    juce::StringArray liveChannelNames() const;
    void startTicking() { ticker.startTimer (CaptureFlow::tickMs); }
    void stopTicking() { ticker.stopTimer(); }

    // Analyze (ChatSessionAnalyze.cpp)
    void watchCapturePeak();
    void beginCapture();
    /** One capture tick; true when the capture ended on it. */
    bool captureTick();
    /** The start of the analysis after a capture (or a Mastering capture cut short). */
    void startAnalysis();
    /** Dispatches to the report builder of the capture's view. */
    void runAnalysisForMode();
    /** Finalises the master analysis at the end of a Mastering capture: the loudness ranges and
        the processor's reads now, the analysis of the captured audio on a background job. */
    void finaliseMaster();
    /** The Mastering dispatch: its Full Mix section of the loaded stems, then analyzeMastering. The
        master finalisation's analysis is waited for, the stems are summed and the sum analysed and
        the loaded references without an analysis analysed on a background job (seconds for long
        files), while the run stays asking; with no stem loaded, every loaded reference analysed and
        the finalisation done, the section is known at once. */
    void dispatchMastering();
    /** Makes `question` (or, when empty, the Mastering request) of view `askedIn` the waiting request
        and starts its background work: waiting for `finalisation` when given, the Full Mix section
        (Mastering only), then the references' analyses. */
    void startWaiting (ConversationKey askedIn, const juce::String& question, std::shared_ptr<juce::WaitableEvent> finalisation);
    /** The waiting request's work is back (`failed` when the sum threw): builds and sends it in its
        view, unless `job` was given up since. */
    void waitingWorkDone (const std::shared_ptr<std::atomic<bool>>& job, const juce::String& section, bool failed);
    /** Gives the waiting request up, if there is one: its job stops and whatever it returns later
        sends nothing. */
    void dropWaiting();
    /** Runs `build` with the builders seeing view `askedIn` as the shown one (its mode, channel and
        conversation) without showing it; the shown view and its look stay as they are. */
    void buildInView (ConversationKey askedIn, const std::function<void()>& build);
    /** The busy state after an answer: idle again, unless another request of this session still
        waits or runs (the stems list and an Analyze take turns), for which it stays busy. */
    void endAnswerWait();
    /** Adds an answer (or its note) to the conversation of the view its request was made in: the
        shown one, or the one the user has left, which keeps it without being shown. */
    void addAnswerMessage (const juce::String& text, const AnswerFiling& filing);
    void addAnswerMessage (const juce::String& text, ConversationKey askedIn);
    /** Adds the gain-staging note that the last capture's peak calls for, if any, after the answer. */
    void postGainStagingNote (const AnswerFiling& filing);
    /** The answer of a Full Mix analysis: the advice log from its sections, the tabs told, the
        answer in the conversation it was asked from. */
    void fileFullMixPass (const juce::String& answer, const AnswerFiling& filing);
    /** Any other answer: the last answer of its view and, for a Stem analysis, its advice. */
    void filePlainAnswer (const RequestResult& result, const juce::String& answer, const AnswerFiling& filing);

    // Onboarding and service (ChatSessionService.cpp)
    void setUpOnboarding();
    template <typename Fn>
    void post (Fn&& fn);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChatSession)
    JUCE_DECLARE_NON_COPYABLE (ChatSession)
};

template <typename Fn>
void ChatSession::post (Fn&& fn)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ChatSession> (this), fn = std::forward<Fn> (fn)]
    {
        if (auto* self = weak.get())
            fn (*self);
    });
}
} // namespace nuvra
