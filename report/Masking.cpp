/*
 * Finds where audio sources compete in the same frequency band and turns the result into report
 * text or per-band codes. In each band, sources above an audible floor are sorted loudest first,
 * and every pair is classified by its level gap as masking with a severity, natural overlap or
 * natural dominance. Three or more audible sources whose summed level passes a threshold count as
 * a buildup. buildMaskingReport writes the findings as sections, a severity-sorted matrix and a
 * per-pair summary, while findBandMasking and findBandBuildup reduce the same rules to per-band
 * arrays. ChannelMasking fills its sources from live channel measures before each of these, and
 * buildStemMaskingReport derives them from loaded stem slots.
 */
#include "report/Masking.h"

#include "platform/Clock.h"
#include "processor/ChannelLink.h"
#include "report/ChannelName.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nuvra
{
namespace
{
    // One row per band, indexed by band number: the label and range shown in the report and the
    // advice printed under each masking line.
    struct MaskingBand
    {
        const char* name;
        const char* range;
        const char* advice;
    };

    // The third band is "Body" here, unlike the band labels of the other reports.
    const MaskingBand maskingBands[numBands] {
        { "Sub", "20-80 Hz", "Side-chain kick to bass (or vice versa), or high-pass the lighter stem above its fundamental. Multiband compression on a sub bus also works." },
        { "Mud", "80-300 Hz", "High-pass the supporting stem above its useful range (e.g. guitars HP'd at 100 Hz), or notch 120-200 Hz in one stem. A dynamic EQ triggered by the dominant stem is surgical here." },
        { "Body", "300-600 Hz", "Notch the 'boxy' frequencies in one stem, or use dynamic EQ sidechain'd to the dominant stem to automatically duck when the dominant plays." },
        { "Mid", "600 Hz-2 kHz", "Automate relative levels, or carve a 1-3 dB notch in the supporting stem where the lead sits. Dynamic EQ with a sidechain signal from the lead is the cleanest approach." },
        { "Presence", "2-5 kHz", "EQ cut 2-4 kHz in the supporting stem by 2-4 dB to preserve the lead's definition and clarity. Consider mid-only EQ if the conflict is narrow." },
        { "Harsh", "5-8 kHz", "High-shelf cut the supporting stem, or de-ess if the conflict is from vocals or cymbals. Gentle multiband compression (5-8 kHz band) can tame intermittent harsh transients." },
        { "Air", "8-20 kHz", "Usually low impact on masking, but if overly stacked, shelve one stem above 10-12 kHz. High-frequency buildup often benefits from a gentle air-band compressor." }
    };

    // A source counts in a band only when its level there is strictly above this; stems with no
    // share get -80 dB and are always left out.
    constexpr float audibleFloorDb = -50.0f;

    // none means the pair is not reported at all; the two natural kinds are informational only.
    enum class PairKind
    {
        none,
        naturalOverlap,
        naturalDominance,
        masking
    };

    struct PairClass
    {
        PairKind kind = PairKind::none;
        // Lower severity values are more severe; the step-down below and the matrix sort both
        // depend on that order. The default only matters once kind becomes masking.
        MaskingSeverity::Value severity = MaskingSeverity::severe;
        bool competingTransients = false;
    };

    // Example: gap 2.0 dB gives severe masking, 4.5 moderate and 7.0 mild; for channels, a gap of
    // 10 dB in band 3 gives natural dominance, the same gap in band 0 gives none, and any gap
    // above 12 dB gives none.
    PairClass classifyPair (MaskingPopulation population, int band, int listSize, float gap,
                            float transientA, float transientB) noexcept
    {
        PairClass result;

        if (gap <= 9.0f)
        {
            // The limits are inclusive: a gap of exactly 3.0 dB is severe, 6.0 is moderate and 9.0
            // is mild.
            const auto severity = gap <= 3.0f ? MaskingSeverity::severe : (gap <= 6.0f ? MaskingSeverity::moderate : MaskingSeverity::mild);

            // Stems skip the transient and natural-overlap rules, so every close pair of stems is
            // masking with the severity of its gap.
            if (population == MaskingPopulation::stems)
                return { PairKind::masking, severity, false };

            // Both transient indexes must be above 6 for the pair to count as competing.
            result.competingTransients = transientA > 6.0f && transientB > 6.0f;

            // Two low-end sources a clear step apart are how most arrangements are built.
            if (band <= 1 && listSize == 2 && gap > 5.4f && ! result.competingTransients)
            {
                result.kind = PairKind::naturalOverlap;
                return result;
            }

            result.kind = PairKind::masking;
            // Two sources with strong transients in one band compete one step harder.
            result.severity = result.competingTransients ? (MaskingSeverity::Value) std::max (0, severity - 1) : severity;
            return result;
        }

        // Only channels from band 2 upward can be natural dominance, with a gap above 9 and up to
        // 12 dB; everything else stays none and is dropped.
        if (population == MaskingPopulation::channels && gap <= 12.0f && band >= 2)
            result.kind = PairKind::naturalDominance;

        return result;
    }

    /** Indexes of the sources audible in `band`, in source order; returns how many. */
    int audibleSources (const MaskingSource* sources, int count, int band, int* order) noexcept
    {
        // `order` must have room for `count` indexes; only the first n are written.
        int n = 0;

        for (int i = 0; i < count; ++i)
            if (sources[i].bandDb[band] > audibleFloorDb)
                order[n++] = i;

        return n;
    }

    /** Indexes of the sources audible in `band`, loudest first (ties keep source order). */
    int sortedBandList (const MaskingSource* sources, int count, int band, int* order) noexcept
    {
        const int n = audibleSources (sources, count, band, order);
        // The stable sort keeps source order among equal levels, so pair order and the choice of
        // which source is "louder" stay the same for the same input.
        std::stable_sort (order, order + n, [&] (int a, int b) { return sources[a].bandDb[band] > sources[b].bandDb[band]; });
        return n;
    }

    /** Σ amplitudes of `count` levels, back in dB, summed in double in the order given. */
    template <typename LevelAt>
    float sumOfLevels (int count, LevelAt&& levelAt) noexcept
    {
        double sum = 0.0;

        for (int i = 0; i < count; ++i)
            sum += std::pow (10.0, (double) levelAt (i) / 20.0);

        // Example: three sources at -15 dB add up to about 0.534 in amplitude, giving -5.45 dB.
        // The 1e-12 keeps the logarithm finite when count is zero (about -240 dB).
        return (float) (20.0 * std::log10 (sum + 1e-12));
    }

    /** Classifies every pair of the sources audible in `band`, the louder one first, pairs in
        loudness order: `visit (louderIndex, quieterIndex, gap, pairClass)`. Leaves the audible
        sources in `order`, loudest first, and returns how many there are. Neither locks nor
        allocates. */
    template <typename Visit>
    int classifyBandPairs (const MaskingSource* sources, int count, int band, MaskingPopulation population, int* order,
                           Visit&& visit)
    {
        const int n = sortedBandList (sources, count, band, order);

        // With fewer than two audible sources there are no pairs, but n is still returned so
        // callers can check for buildup.
        if (n < 2)
            return n;

        for (int i = 0; i < n; ++i)
        {
            // Since j > i in the sorted order, the first index of each pair is never quieter than
            // the second.
            for (int j = i + 1; j < n; ++j)
            {
                const auto& louder = sources[order[i]];
                const auto& quieter = sources[order[j]];
                const float gap = std::abs (louder.bandDb[band] - quieter.bandDb[band]);
                visit (order[i], order[j], gap,
                       classifyPair (population, band, n, gap, louder.transientIndex, quieter.transientIndex));
            }
        }

        return n;
    }

    //==============================================================================================
    /** A pair of one band that the rules classified (masking, natural overlap or dominance). */
    struct BandPair
    {
        int band = 0;
        int louder = 0, quieter = 0; ///< indexes of the sources
        float gap = 0.0f;
        PairClass pair;
    };

    /** Three or more sources audible in one band whose combined level passes -6 dBFS. */
    struct BandBuildup
    {
        int band = 0;
        // Source indexes copied from the sorted order, so they come loudest first.
        std::vector<int> sources; ///< loudest first
        float combinedDb = 0.0f;
    };

    /** What the report says, before a word of it is written: band by band, loudest pair first. */
    struct MaskingFindings
    {
        // Pairs are stored band by band, and within a band in the loop order of classifyBandPairs;
        // report lines keep this order.
        std::vector<BandPair> pairs;
        std::vector<BandBuildup> buildups;
    };

    MaskingFindings findMasking (const std::vector<MaskingSource>& sources, MaskingPopulation population)
    {
        MaskingFindings findings;
        const int count = (int) sources.size();
        // One index buffer for all the source indexes, reused for every band.
        std::vector<int> order ((size_t) count);

        for (int b = 0; b < numBands; ++b)
        {
            const int n = classifyBandPairs (sources.data(), count, b, population, order.data(),
                                             [&] (int louder, int quieter, float gap, PairClass pair)
                                             {
                                                 if (pair.kind != PairKind::none)
                                                     findings.pairs.push_back ({ b, louder, quieter, gap, pair });
                                             });

            // A buildup needs at least three audible sources in the band.
            if (n < 3)
                continue;

            const float combined = sumOfLevels (n, [&] (int i) { return sources[(size_t) order[(size_t) i]].bandDb[b]; });

            // Example: three sources at -15 dB combine to about -5.45 dB and count as a buildup;
            // three at -16 dB combine to about -6.5 dB and do not.
            if (combined > -6.0f)
                findings.buildups.push_back ({ b, { order.begin(), order.begin() + n }, combined });
        }

        return findings;
    }

    juce::String dec1 (float value)
    {
        return juce::String ((double) value, 1);
    }

    const char* severityWord (MaskingSeverity::Value severity) noexcept
    {
        return severity == MaskingSeverity::severe ? "SEVERE" : (severity == MaskingSeverity::moderate ? "moderate" : "mild");
    }

    // Each word is padded to eight characters so the matrix columns after it line up.
    const char* paddedSeverityWord (MaskingSeverity::Value severity) noexcept
    {
        return severity == MaskingSeverity::severe ? "SEVERE  " : (severity == MaskingSeverity::moderate ? "moderate" : "mild    ");
    }

    // Holds copies of the names and levels, so the matrix can be sorted without looking back at
    // the sources.
    struct MaskingMatrixEntry
    {
        MaskingSeverity::Value severity = MaskingSeverity::severe;
        int band = 0;
        juce::String louderName, quieterName;
        float louderDb = 0.0f, quieterDb = 0.0f, gap = 0.0f;
        bool competingTransients = false;
    };

    /** The masking pairs, most severe first and, within a severity, closest first. */
    std::vector<MaskingMatrixEntry> maskingMatrix (const MaskingFindings& findings, const std::vector<MaskingSource>& sources)
    {
        std::vector<MaskingMatrixEntry> matrix;

        for (const auto& p : findings.pairs)
        {
            if (p.pair.kind != PairKind::masking)
                continue;

            const auto& louder = sources[(size_t) p.louder];
            const auto& quieter = sources[(size_t) p.quieter];
            matrix.push_back ({ p.pair.severity, p.band, louder.name, quieter.name, louder.bandDb[p.band], quieter.bandDb[p.band],
                                p.gap, p.pair.competingTransients });
        }

        // Most severe first (lowest value), then the smallest gap; the stable sort keeps band
        // order for entries that tie.
        std::stable_sort (matrix.begin(), matrix.end(), [] (const MaskingMatrixEntry& a, const MaskingMatrixEntry& b)
                          { return a.severity != b.severity ? a.severity < b.severity : a.gap < b.gap; });
        return matrix;
    }

    struct PairStats
    {
        int severe = 0, moderate = 0, mild = 0;
        juce::StringArray bands;

        // Example: one severe pair (100) ranks above nine moderate ones (90); ten moderate ones
        // tie with it, and the tie keeps name order.
        int score() const noexcept { return 100 * severe + 10 * moderate + mild; }
    };

    struct CodePointLess
    {
        bool operator() (const std::pair<juce::String, juce::String>& a, const std::pair<juce::String, juce::String>& b) const
        {
            // Compares the first names, and the second names only when the first ones are equal.
            const int first = a.first.compare (b.first);
            return first != 0 ? first < 0 : a.second.compare (b.second) < 0;
        }
    };

    using NamePair = std::pair<juce::String, juce::String>;
    using RankedPairs = std::vector<std::pair<NamePair, PairStats>>;

    /** The masking counts per pair of source names (in code-point order), most pressing first. */
    RankedPairs rankMaskingPairs (const MaskingFindings& findings, const std::vector<MaskingSource>& sources)
    {
        std::map<NamePair, PairStats, CodePointLess> pairs;

        for (const auto& p : findings.pairs)
        {
            if (p.pair.kind != PairKind::masking)
                continue;

            const auto& louderName = sources[(size_t) p.louder].name;
            const auto& quieterName = sources[(size_t) p.quieter].name;
            // The name pair is put in a fixed order so that A over B and B over A add up under the
            // same key.
            auto key = louderName.compare (quieterName) <= 0 ? std::make_pair (louderName, quieterName)
                                                             : std::make_pair (quieterName, louderName);
            // operator[] creates zero counts the first time a pair of names is seen.
            auto& stats = pairs[key];
            (p.pair.severity == MaskingSeverity::severe ? stats.severe : (p.pair.severity == MaskingSeverity::moderate ? stats.moderate : stats.mild)) += 1;
            stats.bands.add (maskingBands[p.band].name);
        }

        RankedPairs ranked (pairs.begin(), pairs.end());
        // Sorts by score, highest first; equal scores keep the code-point order of the map.
        std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.second.score() > b.second.score(); });
        return ranked;
    }

    //==============================================================================================
    void writePairLine (juce::MemoryOutputStream& maskingText, juce::MemoryOutputStream& naturalText, const BandPair& p,
                        const std::vector<MaskingSource>& sources)
    {
        const auto& row = maskingBands[p.band];
        const auto& louder = sources[(size_t) p.louder];
        const auto& quieter = sources[(size_t) p.quieter];

        // Masking lines, with their band advice, go to maskingText; both natural kinds go to
        // naturalText, which only gets filled for channels, because stems never receive those
        // kinds.
        if (p.pair.kind == PairKind::masking)
        {
            maskingText << formatMaskingLine (severityWord (p.pair.severity), p.band, louder.name, louder.bandDb[p.band],
                                              quieter.name, quieter.bandDb[p.band]);

            if (p.pair.competingTransients)
                maskingText << "    ** competing transients detected on both channels -- sidechain or transient shaper recommended\n";
        }
        else if (p.pair.kind == PairKind::naturalOverlap)
        {
            naturalText << "  " << row.name << " (" << row.range << "):  " << louder.name << " / " << quieter.name
                        << "  -- natural overlap (common in most genres, no action needed)\n";
        }
        else if (p.pair.kind == PairKind::naturalDominance)
        {
            naturalText << "  " << row.name << " (" << row.range << "):  " << louder.name << " dominates over "
                        << quieter.name << "  (natural dominance, monitor for changes)\n";
        }
    }

    void writeBuildupLine (juce::MemoryOutputStream& buildupText, const BandBuildup& buildup,
                           const std::vector<MaskingSource>& sources, bool channels)
    {
        const auto& row = maskingBands[buildup.band];
        const auto combined = buildup.combinedDb;
        const int n = (int) buildup.sources.size();

        if (channels)
        {
            // The CRITICAL and heavy limits (above -3 dB, otherwise heavy) match the codes of
            // findBandBuildup; any buildup stored here is already above -6 dB.
            buildupText << "  " << row.name << " (" << row.range << ")  " << "[" << (combined > -3.0f ? "CRITICAL" : "heavy")
                        << " -- combined ~" << dec1 (combined) << " dBFS]:  " << n << " channels: ";

            for (int i = 0; i < n; ++i)
            {
                const auto& source = sources[(size_t) buildup.sources[(size_t) i]];
                buildupText << (i > 0 ? ", " : "") << source.name << " (" << dec1 (source.bandDb[buildup.band]) << " dBFS)";
            }

            buildupText << "\n"
                        << "    -> Fix at the source first: apply HP filter or notch EQ on each contributing channel individually. "
                           "Once the worst offender is cut, re-check before reaching for bus processing.\n";
        }
        else
        {
            // Stems get one summary line and a bus suggestion, without listing each stem's level.
            buildupText << "  " << row.name << " (" << row.range << "):  " << n << " stems combine to ~" << dec1 (combined) << " dBFS\n"
                        << "    -> Group these stems on a " << row.name << " bus and process the buildup there.\n";
        }
    }

    void writeMatrix (juce::MemoryOutputStream& report, const std::vector<MaskingMatrixEntry>& matrix, bool channels)
    {
        report << (channels ? "\nMASKING MATRIX  (asymmetric: louder stem dominates quieter, severity-sorted -- read this for precise A masks B at band C):\n"
                            : "\nMASKING MATRIX  (asymmetric: louder stem dominates quieter, severity-sorted):\n");

        for (const auto& e : matrix)
        {
            const auto& row = maskingBands[e.band];
            report << "  [" << paddedSeverityWord (e.severity) << "] " << juce::String (row.name).paddedRight (' ', 9)
                   << " (" << row.range << ")  " << e.louderName << " (" << dec1 (e.louderDb) << " dBFS)"
                   << "  >  " << e.quieterName << " (" << dec1 (e.quieterDb) << " dBFS)" << "   gap " << dec1 (e.gap);

            // Only channels carry the competing-transients mark; stems never have it set.
            if (channels)
                report << " dB" << (e.competingTransients ? "  [competing transients]" : "") << "\n";
            else
                report << " dB\n";
        }
    }

    void writePairSummary (juce::MemoryOutputStream& report, const RankedPairs& ranked)
    {
        report << "\nPER-PAIR SUMMARY  (most-pressing pairs first):\n";

        // At most eight pairs are listed, even when more compete.
        for (size_t k = 0; k < ranked.size() && k < 8; ++k)
        {
            const auto& [names, stats] = ranked[k];
            const int bandCount = stats.bands.size();
            report << "  " << (int) (k + 1) << ". " << names.first << " <-> " << names.second << ":  " << bandCount
                   << " band" << (bandCount == 1 ? "" : "s") << " competing [" << stats.bands.joinIntoString (", ") << "]";

            // Mild counts are not printed; they only show up through the bands in the list.
            if (stats.severe > 0)
                report << "  -- " << stats.severe << " severe";

            if (stats.moderate > 0)
                report << "  -- " << stats.moderate << " moderate";

            report << "\n";
        }
    }

    const juce::String rule = "=======================================\n";
} // namespace

