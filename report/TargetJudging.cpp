/*
 * Judges measured values against a genre's tolerance ranges held in a ToleranceStore and writes
 * the verdict text. formatRangeVerdict looks up one range, rounds the value to hundredths and
 * reports either IN or how far it lies outside. The band-balance path turns each band's energy
 * share into a dB level by way of the snapshot's RMS. It hands all seven levels to the store's
 * verdict builder, then wraps a non-empty result in a heading and instructions.
 * isSpectrumAtSilenceFloor reads seven band levels against the shared silence gate.
 */
#include "report/TargetJudging.h"

#include "processor/SignalGates.h"

#include <cmath>

namespace nuvra
{
namespace
{
    /** Rounds to two decimals, halves away from zero. */
    double roundToHundredths (double value)
    {
        // std::round takes halves away from zero, so -0.125 becomes -12.5, then -13, then -0.13.
        return std::round (value * 100.0) / 100.0;
    }

    juce::String twoDecimals (double value)
    {
        // Always prints exactly two decimals, so 3 reads as "3.00", matching the rounding used for
        // judging.
        return juce::String (value, 2);
    }
} // namespace

juce::String formatRangeVerdict (const ToleranceStore& store, const juce::String& genre, const juce::String& context,
                                 const juce::String& key, double value)
{
    // The result carries a found flag and the min, max and ideal of the range.
    const auto range = store.lookupRange (genre, context, key);

    // When no range is found the stamp is empty, so a caller can append the result
    // unconditionally.
    if (! range.found)
        return {};

    // Compared in the range's own (single) precision: a value printed equal to a bound is inside,
    // never "OUT, 0.00 above max".
    const auto judged = (float) roundToHundredths (value);

    juce::String text;
    text << " | range " << twoDecimals (range.min) << " to " << twoDecimals (range.max) << ", ideal " << twoDecimals (range.ideal);

    // Both bounds are inclusive, so a value of 3.004 rounds to 3.00 and is IN against a max of
    // 3.0.
    if (judged >= range.min && judged <= range.max)
        return text + " -> IN";

    // The gap is taken in double from the two single values and rounded again: judged 3.25 against
    // max 3.0 prints "0.25 above max".
    if (judged > range.max)
        return text + " -> OUT, " + twoDecimals (roundToHundredths ((double) judged - (double) range.max)) + " above max";

    // The only case left is a value under the minimum, so the gap is min minus value.
    return text + " -> OUT, " + twoDecimals (roundToHundredths ((double) range.min - (double) judged)) + " below min";
}

float bandShareToDb (float share, const AnalysisSnapshot& snapshot)
{
    // The negated test also sends NaN, zero and negative shares to -70; a share of 0.25 with RMS
    // -12 dB gives about -18.02 dB.
    if (! (share >= 1.0e-6f))
        return -70.0f;

    return 10.0f * std::log10 (share) + snapshot.rmsDb;
}

std::array<float, numBands> masterBandLevels (const AnalysisSnapshot& snapshot)
{
    std::array<float, numBands> levels {};

    // Index b of the result is the level of bandShare[b], so the band order is preserved.
    for (size_t b = 0; b < levels.size(); ++b)
        levels[b] = bandShareToDb (snapshot.bandShare[b], snapshot);

    return levels;
}

juce::String masterBandBalanceVerdicts (const ToleranceStore& store, const juce::String& genre, const AnalysisSnapshot& snapshot)
{
    // The store receives the levels together with the RMS they were derived from.
    return store.buildBandBalanceVerdicts (genre, masterBandLevels (snapshot), snapshot.rmsDb);
}

bool isSpectrumAtSilenceFloor (const float* bandDb)
{
    using signalGates::silentBandDb;
    // Each comparison adds 0 or 1, so the count runs from 0 to 4 over indexes 3 to 6.
    const int quietUpperBands = (bandDb[3] < silentBandDb) + (bandDb[4] < silentBandDb) + (bandDb[5] < silentBandDb)
                              + (bandDb[6] < silentBandDb);

    return bandDb[0] < silentBandDb && quietUpperBands >= 3;
}

juce::String buildMasterBandVerdictBlock (const ToleranceStore& store, const juce::String& genre, const AnalysisSnapshot& snapshot,
                                          const char* heading, const char* instructions)
{
    const auto verdicts = masterBandBalanceVerdicts (store, genre, snapshot);

    // With no verdict lines the heading and instructions are left out too, so the caller gets an
    // empty string.
    if (verdicts.isEmpty())
        return {};

    return heading + verdicts + instructions;
}

juce::String buildMasterBandVerdicts (const ToleranceStore& store, const juce::String& genre,
                                      const AnalysisSnapshot& masterSnapshot)
{
    // A fixed heading and instruction text around the shared block builder.
    return buildMasterBandVerdictBlock (
        store, genre, masterSnapshot, "=== MASTER-BUS BAND BALANCE VERDICTS (F84, AUTHORITATIVE) ===\n",
        "These verdicts are the AUTHORITATIVE source for master-bus tonal balance: base every balance call on them, "
        "never contradict them. When a verdict is not Healthy, also state the nearest edge of the genre range (the "
        "min or max the band is outside) per F82, never the ideal; do not invent balance verdicts from per-band "
        "percentages.\n"
        "The labels (Healthy / Watch / Problem) and this block are internal: never quote a label, never write "
        "'flagged as', never explain the labelling or its dB thresholds; translate each non-Healthy verdict into "
        "natural engineer language: the band, the direction (too much / too little), roughly how far off, what it "
        "does to the sound and what to do about it.\n"
        "\n");
}
} // namespace nuvra
