#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace nuvra
{
/** Turns a stream of K-weighted sample energies into momentary loudness (a 0.4 s window), a history
    of short-term values (three one-second means) and the loudness range over that history.

    `prepare` sizes every buffer; `addEnergy` and the getters never allocate.
*/
class LoudnessTracker
{
public:
    static constexpr int maxShortTermValues = 600;

    /** Sizes the 0.4 s window and the one-second accumulator for the sample rate; clears all. */
    void prepare (double sampleRate);

    /** Adds one sample's weighted energy (the sum over the channels of the squared filter outputs). */
    void addEnergy (double energy) noexcept
    {
        ringSum += energy - ring[(size_t) ringIndex];
        ring[(size_t) ringIndex] = energy;

        if (++ringIndex == ringLength)
        {
            ringIndex = 0;
            recomputeRingSum();
        }

        secondSum += energy;

        if (++secondCount == secondLength)
            finishSecond();
    }

    /** Loudness of the last 0.4 s in LUFS, -70..0 (-70 for near silence). */
    double getMomentaryLufs() const noexcept;

    /** Spread of the short-term history in LU, 0..30; 0 until more than three values exist. */
    float getLoudnessRange() const noexcept { return loudnessRange; }

    int getNumShortTermValues() const noexcept { return historySize; }

    /** A short-term value, 0 being the oldest still held. */
    float getShortTermValue (int index) const noexcept;

    int getWindowLength() const noexcept { return ringLength; }

private:
    void recomputeRingSum() noexcept;
    void finishSecond() noexcept;
    void appendShortTerm (float value) noexcept;
    void updateLoudnessRange() noexcept;

    std::vector<double> ring { 0.0 };
    int ringLength = 1;
    int ringIndex = 0;
    double ringSum = 0.0;

    double secondSum = 0.0;
    int secondCount = 0;
    int secondLength = 1;

    std::array<double, 3> secondMeans {};
    int meanIndex = 0;
    int meanCount = 0;

    std::array<float, maxShortTermValues> history {};
    std::array<float, maxShortTermValues> sorted {};
    int historyStart = 0;
    int historySize = 0;
    float loudnessRange = 0.0f;
};
} // namespace nuvra
