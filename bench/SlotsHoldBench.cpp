// How long the message thread waits on the slots while long files are summed or let go.
//
// During a Mastering Analyze's stem sum (twelve 8-minute stereo stems at 48 kHz, summed and
// analysed on a background job as the Mastering dispatch starts it): the host's save
// (getStateInformation), a reference's Clear and a file dropped on a reference chip (the call that
// starts its background load), each timed on the message thread 50 ms into the sum (goal 20 ms
// each); and the plug-in unloaded then (the processor's destructor, which stops and joins the job;
// goal 50 ms), with how soon after the stop the job returned.
//
// Letting go of a long reference: Clear of an hour-long and a two-hour stereo reference at 48 kHz
// (1.4 and 2.8 GB decoded), and a restore of a project without it (goal 10 ms each); and the
// plug-in unloaded right after a two-hour reference was let go while a drop's load waits for its
// memory to be freed (goal 50 ms).
//
// The files are 24-bit WAV in the temporary folder (up to 2 GB each), removed at the end. Command:
//   build/release/bench/nuvra_bench --benchmark_filter=SlotsHold
#include "bench/LongFileBench.h"

#include "processor/AudioRelease.h"
#include "processor/NuvraAudioProcessor.h"
#include "report/ReferenceSections.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** How long `step` took, in milliseconds. */
template <typename Step>
double timed (Step&& step)
{
    const auto start = nowMs();
    step();
    return nowMs() - start;
}

/** A processor holding twelve 8-minute stereo stems and a short reference. */
struct StemProject
{
    StemProject (const juce::File& stem, const juce::File& reference)
    {
        for (int slot = 0; slot < 12; ++slot)
            loaded = processor->getSlots().loadStemFile (slot, stem) && loaded;

        loaded = processor->getSlots().loadReferenceFile (0, reference) && loaded;
    }

    /** Starts the Full Mix section on a job, as a Mastering Analyze does: the job's own flag is
        raised when the processor stops its jobs. `returnedAtMs` is when the job returned. */
    void startSum (std::shared_ptr<std::atomic<double>> returnedAtMs)
    {
        auto job = std::make_shared<std::atomic<bool>> (false);
        auto& owner = *processor;

        processor->startBackgroundJob ([&owner, job, returnedAtMs] (const nuvra::BackgroundJobs::StopFlag&)
        {
            nuvra::ReferenceSections sections (owner);
            sections.stopWhen (*job);
            sections.buildFullMixSection();
            returnedAtMs->store (nowMs());
        },
        [job] { job->store (true); });
    }

    std::unique_ptr<nuvra::NuvraAudioProcessor> processor = std::make_unique<nuvra::NuvraAudioProcessor> (
        "NUVRA_bench_slots_hold_" + std::to_string (getpid()));
    bool loaded = true;
};

/** Twelve 8-minute stems summed; 50 ms into the sum, `act` runs on the message thread and is timed. */
void SlotsHold_DuringTheSumOfTwelveEightMinuteStems (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const nuvra::bench::LongWav stem (2, 48000.0, 8.0 * 60.0), reference (2, 48000.0, 20.0);
    const int act = (int) state.range (0);
    double longest = 0.0, jobAfterStopMs = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        StemProject project (stem.file, reference.file);

        if (! project.loaded)
            return state.SkipWithError ("a file did not load");

        auto returnedAt = std::make_shared<std::atomic<double>> (0.0);
        project.startSum (returnedAt);
        juce::Thread::sleep (50);
        state.ResumeTiming();
        double ms = 0.0;

        switch (act)
        {
            case 0:
            {
                juce::MemoryBlock saved;
                ms = timed ([&] { project.processor->getStateInformation (saved); });
                break;
            }
            case 1:
                ms = timed ([&] { project.processor->getSlots().clearReference (0); });
                break;
            case 2:
                ms = timed ([&]
                {
                    project.processor->getSlots().startLoadInBackground (nuvra::StemReferenceSlots::SlotKind::reference, 1,
                                                                         reference.file, {});
                });
                break;
            default:
            {
                const auto stopAt = nowMs();
                ms = timed ([&] { project.processor.reset(); });
                jobAfterStopMs = std::max (jobAfterStopMs, returnedAt->load() - stopAt);
                break;
            }
        }

        longest = std::max (longest, ms);
        state.PauseTiming();
        project.processor.reset(); // waits for the sum
        nuvra::waitUntilAudioReleased();

        for (int i = 0; i < 20; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.ResumeTiming();
    }

    state.counters["message thread ms"] = longest;
    state.counters["goal ms"] = act == 3 ? 50.0 : 20.0;

    if (act == 3)
        state.counters["job returned after stop ms"] = jobAfterStopMs;
}

