#pragma once

#include "processor/StopFlags.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>

namespace nuvra
{
/** Musical key and tempo of a decoded buffer. Stateless: any thread, any number at once; the
    caller keeps the buffer unchanged during a call.

    A detection given stop flags looks at them after every block of its work (a second of
    audio, a stretch of the envelope, one transform), so that an owner that is closing waits a few
    milliseconds at most, whatever the buffer's length. Once a flag is true the detection gives
    up: it returns "Unknown" or 0, which stands for nothing and must not be used. */
namespace KeyTempoDetection
{
    /** The key as a note name and " Major" / " Minor" (sharps only), or "Unknown" when the buffer
        is shorter than 4096 samples, silent, without channels or without a clear key. Uses the
        first two channels. */
    juce::String detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate,
                            StopFlags shouldStop = {});

    /** The tempo in beats per minute (60..200, or its double when a slow beat has a strong
        half-period), 0 when no beat is found. Uses the energy of every channel. */
    float detectBpm (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop = {});

    /** Test hook: when set on a thread, the detections on that thread call it after every block of
        their work, just before they look at their stop flag. */
    extern thread_local std::function<void()> onBlockDone;

    /** The most that detectBpm and detectKey hold besides the buffer, of what grows with its
        length, for `frames` frames at `sampleRate`, in samples of 4 bytes: the tempo's 10 ms
        envelope and its smoothed copy (the key's frames have a bounded length). */
    juce::int64 workingSamples (juce::int64 frames, double sampleRate) noexcept;

    /** Pearson correlation of two 12-value profiles; 0 when either is constant. */
    double keyProfileCorrelation (const std::array<double, 12>& a, const std::array<double, 12>& b) noexcept;
} // namespace KeyTempoDetection
} // namespace nuvra
