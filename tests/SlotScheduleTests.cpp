// What the user does to the stem and reference slots, in any order and at any moment of the work
// running behind it: files dropped (good ones, and ones that are refused), references cleared,
// projects opened, analyses, saves and turns of the message loop, while decodes are held at random
// points. Whatever the schedule, each slot ends as the user left it: the act started last that can
// take effect stands (a refused file changes nothing; a drop overtaken by a later act counts as not
// done), nothing is left reloading, and the project saved then reads back into a fresh processor
// that saves the same bytes.
#include "helpers/SlotsTestKit.h"
#include "helpers/TestEnvironment.h"

#include "processor/FilePathText.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/PluginState.h"
#include "report/ReferenceSections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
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

struct SlotSchedule : ::testing::Test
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

    /** Runs `steps` random acts from `seed` and checks where the slots end. */
    void run (unsigned seed, int steps);
};

void SlotSchedule::run (unsigned seed, int steps)
{
    std::mt19937 random (seed);
    const auto chance = [&random] (int percent) { return (int) (random() % 100) < percent; };
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };

    DecodeGate gate;
    auto processor = std::make_unique<NuvraAudioProcessor> (block.name);
    auto& slots = processor->getSlots();
    slots.setDecodeLimits (limits);
    slots.onFileOpening = [&gate] (const juce::File&) { gate.pass(); };

    Expected references[numSlotsUsed], stems[numSlotsUsed];

    for (int i = 0; i < numSlotsUsed; ++i)
        stems[i].noteOrName = "Stem " + juce::String (i + 1);

    std::atomic<int> analysesRunning { 0 };
    int loadsRunning = 0;

    const auto restore = [&] (const Project& project)
    {
        processor->setStateInformation (project.state.getData(), (int) project.state.getSize());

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
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return loadsRunning == 0 && analysesRunning.load() == 0 && ! slots.isReloading(); }))
            << loadsRunning << " loads and " << analysesRunning.load() << " analyses still running";
        test::runPostedMessages();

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

    for (int step = 0; step < steps; ++step)
    {
        const auto kind = chance (50) ? SlotKind::reference : SlotKind::stem;
        const int index = pick (numSlotsUsed);
        auto& expected = kind == SlotKind::reference ? references[index] : stems[index];
        const int act = pick (100);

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
