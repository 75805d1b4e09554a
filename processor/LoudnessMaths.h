#pragma once

#include "processor/MasterMeters.h"

#include <array>
#include <functional>
#include <vector>

namespace nuvra
{
/** Small pieces of measurement maths shared by the offline analysis and the master finalisation.
    Pure functions: no state, any thread. */
namespace LoudnessMaths
{
    constexpr int frameSize = 2048;
    constexpr int numBins = 1024;

    /** Centre frequencies (Hz) of the seven bands, used where a line is fitted over them. */
    inline constexpr const auto& bandCentresHz = BandTable::centresHz;

    /** The bin of a 2048-point frame that holds frequency `hz`: ⌊hz ÷ (rate ÷ 2048)⌋, 0..1023. */
    int frameBin (double hz, double sampleRate) noexcept;

    /** The symmetric 2048-point Hann window, 0.5·(1 − cos(2π·i ÷ 2047)). Built once, on first
        use, and never written again, so any number of analyses may read it at once. */
    const std::array<float, frameSize>& analysisWindow() noexcept;

    /** The mean (DC offset) of one 2048-sample frame. */
    float frameMean (const float* frame) noexcept;

    /** The value at index ⌊n·fraction⌋ (clamped to 0..n−1) of an ascending list of n ≥ 1. */
    float indexPercentile (const std::vector<float>& ascending, float fraction) noexcept;

    /** The linearly interpolated percentile of an ascending list of n ≥ 1: t = (n − 1)·x,
        s[⌊t⌋] + (s[⌊t⌋ + 1] − s[⌊t⌋])·(t − ⌊t⌋), in single precision. */
    float interpolatedPercentile (const std::vector<float>& ascending, float x) noexcept;

    /** Least-squares slope through the points; false (slope untouched) with fewer than three
        points or a degenerate spread of x. */
    bool fitSlope (const double* xs, const double* ys, int count, double& slope) noexcept;

    /** The spectral slope in dB per octave over band energies (or shares): bands above 1e-20
        give a point (log2 of the centre, 10·log10 of the energy); clamped to -20..10. False
        when no line can be fitted. */
    bool bandSlope (const double* bandEnergies, float& slopeDbPerOctave) noexcept;

    /** Sets a biquad pair to the K-weighting of `sampleRate` with cleared states. */
    inline void makeKWeighting (double sampleRate, MasterMeters::Biquad& shelf, MasterMeters::Biquad& highPass) noexcept
    {
        MasterMeters::computeKWeighting (sampleRate, shelf, highPass);
    }

    /** The largest absolute value of the signal and of a Catmull-Rom cubic through each four
        neighbours, looked at in eighths of every segment between the second and the last but one
        sample; at least `runningMax`. Signals under 4 samples give their sample peak. */
    float interpolatedPeak (const float* samples, int numSamples, float runningMax) noexcept;

    /** The same, calling `afterBlock` (when set) after every block of its work (2^16 samples of
        each pass): when it returns true the peak found so far is returned, which is incomplete. */
    float interpolatedPeak (const float* samples, int numSamples, float runningMax, const std::function<bool()>& afterBlock);
} // namespace LoudnessMaths
} // namespace nuvra
