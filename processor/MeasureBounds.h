#pragma once

namespace nuvra
{
/** The widest values that measures of audio can take, for the fields whose unit gives no range of
    its own. Readings from the shared block and measures from a saved project come from outside
    this process: a value beyond these (or not a number at all) is garbage, and reads as the
    field's "nothing measured" value instead of reaching a comparison, a conversion or a report. */
namespace measureBounds
{
    /** Levels: 20·log10 of the largest float sample is about 771 dB; float energies end far above -1000 dB. */
    constexpr float lowestDb = -1000.0f;
    constexpr float highestDb = 1000.0f;
    /** Differences and spreads of levels (crest, ranges, prominences, slopes per octave). */
    constexpr float widestSpanDb = 2000.0f;
    /** Frequencies: above half of any audio sample rate, and no pitch or resonance lies below 1 Hz
        (a frequency field holds 0 when nothing was found). */
    constexpr float lowestHz = 1.0f;
    constexpr float highestHz = 100000.0f;
    /** Plain ratios (odd/even harmonics) and offsets relative to full scale. */
    constexpr float largestRatio = 100000.0f;
    /** Attack, decay and echo times. */
    constexpr float longestMs = 600000.0f;
    /** A time shorter than a microsecond is less than one sample at any audio rate: a Reader never
        measures one, so a positive time below this (a denormal, the smallest float) is garbage. */
    constexpr float shortestMs = 0.001f;
    /** Seconds of audio behind a measure: a file longer than any slot holds, a Reader left running for a year. */
    constexpr float longestSeconds = 3.2e7f;

    /** `value` when it is a number within [low, high], else `nothingMeasured` (NaN fails every test). */
    constexpr float within (float value, float low, float high, float nothingMeasured) noexcept
    {
        return value >= low && value <= high ? value : nothingMeasured;
    }

    /** A time in milliseconds: `value` when it is 0 or within [shortestMs, longest], else
        `nothingMeasured`. */
    constexpr float timeWithin (float value, float longest, float nothingMeasured) noexcept
    {
        return value == 0.0f ? value : within (value, shortestMs, longest, nothingMeasured);
    }
} // namespace measureBounds
} // namespace nuvra
