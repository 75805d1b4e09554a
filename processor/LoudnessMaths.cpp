/*
 * Small numeric helpers for frame-based spectrum and level measures: bin lookup, a shared Hann
 * table, frame mean, percentiles of sorted lists, least-squares slopes over band energies and a
 * peak search between samples. Only the window table holds state, and it is built once on first
 * call. interpolatedPeak makes two passes over the signal, first the plain sample peak and then
 * cubic values between samples, each in blocks after which an optional callback may end the search
 * early.
 */
#include "processor/LoudnessMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace nuvra::LoudnessMaths
{
// Example: 1000 Hz at 48 kHz gives a width of 23.4375 Hz, and 1000 ÷ 23.4375 = 42.67, so bin 42;
// frequencies above the top clamp to 1023.
int frameBin (double hz, double sampleRate) noexcept
{
    const double width = sampleRate / frameSize;

    // The negated test also catches a NaN rate, not only zero or negative ones, and answers bin 0.
    if (! (width > 0.0))
        return 0;

    return (int) juce::jlimit (0.0, (double) (numBins - 1), std::floor (hz / width));
}

float frameMean (const float* frame) noexcept
{
    // Summed in double so that 2048 float additions lose less precision before the division.
    double sum = 0.0;

    for (int i = 0; i < frameSize; ++i)
        sum += frame[i];

    return (float) (sum / frameSize);
}

const std::array<float, frameSize>& analysisWindow() noexcept
{
    // A function-local static is initialised once, and thread-safely under C++11, so concurrent
    // first calls still build a single table; entries 0 and 2047 are 0.
    static const auto table = []
    {
        std::array<float, frameSize> w {};

        for (int i = 0; i < frameSize; ++i)
            w[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameSize - 1))));

        return w;
    }();

    return table;
}

float indexPercentile (const std::vector<float>& ascending, float fraction) noexcept
{
    const int n = (int) ascending.size();
    // Example: n = 10 and fraction 0.95 give ⌊9.5⌋ = 9, the last value; fraction 1 gives 10, which
    // is clamped to 9.
    const int i = juce::jlimit (0, n - 1, (int) std::floor ((float) n * fraction));
    return ascending[(size_t) i];
}

float interpolatedPercentile (const std::vector<float>& ascending, float x) noexcept
{
    const int a = (int) ascending.size() - 1;
    // x is taken in 0..1; only then does i stay within 0..n−1. Example: n = 5 and x = 0.3 give t =
    // 1.2 and s[1] + 0.2·(s[2] − s[1]); x = 1 gives i = 4, and the min keeps the upper index at 4.
    const float t = (float) a * x;
    const int i = (int) std::floor (t);
    const float lower = ascending[(size_t) i];
    return lower + (ascending[(size_t) std::min (i + 1, a)] - lower) * (t - (float) i);
}

bool fitSlope (const double* xs, const double* ys, int count, double& slope) noexcept
{
    if (count < 3)
        return false;

    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;

    for (int i = 0; i < count; ++i)
    {
        sx += xs[i];
        sy += ys[i];
        sxx += xs[i] * xs[i];
        sxy += xs[i] * ys[i];
    }

    // Normal-equation denominator n·Σx² − (Σx)²; it is 0 when every x is equal, which the
    // threshold turns into false.
    const double d = count * sxx - sx * sx;

    if (std::abs (d) <= 1e-10)
        return false;

    slope = (count * sxy - sx * sy) / d;
    return true;
}

bool bandSlope (const double* bandEnergies, float& slopeDbPerOctave) noexcept
{
    double xs[numBands], ys[numBands];
    int k = 0;

    for (int b = 0; b < numBands; ++b)
    {
        // Silent bands are skipped because log10 of 0 would be −∞; at least three bands must pass
        // for fitSlope to succeed.
        if (bandEnergies[b] > 1e-20)
        {
            // x in octaves and y in dB, so the fitted slope is already in dB per octave.
            xs[k] = std::log2 (bandCentresHz[(size_t) b]);
            ys[k] = 10.0 * std::log10 (bandEnergies[b]);
            ++k;
        }
    }

    double slope = 0.0;

    if (! fitSlope (xs, ys, k, slope))
        return false;

    slopeDbPerOctave = juce::jlimit (-20.0f, 10.0f, (float) slope);
    return true;
}

