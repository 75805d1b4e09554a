#pragma once

#include "platform/Fft.h"
#include "processor/SeqLockHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace nuvra
{
/** The master bus over a whole capture, as the audio thread sees every block of it: the highest
    sample and interpolated peak, the sums the DC offset and the RMS are made of, and, frame by
    frame, the left, right and cross spectra of the four stereo-correlation ranges (Sub, Bass,
    Mid, High), taken as the offline analysis takes them (2048-sample frames, each frame's offset
    removed, the shared window).

    A capture's timer sees one block in three at best and the latest one only, so nothing of this
    can be gathered from the live snapshot. The message thread arms a new capture; the audio thread
    notices at its next block, starts its sums afresh and publishes them after every block through
    a sequence-checked hand-over. The audio thread never waits or allocates here; the transform is
    planned in the constructor. Before the first arming the audio thread does nothing.
*/
class MasterCaptureStats
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int numRanges = 4;

    /** The lower and upper edges (Hz) of the Sub, Bass, Mid and High correlation ranges; both edge
        bins count. */
    static constexpr double rangeEdgesHz[numRanges][2] { { 20.0, 120.0 }, { 120.0, 300.0 }, { 300.0, 4000.0 }, { 4000.0, 20000.0 } };

    /** The sums of one capture so far; plain numbers. */
    struct Totals
    {
        uint32_t capture = 0;      ///< the arming these belong to
        int32_t frames = 0;        ///< spectrum frames taken
        double values = 0.0;       ///< samples summed, over the first two channels
        double sampleSum = 0.0;    ///< Σ x
        double squareSum = 0.0;    ///< Σ x²
        double left[numRanges] {}, right[numRanges] {}, cross[numRanges] {};
        float peak = 0.0f;         ///< highest sample magnitude, linear
        float truePeak = 0.0f;     ///< highest interpolated peak, linear
    };

    MasterCaptureStats();

    /** Finds the ranges' bins for a sample rate and drops a half-filled frame. Not on the audio
        thread while it runs (the host's prepareToPlay). */
    void prepare (double sampleRate) noexcept;

    /** A new capture starts: the audio thread starts its sums afresh at its next block. Any thread. */
    void arm() noexcept;

    /** Audio thread: adds one block, whose largest interpolated peak (linear) the meters found. The
        processor hands it only finite samples (see MeasurableBlock). */
    void add (const juce::AudioBuffer<float>& block, float blockTruePeak) noexcept;

    /** The current capture's totals so far; empty (no values) before its first block or before
        any arming. Any thread. */
    Totals read() const noexcept;

private:
    void restart (uint32_t capture) noexcept;
    void takeFrame() noexcept;

    std::atomic<uint32_t> requested { 0 };

    // Audio thread only.
    Totals running;
    std::array<float, frameSize> fifoLeft {}, fifoRight {};
    int fifoCount = 0;
    alignas (16) std::array<float, 2 * frameSize> workLeft {};
    alignas (16) std::array<float, 2 * frameSize> workRight {};
    int rangeBins[numRanges][2] {};

    platform::Fft fft { 11 };
    SeqLockHandOver<Totals> published;
};
} // namespace nuvra