// Public wrapper over sumOfLevels for a plain array of levels, with the same power-style sum and
// the same floor for zero entries.
float sumLevelsDb (const float* levelsDb, int count)
{
    return sumOfLevels (count, [levelsDb] (int i) { return levelsDb[i]; });
}

// `band` must be a valid band index (0 to numBands-1); the gap is worked out again from the two
// levels, so it matches the printed values.
juce::String formatMaskingLine (const juce::String& word, int band, const juce::String& louderName, float louderDb,
                                const juce::String& quieterName, float quieterDb)
{
    const auto& row = maskingBands[band];
    juce::String line;
    line << "  [" << word << "] " << row.name << " (" << row.range << "):  "
         << louderName << " (" << dec1 (louderDb) << " dBFS)" << "  vs  "
         << quieterName << " (" << dec1 (quieterDb) << " dBFS)"
         << "   -  " << dec1 (std::abs (louderDb - quieterDb)) << " dB apart\n"
         << "    -> " << row.advice << "\n";
    return line;
}

juce::String buildMaskingReport (const std::vector<MaskingSource>& sources, MaskingPopulation population)
{
    // With fewer than two sources no pair can exist, so no report is written.
    if (sources.size() < 2)
        return {};

    const bool channels = population == MaskingPopulation::channels;
    const auto findings = findMasking (sources, population);

    // Streams grow geometrically; a String grown by thousands of appends would copy itself each time.
    juce::MemoryOutputStream maskingText, naturalText, buildupText;

    // Lines go into separate streams in one pass so the sections can be put together below in a
    // fixed order, whatever order the findings came in.
    for (const auto& pair : findings.pairs)
        writePairLine (maskingText, naturalText, pair, sources);

    for (const auto& buildup : findings.buildups)
        writeBuildupLine (buildupText, buildup, sources, channels);

    const auto isEmpty = [] (const juce::MemoryOutputStream& text) { return text.getDataSize() == 0; };

    // When nothing was found there is no heading, rules or matrix; the result is an empty string.
    if (isEmpty (maskingText) && isEmpty (naturalText) && isEmpty (buildupText))
        return {};

    juce::MemoryOutputStream report;
    report << "\n" << rule << (channels ? "CROSS-CHANNEL MASKING & BUILDUP REPORT\n" : "CROSS-STEM MASKING & BUILDUP REPORT\n") << rule;

    if (! isEmpty (maskingText))
    {
        if (channels)
            report << "\nFrequency Masking  (action may be needed):\n"
                   << "  Severity scale: mild = one channel is louder but both audible; moderate = real competition, clarity risk; "
                      "SEVERE = near-equal levels, strong masking.\n";
        else
            report << "\nFrequency Masking  (stems competing in the same band):\n";

        report << maskingText.toString();
    }

    // The natural-overlap section is written only for channels.
    if (channels && ! isEmpty (naturalText))
        report << "\nNatural Overlap  (informational -- no action needed unless mix feels cluttered):\n" << naturalText.toString();

    if (! isEmpty (buildupText))
        report << (channels ? "\nFrequency Buildup  (3+ channels stacking in the same band):\n"
                            : "\nFrequency Buildup  (3+ stems stacking in the same band):\n")
               << buildupText.toString();

    // The matrix lists the same masking pairs as the section above, sorted again by severity and
    // gap.
    if (const auto matrix = maskingMatrix (findings, sources); ! matrix.empty())
        writeMatrix (report, matrix, channels);

    if (const auto ranked = rankMaskingPairs (findings, sources); ! ranked.empty())
        writePairSummary (report, ranked);

    report << rule;
    return report.toString();
}

