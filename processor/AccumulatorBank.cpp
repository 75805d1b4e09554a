/*
 * Turns channel readings and master snapshots into one array of numbers per frame, with one slot
 * per measure, and adds it to the matching MeasurementAccumulator. Band shares take a separate
 * path with their own frame count. Each getter reads averages back into a caller's struct. It
 * leaves that struct as it was until the accumulator holds minimumFrames frames. The
 * averagedChannelFields table drives both the adding and the reading of channel measures, so a
 * pair listed there is stored and restored alike.
 */
#include "processor/AccumulatorBank.h"

#include "processor/SignalGates.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
using M = MeasurementAccumulator;

namespace
{
    /** The single measures of a reading that a channel accumulator averages, with their slots;
        the band levels and the loudness range have rules of their own. */
    struct AveragedField
    {
        int slot;
        float ChannelMeasures::*field;
    };

    // Read in addChannelReading and getAveragedChannelReading alike: a pair added here is averaged
    // and written back with no other change.
    constexpr AveragedField averagedChannelFields[] {
        { M::loudness, &ChannelMeasures::loudnessLufs },
        { M::peak, &ChannelMeasures::peakDb },
        { M::rms, &ChannelMeasures::rmsDb },
        { M::crest, &ChannelMeasures::crestDb },
        { M::dynamicVariance, &ChannelMeasures::dynVariance },
        { M::bodyDecay, &ChannelMeasures::bodyDecayMs },
        { M::width, &ChannelMeasures::width },
        { M::correlation, &ChannelMeasures::correlation },
        { M::transient, &ChannelMeasures::transientIndex },
        { M::attack, &ChannelMeasures::attackMs },
        { M::thd, &ChannelMeasures::thdPercent },
        { M::oddEven, &ChannelMeasures::oddEvenRatio },
        { M::flatness, &ChannelMeasures::flatness },
        { M::fundamental, &ChannelMeasures::fundamentalHz },
        { M::pitchConfidence, &ChannelMeasures::pitchConfidence },
        { M::delayEcho, &ChannelMeasures::delayEchoMs },
        { M::delayWet, &ChannelMeasures::delayWet },
    };
} // namespace

void AccumulatorBank::addChannelReading (int channel, const ChannelReading& r)
{
    // Inactive or near-silent readings are dropped, so a channel's averages count only frames
    // above the gate.
    if (! isValidChannel (channel) || ! r.active || r.loudnessLufs < signalGates::nearSilenceLufs)
        return;

    // Zero-initialised: every slot this method does not fill is added as 0.
    float v[M::numMeasures] {};

    for (const auto& [slot, field] : averagedChannelFields)
        v[slot] = r.*field;

    for (int b = 0; b < numBands; ++b)
        v[M::firstBandLevel + b] = r.bandDb[b];

    v[M::loudnessRange] = r.loudnessRange;

    // The array is built before the lock is taken, so the lock is held only for the add itself.
    const juce::ScopedLock sl (accumulatorLock);
    channelAccumulators[channel].add (v);
}

void AccumulatorBank::addChannelBandShares (int channel, const float* shares)
{
    if (! isValidChannel (channel) || shares == nullptr)
        return;

    const juce::ScopedLock sl (accumulatorLock);
    channelAccumulators[channel].addBandShares (shares);
}

void AccumulatorBank::addMasterSnapshot (const AnalysisSnapshot& s)
{
    if (s.peakDb <= signalGates::noSignalPeakDb)
        return;

    // The master fills only some slots; the rest, such as bodyDecay or attack, are added as 0.
    float v[M::numMeasures] {};
    v[M::loudness] = s.lufsShortTerm;
    v[M::peak] = s.peakDb;
    v[M::rms] = s.rmsDb;
    v[M::crest] = s.dynamicRange;
    v[M::width] = s.width;
    v[M::correlation] = s.correlation;

    // The same share-to-level rule as the report's band verdicts.
    for (int b = 0; b < numBands; ++b)
        v[M::firstBandLevel + b] = s.bandShare[b] > 1e-6f ? 10.0f * std::log10 (s.bandShare[b]) + s.rmsDb : -70.0f;

    // Clamped to 0..30 before it is averaged. The master's odd/even slot is always added as 1.
    v[M::transient] = juce::jlimit (0.0f, 30.0f, s.transientRatio);
    v[M::oddEven] = 1.0f;
    v[M::loudnessRange] = s.loudnessRange;

    const juce::ScopedLock sl (accumulatorLock);
    masterAccumulator.add (v);
}

