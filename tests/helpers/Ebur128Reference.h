/*
 * Feeds the first two channels of a buffer into libebur128 and reads back its measures. measure
 * interleaves the whole buffer, chunk by chunk, into one state opened for integrated loudness,
 * loudness range and true peak, then reads all three once at the end. momentarySeries feeds fixed
 * steps into a state opened only for momentary loudness and reads the 400 ms value after each
 * step. Each call opens and destroys its own state, so calls share nothing.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nuvra::test
{
/** Integrated loudness, loudness range and true peak of a buffer as measured by libebur128, the
    reference that the analysis's own loudness variants are compared with. */
struct Ebur128Reference
{
    double integratedLufs = -HUGE_VAL;
    double loudnessRange = 0.0;
    double truePeakDb = -HUGE_VAL;

    /** Measures the first two channels of `buffer`. */
    static Ebur128Reference measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        const int channels = std::min (buffer.getNumChannels(), 2);
        const int n = buffer.getNumSamples();
        Ebur128Reference result;

        auto* state = ebur128_init ((unsigned) channels, (unsigned long) sampleRate,
                                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);

        // A failed init leaves every field at its default: -HUGE_VAL for loudness and peak, 0 for
        // range.
        if (state == nullptr)
            return result;

        constexpr int chunk = 65536;
        std::vector<float> interleaved ((size_t) chunk * (size_t) channels);

        // The buffer goes in as chunks of 65536 frames so the scratch buffer stays bounded; 100000
        // samples go in as 65536 then 34464 frames.
        for (int start = 0; start < n; start += chunk)
        {
            const int count = std::min (chunk, n - start);

            for (int c = 0; c < channels; ++c)
            {
                const float* source = buffer.getReadPointer (c, start);

                for (int i = 0; i < count; ++i)
                    interleaved[(size_t) (i * channels + c)] = source[i];
            }

            ebur128_add_frames_float (state, interleaved.data(), (size_t) count);
        }

        ebur128_loudness_global (state, &result.integratedLufs);
        ebur128_loudness_range (state, &result.loudnessRange);
        double peak = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (state, (unsigned) c, &channelPeak);
            // True peak comes back per channel as a linear value, and the largest one is kept.
            peak = std::max (peak, channelPeak);
        }

        // A peak of 0.5 gives about -6.02 dB; a zero peak stays -HUGE_VAL instead of taking
        // log10(0).
        result.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
        ebur128_destroy (&state);
        return result;
    }

    /** The momentary (400 ms) loudness of the first two channels of `buffer` after every
        `stepSamples` samples, as libebur128 measures it (-HUGE_VAL for silence). */
    static std::vector<double> momentarySeries (const juce::AudioBuffer<float>& buffer, double sampleRate, int stepSamples)
    {
        const int channels = std::min (buffer.getNumChannels(), 2);
        const int n = buffer.getNumSamples();
        std::vector<double> series;
        auto* state = ebur128_init ((unsigned) channels, (unsigned long) sampleRate, EBUR128_MODE_M);

        if (state == nullptr || stepSamples <= 0)
            return series;

        std::vector<float> interleaved ((size_t) stepSamples * (size_t) channels);

        // Only whole steps are fed. 10000 samples in steps of 4800 give two values, and the last
        // 400 samples are never measured.
        for (int start = 0; start + stepSamples <= n; start += stepSamples)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float* source = buffer.getReadPointer (c, start);

                for (int i = 0; i < stepSamples; ++i)
                    interleaved[(size_t) (i * channels + c)] = source[i];
            }

            ebur128_add_frames_float (state, interleaved.data(), (size_t) stepSamples);
            double momentary = -HUGE_VAL;
            ebur128_loudness_momentary (state, &momentary);
            series.push_back (momentary);
        }

        ebur128_destroy (&state);
        return series;
    }
};
} // namespace nuvra::test
