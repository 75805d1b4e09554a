#include "processor/KeyTempoDetection.h"
#include "processor/OfflineAnalysis.h"

#include "tests/helpers/AnalysisSignals.h"
#include "tests/helpers/Ebur128Reference.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double benchRate = 44100.0;
constexpr double benchSeconds = 180.0;

/** Three minutes of the stereo test music, made once. */
const juce::AudioBuffer<float>& threeMinutes()
{
    static const auto audio = nuvra::test::signals::music (benchSeconds, benchRate);
    return audio;
}

/** Reports how many seconds of audio one second of work gets through. */
void reportRealTime (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (benchSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void OfflineAnalysis_AnalyzeBuffer (benchmark::State& state)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::OfflineAnalysis::analyzeBuffer (audio, benchRate, -1));

    reportRealTime (state);
}

void OfflineAnalysis_DetectKey (benchmark::State& state)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectKey (audio, benchRate));

    reportRealTime (state);
}

void OfflineAnalysis_DetectBpm (benchmark::State& state)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectBpm (audio, benchRate));

    reportRealTime (state);
}

void OfflineAnalysis_KeyAndTempo (benchmark::State& state)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectKey (audio, benchRate));
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectBpm (audio, benchRate));
    }

    reportRealTime (state);
}

/** Tempo, key and the analysis at `playhead`, as the report sections run them on a file. */
void analyseAsTheSectionsDo (benchmark::State& state, juce::int64 playhead)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectBpm (audio, benchRate));
        benchmark::DoNotOptimize (nuvra::KeyTempoDetection::detectKey (audio, benchRate));
        benchmark::DoNotOptimize (nuvra::OfflineAnalysis::analyzeBuffer (audio, benchRate, playhead));
    }

    reportRealTime (state);
}

/** A reference file: the whole file. */
void OfflineAnalysis_ReferenceFile (benchmark::State& state)
{
    analyseAsTheSectionsDo (state, -1);
}

/** A stem: the 30 s window at the play head. */
void OfflineAnalysis_StemAtThePlayHead (benchmark::State& state)
{
    analyseAsTheSectionsDo (state, (juce::int64) (60.0 * benchRate));
}

/** The reference: libebur128 with integrated loudness, loudness range and true peak, on the same
    audio. The whole-file analysis above is to take no longer than this. */
void OfflineAnalysis_Ebur128Reference (benchmark::State& state)
{
    const auto& audio = threeMinutes();

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::test::Ebur128Reference::measure (audio, benchRate));

    reportRealTime (state);
}
} // namespace

BENCHMARK (OfflineAnalysis_AnalyzeBuffer)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_DetectKey)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_DetectBpm)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_KeyAndTempo)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_ReferenceFile)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_StemAtThePlayHead)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (OfflineAnalysis_Ebur128Reference)->Unit (benchmark::kMillisecond)->UseRealTime();