void AccumulatorBank::addMasterBandShares (const float* shares)
{
    if (shares == nullptr)
        return;

    const juce::ScopedLock sl (accumulatorLock);
    masterAccumulator.addBandShares (shares);
}

void AccumulatorBank::resetAccumulators()
{
    const juce::ScopedLock sl (accumulatorLock);

    // Only the channel accumulators are cleared; the master keeps its frames.
    for (auto& a : channelAccumulators)
        a.clear();
}

void AccumulatorBank::resetMasterAccumulator()
{
    const juce::ScopedLock sl (accumulatorLock);
    masterAccumulator.clear();
}

int AccumulatorBank::getChannelFrameCount (int channel) const
{
    const juce::ScopedLock sl (accumulatorLock);
    return isValidChannel (channel) ? channelAccumulators[channel].count : 0;
}

int AccumulatorBank::getChannelBandFrameCount (int channel) const
{
    const juce::ScopedLock sl (accumulatorLock);
    return isValidChannel (channel) ? channelAccumulators[channel].bandCount : 0;
}

int AccumulatorBank::getMasterFrameCount() const
{
    const juce::ScopedLock sl (accumulatorLock);
    return masterAccumulator.count;
}

void AccumulatorBank::getAveragedChannelReading (int channel, ChannelReading& r) const
{
    const juce::ScopedLock sl (accumulatorLock);

    if (! isValidChannel (channel))
        return;

    const auto& a = channelAccumulators[channel];

    // Below minimumFrames, `r` keeps whatever the caller put in it.
    if (a.count < minimumFrames)
        return;

    const auto avg = [&a] (int slot) { return (float) a.average (slot); };

    for (const auto& [slot, field] : averagedChannelFields)
        r.*field = avg (slot);

    for (int b = 0; b < numBands; ++b)
        r.bandDb[b] = avg (M::firstBandLevel + b);

    // A zero or negative average keeps the caller's loudness range instead of overwriting it.
    if (avg (M::loudnessRange) > 0.0f)
        r.loudnessRange = avg (M::loudnessRange);
}

void AccumulatorBank::getChannelBandAverages (int channel, float* averagesOut) const
{
    if (averagesOut == nullptr)
        return;

    const juce::ScopedLock sl (accumulatorLock);

    // An invalid channel yields numBands zeros rather than leaving the buffer unwritten.
    if (isValidChannel (channel))
        channelAccumulators[channel].getBandAverages (averagesOut);
    else
        std::fill (averagesOut, averagesOut + numBands, 0.0f);
}

void AccumulatorBank::getAveragedMasterSnapshot (AnalysisSnapshot& s) const
{
    const juce::ScopedLock sl (accumulatorLock);
    const auto& a = masterAccumulator;

    if (a.count < minimumFrames)
        return;

    s.width = (float) a.average (M::width);
    s.correlation = (float) a.average (M::correlation);
    s.transientRatio = (float) a.average (M::transient);

    // As with the dynamic range below, a non-positive average keeps the snapshot's own value.
    if (const auto lra = (float) a.average (M::loudnessRange); lra > 0.0f)
        s.loudnessRange = lra;

    if (const auto dr = (float) a.average (M::crest); dr > 0.0f)
        s.dynamicRange = dr;

    float shares[numBands];
    a.getBandAverages (shares);
    double total = 0.0;

    for (float v : shares)
        total += v;

    // The shares are copied only when their sum exceeds 1e-6. With near-zero averages, s.bandShare
    // stays as it was.
    if (total > 1e-6)
        std::copy (shares, shares + numBands, s.bandShare);
}
} // namespace nuvra
