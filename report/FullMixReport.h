#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ChosenStemTypes.h"
#include "processor/ToleranceStore.h"

#include <optional>
#include <vector>

namespace nuvra
{
class NuvraAudioProcessor;
struct ChannelCaptureSummary;

/** One channel of one Full Mix pass, built fresh for every pass. */
struct MixChannelRow
{
    juce::String name;
    float bandShare[numBands] {};
    float bandDb[numBands] { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    float loudnessLufs = -70.0f;
    float rmsDb = -70.0f;
    float peakDb = -70.0f;
    float crestDb = 0.0f;
    float dynVariance = 0.0f;
    float transientIndex = 0.0f;
    float bodyDecayMs = 0.0f;
    float tailFloorDb = 0.0f;
    bool tailFloorValid = false;
    float width = 0.0f;
    float correlation = 1.0f;
    float oddEvenRatio = 1.0f;
    float flatness = 0.0f;
    float thdPercent = 0.0f;
    float pitchConfidence = 0.0f;
    bool clipping = false;
    int frameCount = 0;       ///< frames the channel accumulated in this capture
    bool lowSignal = false;   ///< too few frames to trust the averages
    bool silent = false;      ///< at or below -55 LUFS
};

using MixChannelRows = std::vector<MixChannelRow>;

/** The row of channel 0..31 from its reading after the capture's averages, or nothing when the
    channel's reading is not active. With `capture` (what the capture timer saw of the channel),
    the highest peak it saw replaces the averaged one and a clip it saw marks the row, and once it
    heard the channel its band levels, band shares and RMS are the row's (applyCapturedLevels).
    `averagedReading` receives that reading. */
std::optional<MixChannelRow> makeMixChannelRow (NuvraAudioProcessor& processor, int channel,
                                                ChannelReading* averagedReading = nullptr,
                                                const ChannelCaptureSummary* capture = nullptr);

/** The row of an averaged reading (name already resolved) and its accumulated frame count. */
MixChannelRow makeMixChannelRow (const ChannelReading& averagedReading, const juce::String& name,
                                 const float* bandShares, int frameCount);

/** A silent or barely-played row: its readings are not to be judged. */
bool isChannelUnreliable (const MixChannelRow& row);

/** The tag of an unreliable row, beginning with a space. */
juce::String describeUnreliableChannel (const MixChannelRow& row);

juce::String correlationLabel (float correlation);
juce::String bodyDecayLabel (float decayMs);
juce::String dynamicRangeLabel (float crestDb);
juce::String varianceLabel (float varianceDb);

/** The classification word of a channel name and stem type: "UNKNOWN", "MULTI_BUS",
    "SINGLE_PERCUSSIVE" or "SINGLE_SUSTAINED". */
juce::String classifyMixChannel (const juce::String& name, const juce::String& stemType);

/** The Full Mix report of one pass: clashes, dynamics, tails, stereo, mix average, level
    hierarchy against the genre's stem targets, master band verdicts of `masterSnapshot` and one
    detail block per row. A row's stem type is the project's choice for its name (`chosen`), else
    the knowledge base's. */
juce::String buildFullMixReport (const ToleranceStore& store, const MixChannelRows& rows, const juce::String& genre,
                                 const AnalysisSnapshot& masterSnapshot, const ChosenStemTypes& chosen = {});
} // namespace nuvra
