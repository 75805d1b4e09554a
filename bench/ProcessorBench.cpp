// Cost of the main plug-in's audio callback: one 512-sample stereo block at 48 kHz, reported
// also as percent of the block's real-time duration on one core; with and without a capture under
// way (which gathers its own peak, sums and band spectra).
#include "processor/NuvraAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void processBlocks (benchmark::State& state, bool capturing)
{
    constexpr double sampleRate = 48000.0;
    const int blockSize = (int) state.range (0);

    nuvra::NuvraAudioProcessor processor ("NUVRA_bench_block");
    processor.prepareToPlay (sampleRate, blockSize);

    if (capturing)
        processor.beginMasterCapture();

    juce::Random random (7);
    juce::AudioBuffer<float> source (2, 48000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);

        position += blockSize;
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double realTime = (double) state.iterations() * blockSize / sampleRate;
    state.counters["percent_of_real_time"] = 100.0 * elapsed / realTime;
}

void mainProcessBlock (benchmark::State& state) { processBlocks (state, false); }
void mainProcessBlockCapturing (benchmark::State& state) { processBlocks (state, true); }
} // namespace

BENCHMARK (mainProcessBlock)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (mainProcessBlockCapturing)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond);
