#pragma once

#include "processor/AnalysisRecords.h"

namespace nuvra
{
/** Running sums for averaging a channel's or the master's measures over time: seven band-share
    sums with their own count, and 25 measure sums with a frame count. Not thread-safe on its
    own; the processor guards its accumulators with one lock. */
struct MeasurementAccumulator
{
    static constexpr int numMeasures = 25;

    /** Slots of `sums`. */
    enum Measure
    {
        loudness, peak, rms, crest, dynamicVariance, bodyDecay, width, correlation,
        firstBandLevel, // 8..14, Sub..Air
        transient = firstBandLevel + numBands, attack, thd, oddEven, flatness, fundamental,
        pitchConfidence, delayEcho, delayWet, loudnessRange
    };

    double bandSums[numBands] {};
    int32_t bandCount = 0;
    double sums[numMeasures] {};
    int32_t count = 0;

    /** Adds one frame of measures, given in the order of `Measure` (25 values). Frames whose band
        levels are all at or below -69.5 dB carry no signal and are ignored. */
    void add (const float (&values)[numMeasures]) noexcept;

    /** Adds seven band shares. */
    void addBandShares (const float* shares) noexcept;

    /** The mean band shares, or zeros before the first addition. */
    void getBandAverages (float* averagesOut) const noexcept;

    /** The mean of one measure slot; only meaningful when count > 0. */
    double average (int slot) const noexcept { return sums[slot] / count; }

    /** Back to a new accumulator. */
    void clear() noexcept { *this = {}; }
};
} // namespace nuvra
