// What the user does to the stem and reference slots, in any order and at any moment of the work
// running behind it: files dropped (good ones, and ones that are refused), references cleared,
// projects opened, analyses, saves and turns of the message loop, while decodes are held at random
// points. Whatever the schedule, each slot ends as the user left it: the act started last that can
// take effect stands (a refused file changes nothing; a drop overtaken by a later act counts as not
// done), nothing is left reloading, and the project saved then reads back into a fresh processor
// that saves the same bytes.
//
// The same schedule with a chat panel on the processor adds Mastering Analyzes played through while
// stems are summed and references (reloaded without their analysis) are still to be analysed, with
// restores, changes of view, typed questions, answers and the chat closing at any moment of the
// sum. Whatever the schedule, every Mastering request that goes out is built from one project (the
// one in effect when its capture finished, with the Mastering conversation as its history), a
// finished capture nobody stopped gets its request and its answer lands in the Mastering
// conversation, no analysis for a request runs on the message thread, and nothing is left
// reloading or asking.
#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/TestEnvironment.h"
#include "helpers/TestRelay.h"

#include "processor/FilePathText.h"
#include "processor/KeyTempoDetection.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/OfflineAnalysis.h"
#include "processor/PluginState.h"
#include "report/ReferenceSections.h"
#include "report/RequestBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>

using namespace nuvra;
using SlotKind = StemReferenceSlots::SlotKind;

namespace
{
constexpr int numSlotsUsed = 2; // of each kind

/** Holds every decode at the moment its file is opened while `holding`, until released. */
struct DecodeGate
{
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;

    void pass()
    {
        std::unique_lock hold (lock);
        changed.wait (hold, [this] { return ! holding; });
    }

    void set (bool hold)
    {
        {
            const std::lock_guard guard (lock);
            holding = hold;
        }

        changed.notify_all();
    }

    /** Lets the held decodes go on when it goes, however the schedule ends: before the processor
        that waits for them. */
    struct OpenOnExit
    {
        DecodeGate& gate;
        ~OpenOnExit() { gate.set (false); }
    };
};

/** What a slot holds as far as the user can tell. */
struct Expected
{
    bool cleared = false;
    juce::String path;      // empty: the slot holds no file and names none
    int samples = 0;        // of the file loaded; 0 when it is missing
    juce::String noteOrName;
    bool analysedByProject = false;
};

/** One slot of a project: which file, and what the project says of it. */
struct ProjectSlot
{
    juce::File file;        // none: the project does not name the slot
    bool fileIsThere = true;
    juce::String noteOrName;
    bool analysed = false;
};

struct Project
{
    ProjectSlot references[numSlotsUsed], stems[numSlotsUsed];
    juce::MemoryBlock state;
};

/** Every analysis that runs on this thread (the message thread) while it lives, by stage: an
    analysis a request needs comes from a job, never from the thread the host's interface runs on.
    The test's own reference builds pause it. */
struct AnalysesOnMessageThread
{
    AnalysesOnMessageThread()
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        OfflineAnalysis::onBlockDone = [this] (const char* stage) { seen (stage); };
        KeyTempoDetection::onBlockDone = [this] { seen ("tempo or key"); };
    }

    ~AnalysesOnMessageThread()
    {
        OfflineAnalysis::onBlockDone = nullptr;
        KeyTempoDetection::onBlockDone = nullptr;
    }

    void seen (const char* stage)
    {
        if (! paused)
            stages.addIfNotAlreadyThere (stage);
    }

    juce::StringArray stages;
    bool paused = false;
};

/** What the Mastering schedule adds on the schedule's processor: a chat panel that records its
    requests, a host playing the master tone through it, and what the user is owed: the finished
    capture whose request has still to go out, the request not answered yet, the answers filed. */
struct MasteringDesk
{
    MasteringDesk (NuvraAudioProcessor& p, AnalysesOnMessageThread& a, const std::string& blockName)
        : processor (p), analyses (a), readers (blockName)
    {
        // The Readers' block is there, with no Reader in it: the panel's ticks look at it as a
        // session does, instead of trying to open it at every tick.
        readers.create();
        openChat();
    }

    ~MasteringDesk() { closeChat(); }

    ChatSession& session() { return panel->getSession(); }

