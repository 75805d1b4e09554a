// Peak memory and time of loading one long file into a slot and analysing it as the editor's jobs
// do: a reference (decode, then its block: tempo, key, the whole-file analysis and the spectrum
// curve) or a stem (decode, then the stems section at the play head). Each case runs in a fresh
// process of its own (this executable started again as a helper), so its peak resident memory
// (VmHWM) is that of the load and the analysis alone, with the processor around them.
//
// Goal: the peak stays at or below 1.5 times the decoded audio plus 200 MB ("goal MB"). The files
// are 24-bit WAV, made of 8 s of the test music repeated (1.0 to 1.4 GB each on disk, written to
// the temporary folder and removed at the end): run it once, not in a loop. Command:
//   build/release/bench/nuvra_bench --benchmark_filter=LongFile
#include "bench/LongFileBench.h"

#include "processor/NuvraAudioProcessor.h"
#include "report/ReferenceSections.h"

#include "tests/helpers/AnalysisSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace nuvra::bench
{
namespace
{
    /** The process's peak resident memory so far, in KiB (VmHWM). */
    long peakResidentKb()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::stol (line.substr (6));

        return -1;
    }

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

int runLongFileChildIfAsked (int argc, char** argv)
{
    if (argc < 3 || ! juce::String (argv[1]).startsWith (longFileChildArgument))
        return -1;

    const bool asReference = juce::String (argv[1]).fromFirstOccurrenceOf ("=", false, false) == "reference";
    const juce::File file { juce::String (argv[2]) };

    juce::ScopedJuceInitialiser_GUI framework;
    NuvraAudioProcessor processor ("NUVRA_bench_long_file_" + std::to_string (getpid()));
    auto& slots = processor.getSlots();
    const long baselineKb = peakResidentKb();

    const auto loadStart = nowMs();
    const bool loaded = asReference ? slots.loadReferenceFile (0, file) : slots.loadStemFile (0, file);
    const auto loadMs = nowMs() - loadStart;
    const long afterLoadKb = peakResidentKb();

    if (! loaded)
    {
        std::printf ("refused\n");
        return 0;
    }

    const auto decodedBytes = slots.countDecodedSamples() * (juce::int64) sizeof (float);
    const auto analysisStart = nowMs();
    ReferenceSections sections (processor);
    const auto text = asReference ? sections.buildReferenceBlock (0) : sections.buildStemsSection();
    const auto analysisMs = nowMs() - analysisStart;

    std::printf ("decoded_bytes %lld baseline_kb %ld peak_after_load_kb %ld peak_kb %ld load_ms %.0f analysis_ms %.0f text_chars %d\n",
                 (long long) decodedBytes, baselineKb, afterLoadKb, peakResidentKb(), loadMs, analysisMs, text.length());
    return 0;
}

LongWav::LongWav (int channels, double rate, double seconds)
{
    folder.getFile().createDirectory();
    file = folder.getFile().getChildFile ("long.wav");
    const auto loop = test::signals::music (8.0, rate);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned int) channels, 24, {}, 0));

    auto left = (juce::int64) (seconds * rate);

    while (left > 0)
    {
        const int n = (int) std::min<juce::int64> (left, loop.getNumSamples());
        writer->writeFromAudioSampleBuffer (loop, 0, n);
        left -= n;
    }
}

LongWav::~LongWav()
{
    folder.getFile().deleteRecursively();
}

namespace
{
    /** Loads and analyses `file` in a helper process and reports what it measured. */
    void measureInFreshProcess (benchmark::State& state, const juce::File& file, bool asReference)
    {
        juce::ChildProcess child;
        const juce::StringArray arguments { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                            juce::String (longFileChildArgument) + (asReference ? "reference" : "stem"),
                                            file.getFullPathName() };

        if (! child.start (arguments, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("the helper process did not start");
            return;
        }

        const auto output = child.readAllProcessOutput();
        const auto value = [&output] (const char* name)
        {
            return (" " + output).fromFirstOccurrenceOf (" " + juce::String (name) + " ", false, false)
                                 .upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        };

        if (! output.contains ("peak_kb"))
        {
            state.SkipWithError (("the helper process said: " + output).toRawUTF8());
            return;
        }

        constexpr double megabyte = 1.0e6, kibibyte = 1024.0;
        const double decodedMb = value ("decoded_bytes") / megabyte;
        state.counters["decoded MB"] = decodedMb;
        state.counters["peak MB"] = value ("peak_kb") * kibibyte / megabyte;
        state.counters["peak of load MB"] = value ("peak_after_load_kb") * kibibyte / megabyte;
        state.counters["process before MB"] = value ("baseline_kb") * kibibyte / megabyte;
        state.counters["goal MB"] = 1.5 * decodedMb + 200.0;
        state.counters["load s"] = value ("load_ms") / 1000.0;
        state.counters["analysis s"] = value ("analysis_ms") / 1000.0;
    }

    void LongFile_HourStereo48kAsReference (benchmark::State& state)
    {
        const LongWav wav (2, 48000.0, 3600.0);

        for (auto _ : state)
            measureInFreshProcess (state, wav.file, true);
    }

    // Ten minutes at 768 kHz are 460.8 million samples: the slot keeps the first 345.6 million.
    void LongFile_TenMinutesMono768kAsStem (benchmark::State& state)
    {
        const LongWav wav (1, 768000.0, 600.0);

        for (auto _ : state)
            measureInFreshProcess (state, wav.file, false);
    }

    void LongFile_TenMinutesMono768kAsReference (benchmark::State& state)
    {
        const LongWav wav (1, 768000.0, 600.0);

        for (auto _ : state)
            measureInFreshProcess (state, wav.file, true);
    }
} // namespace

BENCHMARK (LongFile_HourStereo48kAsReference)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_TenMinutesMono768kAsStem)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_TenMinutesMono768kAsReference)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace nuvra::bench