void findBandMasking (const MaskingSource* sources, int count, BandSeverities& severity, BandChannelLists& channels)
{
    // The outputs are cleared first, so an early return with fewer than two sources still leaves
    // zero codes and empty lists.
    severity.fill (0);

    for (auto& list : channels)
        list.clear();

    if (count < 2)
        return;

    int order[numReaderSlots];
    // Capping count at the slot count keeps both local arrays in bounds however many sources are
    // passed in.
    count = std::min (count, numReaderSlots);

    for (int b = 0; b < numBands; ++b)
    {
        int code = 0;
        bool involved[numReaderSlots] {};

        classifyBandPairs (sources, count, b, MaskingPopulation::channels, order,
                           [&] (int louder, int quieter, float, PairClass pair)
                           {
                               if (pair.kind == PairKind::none)
                                   return;

                               // Masking maps to BandMaskingCode::severe minus its severity, so
                               // more severe pairs give higher codes; natural kinds map to
                               // overlapOnly. The band keeps the highest code of all its pairs.
                               code = std::max (code, pair.kind == PairKind::masking ? (int) BandMaskingCode::severe - (int) pair.severity : (int) BandMaskingCode::overlapOnly);

                               // Reader slots are checked before they are used to index
                               // `involved`; sources with an invalid slot still count toward the
                               // code.
                               for (int slot : { sources[louder].slot, sources[quieter].slot })
                                   if (isValidReaderSlot (slot))
                                       involved[slot] = true;
                           });

        severity[(size_t) b] = code;

        // Each involved slot is listed once, in ascending slot order.
        for (int slot = 0; slot < numReaderSlots; ++slot)
            if (involved[slot])
                channels[(size_t) b].push_back (slot);
    }
}

