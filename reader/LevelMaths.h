#pragma once

#include <algorithm>
#include <cmath>

namespace nuvra
{
/** A peak above this many dBFS counts as sample clipping, for a Reader channel and the master alike. */
constexpr float clipThresholdDb = -0.3f;

/** The level conversions every meter shares, the Reader's, the master's and the offline analysis'.
    Pure functions: no state, any thread. */
namespace LevelMaths
{
    /** The loudness of a mean square of K-weighted samples in LUFS: 10·log10(meanSquare) − 0.691,
        in double precision, with no gate or floor (each meter applies its own). */
    inline double loudnessOfMeanSquare (double meanSquare) noexcept
    {
        return 10.0 * std::log10 (meanSquare) - 0.691;
    }

    /** 20·log10(gain) in double precision, never below `floorDb`; the floor for a gain that is not
        above 0, a NaN included: the live meters' form, whose readings are always numbers. */
    inline double gainToDb (double gain, double floorDb) noexcept
    {
        return gain > 0.0 ? std::max (20.0 * std::log10 (gain), floorDb) : floorDb;
    }

    /** 20·log10(gain) in single precision, never below `floorDb`; the floor for gain ≤ 0, while a
        NaN stays a NaN: the offline analysis' form, which marks a measure that is not a number as
        not measured. */
    inline float gainToDbKeepingNaN (double gain, float floorDb) noexcept
    {
        if (gain <= 0.0)
            return floorDb;

        return std::max (20.0f * std::log10 ((float) gain), floorDb);
    }
} // namespace LevelMaths
} // namespace nuvra