    void openChat()
    {
        panel = test::makeRecordingPanel (processor, sender, 400);
        song.reset (new test::MasteringPlaythrough { processor, host, *panel });
        seen = 0;
    }

    void closeChat()
    {
        song.reset();
        panel.reset();
        sender = nullptr;
    }

    /** The chat closes and opens again: whatever the closed one was asking or summing is gone. */
    void reopenChat()
    {
        closeChat();
        owed.reset();
        unanswered.reset();
        typedQuestion.reset();
        openChat();
    }

    /** The Mastering conversation, shown or left. */
    ChatMessages masteringConversation()
    {
        if (session().getMode() == AnalysisMode::mastering)
            return session().getMessages();

        const auto& kept = session().getConversations();
        const auto found = kept.find ({ AnalysisMode::mastering, -1 });
        return found == kept.end() ? ChatMessages {} : found->second.storedMessages;
    }

    /** Analyze in Mastering and a playthrough to the end; false when the panel is still asking
        there, so that the press does nothing. `quiet`: nothing that changes the slots is under way. */
    bool playThrough (bool quiet)
    {
        panel->setAnalysisMode (AnalysisMode::mastering, -1);

        if (session().isBusy() || session().getAnalyzeRun().isAsking())
            return false;

        // A newer Analyze takes the place of a capture still owed its request.
        owed = Capture { restores, slotActs, quiet, false };
        song->play();
        song->stop();
        noteRequests();

        if (owed.has_value())
            EXPECT_TRUE (session().getAnalyzeRun().isAsking()) << "a finished playthrough neither sent its request nor waits for it";

        return true;
    }

    /** A question typed in the Mastering view, when the panel takes one: a plain one, or a
        comparison with the references (which needs their analyses). */
    void ask (bool comparison)
    {
        const juce::String text (comparison ? "How does my master compare to my references?" : "Is the low end too heavy for streaming?");

        if (session().getMode() != AnalysisMode::mastering || ! session().acceptsQuestion (text))
            return;

        typedQuestion = restores;
        session().sendQuestion (text);

        // A question that is asked (not one with a fixed reply) takes the place of a capture still
        // owed its request in a view left, as it stops a request already running.
        if (session().isBusy())
            owed.reset();

        noteRequests();
    }

    void leaveFor (AnalysisMode elsewhere)
    {
        panel->setAnalysisMode (elsewhere, -1);

        if (owed.has_value())
            owed->viewLeft = true;
    }

    void comeBack() { panel->setAnalysisMode (AnalysisMode::mastering, -1); }

    /** The answer to the request under way arrives. */
    void answer()
    {
        if (! unanswered.has_value())
            return;

        const auto text = "The master sits well, answer " + juce::String (++answersGiven) + ".";
        sender->sent[*unanswered].onComplete ({ true, text, {} });
        answers.push_back ({ text, restoresAtSend });
        unanswered.reset();
        checkAnswers();
    }

    void noteRestore()
    {
        ++restores;
        ++slotActs;
    }

    void noteSlotAct() { ++slotActs; }

    /** A capture finished and nothing that stops it (a restore, a newer Analyze, the chat closing)
        came since: its request is to go out. */
    bool isOwedARequest() const { return owed.has_value() && owed->restores == restores; }

