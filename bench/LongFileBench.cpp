// Peak memory and time of loading one long file into a slot and analysing it as the editor's jobs
// do: a reference (decode, then its block: tempo, key, the whole-file analysis and the spectrum
// curve) or a stem (decode, then the stems section at the play head). Each case runs in a fresh
// process of its own (this executable started again as a helper), so its peak resident memory
// (VmHWM) is that of the load and the analysis alone, with the processor around them.
//
// Goal: the peak stays at or below 1.5 times the decoded audio plus 200 MB ("goal MB"). The same
// helper also times the processor's destruction while it analyses an hour-long reference ("destroy
// ms"; goal: a few milliseconds, whatever the file's length). The files
// are 24-bit WAV, made of 8 s of the test music repeated (1.0 to 1.4 GB each on disk, written to
// the temporary folder and removed at the end): run it once, not in a loop. Command:
//   build/release/bench/nuvra_bench --benchmark_filter=LongFile
#include "bench/LongFileBench.h"

#include "processor/NuvraAudioProcessor.h"
#include "report/ReferenceSections.h"

#include "tests/helpers/AnalysisSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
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

    /** Loads `file` as the first reference, starts its analysis as the editor does (a background
        job of the processor's, building the reference's block), lets it run `analysingMs` and times
        the processor's destruction, which stops the job and waits for it, and how soon within it
        the job returned. */
    int destroyDuringReferenceAnalysis (const juce::File& file, int analysingMs)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        auto processor = std::make_unique<NuvraAudioProcessor> ("NUVRA_bench_long_file_" + std::to_string (getpid()));

        if (! processor->getSlots().loadReferenceFile (0, file))
        {
            std::printf ("refused\n");
            return 0;
        }

        struct JobEnd
        {
            std::atomic<bool> finished { false };
            std::atomic<double> atMs { 0.0 };
        };

        const auto end = std::make_shared<JobEnd>();
        auto& owner = *processor;

        processor->startBackgroundJob ([&owner, end] (const BackgroundJobs::StopFlag& stop)
        {
            ReferenceSections sections (owner);
            sections.stopWhen (stop);
            sections.buildReferenceBlock (0);
            end->finished = ! sections.stopRequested();
            end->atMs = nowMs();
        });

        juce::Thread::sleep (analysingMs);
        const auto destroyStart = nowMs();
        processor.reset();
        const auto destroyMs = nowMs() - destroyStart;

        std::printf ("destroy_ms %.1f job_returned_ms %.1f analysis_finished %d\n", destroyMs, end->atMs - destroyStart,
                     end->finished ? 1 : 0);
        return 0;
    }

    /** Loads `file` as the first reference under a limit of 256 MB of all slots, then six times
        starts the reference's analysis as the editor does and, 400 ms into it, loads the file
        into the reference again (as a user replacing it); reports the peak once every analysis
        has ended, and how many of the replacements the limit let in. */
    int replaceDuringAnalyses (const juce::File& file)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        NuvraAudioProcessor processor ("NUVRA_bench_long_file_" + std::to_string (getpid()));
        auto& slots = processor.getSlots();
        DecodeLimits limits;
        limits.maxSamplesInAllSlots = juce::int64 (1) << 26;
        slots.setDecodeLimits (limits);
        const long baselineKb = peakResidentKb();

        if (! slots.loadReferenceFile (0, file))
        {
            std::printf ("refused\n");
            return 0;
        }

        const auto decodedBytes = slots.countDecodedSamples() * (juce::int64) sizeof (float);
        std::atomic<int> running { 0 };
        int accepted = 0;

        for (int i = 0; i < 6; ++i)
        {
            ++running;
            processor.startBackgroundJob ([&processor, &running] (const BackgroundJobs::StopFlag& stop)
            {
                ReferenceSections sections (processor);
                sections.stopWhen (stop);
                sections.buildReferenceBlock (0);
                --running;
            });

            juce::Thread::sleep (400);
            accepted += slots.loadReferenceFile (0, file) ? 1 : 0;
        }

        while (running.load() > 0)
            juce::Thread::sleep (20);

        std::printf ("decoded_bytes %lld limit_bytes %lld baseline_kb %ld peak_kb %ld accepted %d\n", (long long) decodedBytes,
                     (long long) (limits.maxSamplesInAllSlots * (juce::int64) sizeof (float)), baselineKb, peakResidentKb(), accepted);
        return 0;
    }

    /** Loads `file` as the first stem and builds the Full Mix section a Mastering Analyze sends:
        the loaded stems summed and the sum analysed. */
    int analyseStemMix (const juce::File& file)
    {
        juce::ScopedJuceInitialiser_GUI framework;
        NuvraAudioProcessor processor ("NUVRA_bench_long_file_" + std::to_string (getpid()));
        const long baselineKb = peakResidentKb();

        if (! processor.getSlots().loadStemFile (0, file))
        {
            std::printf ("refused\n");
            return 0;
        }

        const auto decodedBytes = processor.getSlots().countDecodedSamples() * (juce::int64) sizeof (float);
        const auto start = nowMs();
        const auto text = ReferenceSections (processor).buildFullMixSection();

        std::printf ("decoded_bytes %lld baseline_kb %ld peak_kb %ld analysis_ms %.0f text_chars %d\n", (long long) decodedBytes,
                     baselineKb, peakResidentKb(), nowMs() - start, text.length());
        return 0;
    }
} // namespace

