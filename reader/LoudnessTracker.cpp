/*
 * Tracks live loudness. A 0.4 s ring, whose mean is read as a mean square, gives the momentary
 * level. Each second's mean square joins the last three to form a short-term level. Short-term
 * values above -70 LUFS fill a bounded history whose spread gives the loudness range. prepare()
 * must run first and on every rate change.
 */
#include "reader/LoudnessTracker.h"

#include "reader/LevelMaths.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace nuvra
{
void LoudnessTracker::prepare (double sampleRate)
{
    // At 48 kHz the ring holds 19200 values and a second lasts 48000 samples; ringLength is at
    // least 1, so the momentary mean never divides by zero.
    ringLength = std::max (1, (int) std::lround (0.4 * sampleRate));
    ring.assign ((size_t) ringLength, 0.0);
    ringIndex = 0;
    ringSum = 0.0;

    secondSum = 0.0;
    secondCount = 0;
    secondLength = std::max (1, (int) sampleRate);

    secondMeans = {};
    meanIndex = 0;
    meanCount = 0;

    historyStart = 0;
    historySize = 0;
    loudnessRange = 0.0f;
}

void LoudnessTracker::recomputeRingSum() noexcept
{
    // A running sum keeps the rounding residue of every value that passed through it: after an
    // overload it could hold the window above silence for good. Once per window it starts afresh.
    ringSum = std::accumulate (ring.begin(), ring.end(), 0.0);
}

double LoudnessTracker::getMomentaryLufs() const noexcept
{
    const auto mean = ringSum / ringLength;

    // Below this mean the reading is the -70 floor; above it, the level is clamped to -70..0 LUFS.
    if (mean > 1e-10)
        return std::clamp (LevelMaths::loudnessOfMeanSquare (mean), -70.0, 0.0);

    return -70.0;
}

float LoudnessTracker::getShortTermValue (int index) const noexcept
{
    return history[(size_t) ((historyStart + index) % maxShortTermValues)];
}

void LoudnessTracker::finishSecond() noexcept
{
    secondMeans[(size_t) meanIndex] = secondSum / secondCount;
    meanIndex = (meanIndex + 1) % 3;
    meanCount = std::min (meanCount + 1, 3);
    secondSum = 0.0;
    secondCount = 0;

    if (meanCount < 3)
        return;

    // This is the mean of the last three one-second means, a 3 s window that moves once a second.
    const auto shortTerm = (secondMeans[0] + secondMeans[1] + secondMeans[2]) / 3.0;

    if (shortTerm > 1e-10)
    {
        const auto lufs = LevelMaths::loudnessOfMeanSquare (shortTerm);

        if (lufs > -70.0)
            appendShortTerm ((float) lufs);
    }
}

void LoudnessTracker::appendShortTerm (float value) noexcept
{
    if (historySize < maxShortTermValues)
    {
        history[(size_t) ((historyStart + historySize) % maxShortTermValues)] = value;
        ++historySize;
    }
    else
    {
        history[(size_t) historyStart] = value;
        historyStart = (historyStart + 1) % maxShortTermValues;
    }

    if (historySize > 3)
        updateLoudnessRange();
}

void LoudnessTracker::updateLoudnessRange() noexcept
{
    const auto n = historySize;

    for (int i = 0; i < n; ++i)
        sorted[(size_t) i] = getShortTermValue (i);

    std::sort (sorted.begin(), sorted.begin() + n);

    // Percentiles are taken by index. With 20 values, 95% picks index 19 and 10% index 2; with 4
    // values, index 3 and 0.
    const auto high = std::clamp ((int) ((float) n * 0.95f), 0, n - 1);
    const auto low = std::clamp ((int) ((float) n * 0.1f), 0, n - 1);
    loudnessRange = std::clamp (sorted[(size_t) high] - sorted[(size_t) low], 0.0f, 30.0f);
}
} // namespace nuvra
