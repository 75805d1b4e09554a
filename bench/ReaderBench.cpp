/*
 * Three benchmarks time the Reader's per-block and per-frame work: a whole processBlock at two
 * rate and block-size pairs, the single forward transform each frame runs, and a whole frame's
 * analysis. Each wraps its loop in a RealTimeShare, which starts its clock when built and writes
 * "core_percent" when destroyed, so its scope must end right after the loop. makeMusicalSignal is
 * seeded, so every run feeds the same samples. The processBlock benchmark steps through the
 * ten-second signal in place, one block per iteration, and wraps around at the end.
 */
#include "platform/Fft.h"
#include "platform/SharedMemory.h"
#include "reader/ReaderAudioProcessor.h"
#include "reader/ReaderMeasurementEngine.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
/** Ten seconds of a stereo bass line with harmonics, a kick every half second and a little noise. */
juce::AudioBuffer<float> makeMusicalSignal (double sampleRate)
{
    // At 48 kHz this is 480000 samples per channel.
    const auto total = (int) (10.0 * sampleRate);
    juce::AudioBuffer<float> audio (2, total);
    // The fixed seed gives the same noise on every run, so results stay comparable.
    std::minstd_rand random (11);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < total; ++i)
    {
        const auto t = i / sampleRate;
        // The note changes every second within a two-second cycle: t = 0.5 s plays 110 Hz and t =
        // 1.5 s plays 146.83 Hz.
        const auto note = std::fmod (t, 2.0) < 1.0 ? 110.0 : 146.83;
        const auto phase = twoPi * note * t;
        const auto sinceBeat = std::fmod (t, 0.5);
        // The kick restarts every 0.5 s and decays as exp(-40 s): 0.1 s after a beat its envelope
        // is 0.5 * e^-4, about 0.009.
        const auto kick = 0.5 * std::exp (-sinceBeat * 40.0) * std::sin (twoPi * 60.0 * sinceBeat);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Uniform noise within ±0.01, drawn separately for each channel.
            const auto noise = 0.02 * ((double) random() / (double) std::minstd_rand::max() - 0.5);
            // The second harmonic and the 880 Hz tone are shifted by the channel index in radians,
            // so the two channels differ.
            const auto tone = 0.35 * std::sin (phase) + 0.15 * std::sin (2.0 * phase + ch) + 0.08 * std::sin (3.0 * phase)
                            + 0.1 * std::sin (twoPi * 880.0 * t + ch);
            audio.setSample (ch, i, (float) (tone + kick + noise));
        }
    }

    return audio;
}

/** Times the benchmark loop and reports the share of one core that the measured code takes to
    keep up with real time, in percent, as the counter "core_percent". */
class RealTimeShare
{
public:
    RealTimeShare (benchmark::State& s, double audioSecondsPerIteration)
        : state (s), secondsPerIteration (audioSecondsPerIteration), start (std::chrono::steady_clock::now())
    {
    }

    ~RealTimeShare()
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Example: 1000 iterations of 512 samples at 48 kHz make 10.67 s of audio; 0.1 s elapsed
        // then gives about 0.94 percent.
        const auto audioSeconds = (double) state.iterations() * secondsPerIteration;
        // With zero iterations there is no audio time to divide by, so the counter is 0.
        state.counters["core_percent"] = audioSeconds > 0.0 ? 100.0 * elapsed.count() / audioSeconds : 0.0;
    }

private:
    // A reference, so a RealTimeShare must be destroyed before the State it reports to.
    benchmark::State& state;
    double secondsPerIteration;
    std::chrono::steady_clock::time_point start;
};

/** One Reader's processBlock (measure and publish), stereo, at a rate and block size. */
void readerProcessBlock (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    // The process id keeps the shared memory name apart from other runs on the machine; the same
    // name is removed at the end.
    const auto blockName = "NUVRA_Bench_" + std::to_string (getpid());
    auto reader = std::make_unique<nuvra::ReaderAudioProcessor> (blockName);
    reader->prepareToPlay (sampleRate, blockSize);
    auto audio = makeMusicalSignal (sampleRate);
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int start = 0;

    {
        // 512 samples at 48 kHz count as 10.67 ms of audio per iteration; the braces stop the
        // clock before the label, the reset and the cleanup.
        const RealTimeShare share (state, blockSize / sampleRate);

        for (auto _ : state)
        {
            // Wraps before a block would run past the end: 480000 / 512 leaves 256 trailing
            // samples that are never used.
            if (start + blockSize > audio.getNumSamples())
                start = 0;

            float* channels[] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
            // The block points into the signal, so no copy is part of the timed work.
            block.setDataToReferTo (channels, 2, blockSize);
            reader->processBlock (block, midi);
            start += blockSize;
        }
    }

    // The label shows whether the timed blocks ran with the reader holding a slot (index 0 or
    // above).
    state.SetLabel (reader->getSlotIndex() >= 0 ? "publishing" : "not publishing");
    reader.reset();
    nuvra::platform::SharedMemory::removeForTesting (blockName);
}

/** The order-11 real forward transform that every frame runs. */
void readerFrameTransform (benchmark::State& state)
{
    nuvra::platform::Fft fft (nuvra::ReaderSpectralAnalyser::fftOrder);
    // Both buffers are twice frameSize long; only the first half gets noise and the rest stays
    // zero.
    std::vector<float> frame (2 * nuvra::ReaderSpectralAnalyser::frameSize), work (frame.size());
    std::minstd_rand random (5);

    for (size_t i = 0; i < frame.size() / 2; ++i)
        frame[i] = (float) random() / (float) std::minstd_rand::max() - 0.5f;

    // One transform per 2048 samples at 48 kHz.
    const RealTimeShare share (state, nuvra::ReaderSpectralAnalyser::frameSize / 48000.0);

    for (auto _ : state)
    {
        // The transform works in place, so each iteration restores the input first; otherwise it
        // would transform the previous output. The copy is part of the timed work.
        std::copy (frame.begin(), frame.end(), work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}

/** A whole frame's analysis (transform, bands, pitch, envelope, resonances, distortion, flatness). */
void readerFrameAnalysis (benchmark::State& state)
{
    nuvra::ReaderSpectralAnalyser analyser;
    analyser.prepare (48000.0);
    nuvra::ReaderMeasures measures;
    const auto audio = makeMusicalSignal (48000.0);

    // One frame of the left channel fills the analyser before timing; nothing more is pushed, so
    // every iteration analyses the same frame.
    for (int i = 0; i < nuvra::ReaderSpectralAnalyser::frameSize; ++i)
        analyser.pushSample (audio.getSample (0, i));

    const RealTimeShare share (state, nuvra::ReaderSpectralAnalyser::frameSize / 48000.0);

    for (auto _ : state)
    {
        analyser.analyseFrame (-12.0, measures);
        benchmark::DoNotOptimize (measures);
    }
}
} // namespace

// 64 samples at 44.1 kHz is about 1.45 ms of audio per call, against 10.67 ms for 512 at 48 kHz.
BENCHMARK (readerProcessBlock)->Name ("Reader/processBlock")->Args ({ 48000, 512 })->Args ({ 44100, 64 })->Unit (benchmark::kMicrosecond);
BENCHMARK (readerFrameTransform)->Name ("Reader/frameTransform")->Unit (benchmark::kMicrosecond);
BENCHMARK (readerFrameAnalysis)->Name ("Reader/frameAnalysis")->Unit (benchmark::kMicrosecond);
