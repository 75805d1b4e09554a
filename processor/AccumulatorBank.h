#pragma once

#include "processor/MeasurementAccumulator.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The processor's averaging memory: one accumulator per Reader channel (0..31), cleared when a
    capture starts, and one for the master bus, cleared when a capture starts too, so that the
    master averages of a Mastering analysis are those of its own playthrough. Every operation holds
    `accumulatorLock` for its whole duration; channel indexes outside 0..31 are ignored or
    answered with zeros. */
class AccumulatorBank
{
public:
    static constexpr int numChannels = 32;
    /** Fewer accepted frames than this give no averaged reading or snapshot. */
    static constexpr int minimumFrames = 30;

    /** A Full Mix row takes a channel's band-share averages from this many band frames on (else the
        averaged reading's shares). It differs from the Stem analysis's 1: the rows are compared
        with each other, and a channel heard on only a tick or two would be judged on a glimpse. */
    static constexpr int minimumMixBandFrames = 4;

    /** The Stem analysis takes its channel's band-share averages from the first band frame: the
        user captured that one channel on purpose, so any frame of it is the channel itself. */
    static constexpr int minimumStemBandFrames = 1;

    /** Adds an active reading of at least -55 LUFS to its channel. */
    void addChannelReading (int channel, const ChannelReading& reading);

    /** Adds seven band shares to a channel, whatever their level. */
    void addChannelBandShares (int channel, const float* shares);

    /** Adds a master snapshot whose peak is above -60 dBFS. */
    void addMasterSnapshot (const AnalysisSnapshot& snapshot);

    /** Adds seven band shares to the master. */
    void addMasterBandShares (const float* shares);

    /** Clears the 32 channel accumulators; the master accumulator is kept. */
    void resetAccumulators();

    /** Clears the master accumulator (a capture starts); the channels are kept. */
    void resetMasterAccumulator();

    /** Accepted frames of a channel's measures (0 for an invalid channel). */
    int getChannelFrameCount (int channel) const;
    /** Band-share additions of a channel (0 for an invalid channel). */
    int getChannelBandFrameCount (int channel) const;
    /** Accepted frames of the master's measures. */
    int getMasterFrameCount() const;

    /** Overwrites the averaged fields of `reading` once the channel has 30 frames. */
    void getAveragedChannelReading (int channel, ChannelReading& reading) const;

    /** The channel's mean band shares (zeros for an invalid channel or before any addition). */
    void getChannelBandAverages (int channel, float* averagesOut) const;

    /** Overwrites the averaged fields of `snapshot` once the master has 30 frames. */
    void getAveragedMasterSnapshot (AnalysisSnapshot& snapshot) const;

    juce::CriticalSection accumulatorLock;

private:
    static bool isValidChannel (int channel) noexcept { return juce::isPositiveAndBelow (channel, numChannels); }

    MeasurementAccumulator channelAccumulators[numChannels];
    MeasurementAccumulator masterAccumulator;
};
} // namespace nuvra
