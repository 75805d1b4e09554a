#include "chat/ChatSession.h"

#include "chat/CaptureFlow.h"
#include "chat/Conversations.h"
#include "chat/QuestionRouting.h"
#include "platform/ExternalOpener.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"
#include "reader/Utf8Text.h"
#include "report/ChannelName.h"
#include "report/RequestBody.h"
#include "service/ChatLimits.h"

#include <utility>

namespace nuvra
{
namespace
{
const char* const plainInputPrompt = "Ask NUVRA anything about your mix...";

juce::String lastAssistantText (const ChatMessages& messages)
{
    for (auto m = messages.rbegin(); m != messages.rend(); ++m)
        if (! m->fromUser)
            return m->text;

    return {};
}

int countLoadedReferences (NuvraAudioProcessor& processor)
{
    int loaded = 0;

    for (int i = 0; i < StemReferenceSlots::numReferenceSlots; ++i)
        if (processor.getSlots().getReferenceSlotState (i).loaded)
            ++loaded;

    return loaded;
}
} // namespace

ChatSession::ChatSession (NuvraAudioProcessor& p, ChatView& chatView, std::unique_ptr<RequestSender> requestSender)
    : processor (p),
      view (chatView),
      reportBuilder (p, *this, requestHandle),
      followUpQuestions (reportBuilder, p.getSharedBlockName()),
      requestThread (requestSender != nullptr ? std::move (requestSender) : makeRequestThread()),
      installerPlatformKey (platform::installerPlatformKey())
{
    requestHandle.thread = requestThread.get();

    // The session starts in the Stems tab without a channel, with no band snapshot yet.
    auto& state = reportBuilder.state;
    state.mode = AnalysisMode::stemsOverview;
    state.selectedChannel = -1;
    state.firstAnalyzeMessageIndex = -1;
    state.bandLineAverages.fill (-200.0f);
    state.bandLinePeaks.fill (-200.0f);
    state.bandLineChannel = -1;

    {
        SettingsAccess settings;
        aiModel = SettingsChoices::readAiModel (settings.getProperties());
    }

    reportBuilder.pendingContext.model = aiModel;

    restoreChatState();

    if (const auto shown = conversations.find ({ AnalysisMode::stemsOverview, -1 }); shown != conversations.end())
        showConversation (shown->second.storedMessages, shown->second.messageCounter);

    processor.chatHistoryRestored.addChangeListener (&restoreListener);
    setUpOnboarding();
}

ChatSession::~ChatSession()
{
    processor.chatHistoryRestored.removeChangeListener (&restoreListener);
    dropWaiting();
    saveChatState();
    stopTicking();

    // The request thread stops (and its late answer is dropped) before anything it could reach.
    requestHandle.thread = nullptr;
    requestThread.reset();
}

//==================================================================================================
void ChatSession::showConversation (const ChatMessages& messages, int counter)
{
    shownMessages = messages;
    messageCounter = counter;
    view.showConversation (shownMessages, counter > 0);
}

ChatMessages ChatSession::getMessages() const
{
    if (awayBuild.has_value())
    {
        const auto away = conversations.find (awayBuild->view);
        return away != conversations.end() ? away->second.storedMessages : ChatMessages {};
    }

    return shownMessages;
}

void ChatSession::addMessage (const juce::String& text, bool fromUser)
{
    // What the builders say while they build for a view the user has left goes to that view.
    if (awayBuild.has_value())
    {
        awayBuild->notes.add (text);
        return;
    }

    takeOverRestoredProject();

    if (fromUser)
        processor.projectMemory.noteUserChange();

    messageCounter = juce::jmin (messageCounter + 1, ChatHistoryLines::maxMessageCounter);
    shownMessages.push_back ({ ChatLimits::fitMessage (text), fromUser });
    view.showNewMessage (shownMessages.back());
    saveChatState();
}

void ChatSession::showPlainInputPrompt (const juce::String& text)
{
    view.showInputPrompt (text, false);
}

void ChatSession::setButtonsLook (const juce::String& caption, bool analyzeEnabled, bool sendEnabled)
{
    buttons = { caption, analyzeEnabled, sendEnabled };
    view.analyzeLookChanged();
}

void ChatSession::waitForAnswer()
{
    const auto caption = buttons.analyzeCaption;
    reportBuilder.setBusy (true);
    setButtonsLook (caption, false, false);
}

juce::StringArray ChatSession::liveChannelNames() const
{
    juce::StringArray names;

    for (int c = 0; c < ReportBuilderState::numChannels; ++c)
        if (processor.isChannelLive (c))
            names.add (channelDisplayName (processor.readChannelSlot (c).name, c));

    return names;
}

void ChatSession::showBusy (bool shouldBeBusy)
{
    // A request built for a view the user has left leaves the shown view's state and look alone,
    // as one already sent before the change of view does.
    if (awayBuild.has_value())
        return;

    busy = shouldBeBusy;

    if (! shouldBeBusy)
    {
        run.stopAsking();

        // An Analyze still capturing keeps its timer (a view change in the analysis window).
        if (! run.isCaptureUnderWay())
            stopTicking();
    }

    setButtonsLook (shouldBeBusy ? "Asking..." : "Analyze", ! shouldBeBusy, ! shouldBeBusy);
}

void ChatSession::setTabListeners (std::function<void()> fullMixAnalyzed, std::function<void (bool)> fullMixVerdict,
                                   std::function<void (bool)> masteringVerdict)
{
    auto& state = reportBuilder.state;
    state.onFullMixAnalyzed = std::move (fullMixAnalyzed);
    state.onFullMixVerdict = std::move (fullMixVerdict);
    state.onMasteringVerdict = std::move (masteringVerdict);
}

//==================================================================================================
void ChatSession::setAnalysisMode (AnalysisMode newMode, int newChannel)
{
    const auto mode = getMode();
    const auto channel = getChannel();

    if (newMode == mode && newChannel == channel)
        return;

    takeOverRestoredProject();

    auto& filed = conversations[{ mode, channel }];
    filed.storedMessages = shownMessages;
    filed.messageCounter = messageCounter;
    saveChatState();

    reportBuilder.switchConversation (newMode, newChannel);

    if (newMode == AnalysisMode::fullMix || newMode == AnalysisMode::mastering)
        lastMainMode = newMode;

    stemChannel = newMode == AnalysisMode::stem ? newChannel : -1;
    messageCounter = 0;
    reportBuilder.state.firstAnalyzeMessageIndex = -1;

    if (! Conversations::captureSurvivesSwitchTo (newMode, run.isCaptureUnderWay()))
    {
        run.dropCapture();
        run.captureTicks = 0;
        stopTicking();
    }

    // A request still waiting for its work (the stems summed, the references analysed) is the
    // user's: it goes out when the work is back, for the view left, as one already sent is answered
    // there. This view is idle meanwhile.
    if (waiting.has_value())
        waiting->shownSince = false;

    reportBuilder.setBusy (false);
    run.animationPhase = 0.0f;
    run.dispatched = false;
    setButtonsLook ("Analyze", true, true);

    shownMessages.clear();

    if (const auto shown = conversations.find ({ newMode, newChannel }); shown != conversations.end())
    {
        shownMessages = shown->second.storedMessages;
        messageCounter = shown->second.messageCounter;
    }

    const auto channelName = newMode == AnalysisMode::stem ? channelDisplayName (processor.readChannelSlot (newChannel).name, newChannel)
                                                           : juce::String();

    // A channel's empty conversation starts with the advice the channel was given elsewhere.
    if (newMode == AnalysisMode::stem && messageCounter == 0)
    {
        if (const auto* advice = Conversations::findChannelAdvice (reportBuilder.state.adviceLog, newChannel, channelName))
        {
            shownMessages.push_back ({ juce::String (advice->text), false });
            ++messageCounter;
        }
    }

    view.showConversation (shownMessages, messageCounter > 0);
    saveChatState();
    showPlainInputPrompt (Conversations::placeholderFor (newMode, newChannel, channelName));
    view.conversationChanged (newMode);

    if (messageCounter > 0)
        return;

    const auto introduction = Conversations::introductionFor (newMode, shownMessages.empty());

    if (introduction.isNotEmpty())
        addMessage (introduction, false);
}

//==================================================================================================
void ChatSession::saveChatState()
{
    takeOverRestoredProject();
    linesWriter.prepare (conversations, { getMode(), getChannel() }, messageCounter, shownMessages);

    // A project restored between the check above and here wins; its lines are shown next.
    processor.projectMemory.updateChatLines (seenRestoreCount, writtenLinesVersion,
                                             [this] (juce::StringArray& lines, const juce::StringArray& dismissedTopics, bool asLeft)
    {
        linesWriter.apply (lines, dismissedTopics, asLeft);
    });
}

void ChatSession::restoreChatState()
{
    readLines (processor.projectMemory.getChatLines());
}

void ChatSession::readLines (const SharedProjectMemory::ChatLines& saved)
{
    auto contents = ChatHistoryLines::read (saved.lines);
    conversations = std::move (contents.conversations);
    linesWriter.forget();
    processor.projectMemory.setDismissedTopics (contents.dismissedTopics, saved.restoreCount);
    seenRestoreCount = saved.restoreCount;
}

void ChatSession::takeOverRestoredProject()
{
    if (processor.projectMemory.getChatRestoreCount() == seenRestoreCount)
        return;

    readLines (processor.projectMemory.getChatLines());

    if (const auto shown = conversations.find ({ getMode(), getChannel() }); shown != conversations.end())
        showConversation (shown->second.storedMessages, shown->second.messageCounter);
    else
        showConversation ({}, 0);

    reportBuilder.state.firstAnalyzeMessageIndex = -1;

    // A request still waiting for its work belongs to the project replaced: nothing of it is sent.
    if (waiting.has_value())
    {
        const bool shownSince = waiting->shownSince;
        dropWaiting();

        if (shownSince)
            returnToIdle();
    }
}

//==================================================================================================
bool ChatSession::acceptsQuestion (const juce::String& text) const
{
    return text.trim().isNotEmpty() && ! busy && ! run.isCaptureUnderWay();
}

void ChatSession::sendQuestion (const juce::String& typed)
{
    // Typed or pasted: a clipboard's text is whatever bytes another program put there.
    const auto text = soundText (typed);

    // The message answers the note prompt of a freshly loaded reference, and still goes on as a
    // question.
    if (pendingReferenceNote >= 0)
    {
        const auto reference = std::exchange (pendingReferenceNote, -1);

        if (reference < StemReferenceSlots::numReferenceSlots)
            processor.getSlots().setReferenceNote (reference, text.trim());

        showPlainInputPrompt (plainInputPrompt);
    }

    const auto mode = getMode();
    const auto channel = getChannel();
    const bool channelSelected = mode == AnalysisMode::stem && channel >= 0;
    const auto channelName = channelSelected ? channelDisplayName (processor.readChannelSlot (channel).name, channel)
                                             : juce::String();

    QuestionRouting::Situation situation;
    situation.channelSelected = channelSelected;
    situation.readingsShifted = channelSelected && readingsShiftedSinceAnalysis (channel);
    situation.anythingMeasured = reportBuilder.state.firstAnalyzeMessageIndex >= 0 || processor.fullMixAnalysed()
                              || processor.masterAnalysisReady() || processor.countLiveChannels() > 0;
    situation.loadedReferences = countLoadedReferences (processor);

    const auto fixedReply = [this, &text] (const juce::String& reply)
    {
        addMessage (text, true);
        addMessage (reply, false);
    };

    switch (QuestionRouting::route (text, situation))
    {
        case QuestionRouting::Route::dismissal:
        {
            auto topic = QuestionRouting::normaliseAdviceTopic (lastAssistantText (shownMessages));

            if (topic.isEmpty())
                topic = QuestionRouting::generalTopic;

            processor.projectMemory.addDismissedTopic (channelName + ":" + topic);
            saveChatState();
            return fixedReply (QuestionRouting::dismissalReply());
        }

        case QuestionRouting::Route::shiftedReadings:  return fixedReply (QuestionRouting::shiftedReadingsReply (channelName));
        case QuestionRouting::Route::nothingMeasured:  return fixedReply (QuestionRouting::nothingMeasuredReply());
        case QuestionRouting::Route::oneReferenceOnly: return fixedReply (QuestionRouting::oneReferenceReply());
        case QuestionRouting::Route::send:             break;
    }

    addMessage (text, true);

    // A view without a question body (stereo & phase, or Stem without a channel) sends nothing; a
    // note says where to ask instead, so the question is never left without a reply.
    auto request = followUpQuestions.buildQuestionRequest (text);

    if (! request.has_value())
    {
        addMessage (mode == AnalysisMode::stereoPhase ? QuestionRouting::noQuestionReportNote()
                                                      : CaptureFlow::selectChannelPrompt (liveChannelNames()),
                    false);
        return;
    }

    // The newest request takes the place of one still waiting for its work in a view left, as it
    // stops one already running.
    dropWaiting();
    waitForAnswer();

    // A reference the body left out for want of its analysis is analysed on a job first (or the
    // analysis under way is waited for); the question is built again and sent when it is back.
    if (request->awaitsReferenceAnalyses)
    {
        startWaiting ({ mode, channel }, text, nullptr);
        return;
    }

    reportBuilder.sendRequest (-1, request->kind, request->body);
}

bool ChatSession::readingsShiftedSinceAnalysis (int channelIndex) const
{
    const auto& snapshots = reportBuilder.state.stemSnapshots;
    const auto snapshot = snapshots.find (channelIndex);

    if (channelIndex < 0 || snapshot == snapshots.end())
        return false;

    return QuestionRouting::readingsShifted (snapshot->second, processor.readChannelSlot (channelIndex));
}

//==================================================================================================
void ChatSession::setPendingRecord (const juce::String& record)
{
    pendingRecord = record;
    view.ratingRowChanged();
}

void ChatSession::setLanguage (const juce::String& language, bool silent)
{
    if (silent)
    {
        reportBuilder.state.uiLanguage = language;
        return;
    }

    // A change forgets the advice log and the last answers: they were written in the old language.
    reportBuilder.setAnswerLanguage (language);
    addMessage (CaptureFlow::languageConfirmation (language), false);
}

void ChatSession::setProficiency (const juce::String& level, bool silent)
{
    reportBuilder.setSkillLevel (level);

    if (! silent)
    {
        processor.projectMemory.noteUserChange();
        addMessage ("Proficiency set to " + level + ". I will adapt my language accordingly.", false);
    }
}

void ChatSession::setAiModel (const juce::String& modelName)
{
    // The name becomes a relay header: only a model the menu offers goes there.
    const auto model = SettingsChoices::match (modelName, SettingsChoices::aiModels(), SettingsChoices::defaultAiModel);

    if (model == aiModel)
        return;

    aiModel = model;
    reportBuilder.pendingContext.model = model;

    {
        SettingsAccess settings;
        settings.getProperties().setValue ("ai_model", model);
        settings.saveIfChanged();
    }

    addMessage ("AI model set to " + model + ". Takes effect on your next Analyze. Same measurements, same rules; compare the advice.",
                false);
}

void ChatSession::noteReferenceLoaded (int index, const juce::String& displayName)
{
    pendingReferenceNote = index;
    const auto number = juce::String (index + 1);
    addMessage ("Reference " + number + " loaded - " + displayName
                    + ".\n\nWhat do you like about this track? A quick note helps me give targeted advice.\n"
                      "(e.g. 'the wide stereo image', 'punchy kick', 'warm low end')\n\nType a note and press Send, or click "
                      "Analyze to skip.",
                false);
    view.showInputPrompt ("What do you like about Ref " + number + "?", true);
}

void ChatSession::sendStemsList (const juce::String& stemsText, const juce::String& referencesText, const juce::String& genreText)
{
    waitForAnswer();
    const auto body = buildStemsListBody (stemsText, referencesText, genreText, reportBuilder.buildLanguageSlots());
    reportBuilder.sendRequest (-1, RequestKind::stems, body, ReportBuilder::Delivery::posted);
}
} // namespace nuvra