/** A reference of `minutes` of stereo at 48 kHz let go on the message thread: cleared (`act` 0) or
    dropped by a restore of a project without references (`act` 1). */
void letGoOfLongReference (benchmark::State& state, double minutes)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const nuvra::bench::LongWav wav (2, 48000.0, minutes * 60.0);
    const bool restore = state.range (0) == 1;
    double longest = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        nuvra::StemReferenceSlots slots;

        if (! slots.loadReferenceFile (0, wav.file))
            return state.SkipWithError ("the reference did not load");

        state.ResumeTiming();
        const auto ms = timed ([&]
        {
            if (restore)
                slots.restoreSavedSlots ({}, {});
            else
                slots.clearReference (0);
        });

        longest = std::max (longest, ms);
        state.PauseTiming();
        nuvra::waitUntilAudioReleased();
        state.ResumeTiming();
    }

    state.counters["message thread ms"] = longest;
    state.counters["goal ms"] = 10.0;
}

void SlotsHold_LetGoOfHourLongReference (benchmark::State& state) { letGoOfLongReference (state, 60.0); }
void SlotsHold_LetGoOfTwoHourReference (benchmark::State& state) { letGoOfLongReference (state, 120.0); }

/** A two-hour reference let go (cleared, or dropped by a restore) and a file dropped on another
    chip right after, whose load waits for the let-go file's memory before it counts the room; then
    the plug-in is unloaded: the processor's destructor is timed (goal 50 ms), however long the
    release thread still takes to free the 2.8 GB. */
void SlotsHold_UnloadRightAfterATwoHourReferenceWasLetGo (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const nuvra::bench::LongWav wav (2, 48000.0, 120.0 * 60.0), dropped (2, 48000.0, 20.0);
    const bool restore = state.range (0) == 1;
    double longest = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<nuvra::NuvraAudioProcessor> ("NUVRA_bench_slots_hold_" + std::to_string (getpid()));
        auto& slots = processor->getSlots();

        if (! slots.loadReferenceFile (0, wav.file))
            return state.SkipWithError ("the reference did not load");

        if (restore)
            slots.restoreSavedSlots ({}, {});
        else
            slots.clearReference (0);

        slots.startLoadInBackground (nuvra::StemReferenceSlots::SlotKind::reference, 1, dropped.file, {});
        juce::Thread::sleep (20);
        state.ResumeTiming();

        longest = std::max (longest, timed ([&] { processor.reset(); }));

        state.PauseTiming();
        nuvra::waitUntilAudioReleased();

        for (int i = 0; i < 20; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        state.ResumeTiming();
    }

    state.counters["unload ms"] = longest;
    state.counters["goal ms"] = 50.0;
}
} // namespace

BENCHMARK (SlotsHold_DuringTheSumOfTwelveEightMinuteStems)
    ->ArgName ("save, clear, drop, unload")
    ->DenseRange (0, 3)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3)
    ->UseRealTime();
BENCHMARK (SlotsHold_LetGoOfHourLongReference)->ArgName ("clear, restore")->DenseRange (0, 1)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (SlotsHold_LetGoOfTwoHourReference)->ArgName ("clear, restore")->DenseRange (0, 1)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (SlotsHold_UnloadRightAfterATwoHourReferenceWasLetGo)
    ->ArgName ("clear, restore")
    ->DenseRange (0, 1)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3)
    ->UseRealTime();
