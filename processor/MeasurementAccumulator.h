#pragma once

#include "processor/AnalysisRecords.h"

#include <cmath>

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
        levels are all at or below -69.5 dB carry no signal and are ignored. Band levels are summed
        as power: averaged in decibels, the near-silent frames between a drum's hits would drag
        its level far below what is heard. */
    void add (const float (&values)[numMeasures]) noexcept;

    /** Adds seven band shares. */
    void addBandShares (const float* shares) noexcept;

    /** The mean band shares, or zeros before the first addition. */
    void getBandAverages (float* averagesOut) const noexcept;

    /** The mean of one measure slot (band levels: the level of the mean power); only meaningful
        when count > 0. */
    double average (int slot) const noexcept
    {
        return isBandLevel (slot) ? powerToLevel (sums[slot] / count) : sums[slot] / count;
    }

    static constexpr bool isBandLevel (int slot) noexcept { return slot >= firstBandLevel && slot < firstBandLevel + numBands; }

    /** A level in dB as power, and a (mean) power back as a level, -70 for none. */
    static double levelToPower (double levelDb) noexcept { return std::pow (10.0, levelDb / 10.0); }
    static double powerToLevel (double power) noexcept { return power > 1e-7 ? 10.0 * std::log10 (power) : -70.0; }

    /** Back to a new accumulator. */
    void clear() noexcept { *this = {}; }
};
} // namespace nuvra