int runLongFileChildIfAsked (int argc, char** argv)
{
    if (argc < 3 || ! juce::String (argv[1]).startsWith (longFileChildArgument))
        return -1;

    const auto kind = juce::String (argv[1]).fromFirstOccurrenceOf ("=", false, false);
    const bool asReference = kind == "reference";
    const juce::File file { juce::String (argv[2]) };

    if (kind.startsWith ("destroy-after-ms-"))
        return destroyDuringReferenceAnalysis (file, kind.fromLastOccurrenceOf ("-", false, false).getIntValue());

    if (kind == "replaced-during-analyses")
        return replaceDuringAnalyses (file);

    if (kind == "stem-mix")
        return analyseStemMix (file);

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
    /** What the helper process printed for `file` and `kind`, or an empty text (the benchmark
        skipped with the reason) when it did not print `expected`. */
    juce::String runHelper (benchmark::State& state, const juce::File& file, const juce::String& kind, const char* expected)
    {
        juce::ChildProcess child;
        const juce::StringArray arguments { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                            juce::String (longFileChildArgument) + kind, file.getFullPathName() };

        if (! child.start (arguments, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("the helper process did not start");
            return {};
        }

        const auto output = child.readAllProcessOutput();

        if (! output.contains (expected))
        {
            state.SkipWithError (("the helper process said: " + output).toRawUTF8());
            return {};
        }

        return output;
    }

    /** Runs the helper for `kind` on `file` and reports the memory counters every case has: the
        decoded audio, the peak, and what the process held before. Its output, or an empty text. */
    juce::String measureMemoryInFreshProcess (benchmark::State& state, const juce::File& file, const juce::String& kind)
    {
        const auto output = runHelper (state, file, kind, "peak_kb");

        if (output.isNotEmpty())
        {
            state.counters["decoded MB"] = valueIn (output, "decoded_bytes") / megabyte;
            state.counters["peak MB"] = valueIn (output, "peak_kb") * kibibyte / megabyte;
            state.counters["process before MB"] = valueIn (output, "baseline_kb") * kibibyte / megabyte;
        }

        return output;
    }

    /** Loads and analyses `file` in a helper process and reports what it measured. */
    void measureInFreshProcess (benchmark::State& state, const juce::File& file, bool asReference)
    {
        const auto output = measureMemoryInFreshProcess (state, file, asReference ? "reference" : "stem");

        if (output.isEmpty())
            return;

        state.counters["peak of load MB"] = valueIn (output, "peak_after_load_kb") * kibibyte / megabyte;
        state.counters["goal MB"] = 1.5 * valueIn (output, "decoded_bytes") / megabyte + 200.0;
        state.counters["load s"] = valueIn (output, "load_ms") / 1000.0;
        state.counters["analysis s"] = valueIn (output, "analysis_ms") / 1000.0;
    }

    void LongFile_HourStereo48kAsReference (benchmark::State& state)
    {
        const LongWav wav (2, 48000.0, 3600.0);

        for (auto _ : state)
            measureInFreshProcess (state, wav.file, true);
    }

    // The processor destroyed (the plug-in unloaded) while the reference's analysis is under way:
    // how long its destructor takes, and how soon within it the analysis gave up ("job returned
    // ms"; negative when it had finished before). The analysis starts with the tempo (about 0.4 s
    // of work on this file), then the key and the whole-file measures (seconds): 150 ms in, the
    // tempo is being detected; 3 s in, the measures are being taken.
    void LongFile_DestroyDuringHourReferenceAnalysis (benchmark::State& state)
    {
        static const LongWav wav (2, 48000.0, 3600.0); // written once for every wait

        for (auto _ : state)
        {
            const auto output = runHelper (state, wav.file, "destroy-after-ms-" + juce::String (state.range (0)), "destroy_ms");

            if (output.isEmpty())
                return;

            state.counters["destroy ms"] = valueIn (output, "destroy_ms");
            state.counters["job returned ms"] = valueIn (output, "job_returned_ms");
            state.counters["analysis had finished"] = valueIn (output, "analysis_finished");
        }
    }

    // A five-minute reference (115 MB decoded) replaced six times while its analyses run, under a
    // limit of 256 MB of all slots: every file an analysis still reads counts, so the peak stays
    // near the limit ("peak MB" against "limit MB") and the replacements beyond it are refused.
    void LongFile_ReferenceReplacedSixTimesDuringItsAnalyses (benchmark::State& state)
    {
        const LongWav wav (2, 48000.0, 300.0);

        for (auto _ : state)
        {
            const auto output = measureMemoryInFreshProcess (state, wav.file, "replaced-during-analyses");

            if (output.isEmpty())
                return;

            state.counters["limit MB"] = valueIn (output, "limit_bytes") / megabyte;
            state.counters["replacements let in"] = valueIn (output, "accepted");
        }
    }

    // A Mastering Analyze's Full Mix section with one twenty-minute mono 96 kHz stem (460 MB
    // decoded): the stem, its sum (the right channel of which no mono stem feeds) and the sum's
    // analysis. Goal: 1.5 times the decoded audio plus 200 MB.
    void LongFile_MasteringMixOfTwentyMinuteMono96kStem (benchmark::State& state)
    {
        const LongWav wav (1, 96000.0, 1200.0);

        for (auto _ : state)
        {
            const auto output = measureMemoryInFreshProcess (state, wav.file, "stem-mix");

            if (output.isEmpty())
                return;

            state.counters["goal MB"] = 1.5 * valueIn (output, "decoded_bytes") / megabyte + 200.0;
            state.counters["analysis s"] = valueIn (output, "analysis_ms") / 1000.0;
        }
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
BENCHMARK (LongFile_DestroyDuringHourReferenceAnalysis)->ArgName ("analysing ms")->Arg (150)->Arg (3000)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_ReferenceReplacedSixTimesDuringItsAnalyses)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_MasteringMixOfTwentyMinuteMono96kStem)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_TenMinutesMono768kAsStem)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (LongFile_TenMinutesMono768kAsReference)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace nuvra::bench
