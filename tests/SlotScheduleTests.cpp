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
//
// Over references under analysis (dropped, dropped over, cleared and replaced by reopened projects
// while they are analysed, with questions and Analyzes waiting for them), an analysis of a file
// its slot let go ends at its next look at its stop flags: what replaced the file, and every request
// waiting for it, never waits for the abandoned work.
#include "helpers/AnalysisSignals.h"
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
#include "processor/StopFlags.h"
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
#include <thread>
#include <utility>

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

/** Every block of analysis work on a file its slot has let go, on any thread: an analysis of such a
    file stops at its next look at its stop flags, so at most the block under way when the file was
    let go ends after that. The files are known by their first sample, from the slots as the
    schedule looks at them after each step: a file the slots held at one look and no longer hold at
    the next has been let go. The watch keeps the files (so no other file takes their memory) until
    everything has settled. */
struct LetGoWatch
{
    LetGoWatch() { StopFlags::observeBlocks (&observe); }

    ~LetGoWatch()
    {
        StopFlags::observeBlocks (nullptr);
        forgetAll();
    }

    /** Learns the files the slots hold now, and which of those they held before are let go.
        Message thread. */
    void noteFilesOf (const StemReferenceSlots& slots)
    {
        std::vector<DecodedAudio> held;

        for (int k = 0; k < StemReferenceSlots::numReferenceSlots; ++k)
            held.push_back (slots.copyAudio (StemReferenceSlots::SlotKind::reference, k).audio);

        for (int l = 0; l < StemReferenceSlots::numStemSlots; ++l)
            held.push_back (slots.copyAudio (StemReferenceSlots::SlotKind::stem, l).audio);

        const std::lock_guard guard (state().lock);

        for (auto& [first, file] : state().files)
            file.letGo = file.letGo || std::none_of (held.begin(), held.end(), [&file = file] (const DecodedAudio& h) { return h.isSameAudioAs (file.audio); });

        for (const auto& audio : held)
            if (audio.getNumSamples() > 0)
                state().files.try_emplace (audio.getBuffer().getReadPointer (0), File { audio, false });
    }

    /** Forgets the files let go: only while no analysis runs. */
    void forgetLetGo()
    {
        const std::lock_guard guard (state().lock);

        for (auto it = state().files.begin(); it != state().files.end();)
            it = it->second.letGo ? state().files.erase (it) : std::next (it);

        state().blocksAfterLetGo.clear();
    }

    /** Blocks that ran on a let-go file after the one under way when it was let go. */
    int countOverruns() const { return state().overruns.load(); }

    /** Blocks that met a file as it was let go: whether the schedule let files go under analysis. */
    int countBlocksAfterLetGo() const { return state().seen.load(); }

private:
    struct File
    {
        DecodedAudio audio;
        bool letGo = false;
    };

    struct State
    {
        std::mutex lock;
        std::map<const float*, File> files;
        std::map<std::pair<std::thread::id, const float*>, int> blocksAfterLetGo;
        std::atomic<int> overruns { 0 }, seen { 0 };
    };

    static State& state()
    {
        static State shared;
        return shared;
    }

    static void observe (const float* audio)
    {
        const std::lock_guard guard (state().lock);
        const auto file = state().files.find (audio);

        if (file == state().files.end())
            return;

        // An analysis met a file while its slot was letting go of it, as the slots tell it.
        if (file->second.audio.letGoFlag().load())
            ++state().seen;

        // The watch's own finding: the slots no longer held the file at its last look.
        if (file->second.letGo && ++state().blocksAfterLetGo[{ std::this_thread::get_id(), audio }] > 1)
            ++state().overruns;
    }

