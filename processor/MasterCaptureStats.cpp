/*
 * Gathers whole-capture statistics of the master bus on the audio thread: sample sums, peaks, and
 * per-frame left, right and cross spectral energy for four frequency ranges. The message thread
 * bumps the atomic capture number through arm(). At each block, add() compares that number with
 * the running totals, restarts them on a change, fills a 2048-sample stereo FIFO that calls
 * takeFrame() on each full frame, and publishes the totals through the seqlock. read() hands out
 * the published totals only when they belong to the capture currently requested.
 */
#include "processor/MasterCaptureStats.h"

#include "processor/LoudnessMaths.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
MasterCaptureStats::MasterCaptureStats()
{
    // Builds the shared window table here, so the audio thread never has to.
    LoudnessMaths::analysisWindow();
    // Gives rangeBins valid indices before the host's prepare call arrives with its real rate.
    prepare (44100.0);
}

void MasterCaptureStats::prepare (double sampleRate) noexcept
{
    // Each edge frequency becomes a bin index of a 2048-sample frame at this rate; takeFrame sums
    // both edge bins inclusively, so every range must be recomputed when the rate changes.
    for (int r = 0; r < numRanges; ++r)
        for (int e = 0; e < 2; ++e)
            rangeBins[r][e] = LoudnessMaths::frameBin (rangeEdgesHz[r][e], sampleRate);

    // A half-filled frame holds samples taken at the old rate, whose bins would mean other
    // frequencies.
    fifoCount = 0;
}

void MasterCaptureStats::arm() noexcept
{
    // Never 0 again: 0 means "not armed yet".
    auto next = requested.load() + 1;
    // The increment wraps after 4294967295 armings; storing 1 instead of 0 keeps "armed"
    // distinguishable from "never armed".
    requested.store (next == 0 ? 1 : next);
}

void MasterCaptureStats::restart (uint32_t capture) noexcept
{
    // Zeroing both the sums and the FIFO keeps every sample of the previous capture out of the new
    // sums and out of any frame.
    running = {};
    running.capture = capture;
    fifoCount = 0;
}

void MasterCaptureStats::add (const juce::AudioBuffer<float>& block, float blockTruePeak) noexcept
{
    const auto capture = requested.load (std::memory_order_acquire);

    if (capture == 0)
        return;

    // The capture change is picked up only at a block's start, so a whole block always counts
    // towards one capture.
    if (capture != running.capture)
        restart (capture);

    const int numChannels = std::min (block.getNumChannels(), 2);
    const int n = block.getNumSamples();

    if (numChannels <= 0 || n <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = block.getReadPointer (c);
        double sum = 0.0, squares = 0.0;
        // Starting from the running peak carries the maximum across channels and across blocks.
        float peak = running.peak;

        for (int i = 0; i < n; ++i)
        {
            sum += x[i];
            squares += (double) x[i] * x[i];
            peak = std::max (peak, std::abs (x[i]));
        }

        running.sampleSum += sum;
        running.squareSum += squares;
        running.peak = peak;
    }

    // Samples times channels, e.g. a 512-sample stereo block adds 1024; the sums are divided by
    // this count later.
    running.values += (double) n * numChannels;
    // Including the sample peak keeps the true peak from ever falling below the highest sample.
    running.truePeak = std::max ({ running.truePeak, blockTruePeak, running.peak });

    // A mono block is one centred source: both sides of the correlation get the same samples.
    const float* left = block.getReadPointer (0);
    const float* right = block.getReadPointer (numChannels == 2 ? 1 : 0);

    for (int i = 0; i < n; ++i)
    {
        // The FIFO carries a partial frame across blocks and frames do not overlap: with
        // 512-sample blocks, every fourth block completes a frame.
        fifoLeft[(size_t) fifoCount] = left[i];
        fifoRight[(size_t) fifoCount] = right[i];

        if (++fifoCount == frameSize)
        {
            takeFrame();
            fifoCount = 0;
        }
    }

    // Published once per block after its frames, so a reader always sees sums that end on a block
    // boundary.
    published.publish (running);
}

void MasterCaptureStats::takeFrame() noexcept
{
    const auto& window = LoudnessMaths::analysisWindow();

    // A DC offset is no sound: taken out of each frame before the window, as the offline analysis does.
    const float offsetLeft = LoudnessMaths::frameMean (fifoLeft.data());
    const float offsetRight = LoudnessMaths::frameMean (fifoRight.data());

    for (size_t i = 0; i < (size_t) frameSize; ++i)
    {
        workLeft[i] = (fifoLeft[i] - offsetLeft) * window[i];
        workRight[i] = (fifoRight[i] - offsetRight) * window[i];
    }

    // The range loop reads bin k's real and imaginary parts at indices 2k and 2k+1 of the work
    // arrays.
    fft.performRealOnlyForwardTransform (workLeft.data(), true);
    fft.performRealOnlyForwardTransform (workRight.data(), true);

    for (int r = 0; r < numRanges; ++r)
    {
        double l = 0.0, rr = 0.0, x = 0.0;

        for (int k = rangeBins[r][0]; k <= rangeBins[r][1]; ++k)
        {
            const double lr = workLeft[(size_t) (2 * k)], li = workLeft[(size_t) (2 * k + 1)];
            const double rre = workRight[(size_t) (2 * k)], ri = workRight[(size_t) (2 * k + 1)];
            l += lr * lr + li * li;
            rr += rre * rre + ri * ri;
            // x accumulates the real part of L·conj(R); over all frames cross divided by the
            // square root of left times right gives the range's correlation.
            x += lr * rre + li * ri;
        }

        running.left[r] += l;
        running.right[r] += rr;
        running.cross[r] += x;
    }

    ++running.frames;
}

MasterCaptureStats::Totals MasterCaptureStats::read() const noexcept
{
    const auto capture = requested.load (std::memory_order_acquire);
    auto totals = published.read();

    // When the audio thread has not yet seen a new arming, the published totals belong to the old
    // capture; they are replaced by empty ones with values 0, so callers never mix two captures.
    if (totals.capture != capture)
    {
        totals = {};
        totals.capture = capture;
    }

    return totals;
}
} // namespace nuvra
