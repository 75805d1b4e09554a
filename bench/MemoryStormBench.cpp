// Peak resident memory of a storm: files dropped on the reference and stem chips, replaced and
// cleared, projects reopened, in quick succession while the analyses of the editor's jobs, a
// Mastering Analyze's stems' sum and a question's reference analyses run, all under a limit of
// what the slots may hold together (64 MB and 256 MB). Each storm is seeded and runs in a fresh
// process of its own (this executable started again as a helper), so its peak (VmHWM) is the
// storm's alone, with the processor and the framework around it ("base MB", what the process held
// before the storm).
//
// Goal: the peak stays within base + 1.25 x limit + 100 MB ("goal MB"): what the slots hold is
// bounded by the limit, and what NUVRA frees leaves the process instead of staying with the
// allocator. "slots' audio peak MB" is the most decoded audio the slots held at once.
// The files are 24-bit WAV (10 s to 150 s of stereo at 48 kHz, 150 MB together) in the temporary
// folder, removed at the end. Command:
//   build/release/bench/nuvra_bench --benchmark_filter=MemoryStorm
#include "bench/MemoryStormBench.h"

#include "bench/LongFileBench.h"
#include "processor/AudioRelease.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/PluginState.h"
#include "report/ReferenceSections.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace nuvra::bench
{
namespace
{
    /** A line of /proc/self/status, in KiB (VmHWM: the peak so far, VmRSS: now). */
    long statusKb (const char* key)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (key, 0) == 0)
                return std::stol (line.substr (std::string (key).size()));

        return -1;
    }

    constexpr double stormSeconds[] { 10.0, 20.0, 40.0, 60.0, 90.0, 150.0 };

    juce::String stormFileName (int index) { return "storm" + juce::String (index) + ".wav"; }

    /** What the editor's jobs and a chat's waiting request do with the slots, on the processor's
        jobs, as they take turns there: a reference's analysis after each drop, one Stems-tab job
        at a time, and one request waiting for its sections, which a newer one gives up. */
    struct Work
    {
        explicit Work (NuvraAudioProcessor& p) : processor (p) {}

        /** A reference analysed after its drop, as the editor's job does. */
        void analyseReference (int index)
        {
            run ([index] (ReferenceSections& sections) { sections.buildReferenceBlock (index); });
        }

        /** The Stems tab's job: every stem analysed, then the references; the tab starts no
            other while one runs. */
        void analyseStems()
        {
            if (stemsJobBusy->load())
                return;

            stemsJobBusy->store (true);

            run ([busy = stemsJobBusy] (ReferenceSections& sections)
            {
                const juce::ScopeGuard done { [busy] { busy->store (false); } };
                sections.buildStemsSection();
                sections.buildReferencesSection (0.0f);
            });
        }

        /** A Mastering Analyze's request waiting for its Full Mix section and the references'
            analyses (with `mastering` false, a typed question's, waiting for the references only).
            It gives up the request still waiting, as the chat does. */
        void waitingRequest (bool mastering)
        {
            waiting->store (true);
            waiting = std::make_shared<std::atomic<bool>> (false);

            run ([mastering] (ReferenceSections& sections)
            {
                if (mastering)
                    sections.buildFullMixSection();

                sections.analyseReferences();
            },
            waiting);
        }

        template <typename Job>
        void run (Job job, std::shared_ptr<std::atomic<bool>> ownStop = {})
        {
            auto& owner = processor;

            processor.startBackgroundJob ([&owner, job, ownStop] (const BackgroundJobs::StopFlag& stop)
            {
                ReferenceSections sections (owner);
                sections.stopWhen (ownStop != nullptr ? *ownStop : stop);

                // An analysis that runs out of memory ends as the editor's jobs end it.
                try
                {
                    job (sections);
                }
                catch (...)
                {
                }
            },
            [ownStop] { if (ownStop != nullptr) ownStop->store (true); });
        }

        NuvraAudioProcessor& processor;
        std::shared_ptr<std::atomic<bool>> stemsJobBusy = std::make_shared<std::atomic<bool>> (false);
        std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>> (false);
    };

    /** A project naming some of the files on its references and stems, as a host would hand it back. */
    juce::MemoryBlock makeProject (const juce::File& folder, std::mt19937& random)
    {
        SavedSlots saved;
        std::uniform_int_distribution<int> file (0, (int) std::size (stormSeconds) - 1), coin (0, 1);

        for (auto& reference : saved.references)
            if (coin (random) == 1)
                reference.entry.path = folder.getChildFile (stormFileName (file (random))).getFullPathName();

        for (int l = 0; l < 4; ++l)
        {
            if (coin (random) == 1)
            {
                auto& stem = saved.stems[(size_t) l];
                stem.entry.path = folder.getChildFile (stormFileName (file (random))).getFullPathName();
                stem.entry.name = "Stem " + juce::String (l + 1);
                stem.entry.loaded = true;
                stem.entry.sampleRate = 48000.0;
            }
        }

        juce::MemoryBlock state;
        PluginState::writeBinary (*PluginState::createElement (ProjectMemory {}, saved), state);
        return state;
    }

    int runStorm (int limitMb, unsigned int seed, const juce::File& folder)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        NuvraAudioProcessor processor ("NUVRA_bench_memory_storm_" + std::to_string (getpid()));
        auto& slots = processor.getSlots();
        DecodeLimits limits;
        limits.maxSamplesInAllSlots = (juce::int64) limitMb * 1000000 / (juce::int64) sizeof (float);
        slots.setDecodeLimits (limits);

        std::mt19937 random (seed);
        std::vector<juce::MemoryBlock> projects;

        for (int p = 0; p < 4; ++p)
            projects.push_back (makeProject (folder, random));

        Work work (processor);
        const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        pump (10);

        const long baseKb = statusKb ("VmRSS:");
        juce::int64 slotsPeakSamples = 0;

        std::uniform_int_distribution<int> action (0, 9), file (0, (int) std::size (stormSeconds) - 1), reference (0, 2), stem (0, 3),
            project (0, (int) projects.size() - 1), pause (0, 40);

        for (int step = 0; step < 240; ++step)
        {
            const auto chosen = folder.getChildFile (stormFileName (file (random)));

            switch (action (random))
            {
                case 0:
                case 1:
                case 2:
                {
                    // A drop on a reference chip: loaded in the background, then analysed.
                    const int index = reference (random);
                    const juce::WeakReference<StemReferenceSlots> alive (&slots);
                    slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, index, chosen,
                                                 [alive, &work, index] (StemReferenceSlots::LoadOutcome outcome)
                                                 {
                                                     if (alive.get() != nullptr && outcome == StemReferenceSlots::LoadOutcome::loaded)
                                                         work.analyseReference (index);
                                                 });
                    break;
                }
                case 3:
                case 4:
                    slots.startLoadInBackground (StemReferenceSlots::SlotKind::stem, stem (random), chosen, {});
                    break;
                case 5:
                    slots.clearReference (reference (random));
                    break;
                case 6:
                {
                    const auto& state = projects[(size_t) project (random)];
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case 7: work.analyseStems(); break;
                case 8: work.waitingRequest (true); break;
                default: work.waitingRequest (false); break;
            }

            pump (pause (random));
            slotsPeakSamples = std::max (slotsPeakSamples, slots.countDecodedSamples());
        }

        // Everything settles: the loads, the reloads, the analyses, the frees.
        while (processor.countRunningBackgroundJobs() > 0 || slots.isReloading())
        {
            pump (5);
            slotsPeakSamples = std::max (slotsPeakSamples, slots.countDecodedSamples());
        }

        pump (20);
        waitUntilAudioReleased();

        std::printf ("limit_bytes %lld base_kb %ld peak_kb %ld end_kb %ld slots_peak_bytes %lld\n",
                     (long long) (limits.maxSamplesInAllSlots * (juce::int64) sizeof (float)), baseKb, statusKb ("VmHWM:"),
                     statusKb ("VmRSS:"), (long long) (slotsPeakSamples * (juce::int64) sizeof (float)));
        return 0;
    }

    /** The storm's WAV files, written once for every storm of the run. */
    struct StormFiles
    {
        StormFiles()
        {
            folder.getFile().createDirectory();

            for (int i = 0; i < (int) std::size (stormSeconds); ++i)
            {
                const LongWav wav (2, 48000.0, stormSeconds[i]);
                wav.file.copyFileTo (folder.getFile().getChildFile (stormFileName (i)));
            }
        }

        ~StormFiles() { folder.getFile().deleteRecursively(); }

        juce::TemporaryFile folder { "nuvra-memory-storm-bench" };
    };

    // Argument: the limit of all slots in MB; each run is three seeded storms, the worst reported.
    void MemoryStorm_DropsClearsAndReopenedProjectsWhileAnalysesRun (benchmark::State& state)
    {
        static const StormFiles files;
        const auto limitMb = (int) state.range (0);

        for (auto _ : state)
        {
            double worstPeak = 0.0, worstOverGoal = -1.0e9;

            for (const unsigned int seed : { 1u, 2u, 3u })
            {
                juce::ChildProcess child;
                const juce::StringArray arguments { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                    juce::String (memoryStormChildArgument) + juce::String (limitMb) + "," + juce::String (seed),
                                                    files.folder.getFile().getFullPathName() };

                if (! child.start (arguments, juce::ChildProcess::wantStdOut))
                {
                    state.SkipWithError ("the helper process did not start");
                    return;
                }

                const auto output = child.readAllProcessOutput();

                if (! output.contains ("peak_kb"))
                {
                    state.SkipWithError (("the helper process said: " + output).toRawUTF8());
                    return;
                }

                const auto base = valueIn (output, "base_kb") * kibibyte / megabyte;
                const auto peak = valueIn (output, "peak_kb") * kibibyte / megabyte;
                const auto goal = base + 1.25 * valueIn (output, "limit_bytes") / megabyte + 100.0;

                state.counters["base MB (seed " + std::to_string (seed) + ")"] = base;
                state.counters["peak MB (seed " + std::to_string (seed) + ")"] = peak;
                state.counters["slots' audio peak MB (seed " + std::to_string (seed) + ")"] = valueIn (output, "slots_peak_bytes") / megabyte;
                state.counters["end MB (seed " + std::to_string (seed) + ")"] = valueIn (output, "end_kb") * kibibyte / megabyte;

                if (peak - goal > worstOverGoal)
                {
                    worstOverGoal = peak - goal;
                    worstPeak = peak;
                    state.counters["goal MB"] = goal;
                }
            }

            state.counters["limit MB"] = (double) limitMb;
            state.counters["worst peak MB"] = worstPeak;
        }
    }
} // namespace

int runMemoryStormChildIfAsked (int argc, char** argv)
{
    if (argc < 3 || ! juce::String (argv[1]).startsWith (memoryStormChildArgument))
        return -1;

    const auto settings = juce::String (argv[1]).fromFirstOccurrenceOf ("=", false, false);
    return runStorm (settings.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                     (unsigned int) settings.fromFirstOccurrenceOf (",", false, false).getIntValue(), juce::File (juce::String (argv[2])));
}

BENCHMARK (MemoryStorm_DropsClearsAndReopenedProjectsWhileAnalysesRun)->ArgName ("limit MB")->Arg (64)->Arg (256)
    ->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace nuvra::bench