void findBandBuildup (const MaskingSource* sources, int count, BandBuildupCodes& codes)
{
    codes.fill (0);

    // Below three sources no band can build up, so every code stays zero.
    if (count < 3)
        return;

    int audible[numReaderSlots];
    count = std::min (count, numReaderSlots);

    for (int b = 0; b < numBands; ++b)
    {
        const int n = audibleSources (sources, count, b, audible);

        if (n < 3)
            continue;

        const float combined = sumOfLevels (n, [&] (int i) { return sources[audible[i]].bandDb[b]; });
        // Example: a combined -2.5 dB gives critical, -4 dB gives heavy and -7 dB gives none.
        codes[(size_t) b] = combined > -3.0f ? BandBuildupCode::critical : (combined > -6.0f ? BandBuildupCode::heavy : BandBuildupCode::none);
    }
}

juce::String buildStemMaskingReport (const StemReferenceSlots& slots)
{
    std::vector<MaskingSource> sources;

    for (const auto& stem : slots.copyStems())
    {
        // Stems that are not loaded are skipped completely, so they never appear in the report.
        if (! stem.loaded)
            continue;

        // Whatever analysis the slot holds is used; a never-analysed slot has shares of 0 and so
        // stays out of every band.
        MaskingSource source;
        source.name = stem.name;

        for (int b = 0; b < numBands; ++b)
        {
            const float share = stem.analysis.bandShare[b];
            // Example: share 0.25 with an RMS of -12 dB gives 10·log10(0.25) - 12, about -18.0 dB;
            // a share of zero gives -80 dB, which is below the audible floor.
            source.bandDb[b] = share > 1e-9f ? 10.0f * std::log10 (share) + stem.analysis.rmsDb : -80.0f;
        }

        sources.push_back (std::move (source));
    }

    return buildMaskingReport (sources, MaskingPopulation::stems);
}

