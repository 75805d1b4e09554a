/*
 * Keeps running sums of 25-measure frames and, separately, of seven band shares, each with its own
 * count, which average and getBandAverages divide by.
 */
#include "processor/MeasurementAccumulator.h"

namespace nuvra
{
void MeasurementAccumulator::add (const float (&values)[numMeasures]) noexcept
{
    bool anyBand = false;

    for (int b = 0; b < numBands; ++b)
        anyBand = anyBand || values[firstBandLevel + b] > -69.5f;

    if (! anyBand)
        return;

    // A band level of -10 dB adds 0.1 here, so average later gives the level of the mean power.
    for (int i = 0; i < numMeasures; ++i)
        sums[i] += isBandLevel (i) ? levelToPower (values[i]) : values[i];

    ++count;
}

void MeasurementAccumulator::addBandShares (const float* shares) noexcept
{
    for (int b = 0; b < numBands; ++b)
        bandSums[b] += shares[b];

    ++bandCount;
}

void MeasurementAccumulator::getBandAverages (float* averagesOut) const noexcept
{
    for (int b = 0; b < numBands; ++b)
        averagesOut[b] = bandCount > 0 ? (float) (bandSums[b] / bandCount) : 0.0f;
}
} // namespace nuvra