float interpolatedPeak (const float* x, int n, float runningMax) noexcept
{
    // An empty function, so this search never stops early.
    return interpolatedPeak (x, n, runningMax, {});
}

float interpolatedPeak (const float* x, int n, float runningMax, const std::function<bool()>& afterBlock)
{
    float peak = runningMax;

    constexpr float ts[7] { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f };

    // Four neighbouring segments at a time, one per vector lane; every lane computes exactly what
    // the scalar form below computes for its segment.
    using Four = float __attribute__ ((vector_size (16)));
    // memcpy loads accept samples at any offset, aligned or not.
    const auto load = [] (const float* p) { Four v; std::memcpy (&v, p, sizeof (v)); return v; };

    // Blocks of a whole number of vector steps: the lanes see the samples they would see in one go.
    constexpr int blockLength = 1 << 16;
    const auto blockEnd = [n] (int from) { return n - from > blockLength ? from + blockLength : n; };
    const auto stopAfterBlock = [&afterBlock] { return afterBlock != nullptr && afterBlock(); };

    // The sample peak four lanes at a time: a maximum is the same in any order, and a lane, like
    // std::max (peak, NaN), keeps what it holds when compared with a NaN.
    {
        Four lanes { peak, peak, peak, peak };
        int i = 0;

        while (i + 4 <= n)
        {
            for (const int end = blockEnd (i); i + 4 <= end; i += 4)
            {
                // std::abs: the sign bit cleared (so -0 gives +0 and a NaN stays a NaN).
                using FourBits = int32_t __attribute__ ((vector_size (16)));
                FourBits bits;
                std::memcpy (&bits, x + i, sizeof (bits));
                bits &= 0x7fffffff;
                Four magnitude;
                std::memcpy (&magnitude, &bits, sizeof (magnitude));
                lanes = lanes < magnitude ? magnitude : lanes;
            }

            // A stop here returns runningMax alone, because the lanes have not yet been merged
            // into peak.
            if (stopAfterBlock())
                return peak;
        }

        // The fewer than four tail samples go into lane 0 only; a maximum does not care which lane
        // holds them.
        for (; i < n; ++i)
            lanes[0] = std::max (lanes[0], std::abs (x[i]));

        for (int lane = 0; lane < 4; ++lane)
            peak = std::max (peak, lanes[lane]);
    }

    Four lanePeak {};
    // Segment i runs from x[i] to x[i+1] and needs x[i−1] and x[i+2], so i goes from 1 to n−3.
    int i = 1;

    while (i + 3 <= n - 3)
    {
        // A vector step covers segments i..i+3, so its last segment i+3 must also be ≤ n−3; its
        // loads then reach at most x[n−1].
        for (const int end = blockEnd (i); i + 3 <= n - 3 && i + 4 <= end; i += 4)
        {
            const Four p0 = load (x + i - 1), p1 = load (x + i), p2 = load (x + i + 1), p3 = load (x + i + 2);
            // Catmull-Rom coefficients: the cubic gives p1 at t = 0 and p2 at t = 1, values the
            // first pass already covered, so only the seven inner eighths are evaluated.
            const Four a = (3.0f * p1 - p0 - 3.0f * p2 + p3) / 2.0f;
            const Four b = (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / 2.0f;
            const Four d = (p2 - p0) / 2.0f;

            for (float t : ts)
            {
                const Four v = ((a * t + b) * t + d) * t + p1;
                const Four magnitude = v < 0.0f ? -v : v;
                lanePeak = lanePeak > magnitude ? lanePeak : magnitude;
            }
        }

        // A stop here returns the sample peak without any of the curve values found so far.
        if (stopAfterBlock())
            return peak;
    }

    for (int lane = 0; lane < 4; ++lane)
        peak = std::max (peak, lanePeak[lane]);

    // Finishes the segments the vector step left, up to i = n − 3; with n < 4 there is no segment
    // and the sample peak is returned.
    for (; i <= n - 3; ++i)
    {
        const float p0 = x[i - 1], p1 = x[i], p2 = x[i + 1], p3 = x[i + 2];
        const float a = (3.0f * p1 - p0 - 3.0f * p2 + p3) / 2.0f;
        const float b = (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / 2.0f;
        const float d = (p2 - p0) / 2.0f;

        for (float t : ts)
            peak = std::max (peak, std::abs (((a * t + b) * t + d) * t + p1));
    }

    return peak;
}
} // namespace nuvra::LoudnessMaths