    static void forgetAll()
    {
        const std::lock_guard guard (state().lock);
        state().files.clear();
        state().blocksAfterLetGo.clear();
        state().overruns = 0;
        state().seen = 0;
    }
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
        typedQuietAt.reset();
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
        comparison with the references (which needs their analyses). `quiet`: nothing that changes
        the slots is under way. */
    void ask (bool comparison, bool quiet)
    {
        const juce::String text (comparison ? "How does my master compare to my references?" : "Is the low end too heavy for streaming?");

        if (session().getMode() != AnalysisMode::mastering || ! session().acceptsQuestion (text))
            return;

        typedQuestion = restores;
        typedText = text;
        typedQuietAt = quiet ? std::optional<juce::uint32> (slotActs) : std::nullopt;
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

                // Nothing changed the slots since it was typed: it went out with every loaded
                // reference's analysis, as the builder makes it now, byte for byte.
                if (std::exchange (typedQuietAt, std::nullopt) == slotActs && session().getMode() == AnalysisMode::mastering)
                {
                    analyses.paused = true;
                    const auto rebuilt = session().getFollowUpQuestions().buildQuestionRequest (typedText);
                    analyses.paused = false;
                    ASSERT_TRUE (rebuilt.has_value());
                    EXPECT_FALSE (rebuilt->awaitsReferenceAnalyses) << "a question went out before the references' analyses";
                    EXPECT_EQ (sent.body, rebuilt->body);
                }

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
    juce::String typedText;
    std::optional<juce::uint32> typedQuietAt; // the slot acts counted when it was typed with nothing under way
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

    /** Runs `steps` random acts from `seed` over references under analysis (see the test). */
    void runOverReferencesUnderAnalysis (unsigned seed, int steps, LetGoWatch& watch);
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
            desk->ask (chance (50), idle());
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

void SlotSchedule::runOverReferencesUnderAnalysis (unsigned seed, int steps, LetGoWatch& watch)
{
    std::mt19937 random (seed);
    const auto chance = [&random] (int percent) { return (int) (random() % 100) < percent; };
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };

    // Long references take a good while to analyse (more so under the sanitizers), short ones a moment.
    const auto write = [this] (const juce::String& name, double seconds)
    {
        const auto file = temp[name];
        return file.existsAsFile() ? file : test::writeAudioFile (file, test::signals::music (seconds, 44100.0), 44100.0);
    };

    const juce::File longFiles[] { write ("long one.wav", 3.0), write ("long two.wav", 5.0) };
    const juce::File shortFiles[] { write ("short one.wav", 0.3), write ("short two.wav", 0.5) };

    auto processor = std::make_unique<NuvraAudioProcessor> (block.name);
    auto& slots = processor->getSlots();

    // Projects naming the files on the references, some with their analyses and some without (a
    // project saved while they were analysed): a request analyses those when it needs them.
    const auto makeReferencesProject = [this] (std::vector<std::pair<juce::File, bool>> references)
    {
        NuvraAudioProcessor source (block.name);

        for (int k = 0; k < (int) references.size(); ++k)
        {
            EXPECT_TRUE (source.getSlots().loadReferenceFile (k, references[(size_t) k].first));
            test::changeReference (source.getSlots(), k, [analysed = references[(size_t) k].second] (ReferenceSlot& slot) { slot.analysed = analysed; });
        }

        juce::MemoryBlock state;
        source.getStateInformation (state);
        return std::make_pair (std::move (state), references);
    };

    const std::vector<std::pair<juce::MemoryBlock, std::vector<std::pair<juce::File, bool>>>> referenceProjects {
        makeReferencesProject ({}),
        makeReferencesProject ({ { longFiles[0], false }, { shortFiles[0], true } }),
        makeReferencesProject ({ { longFiles[1], false }, { longFiles[0], false } }),
    };

    AnalysesOnMessageThread analysesHere;
    auto desk = std::make_unique<MasteringDesk> (*processor, analysesHere, block.name);
    juce::String expectedPaths[numSlotsUsed];
    std::atomic<int> analysesRunning { 0 };
    int loadsRunning = 0;

    const auto idle = [&]
    {
        return loadsRunning == 0 && analysesRunning.load() == 0 && ! slots.isReloading() && processor->countRunningBackgroundJobs() == 0;
    };

    // The editor's job after a drop: the reference's block, analysed on a job of the processor's.
    const auto analyseAfterDrop = [&] (int index)
    {
        ++analysesRunning;
        auto& owner = *processor;

        if (! processor->startBackgroundJob ([&owner, &analysesRunning, index] (const BackgroundJobs::StopFlag& stop)
            {
                ReferenceSections sections (owner);
                sections.stopWhen (stop);
                sections.buildReferenceBlock (index);
                --analysesRunning;
            }))
            --analysesRunning;
    };

    const auto settleAndCheck = [&] (int step)
    {
        SCOPED_TRACE ("settled after step " + std::to_string (step));
        ASSERT_TRUE (test::pumpMessagesUntil (idle)) << loadsRunning << " loads and " << analysesRunning.load() << " analyses running";
        test::runPostedMessages();
        desk->settle (idle, step == steps);
        watch.forgetLetGo();

        // Each reference holds the file the user left there, analysed once asked for.
        for (int k = 0; k < numSlotsUsed; ++k)
        {
            const auto state = slots.getReferenceSlotState (k);
            EXPECT_EQ (state.loaded ? state.path : juce::String(), expectedPaths[k]) << "reference " << k + 1;
        }
    };

    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));
        const int index = pick (numSlotsUsed);
        const int act = pick (100);

        if (act < 30)
        {
            // A drop: loaded in the background, then analysed as the editor does.
            const auto& file = chance (60) ? longFiles[pick (2)] : shortFiles[pick (2)];
            ++loadsRunning;
            desk->noteSlotAct();
            slots.startLoadInBackground (SlotKind::reference, index, file, [&, index] (StemReferenceSlots::LoadOutcome outcome)
            {
                --loadsRunning;

                if (outcome == StemReferenceSlots::LoadOutcome::loaded)
                    analyseAfterDrop (index);
            });
            expectedPaths[index] = FilePathText::of (file);
        }
        else if (act < 40)
        {
            desk->noteSlotAct();
            slots.clearReference (index);
            expectedPaths[index] = {};
        }
        else if (act < 47)
        {
            const auto& project = referenceProjects[(size_t) pick ((int) referenceProjects.size())];
            processor->setStateInformation (project.first.getData(), (int) project.first.getSize());
            desk->noteRestore();

            for (int k = 0; k < numSlotsUsed; ++k)
                expectedPaths[k] = k < (int) project.second.size() ? FilePathText::of (project.second[(size_t) k].first) : juce::String();
        }
        else if (act < 55)
        {
            // A Mastering Analyze played through: its request waits for the references' analyses.
            desk->playThrough (idle());
        }
        else if (act < 66)
        {
            desk->comeBack();
            desk->ask (chance (50), idle());
        }
        else if (act < 75)
        {
            desk->answer();
        }
        else if (act < 78)
        {
            desk->leaveFor (AnalysisMode::fullMix);
        }
        else if (act < 80)
        {
            desk->reopenChat();
        }
        else if (act < 84)
        {
            settleAndCheck (step);

            if (::testing::Test::HasFatalFailure())
                return;
        }
        else
        {
            test::pumpMessages (pick (8));
        }

        watch.noteFilesOf (slots);
        desk->noteRequests();
        EXPECT_EQ (watch.countOverruns(), 0) << "an analysis of a file its slot let go went on past its next look";
        EXPECT_TRUE (analysesHere.stages.isEmpty()) << "analysed on the message thread: " << analysesHere.stages.joinIntoString (", ");

        if (::testing::Test::HasFailure())
            return;
    }

    settleAndCheck (steps);
    desk.reset();
    processor.reset();
}
} // namespace