    /** Looks at the requests sent since the last look. */
    void noteRequests()
    {
        for (; seen < sender->sent.size(); ++seen)
        {
            const auto& sent = sender->sent[seen];

            // An answer still to come for an older request never comes: the newer one stopped it.
            unanswered = seen;
            restoresAtSend = restores;

            if (sent.context.context == "mastering" && (sent.context.kind == "followup" || sent.context.kind == "refcompare"))
            {
                EXPECT_TRUE (typedQuestion.has_value()) << "a question went out that nobody typed";
                EXPECT_EQ (typedQuestion.value_or (restores), restores) << "a question typed in a replaced project went out";
                typedQuestion.reset();
                continue;
            }

            if (sent.context.kind != "analyze" || sent.context.context != "mastering")
            {
                ADD_FAILURE() << "a request nobody asked for: " << sent.context.kind << " " << sent.context.context;
                continue;
            }

            if (! owed.has_value())
            {
                ADD_FAILURE() << "a Mastering request went out for a capture that a restore, a newer Analyze or the chat "
                                 "closing had stopped";
                continue;
            }

            const auto capture = *std::exchange (owed, std::nullopt);
            EXPECT_EQ (capture.restores, restores)
                << "a Mastering request went out after a restore during its sum: the replaced project's stems with the "
                   "restored project's conversation";

            const auto history = masteringConversation();
            const auto opening = buildRequestBody ({}, {}, RequestKind::analyze, {}).upToFirstOccurrenceOf ("{\"role\"", false, false);
            EXPECT_TRUE (sent.body.startsWith (opening + buildHistoryBlock (history) + "{\"role\":\"user\""))
                << "the request's history is not the Mastering conversation";

            // Nothing changed the slots since the capture ended: the body is the builder's, byte for byte.
            if (capture.quiet && capture.slotActs == slotActs && session().getMode() == AnalysisMode::mastering)
            {
                analyses.paused = true;
                const auto expected = test::expectedMasteringRequest (processor, *panel);
                analyses.paused = false;
                EXPECT_EQ (sent.body, expected.body);
                EXPECT_TRUE (sent.context == expected.context);
            }
        }
    }

    /** Every answer to a request of the project in effect is in its Mastering conversation. */
    void checkAnswers()
    {
        const auto conversation = masteringConversation();

        for (const auto& a : answers)
            if (a.restores == restores)
                EXPECT_TRUE (std::any_of (conversation.begin(), conversation.end(), [&a] (const ChatMessage& m) { return m.text.contains (a.text); }))
                    << "the answer \"" << a.text << "\" is not in the Mastering conversation";
    }

    /** With everything else settled (`idle`): the capture still owed has its request, the answers
        are where they belong and, at the end, the last answer arrives and nothing asks any more. */
    void settle (const std::function<bool()>& idle, bool last)
    {
        test::pumpMessagesUntil ([&] { return idle() && (! isOwedARequest() || sender->sent.size() > seen); }, 20000);
        test::runPostedMessages();
        noteRequests();
        EXPECT_FALSE (isOwedARequest()) << "a finished Mastering capture that nothing stopped got no request"
                                        << (owed.has_value() && owed->viewLeft ? " (its view was left during the sum)" : "");
        owed.reset();
        checkAnswers();

        if (last)
        {
            answer();
            test::runPostedMessages();
            EXPECT_FALSE (session().getAnalyzeRun().isAsking());
            EXPECT_FALSE (session().isBusy());
            EXPECT_EQ (processor.countRunningBackgroundJobs(), 0);
        }
    }

    struct Capture
    {
        int restores = 0;
        juce::uint32 slotActs = 0;
        bool quiet = false;
        bool viewLeft = false;
    };

    struct Answer
    {
        juce::String text;
        int restores = 0;
    };

    NuvraAudioProcessor& processor;
    AnalysesOnMessageThread& analyses;
    ReaderLink readers;
    test::BlockHost host { processor };
    test::RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel;
    std::unique_ptr<test::MasteringPlaythrough> song;

    std::optional<Capture> owed;      // the finished capture whose request has not gone out
    std::optional<size_t> unanswered; // the request under way, in sender->sent
    std::optional<int> typedQuestion; // the restores counted when the question not sent yet was typed
    int restoresAtSend = 0;
    std::vector<Answer> answers;
    int restores = 0, answersGiven = 0;
    juce::uint32 slotActs = 0;
    size_t seen = 0;
};

struct SlotSchedule : test::GuiFixture
{
    test::ScopedTempFolder temp;
    test::UniqueBlockName block;
    std::vector<juce::File> good;
    std::map<juce::String, int> lengths;
    juce::File notAudio, tooLong;
    std::vector<Project> projects;
    DecodeLimits limits { 1 << 22, 1 << 23, 400000 };