//==================================================================================================
ChannelMasking::ChannelMasking (std::string blockName) : link (std::move (blockName)) {}

// Fills `out` from index 0 with only the slots that have live measures; each entry records its
// reader slot, so the position in `out` and the slot can differ. Returns the number filled.
int ChannelMasking::collectLiveChannels (std::array<MaskingSource, numReaderSlots>& out, bool withNames)
{
    link.reopenIfClosed(); // never stalls a tick on a held lock

    if (! link.isOpen())
        return 0;

    // One timestamp serves every slot, so all slots are judged live at the same moment.
    const double now = platform::Clock::nowMs();
    int count = 0;

    for (int slot = 0; slot < numReaderSlots; ++slot)
    {
        ChannelMeasures measures;

        if (! link.readLiveMeasures (slot, now, measures))
            continue;

        auto& source = out[(size_t) count++];
        source.slot = slot;
        source.transientIndex = measures.transientIndex;
        std::copy (std::begin (measures.bandDb), std::end (measures.bandDb), source.bandDb);

        // Names are only looked up for the text report; the per-band functions never read them.
        if (withNames)
            source.name = channelDisplayName (link.getChannelName (slot), slot);
    }

    return count;
}

juce::String ChannelMasking::buildChannelMaskingReport()
{
    std::array<MaskingSource, numReaderSlots> live;
    const int count = collectLiveChannels (live, true);
    // Only the first `count` entries were filled in this call, so only those are passed on.
    return buildMaskingReport ({ live.begin(), live.begin() + count }, MaskingPopulation::channels);
}

void ChannelMasking::findBandMasking (BandSeverities& severity, BandChannelLists& channels)
{
    // Reuses the member scratch array, which is overwritten on each call; its names are never set
    // on this path because the band function does not read them.
    const int count = collectLiveChannels (scratch, false);
    nuvra::findBandMasking (scratch.data(), count, severity, channels);
}

void ChannelMasking::findBandBuildup (BandBuildupCodes& codes)
{
    // Reads the live channels again on its own, so its codes reflect the moment of this call and
    // not that of an earlier findBandMasking.
    const int count = collectLiveChannels (scratch, false);
    nuvra::findBandBuildup (scratch.data(), count, codes);
}
} // namespace nuvra