TEST_F (SlotSchedule, EveryRequestWaitsOnlyForTheFilesTheReferencesHold)
{
    // References dropped, dropped over, cleared and replaced by reopened projects while they are
    // analysed (after their drop, or for a request that needs them), with typed Mastering questions
    // and Mastering Analyzes waiting for their analyses and answers arriving at any moment. Whatever
    // the schedule, an analysis of a file its slot let go ends at its next look at its stop flags
    // (no block of its work follows the one under way then), so neither the analysis of the file
    // that took its place nor a request waiting for it waits for the abandoned one; a question
    // typed with nothing under way goes out with the analyses of the files the slots hold, the
    // Mastering checks of the other schedule hold, nothing is analysed on the message thread, and
    // each reference ends holding the file the user left there.
    test::TestRelay relay;
    test::ScopedRelayAddress address { relay.baseUrl() };
    test::markOnboardingDone();
    LetGoWatch watch;
    int letGoBlocksSeen = 0;

    for (const unsigned seed : { 1u, 2u, 3u, 5u, 8u, 13u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        runOverReferencesUnderAnalysis (seed, 80, watch);
        letGoBlocksSeen += watch.countBlocksAfterLetGo();

        if (HasFailure())
            return;
    }

    EXPECT_GT (letGoBlocksSeen, 0) << "no file was let go while it was analysed: the schedule tested nothing";
}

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