    SlotSchedule()
    {
        for (const int samples : { 2205, 3307, 4410, 5512 })
        {
            good.push_back (write ("good" + juce::String (samples) + ".wav", samples));
            lengths[FilePathText::of (good.back())] = samples;
        }

        notAudio = temp["not audio.wav"];
        notAudio.replaceWithText ("no audio here");
        tooLong = write ("too long.wav", 300000);

        // An empty project, and two that name files of their own, one of them gone since.
        projects.push_back (makeProject ({}, {}));
        const auto gone = write ("gone.wav", 1000), goneToo = write ("gone too.wav", 1200);
        projects.push_back (makeProject ({ { good[0], true, "warm", true }, { good[1], true, "", false } },
                                         { { good[2], true, "Kick", true }, { gone, false, "Pad", true } }));
        projects.push_back (makeProject ({ { goneToo, false, "airy", true }, { good[3], true, "punchy", false } },
                                         { { good[0], true, "Bass", false }, { good[1], true, "Keys", true } }));
        gone.deleteFile();
        goneToo.deleteFile();
    }

    juce::File write (const juce::String& name, int samples)
    {
        return test::writeAudioFile (temp[name], test::makeSine (2, samples, 220.0, 44100.0, 0.3f));
    }

    Project makeProject (std::vector<ProjectSlot> references, std::vector<ProjectSlot> stems)
    {
        Project project;
        NuvraAudioProcessor source (block.name);
        auto& slots = source.getSlots();

        for (int i = 0; i < (int) references.size(); ++i)
        {
            const auto& r = project.references[i] = references[(size_t) i];
            EXPECT_TRUE (slots.loadReferenceFile (i, r.file));
            slots.setReferenceNote (i, r.noteOrName);
            test::changeReference (slots, i, [&r] (ReferenceSlot& slot) { slot.analysed = r.analysed; });
        }

        for (int i = 0; i < (int) stems.size(); ++i)
        {
            const auto& s = project.stems[i] = stems[(size_t) i];
            EXPECT_TRUE (slots.loadStemFile (i, s.file));
            test::changeStem (slots, i, [&s] (StemSlot& slot) { slot.analysed = s.analysed; slot.name = s.noteOrName; });
        }

        source.getStateInformation (project.state);
        return project;
    }

    /** Runs `steps` random acts from `seed` and checks where the slots end; `withMastering` adds
        the chat panel's Mastering acts and checks. */
    void run (unsigned seed, int steps, bool withMastering = false);
};

