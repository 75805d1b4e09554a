/*
 * Keeps the last 30 s of two channels in a fixed ring that the audio thread fills through cached
 * raw channel pointers and the message thread copies out in time order. prepare sizes and clears
 * the ring and must run before write; reset and write only move the atomic write position and fill
 * count. Each sample goes through a relaxed atomic store or load, so a copy taken while the audio
 * thread writes needs no lock.
 */
#include "processor/CaptureRing.h"

#include "processor/AudioRelease.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
namespace
{
    inline void storeSample (float* destination, float value) noexcept
    {
        // The GCC builtin works on a plain float in place, so the buffer keeps ordinary floats
        // while each store still counts as atomic.
        __atomic_store (destination, &value, __ATOMIC_RELAXED);
    }

    inline float loadSample (const float* source) noexcept
    {
        float value;
        __atomic_load (const_cast<float*> (source), &value, __ATOMIC_RELAXED);
        return value;
    }
} // namespace

CaptureRing::~CaptureRing()
{
    releaseAudioInBackground (std::move (ring));
}

void CaptureRing::prepare (double sampleRate)
{
    // At 48000 Hz this gives 1,440,000 samples; a rate of 0 or below still gives one sample.
    const int wanted = std::max (1, (int) std::floor (30.0 * sampleRate));
    reallocated = ring.getNumSamples() != wanted || ring.getNumChannels() != 2;

    if (reallocated)
        ring.setSize (2, wanted, false, false, false);

    ring.clear();
    // Cached only here: write and copyRecent use these pointers, so they hold only after prepare
    // has run.
    storage[0] = ring.getWritePointer (0);
    storage[1] = ring.getWritePointer (1);
    length = wanted;
    writePos.exchange (0);
    filled.exchange (0);
}

void CaptureRing::reset() noexcept
{
    writePos.exchange (0);
    filled.exchange (0);
}

void CaptureRing::write (const juce::AudioBuffer<float>& block) noexcept
{
    const int L = length.load (std::memory_order_relaxed);
    const int n = block.getNumSamples();

    if (L <= 0 || n <= 0)
        return;

    const int start = writePos.load (std::memory_order_relaxed);

    if (block.getNumChannels() > 0)
    {
        for (int j = 0; j < 2; ++j)
        {
            // A mono block has no channel 1, so channel 0 feeds both ring channels.
            const float* source = block.getReadPointer (block.getNumChannels() > j ? j : 0);
            float* target = storage[j];
            int pos = start;

            for (int i = 0; i < n; ++i)
            {
                storeSample (target + pos, source[i]);

                if (++pos == L)
                    pos = 0;
            }
        }
    }

    // 64-bit sum: with L = 1,440,000, start = 1,439,000 and n = 2048, the new position is 1048.
    writePos.store ((int) ((start + (int64_t) n) % L), std::memory_order_release);
    filled.store ((int) std::min ((int64_t) L, (int64_t) filled.load (std::memory_order_relaxed) + n), std::memory_order_release);
}

void CaptureRing::copyRecent (juce::AudioBuffer<float>& destination) const
{
    const int L = length.load();
    const int F = std::min (filled.load(), L);
    const int end = writePos.load();

    destination.setSize (2, std::max (F, 0), false, false, false);

    if (L <= 0 || F <= 0)
        return;

    // The oldest valid sample, wrapped: end = 100, F = 500, L = 1000 gives (-400 % 1000 + 1000) %
    // 1000 = 600.
    const int first = ((end - F) % L + L) % L;

    for (int j = 0; j < 2; ++j)
    {
        const float* source = storage[j];
        float* target = destination.getWritePointer (j);

        for (int i = 0, pos = first; i < F; ++i)
        {
            target[i] = loadSample (source + pos);

            if (++pos == L)
                pos = 0;
        }
    }
}

float CaptureRing::getSample (int channel, int index) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, 2) || ! juce::isPositiveAndBelow (index, length.load()))
        return 0.0f;

    return loadSample (storage[channel] + index);
}
} // namespace nuvra
