#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/ChannelLink.h"
#include "processor/StemReferenceSlots.h"

#include <array>
#include <vector>

namespace nuvra
{
/** One source of the masking analysis: a live Reader channel or a loaded stem, with its seven band
    levels in dB. */
struct MaskingSource
{
    juce::String name;
    float bandDb[numBands] { -80.0f, -80.0f, -80.0f, -80.0f, -80.0f, -80.0f, -80.0f };
    float transientIndex = 0.0f; ///< Reader channels only
    int slot = -1;               ///< Reader channels only
};

/** Which population a report covers; the two differ in their rules and their wording. */
enum class MaskingPopulation
{
    channels, ///< live Reader channels: transients, natural overlap and dominance count
    stems     ///< loaded stem files: only masking and buildup
};

/** How hard the louder source of a pair masks the quieter one, worst first: the order the
    reports sort pairs by. */
struct MaskingSeverity
{
    enum Value
    {
        severe = 0,
        moderate = 1,
        mild = 2
    };
};

/** The code of a band's worst pair, ascending so that codes compare: a masking pair of severity s
    gives severe − s. */
struct BandMaskingCode
{
    enum Value
    {
        none = 0,
        overlapOnly = 1, ///< natural overlap or dominance only
        mild = 2,
        moderate = 3,
        severe = 4
    };
};

/** The buildup code of a band, ascending so that codes compare. */
struct BandBuildupCode
{
    enum Value
    {
        none = 0,
        heavy = 3,   ///< combined level above -6 dB
        critical = 4 ///< combined level above -3 dB
    };
};

/** Per band, the BandMaskingCode of the worst pair. */
using BandSeverities = std::array<int, numBands>;
/** Per band, the channels taking part in a classified pair, ascending. */
using BandChannelLists = std::array<std::vector<int>, numBands>;
/** Per band, its BandBuildupCode. */
using BandBuildupCodes = std::array<int, numBands>;

/** Σ amplitudes of the levels, back in dB: 20·log10(Σ 10^(L/20) + 1e-12), summed in double. */
float sumLevelsDb (const float* levelsDb, int count);

/** One masking line with its advice line: "  [SEVERE] Mud (80-300 Hz):  ..." */
juce::String formatMaskingLine (const juce::String& severityWord, int band, const juce::String& louderName, float louderDb,
                                const juce::String& quieterName, float quieterDb);

/** The "CROSS-CHANNEL ..." or "CROSS-STEM MASKING & BUILDUP REPORT" over the given sources; empty
    with fewer than two sources or when no band has anything to report. */
juce::String buildMaskingReport (const std::vector<MaskingSource>& sources, MaskingPopulation population);

/** The per-band masking codes and involved channels of live channel sources (their `slot` is what
    the lists hold). Both outputs are cleared first. */
void findBandMasking (const MaskingSource* sources, int count, BandSeverities& severity, BandChannelLists& channels);

/** The per-band buildup codes of live channel sources; zero with fewer than three. */
void findBandBuildup (const MaskingSource* sources, int count, BandBuildupCodes& codes);

/** The stems report over the loaded stems of `slots`: names and band levels are copied under the
    slots' lock (re-entrant), the report is written without it. */
juce::String buildStemMaskingReport (const StemReferenceSlots& slots);

/** The masking analysis of the live Reader channels, read through a ChannelLink of its own.

    Message thread. Keeps nothing between calls but its read-only link to the block, which it
    opens again on every call while it is not open. The per-band operations neither lock nor
    allocate (once the caller's channel lists have their capacity), so the spectrum view can run
    them on every tick.
*/
class ChannelMasking
{
public:
    /** A view of the named block (the processor's, by default). */
    explicit ChannelMasking (std::string blockName = ReaderLink::defaultBlockName());

    /** The "CROSS-CHANNEL MASKING & BUILDUP REPORT", or empty. */
    juce::String buildChannelMaskingReport();

    /** See nuvra::findBandMasking; the sources are the live channels. */
    void findBandMasking (BandSeverities& severity, BandChannelLists& channels);

    /** See nuvra::findBandBuildup; the sources are the live channels. */
    void findBandBuildup (BandBuildupCodes& codes);

private:
    /** Fills `out` with the live slots (slot order, clock read once); returns how many. */
    int collectLiveChannels (std::array<MaskingSource, numReaderSlots>& out, bool withNames);

    ChannelLink link;
    std::array<MaskingSource, numReaderSlots> scratch;
};
} // namespace nuvra