void SlotSchedule::run (unsigned seed, int steps, bool withMastering)
{
    std::mt19937 random (seed);
    const auto chance = [&random] (int percent) { return (int) (random() % 100) < percent; };
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };

    DecodeGate gate;
    auto processor = std::make_unique<NuvraAudioProcessor> (block.name);
    auto& slots = processor->getSlots();
    slots.setDecodeLimits (limits);
    slots.onFileOpening = [&gate] (const juce::File&) { gate.pass(); };
    const DecodeGate::OpenOnExit openGate { gate };

    Expected references[numSlotsUsed], stems[numSlotsUsed];

    for (int i = 0; i < numSlotsUsed; ++i)
        stems[i].noteOrName = "Stem " + juce::String (i + 1);

    std::atomic<int> analysesRunning { 0 };
    int loadsRunning = 0;

    std::optional<AnalysesOnMessageThread> analysesHere;
    std::unique_ptr<MasteringDesk> desk;

    if (withMastering)
    {
        analysesHere.emplace();
        desk = std::make_unique<MasteringDesk> (*processor, *analysesHere, block.name);
    }

    // Nothing under way changes the slots, the jobs of the processor included with the chat on it.
    const auto idle = [&]
    {
        return loadsRunning == 0 && analysesRunning.load() == 0 && ! slots.isReloading()
            && (desk == nullptr || processor->countRunningBackgroundJobs() == 0);
    };

    const auto touched = [&]
    {
        if (desk != nullptr)
            desk->noteSlotAct();
    };

    const auto restore = [&] (const Project& project)
    {
        processor->setStateInformation (project.state.getData(), (int) project.state.getSize());

        if (desk != nullptr)
            desk->noteRestore();

        for (int i = 0; i < numSlotsUsed; ++i)
        {
            const auto expect = [this] (const ProjectSlot& slot, const juce::String& unnamed) -> Expected
            {
                if (slot.file == juce::File())
                    return { false, {}, 0, unnamed, false };

                return { false, FilePathText::of (slot.file), slot.fileIsThere ? lengths.at (FilePathText::of (slot.file)) : 0,
                         slot.noteOrName, slot.analysed };
            };

            references[i] = expect (project.references[i], {});
            stems[i] = expect (project.stems[i], "Stem " + juce::String (i + 1));
        }
    };

    // Lets everything under way end (decodes released), then looks at every slot.
    const auto settleAndCheck = [&] (int step)
    {
        SCOPED_TRACE ("after step " + std::to_string (step));
        gate.set (false);
        ASSERT_TRUE (test::pumpMessagesUntil (idle))
            << loadsRunning << " loads and " << analysesRunning.load() << " analyses still running, reloading "
            << slots.isReloading() << ", " << processor->countRunningBackgroundJobs() << " jobs";
        test::runPostedMessages();

        if (desk != nullptr)
            desk->settle (idle, step == steps);

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        const auto check = [&] (SlotKind kind, int index, const Expected& expected)
        {
            const bool isReference = kind == SlotKind::reference;
            SCOPED_TRACE ((isReference ? "reference " : "stem ") + juce::String (index + 1));
            const auto audio = slots.copyAudio (kind, index).audio;
            const auto state = isReference ? ReferenceSlotState (slots.getReferenceSlotState (index)) : ReferenceSlotState {};
            const auto stem = slots.getStemSlotState (index);
            const auto loaded = isReference ? state.loaded : stem.loaded;
            const auto savedFile = isReference ? state.savedFile : stem.savedFile;
            const auto analysed = isReference ? state.analysed : stem.analysed;
            const auto savedPath = xml->getStringAttribute ((isReference ? "refPath" : "stemPath") + juce::String (index));

            if (expected.cleared || expected.path.isEmpty())
            {
                EXPECT_FALSE (loaded);
                EXPECT_EQ (savedFile, SavedFile::none);
                EXPECT_EQ (savedPath, juce::String());
                return;
            }

            EXPECT_EQ (savedPath, expected.path);
            EXPECT_EQ (loaded, expected.samples > 0);
            EXPECT_EQ (audio.getNumSamples(), expected.samples);
            EXPECT_EQ (savedFile, expected.samples > 0 ? SavedFile::none : SavedFile::missing);
            EXPECT_EQ (isReference ? state.note : stem.name, expected.noteOrName);

            if (expected.analysedByProject)
                EXPECT_TRUE (analysed);
        };

        for (int i = 0; i < numSlotsUsed; ++i)
        {
            check (SlotKind::reference, i, references[i]);
            check (SlotKind::stem, i, stems[i]);
        }
    };

    const auto elsewhere = [&pick]
    {
        const AnalysisMode views[] { AnalysisMode::fullMix, AnalysisMode::stemsOverview, AnalysisMode::spectrum };
        return views[pick (3)];
    };

    // The chat's acts, when it is there: true when the step was one.
    const auto masteringAct = [&] (int step)
    {
        const int roll = pick (100);

        if (roll < 10)
        {
            // What follows a finished playthrough at once happens while its stems are summed, unless
            // the user waits for the answer (and waited for everything before playing).
            const int then = pick (5);

            if (then == 3)
                settleAndCheck (step);

            if (desk->playThrough (idle()))
            {
                switch (then)
                {
                    case 0: restore (projects[(size_t) pick ((int) projects.size())]); break;
                    case 1: desk->leaveFor (elsewhere()); break;
                    case 2: desk->leaveFor (elsewhere()); desk->comeBack(); break;
                    case 3: settleAndCheck (step); break;
                    default: break;
                }
            }
        }
        else if (roll < 16)
        {
            if (desk->session().getMode() == AnalysisMode::mastering)
                desk->leaveFor (elsewhere());
            else
                desk->comeBack();
        }
        else if (roll < 23)
        {
            desk->answer();
        }
        else if (roll < 25)
        {
            desk->ask (chance (50));
        }
        else if (roll < 27)
        {
            desk->reopenChat();
        }
        else if (roll < 30)
        {
            settleAndCheck (step);
        }
        else
        {
            return false;
        }

        return true;
    };

    for (int step = 0; step < steps; ++step)
    {
        if (desk != nullptr)
        {
            SCOPED_TRACE ("step " + std::to_string (step));
            const bool chatted = masteringAct (step);
            desk->noteRequests();
            EXPECT_TRUE (analysesHere->stages.isEmpty())
                << "analysed on the message thread: " << analysesHere->stages.joinIntoString (", ");

            if (::testing::Test::HasFailure())
                return;

            if (chatted)
                continue;
        }

        const auto kind = chance (50) ? SlotKind::reference : SlotKind::stem;
        const int index = pick (numSlotsUsed);
        auto& expected = kind == SlotKind::reference ? references[index] : stems[index];
        const int act = pick (100);

        // The acts below 62 change the slots, or may.
        if (act < 62)
            touched();

        if (act < 25)
        {
            // A good file: it stands unless an act started after it takes effect first.
            const auto& file = good[(size_t) pick ((int) good.size())];
            ++loadsRunning;
            slots.startLoadInBackground (kind, index, file, [&loadsRunning] (auto) { --loadsRunning; });
            expected = { false, FilePathText::of (file), lengths.at (FilePathText::of (file)), expected.noteOrName, false };
        }
        else if (act < 40)
        {
            // A refused file changes nothing.
            ++loadsRunning;
            const auto& file = chance (50) ? notAudio : tooLong;
            const auto reason = file == tooLong ? StemReferenceSlots::LoadOutcome::tooLarge : StemReferenceSlots::LoadOutcome::refused;
            slots.startLoadInBackground (kind, index, file, [&loadsRunning, reason] (auto outcome)
            {
                EXPECT_EQ (outcome, reason);
                --loadsRunning;
            });
        }
        else if (act < 48)
        {
            if (kind == SlotKind::reference)
            {
                    slots.clearReference (index);
                expected.cleared = true;
                expected.analysedByProject = false;
            }
        }
        else if (act < 56)
        {
            restore (projects[(size_t) pick ((int) projects.size())]);
        }
        else if (act < 62)
        {
            ++analysesRunning;
            auto& owner = *processor;
            const bool started = processor->startBackgroundJob ([&owner, &analysesRunning, kind, index] (const BackgroundJobs::StopFlag& stop)
            {
                ReferenceSections sections (owner);
                sections.stopWhen (stop);

                if (kind == SlotKind::reference)
                    sections.buildReferenceBlock (index);
                else
                    sections.buildStemsSection();

                --analysesRunning;
            });

            if (! started)
                --analysesRunning;
        }
        else if (act < 70)
        {
            // A host saves: whatever it saves reads back.
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            EXPECT_TRUE (PluginState::readBinary (saved.getData(), (int) saved.getSize()).has_value()) << "step " << step;
        }
        else if (act < 80)
        {
            gate.set (chance (50));
        }
        else if (act < 83)
        {
            settleAndCheck (step);

            if (::testing::Test::HasFatalFailure())
                return;
        }
        else
        {
            test::pumpMessages (pick (3));
        }

        if (desk != nullptr)
        {
            desk->noteRequests();
            EXPECT_TRUE (analysesHere->stages.isEmpty())
                << "analysed on the message thread: " << analysesHere->stages.joinIntoString (", ") << " (step " << step << ")";

            if (::testing::Test::HasFailure())
                return;
        }
    }

    settleAndCheck (steps);

    if (::testing::Test::HasFatalFailure())
        return;

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    // The project reads back into a fresh processor, which saves the same bytes.
    NuvraAudioProcessor reopened (block.name);
    reopened.getSlots().setDecodeLimits (limits);
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (test::pumpMessagesUntil ([&reopened] { return ! reopened.getSlots().isReloading(); }));
    juce::MemoryBlock savedAgain;
    reopened.getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);

    desk.reset();
    processor.reset();
}
} // namespace

TEST_F (SlotSchedule, EverySlotEndsAsTheUserLeftIt)
{
    for (const unsigned seed : { 1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        run (seed, 300);

        if (HasFatalFailure())
            return;
    }
}

TEST_F (SlotSchedule, EveryFinishedMasteringCaptureIsAnsweredFromItsOwnProject)
{
    test::TestRelay relay;
    test::ScopedRelayAddress address { relay.baseUrl() };
    test::markOnboardingDone();

    for (const unsigned seed : { 1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        run (seed, 90, true);

        if (HasFailure())
            return;
    }
}
