#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <random>

namespace nuvra::test
{
/** Buffers of generated test audio for the offline analysis, key and tempo tests and benchmarks. */
namespace signals
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** A buffer whose every channel holds `value (channel, sampleIndex)`. */
    inline juce::AudioBuffer<float> make (int channels, int samples, const std::function<float (int, int)>& value)
    {
        juce::AudioBuffer<float> b (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, value (c, i));

        return b;
    }

    /** The same sine on every channel. */
    inline juce::AudioBuffer<float> sine (int channels, int samples, double rate, double hz, double amplitude)
    {
        return make (channels, samples, [=] (int, int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); });
    }

    /** Equal sines of the given frequencies, summed, on every channel. */
    inline juce::AudioBuffer<float> chord (int channels, int samples, double rate, std::initializer_list<double> hz, double amplitude)
    {
        const std::vector<double> tones (hz);
        return make (channels, samples, [=] (int, int i)
                     {
                         double v = 0.0;

                         for (double f : tones)
                             v += std::sin (twoPi * f * i / rate);

                         return (float) (amplitude * v);
                     });
    }

    /** Short clicks (`clickSamples` of full-scale square pulse) at a tempo, on every channel. */
    inline juce::AudioBuffer<float> clicks (int channels, double seconds, double rate, double bpm, int clickSamples)
    {
        const int samples = (int) (seconds * rate);
        const double period = rate * 60.0 / bpm;
        return make (channels, samples, [=] (int, int i)
                     {
                         const double phase = std::fmod ((double) i, period);
                         return phase < clickSamples ? 0.9f : 0.0f;
                     });
    }

    /** White noise with a fixed seed, independent per channel. */
    inline juce::AudioBuffer<float> noise (int channels, int samples, double amplitude, unsigned seed = 1)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        juce::AudioBuffer<float> b (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, (float) amplitude * d (random));

        return b;
    }

    /** A stereo piece of "music": an A minor / F major / C major / G major progression of soft
        saw-like chords, a decaying kick on every beat at 120 BPM and noise hats on the off-beats,
        with the right channel slightly different from the left. */
    inline juce::AudioBuffer<float> music (double seconds, double rate)
    {
        const int samples = (int) (seconds * rate);
        const double beat = rate * 0.5;
        const double chords[4][3] { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 261.63, 329.63, 392.0 }, { 196.0, 246.94, 293.66 } };
        std::mt19937 random (7);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        juce::AudioBuffer<float> b (2, samples);

        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            const int bar = (int) (i / (beat * 4.0)) % 4;
            double pad = 0.0;

            for (double f : chords[bar])
                for (int h = 1; h <= 4; ++h)
                    pad += std::sin (twoPi * f * h * t) / (h * 3.0);

            const double sinceBeat = std::fmod ((double) i, beat) / rate;
            const double kick = std::exp (-sinceBeat * 18.0) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-sinceBeat * 30.0)) * sinceBeat);
            const double sinceOff = std::fmod (i + beat * 0.5, beat) / rate;
            const double hat = std::exp (-sinceOff * 60.0) * d (random);

            const double mono = 0.12 * pad + 0.5 * kick + 0.15 * hat;
            b.setSample (0, i, (float) mono);
            b.setSample (1, i, (float) (mono * 0.9 + 0.02 * std::sin (twoPi * 3000.0 * t)));
        }

        return b;
    }
} // namespace signals
} // namespace nuvra::test
