// How long opening a project that names 32 long stems keeps the message thread from doing anything
// else (the host's whole user interface waits on it), and how long until every stem is back; and
// how long the message thread spends on the paths of a damaged or crafted project whose path texts
// are far longer than any path (goal: under 100 ms for any state).
//
// 32 three-minute stereo 48 kHz 24-bit WAV files (1.7 GB on disk, 2.2 GB decoded): run it once,
// not in a loop. "background:0" decodes inside the message-thread reload jobs, "background:1" on
// the processor's background jobs. Command:
//   build/release/bench/nuvra_bench --benchmark_filter=restoreProjectWith32LongStems
//   build/release/bench/nuvra_bench --benchmark_filter=restorePathTexts
#include "processor/NuvraAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
constexpr int numStems = nuvra::StemReferenceSlots::numStemSlots;
constexpr double sampleRate = 48000.0;
constexpr int stemSeconds = 180;

/** A temporary folder with the 32 stem files, removed at the end. */
struct LongStems
{
    juce::TemporaryFile folder { "nuvra-restore-bench" };
    juce::Array<juce::File> files;

    LongStems()
    {
        const auto dir = folder.getFile();
        dir.createDirectory();

        // One file written with the framework's writer and copied: decoding cost does not depend
        // on what the samples are.
        const auto first = dir.getChildFile ("stem01.wav");
        {
            const int samples = (int) sampleRate * stemSeconds;
            juce::AudioBuffer<float> audio (2, samples);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < samples; ++i)
                    audio.setSample (c, i, 0.3f * std::sin ((float) i * (0.02f + 0.01f * (float) c)));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (first.createOutputStream().release(), sampleRate, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, samples);
        }

        files.add (first);

        for (int l = 1; l < numStems; ++l)
        {
            const auto copy = dir.getChildFile ("stem" + juce::String (l + 1).paddedLeft ('0', 2) + ".wav");
            first.copyFileTo (copy);
            files.add (copy);
        }
    }

    ~LongStems() { folder.getFile().deleteRecursively(); }
};

/** Counts the stem slots holding decoded audio. */
int countLoadedStems (nuvra::NuvraAudioProcessor& processor)
{
    int loaded = 0;

    for (const auto& stem : processor.getSlots().getSlotStates().stems)
        loaded += stem.loaded ? 1 : 0;

    return loaded;
}

void restoreProjectWith32LongStems (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    static const LongStems stems; // written once for both variants
    const auto blockName = "NUVRA_bench_restore_" + std::to_string (getpid());

    juce::MemoryBlock savedState;
    {
        nuvra::NuvraAudioProcessor saved (blockName);

        for (int l = 0; l < numStems; ++l)
            if (! saved.getSlots().loadStemFile (l, stems.files[l]))
                state.SkipWithError ("a stem file did not load");

        saved.getStateInformation (savedState);
    }

    for (auto _ : state)
    {
        auto processor = std::make_unique<nuvra::NuvraAudioProcessor> (blockName);

        // Argument 0: the files are decoded inside the reload jobs on the message thread.
        if (state.range (0) == 0)
            processor->getSlots().setBackgroundDecoder (nullptr);

        // The longest stretch the message thread spends in one piece of work: the loop posts a
        // tick and runs the queue; the gaps between ticks are what the restore's work takes at a time.
        struct Ticks
        {
            double longestMs = 0.0, last = 0.0;
        };

        const auto ticks = std::make_shared<Ticks>();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
        ticks->last = juce::Time::getMillisecondCounterHiRes();
        ticks->longestMs = ticks->last - start;

        while (countLoadedStems (*processor) < numStems && juce::Time::getMillisecondCounterHiRes() - start < 300000.0)
        {
            juce::MessageManager::callAsync ([ticks]
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                ticks->longestMs = std::max (ticks->longestMs, now - ticks->last);
                ticks->last = now;
            });
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        const auto allBackMs = juce::Time::getMillisecondCounterHiRes() - start;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (countLoadedStems (*processor) < numStems)
            state.SkipWithError ("the stems did not come back");

        state.counters["message thread blocked ms"] = ticks->longestMs;
        state.counters["all stems back ms"] = allBackMs;
        processor.reset();
    }
}
BENCHMARK (restoreProjectWith32LongStems)->ArgName ("background")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);

/** Restores a state whose first `slots` of the 35 slots (references first) name a path text of
    `kilobytes` KB: "/." repeated (what path tidying costs most on: every "." it takes out moves the
    rest), plain or in the escaped form. The time is all spent on the message thread (no such text
    names a file, so nothing is decoded): setStateInformation, which reads the whole state (a cost of
    the state's size, whatever it holds), and the reload jobs it posts, which judge the paths. */
void restorePathTexts (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto blockName = "NUVRA_bench_paths_" + std::to_string (getpid());
    const auto kilobytes = (int) state.range (0);
    const auto slots = (int) state.range (1);
    const bool escaped = state.range (2) != 0;

    juce::XmlElement project ("NUVRAState");

    for (int i = 0; i < slots; ++i)
    {
        const auto text = juce::String (escaped ? "file://" : "") + "/music" + juce::String (i)
                        + juce::String::repeatedString ("/.", kilobytes * 512) + "/take.wav";

        if (i < nuvra::StemReferenceSlots::numReferenceSlots)
            project.setAttribute ("refPath" + juce::String (i), text);
        else
            project.setAttribute ("stemPath" + juce::String (i - nuvra::StemReferenceSlots::numReferenceSlots), text);
    }

    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (project, saved);

    for (auto _ : state)
    {
        nuvra::NuvraAudioProcessor processor (blockName);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        const auto read = juce::Time::getMillisecondCounterHiRes();

        while (processor.getSlots().isReloading())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const auto end = juce::Time::getMillisecondCounterHiRes();
        state.counters["state read ms"] = read - start;
        state.counters["reload jobs ms"] = end - read;
        state.counters["message thread ms"] = end - start;
    }
}
BENCHMARK (restorePathTexts)->ArgNames ({ "KB", "slots", "escaped" })
    ->Args ({ 200, 1, 0 })->Args ({ 1000, 1, 0 })->Args ({ 1000, 35, 0 })->Args ({ 1000, 35, 1 })
    ->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
