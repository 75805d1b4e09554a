// The chat session's Analyze run, from the click through the capture to the dispatch to the report
// builder of the capture's view, and the handling of every answer.
#include "chat/ChatSession.h"

#include "chat/AnswerHandling.h"
#include "chat/AnswerText.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"
#include "report/ChannelName.h"
#include "report/FullMixRequest.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/StemReport.h"
#include "service/ChatLimits.h"

#include <algorithm>
#include <utility>

namespace nuvra
{
namespace
{
const char* const mixSectionFailed = "The loaded stems could not be summed for the Mastering analysis (the analysis failed, "
                                     "most likely for lack of memory). Try again, or with shorter files.";
} // namespace

void ChatSession::tick()
{
    const auto mode = getMode();
    const auto channel = getChannel();

    if (mode == AnalysisMode::stem && channel >= 0)
    {
        const auto name = channelDisplayName (processor.readChannelSlot (channel).name, channel);

        if (name != followedChannelName)
        {
            followedChannelName = name;
            showPlainInputPrompt ("Ask about " + name + "...");

            for (auto& entry : reportBuilder.state.adviceLog)
                if (entry.channel == channel)
                    entry.topic = name;
        }
    }

    // The gain-staging note quotes the loudest channel peak of the capture it follows.
    if (run.isCapturing())
        watchCapturePeak();

    if (run.isArmed())
    {
        run.advanceAnimation();

        if (processor.isTransportPlaying())
            beginCapture();

        view.analyzeLookChanged();
        return;
    }

    if (run.isCapturing())
    {
        captureTick();
        view.analyzeLookChanged();
        return;
    }

    if (run.isAsking() || busy)
    {
        run.advanceAnimation();
        view.analyzeLookChanged();
        return;
    }

    stopTicking();
}

void ChatSession::watchCapturePeak()
{
    for (int c = 0; c < ReportBuilderState::numChannels; ++c)
    {
        const auto reading = processor.readChannelSlot (c);

        if (reading.active && reading.loudnessLufs > CaptureFlow::levelWatchFloorLufs)
            run.capturePeakDb = juce::jmax (run.capturePeakDb, reading.peakDb);
    }
}

//==================================================================================================
void ChatSession::analyzeClicked()
{
    if (pendingReferenceNote >= 0)
    {
        pendingReferenceNote = -1;
        showPlainInputPrompt ("Ask NUVRA anything about your mix...");
    }

    if (run.isAsking() || busy)
        return;

    run.capturePeakDb = -70.0f;

    if (! disclaimerShown)
    {
        disclaimerShown = true;
        addMessage (CaptureFlow::disclaimerFor (reportBuilder.state.uiLanguage), false);
    }

    const auto mode = getMode();

    if (mode == AnalysisMode::stemsOverview)
    {
        addMessage (CaptureFlow::selectChannelPrompt (liveChannelNames()), false);
        return;
    }

    if (mode == AnalysisMode::fullMix && processor.countLiveChannels() == 0)
    {
        addMessage ("No active Reader channels found. Full Mix compares your stems against each other, so it needs at least one "
                    "NUVRA Reader on a channel strip.\n\nPlace a Reader on each channel you want analysed, then click Analyze. "
                    "To work on the master bus on its own, switch to the Mastering tab.",
                    false);
        return;
    }

    if (mode == AnalysisMode::spectrum || mode == AnalysisMode::stereoPhase || (mode == AnalysisMode::stem && getChannel() < 0))
        setAnalysisMode (lastMainMode, -1);

    if (run.isArmed())
    {
        run.dropCapture();
        run.captureTicks = 0;
        stopTicking();
        setButtonsLook ("Analyze", buttons.analyzeEnabled, buttons.sendEnabled);
        return;
    }

    if (run.isCapturing())
    {
        run.dropCapture();

        // A Mastering capture cut short is analysed as far as it went.
        if (getMode() == AnalysisMode::mastering)
        {
            reportBuilder.state.genre = processor.getMasterSnapshot().genre;
            startAnalysis();
            return;
        }

        setButtonsLook ("Analyze", buttons.analyzeEnabled, buttons.sendEnabled);
        return;
    }

    // A newer Analyze takes the place of a request still waiting for its work in a view left.
    dropWaiting();
    run.arm (getMode(), getChannel());
    startTicking();
    setButtonsLook ("* Analyze", buttons.analyzeEnabled, buttons.sendEnabled);
    addMessage (CaptureFlow::armingPrompt (getMode()), false);
}

void ChatSession::beginCapture()
{
    processor.resetAccumulators();
    reportBuilder.state.captureSummary = {};
    processor.beginMasterCapture();
    run.beginCapture();
}

bool ChatSession::captureTick()
{
    run.advanceAnimation();
    ++run.captureTicks;

    if (getMode() != AnalysisMode::mastering)
        for (int c = 0; c < ReportBuilderState::numChannels; ++c)
            reportBuilder.state.captureSummary[(size_t) c].add (processor.readChannelSlot (c));

    if (run.state == AnalyzeRun::State::capturingToEnd)
    {
        // Read on every tick, so the processor keeps the last master snapshot that carried the song.
        const auto master = processor.readMasterForCapture();
        const auto step = CaptureFlow::watchMasteringEnd (run.captureTicks, processor.isTransportPlaying(), master.peakDb,
                                                          run.stopCounter, run.masterFinalised);

        if (step.finaliseMaster)
            finaliseMaster();

        if (! step.ended)
            return false;

        reportBuilder.state.genre = master.genre;
        run.dropCapture();
        run.stopCounter = 0;

        if (getMode() != AnalysisMode::mastering)
            setAnalysisMode (AnalysisMode::mastering, -1);

        startAnalysis();
        return true;
    }

    if (run.captureTicks < CaptureFlow::captureTicks)
        return false;

    reportBuilder.state.genre = processor.getMasterSnapshot().genre;
    run.dropCapture();
    run.stopCounter = 0;

    if (getMode() != run.captureMode)
        setAnalysisMode (run.captureMode, run.captureChannel);

    startAnalysis();
    return true;
}

void ChatSession::startAnalysis()
{
    run.startAsking();
    reportBuilder.setBusy (true);
    // A view change at the end of the capture stopped the timer; the waiting animation runs on it.
    startTicking();
    runAnalysisForMode();
}

void ChatSession::runAnalysisForMode()
{
    auto& state = reportBuilder.state;

    switch (getMode())
    {
        case AnalysisMode::fullMix:
        {
            bool signal = false;

            for (int c = 0; c < ReportBuilderState::numChannels && ! signal; ++c)
            {
                if (processor.getChannelBandFrameCount (c) > 0)
                    signal = true;
                else if (const auto reading = processor.readChannelSlot (c); reading.active && reading.loudnessLufs > CaptureFlow::captureFloorLufs)
                    signal = true;
            }

            if (! signal)
            {
                returnToIdle();
                addMessage ("No audio signal detected. Make sure your stems are playing back and the NUVRA Reader plugin is "
                            "inserted on each channel, then click Analyze again.",
                            false);
                return;
            }

            run.dispatched = true;
            analyzeFullMix (reportBuilder);
            return;
        }

        case AnalysisMode::stem:
            if (getChannel() >= 0)
            {
                run.dispatched = true;
                analyzeStem (reportBuilder, getChannel(), state.genre);
            }
            else
            {
                analyzeFullMix (reportBuilder);
            }

            return;

        case AnalysisMode::mastering:
        {
            if (! run.masterFinalised)
            {
                if (processor.readMasterForCapture().lufsIntegrated < CaptureFlow::silenceDb)
                {
                    returnToIdle();
                    addMessage ("No audio signal detected on the master bus. Make sure your mix is playing back and routed "
                                "correctly, then click Analyze again.",
                                false);
                    return;
                }

                finaliseMaster();
            }

            run.masterFinalised = false;
            dispatchMastering();
            return;
        }

        case AnalysisMode::spectrum:
        case AnalysisMode::stereoPhase:
        case AnalysisMode::stemsOverview:
            break;
    }

    analyzeFullMix (reportBuilder);
}

void ChatSession::finaliseMaster()
{
    // What depends on when it is read is read now; the analysis of the captured audio runs on a
    // job, which the Mastering dispatch waits for.
    processor.updateLoudnessRange();
    masterFinalisation = processor.finishMasterSnapshotInBackground();
}

void ChatSession::dispatchMastering()
{
    dropWaiting();
    auto finalisation = masterFinalisation;

    if (finalisation != nullptr && finalisation->wait (0))
        finalisation = nullptr;

    // Without a stem loaded there is nothing to sum, and with every loaded reference analysed (or
    // failed, which is not tried again) nothing to analyse. A worker holding the slots may be
    // copying a long file: the job finds out instead of the message thread waiting for it. The
    // section is the one the sum gives without stems, never a sum here: a file a worker loads
    // meanwhile would be summed on this thread.
    const auto awaitsAnalysis = [] (const ReferenceSlotState& reference)
    {
        return reference.loaded && ! reference.analysed && ! reference.analysisFailed;
    };

    if (const auto slots = processor.getSlots().tryGetSlotStates();
        finalisation == nullptr && slots.has_value()
        && std::none_of (slots->stems.begin(), slots->stems.end(), [] (const auto& stem) { return stem.loaded; })
        && std::none_of (slots->references.begin(), slots->references.end(), awaitsAnalysis))
    {
        run.dispatched = true;
        analyzeMastering (reportBuilder, ReferenceSections::noStemsSection, reportBuilder.state.genre);
        return;
    }

    startWaiting ({ getMode(), getChannel() }, {}, std::move (finalisation));
}

void ChatSession::startWaiting (ConversationKey askedIn, const juce::String& question, std::shared_ptr<juce::WaitableEvent> finalisation)
{
    auto job = std::make_shared<std::atomic<bool>> (false);
    waiting = WaitingRequest { job, askedIn, question, true };
    auto& owner = processor;
    const juce::WeakReference<ChatSession> session (this);
    const bool mastering = question.isEmpty();

    // The processor stops and joins its jobs before it goes (the analysis gives up at once); the
    // session may go at any time, and stops the job then: what the job posts checks for it first.
    const bool started = processor.startBackgroundJob ([&owner, job, session, finalisation, mastering] (const BackgroundJobs::StopFlag& stop)
    {
        // The request reports the finalised master analysis: its job stores it first. Left alone,
        // that job still finishes, so the stored analysis is the same whether anyone waits or not.
        if (finalisation != nullptr)
            while (! finalisation->wait (5))
                if (*job || stop)
                    return;

        ReferenceSections sections (owner);
        sections.stopWhen (*job);
        juce::String section;
        bool failed = false;

        // A sum that throws (memory running out on long stems) ends the Analyze with a note rather
        // than leaving it asking.
        try
        {
            if (mastering)
                section = sections.buildFullMixSection();
        }
        catch (...)
        {
            failed = true;
        }

        // The analyses the builders will read: a reference another job is analysing (the editor's,
        // after a drop) is waited for, never analysed twice. One whose analysis fails (memory
        // running out on a long file) is left out of the request, as one without an analysis is,
        // and of later requests too until its slot holds another file.
        if (! failed)
        {
            try
            {
                sections.analyseReferences();
            }
            catch (...)
            {
            }
        }

        if (sections.stopRequested() || stop)
            return;

        juce::MessageManager::callAsync ([session, job, failed, section = std::move (section)]
        {
            if (auto* self = session.get())
                self->waitingWorkDone (job, section, failed);
        });
    },
    [job] { job->store (true); });

    // Only a processor on its way out refuses a job.
    if (! started)
    {
        waiting.reset();
        returnToIdle();
    }
}

void ChatSession::waitingWorkDone (const std::shared_ptr<std::atomic<bool>>& job, const juce::String& section, bool failed)
{
    // A project restored since gives the request up: nothing of the project replaced is sent.
    takeOverRestoredProject();

    if (! waiting.has_value() || waiting->job != job)
        return;

    const auto request = std::move (*waiting);
    waiting.reset();
    const bool shown = request.view == ConversationKey { getMode(), getChannel() };

    if (failed)
    {
        if (request.shownSince)
            returnToIdle();

        addAnswerMessage (mixSectionFailed, request.view);
        return;
    }

    // Back in its view since leaving it: the request is under way there again.
    if (shown && ! request.shownSince)
    {
        if (request.question.isEmpty())
        {
            run.startAsking();
            startTicking();
        }
        else
        {
            waitForAnswer();
        }
    }

    bool sent = true;

    buildInView (request.view, [this, &request, &section, &sent, shown]
    {
        if (request.question.isEmpty())
        {
            if (shown)
                run.dispatched = true;

            analyzeMastering (reportBuilder, section, reportBuilder.state.genre);
        }
        else if (const auto question = followUpQuestions.buildQuestionRequest (request.question))
        {
            reportBuilder.sendRequest (-1, question->kind, question->body);
        }
        else
        {
            sent = false;
        }
    });

    if (! sent && shown)
        returnToIdle();
}

void ChatSession::dropWaiting()
{
    if (auto request = std::exchange (waiting, std::nullopt))
        request->job->store (true);
}

void ChatSession::buildInView (ConversationKey askedIn, const std::function<void()>& build)
{
    if (askedIn == ConversationKey { getMode(), getChannel() })
        return build();

    // The builders read the view from the builder memory and the conversation from this session's
    // panel side: both are that view's for the build, and the shown view's again after it.
    auto& state = reportBuilder.state;
    const auto shownMode = state.mode;
    const auto shownChannel = state.selectedChannel;
    const auto shownFirstAnalyze = state.firstAnalyzeMessageIndex;
    state.mode = askedIn.mode;
    state.selectedChannel = askedIn.channel;
    state.firstAnalyzeMessageIndex = -1; // as on any return to the view
    awayBuild = AwayBuild { askedIn, {} };
    juce::StringArray notes;

    {
        const juce::ScopeGuard backToTheShownView { [&]
        {
            notes = std::exchange (awayBuild, std::nullopt)->notes;
            state.mode = shownMode;
            state.selectedChannel = shownChannel;
            state.firstAnalyzeMessageIndex = shownFirstAnalyze;
        } };

        build();
    }

    for (const auto& note : notes)
        addAnswerMessage (note, askedIn);
}

void ChatSession::returnToIdle()
{
    if (waiting.has_value() && waiting->shownSince)
        dropWaiting();

    reportBuilder.setBusy (false);
    run.stopAsking();
    run.animationPhase = 0.0f;

    // A request can outlive a change of view, and by its answer a new capture may be armed there:
    // that capture keeps its timer and its caption.
    if (run.isCaptureUnderWay())
    {
        setButtonsLook ("* Analyze", true, true);
    }
    else
    {
        stopTicking();
        setButtonsLook ("Analyze", true, true);
    }
}

//==================================================================================================
void ChatSession::endAnswerWait()
{
    // The stems list and an Analyze take turns at the relay: while the other one is still to come,
    // the panel stays busy for it, asking only while that one is an analysis (a Mastering analysis
    // whose stems are still being summed is one). A request waiting for its work in this view is
    // still to come too.
    const bool requestToCome = waiting.has_value() && waiting->shownSince;
    const bool analysisToCome = requestToCome && waiting->question.isEmpty();

    if (busy && (requestHandle.hasPendingRequest() || requestToCome))
    {
        if (run.isAsking() && ! requestHandle.hasPendingAnalysis() && ! analysisToCome)
        {
            run.stopAsking();
            run.animationPhase = 0.0f;
            setButtonsLook ("Analyze", false, false);
        }

        return;
    }

    returnToIdle();
}

void ChatSession::addAnswerMessage (const juce::String& text, const AnswerFiling& filing)
{
    addAnswerMessage (text, ConversationKey { filing.mode, filing.channel });
}

void ChatSession::addAnswerMessage (const juce::String& text, ConversationKey askedIn)
{
    if (askedIn == ConversationKey { getMode(), getChannel() })
    {
        addMessage (text, false);
        return;
    }

    // The user has left the view the request was made in: its conversation keeps the answer for
    // when they come back, and the view they are in now (and any capture armed there) stays.
    takeOverRestoredProject();
    auto& filed = conversations[askedIn];
    filed.storedMessages.push_back ({ text, false });
    filed.messageCounter = juce::jmin (filed.messageCounter + 1, ChatHistoryLines::maxMessageCounter);
    saveChatState();
}

void ChatSession::handleModelResponse (const RequestResult& result, const AnswerFiling& filing)
{
    // The answer to something the user asked: the project's conversation is the user's work now.
    processor.projectMemory.noteUserChange();
    endAnswerWait();
    setPendingRecord (result.ok ? result.recordId : juce::String());

    // Only the part of an answer the chat could keep is cleaned (its cut note survives cleaning).
    auto answer = result.ok ? cleanResponseText (ChatLimits::fitMessage (result.text, ChatLimits::maxAnswerLengthToClean))
                            : result.text;

    if (result.ok)
    {
        const auto& state = reportBuilder.state;

        if (filing.mode == AnalysisMode::stem && state.proficiency == "Beginner" && filing.channel >= 0
            && filing.channel == state.bandLineChannel)
            answer = AnswerHandling::insertBandLevelsLine (answer, state.bandLineAverages, state.bandLinePeaks);

        bool dump = false;

        {
            SettingsAccess settings;
            dump = SettingsChoices::readFlag (settings.getProperties(), "debug_dump", false);
        }

        if (dump)
            AnswerHandling::writeDebugDump (result.text, answer);
    }

    // What is filed, sent back with later requests and shown is what the chat keeps of it.
    answer = ChatLimits::fitMessage (answer);

    if (filing.fullMixPass && result.ok)
        fileFullMixPass (answer, filing);
    else
        filePlainAnswer (result, answer, filing);
}

void ChatSession::filePlainAnswer (const RequestResult& result, const juce::String& answer, const AnswerFiling& filing)
{
    auto& state = reportBuilder.state;

    if (result.ok)
    {
        if (filing.mode == AnalysisMode::fullMix)
            state.lastFullMixAnswer = answer;
        else if (filing.mode == AnalysisMode::mastering)
            state.lastMasteringAnswer = answer;

        if (filing.adviceTopic.isNotEmpty())
        {
            auto& log = state.adviceLog;
            log.erase (std::remove_if (log.begin(), log.end(), [&filing] (const AdviceEntry& entry)
                                       { return AnswerHandling::isSameAdviceEntry (entry, filing.adviceChannel, filing.adviceTopic); }),
                       log.end());
            log.push_back ({ filing.adviceTopic, answer, filing.adviceChannel });
        }
    }

    addAnswerMessage (answer, filing);

    if (result.ok)
        postGainStagingNote (filing);
}

void ChatSession::fileFullMixPass (const juce::String& answer, const AnswerFiling& filing)
{
    auto& state = reportBuilder.state;
    state.adviceLog = AnswerHandling::rebuildAdviceLog (answer, state.fullMixRowNames);

    // What a Full Mix answer stands for follows the view it was asked in, not the one shown now.
    const bool askedInFullMix = filing.mode == AnalysisMode::fullMix;

    if (askedInFullMix)
        state.lastFullMixAnswer = answer;

    if (state.onFullMixAnalyzed)
        state.onFullMixAnalyzed();

    if (askedInFullMix && state.onFullMixVerdict)
        state.onFullMixVerdict (state.mixLooksClean);

    addAnswerMessage (answer, filing);
    postGainStagingNote (filing);
}

void ChatSession::postGainStagingNote (const AnswerFiling& filing)
{
    const auto note = AnswerHandling::gainStagingNote (run.capturePeakDb, reportBuilder.state.uiLanguage, gainHotNoted, gainLowNoted);

    if (note.isNotEmpty())
        addAnswerMessage (note, filing);
}
} // namespace nuvra
