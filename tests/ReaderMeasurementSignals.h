#pragma once

#include "reader/ReaderMeasurementEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

namespace nuvra::test
{
/** Feeds an engine a generated signal in blocks, keeping the running sample position. */
struct SignalFeeder
{
    /** value (channel, sample position) */
    using Signal = std::function<float (int, int64_t)>;

    SignalFeeder (ReaderMeasurementEngine& e, double rate, int channels, int block)
        : engine (e), sampleRate (rate), numChannels (channels), blockSize (block), buffer (channels, block)
    {
        engine.prepare (sampleRate, blockSize);
    }

    /** Runs `numSamples` samples of the signal through the engine. */
    void feedSamples (int64_t numSamples, const Signal& signal)
    {
        while (numSamples > 0)
        {
            const auto n = (int) std::min<int64_t> (blockSize, numSamples);
            buffer.setSize (numChannels, n, false, false, true);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, signal (ch, position + i));

            engine.analyseBlock (buffer);
            position += n;
            numSamples -= n;
        }
    }

    void feedSeconds (double seconds, const Signal& signal) { feedSamples ((int64_t) std::llround (seconds * sampleRate), signal); }

    ReaderMeasurementEngine& engine;
    double sampleRate;
    int numChannels;
    int blockSize;
    int64_t position = 0;
    juce::AudioBuffer<float> buffer;
};

inline SignalFeeder::Signal silence()
{
    return [] (int, int64_t) { return 0.0f; };
}

/** A sine on every channel; `inverted` flips channel 2. */
inline SignalFeeder::Signal sine (double frequency, double sampleRate, double amplitude = 1.0, bool inverted = false)
{
    return [=] (int channel, int64_t t)
    {
        const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) t / sampleRate));
        return (inverted && channel == 1) ? -v : v;
    };
}

/** A tone of four harmonics with falling levels, a little noise and a drum-like click every half
    second: something like a bass line with a kick, to keep every measure busy. */
inline SignalFeeder::Signal musicalSignal (double sampleRate)
{
    auto random = std::make_shared<std::minstd_rand> (7);
    return [=] (int channel, int64_t t)
    {
        const auto seconds = (double) t / sampleRate;
        const auto phase = juce::MathConstants<double>::twoPi * 110.0 * seconds;
        auto v = 0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase + channel)
               + 0.05 * std::sin (4.0 * phase);
        const auto sinceBeat = std::fmod (seconds, 0.5);
        v += 0.5 * std::exp (-sinceBeat * 40.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * sinceBeat);
        v += 0.02 * ((double) (*random)() / (double) std::minstd_rand::max() - 0.5);
        return (float) v;
    };
}
} // namespace nuvra::test
