/*
 * Builds the plain-text Full Mix report for one analysis pass from per-channel measurements.
 * makeMixChannelRow reads a channel's averaged reading from the processor and turns it into a
 * MixChannelRow, marking it silent (at or below the near-silence gate) or lowSignal (too few
 * frames). buildFullMixReport then runs a fixed sequence of section builders over those rows. The
 * sections are clashes, dynamics, tails, stereo, mix average, stem hierarchy, master verdicts and
 * per-channel detail. The clash section leaves unreliable rows out, and the dynamics, tail and
 * stereo sections print them as an unreliable tag instead of judging their readings. The mix
 * average is computed once and passed to both the average and hierarchy sections, so the deltas
 * they print are measured against the same figure.
 */
#include "report/FullMixReport.h"

#include "processor/NuvraAudioProcessor.h"
#include "processor/SignalGates.h"
#include "report/ChannelName.h"
#include "report/JsonHelpers.h"
#include "report/NumberText.h"
#include "report/PercussiveSources.h"
#include "report/StemReport.h"
#include "report/TargetJudging.h"
#include "report/TextMatch.h"
#include "report/WordScales.h"

namespace nuvra
{
namespace
{
    // Stems louder than this count toward the mix average. Stems between the near-silence gate and
    // this floor are only counted as excluded, so quiet returns do not drag the hierarchy
    // reference down.
    constexpr float mixAverageFloorLufs = -40.0f;

    // One label per band, indexed the same way as bandShare and bandDb, from lowest to highest
    // band.
    constexpr const char* mixClashBandLabels[numBands] {
        "Sub (20-80Hz)", "Bass/Mud (80-300Hz)", "Low Mids/Box (300-600Hz)", "Mids (600Hz-2kHz)",
        "Presence (2k-5kHz)", "Harsh (5k-8kHz)", "Air (8k-20kHz)"
    };

    // The first prefix has no separator and the rest begin with " | ", so concatenating all of
    // them in band order yields a single "Sub ... | Mud ... | Air ..." line.
    constexpr const char* detailBandPrefixes[numBands] { "Sub ", " | Mud ", " | Box ", " | Mid ", " | Pres ", " | Harsh ", " | Air " };

    // Expects an already lowercased name. A bare group word must match exactly, while the spaced
    // entries require a word boundary, e.g. "main drums" matches " drums" but "drumsticks" does
    // not.
    bool isGroupName (const juce::String& lowerName)
    {
        // An initializer_list of C strings; each comparison converts the literal, so the match is
        // case-sensitive against the lowered name.
        for (const auto* group : { "drums", "synths", "vocals", "effects", "fx" })
            if (lowerName == group)
                return true;

        // Any name containing "bus", "stack" or "group" counts as a group, e.g. "drum bus" or
        // "vocal stack".
        return containsAny (lowerName, { "bus", " drums", " synths", " vocals", " effects", " fx ", "stack", "group" });
    }

    //==============================================================================================
    juce::String clashSection (const MixChannelRows& rows)
    {
        juce::String t;

        // A band is a clash when at least two reliable rows each put more than 30% of their own
        // energy there. For example, a kick at 0.45 Sub and a bass at 0.40 Sub produce one Sub
        // CLASH line listing both.
        for (int b = 0; b < numBands; ++b)
        {
            // Collected per band, so one row can appear in several bands' clash lines.
            juce::StringArray members;

            for (const auto& row : rows)
                if (! isChannelUnreliable (row) && row.bandShare[b] > 0.3f)
                    members.add (row.name + " (" + formatPercent (row.bandShare[b]) + "%)");

            // A single dominant row is not a clash; only two or more members emit a line.
            if (members.size() >= 2)
                t << "  " << mixClashBandLabels[b] << ": " << members.joinIntoString (" + ") << " -- CLASH\n";
        }

        // With no clashing band the section still prints one line, so its header is never left
        // empty.
        return t.isEmpty() ? juce::String ("  No major frequency clashes detected\n") : t;
    }

    // describeUnreliableChannel begins with a space, giving "  Name: [tag]".
    juce::String unreliableLine (const MixChannelRow& row)
    {
        return "  " + row.name + ":" + describeUnreliableChannel (row) + "\n";
    }

    juce::String dynamicsSection (const MixChannelRows& rows)
    {
        juce::String t;

        // Every row gets exactly one line, either the unreliable tag or the measured figures.
        for (const auto& row : rows)
        {
            if (isChannelUnreliable (row))
            {
                t << unreliableLine (row);
                continue;
            }

            // Low, steady material rings on by itself; its long decay is the note, not a room.
            const auto decayWord = (row.bandShare[0] + row.bandShare[1] > 0.55f && row.dynVariance < 2.0f)
                                     ? juce::String ("sustained note -- not reverb")
                                     : bodyDecayLabel (row.bodyDecayMs);

            // The sustained-note rule overrides bodyDecayLabel. For example, bands 0 and 1 at 0.40
            // + 0.20 = 0.60 with variance 1.5 dB print "sustained note -- not reverb" whatever the
            // decay time.
            t << "  " << row.name << ": DynRange " << dec1 (row.crestDb) << " dB (" << dynamicRangeLabel (row.crestDb) << ")"
              << "  |  Variance " << dec1 (row.dynVariance) << " dB (" << varianceLabel (row.dynVariance) << ")"
              << "  |  BodyDecay " << freeNumber (row.bodyDecayMs) << " ms (" << decayWord << ")\n";
        }

        return t;
    }

    juce::String tailSection (const MixChannelRows& rows)
    {
        juce::String t;
        // Counts only rows whose floor is above -38 dB, i.e. strong or moderate tails.
        int tailing = 0;

        for (const auto& row : rows)
        {
            if (isChannelUnreliable (row))
            {
                t << unreliableLine (row);
                continue;
            }

            // Rows whose tail floor was not measured get a not-judged line and never add to the
            // tailing count.
            if (! row.tailFloorValid)
            {
                t << "  " << row.name << ": wetness not judged (sustained source or too few gaps)\n";
                continue;
            }

            // Bands by floor: above -25 is strong, above -38 moderate, above -50 light, else dry.
            // For example, -30 dB gives "moderate tail energy" and counts toward accumulation.
            const auto* word = row.tailFloorDb > -25.0f ? "  (strong sustained tail)"
                             : row.tailFloorDb > -38.0f ? "  (moderate tail energy)"
                             : row.tailFloorDb > -50.0f ? "  (light tail energy)"
                                                        : "  (effectively dry)";

            if (row.tailFloorDb > -38.0f)
                ++tailing;

            t << "  " << row.name << ": Tail floor " << dec1 (row.tailFloorDb) << " dB below hit peak" << word << "\n";
        }

        // The accumulation warning needs two or more tailing rows; one wet channel alone raises no
        // warning.
        if (tailing >= 2)
            t << "  *** TAIL ACCUMULATION: " << tailing << " channels with measured strong/moderate tails -- tails may sum "
                 "and smear the mix; a tail can be reverb, delay, instrument release or bleed, never assert which ***\n";

        return t;
    }

    juce::String stereoSection (const MixChannelRows& rows)
    {
        juce::String t;
        // Set by any marked row, so the summary warning prints once after the loop rather than per
        // row.
        bool anyMarked = false;

        for (const auto& row : rows)
        {
            if (isChannelUnreliable (row))
            {
                t << unreliableLine (row);
                continue;
            }

            t << "  " << row.name << ": Width " << dec2 (row.width) << "  Corr " << dec2 (row.correlation)
              << " (" << correlationLabel (row.correlation) << ")";

            // The < 0.3 mark covers exactly the labels "MONO RISK" and "PHASE CANCELLATION" from
            // correlationLabel.
            if (row.correlation < 0.3f)
            {
                t << " ***";
                anyMarked = true;
            }

            t << "\n";
        }

        if (anyMarked)
            t << "  *** ONE OR MORE CHANNELS HAVE MONO COMPATIBILITY OR PHASE ISSUES ***\n";

        return t;
    }

    // The result of one averaging pass. counted and average feed both the average and hierarchy
    // sections, and excluded only feeds the note about quiet stems.
    struct MixAverage
    {
        int counted = 0;
        int excluded = 0;
        double average = 0.0;
    };

    MixAverage computeMixAverage (const MixChannelRows& rows)
    {
        MixAverage mix;
        double sum = 0.0;

        for (const auto& row : rows)
        {
            // Rows at or below the near-silence gate fall through both branches and are neither
            // counted nor excluded. For example, rows at -12, -16 and -45 LUFS give counted 2,
            // average -14 and excluded 1, provided -45 is above the gate.
            if (row.loudnessLufs > mixAverageFloorLufs)
            {
                ++mix.counted;
                sum += row.loudnessLufs;
            }
            else if (row.loudnessLufs > signalGates::nearSilenceLufs)
            {
                ++mix.excluded;
            }
        }

        // Guards the division; with no counted row the average stays 0.0 and callers test counted
        // instead.
        if (mix.counted > 0)
            mix.average = sum / mix.counted;

        return mix;
    }

    juce::String mixAverageSection (const MixAverage& mix)
    {
        // An empty string drops the whole section, header included, when no stem is above -40
        // LUFS.
        if (mix.counted < 1)
            return {};

        juce::String t;
        t << "=== MIX AVERAGE LUFS (precomputed, use directly for HIERARCHY) ===\n"
          << "  MIX_AVG_LUFS: " << dec1 (mix.average) << " LUFS\n"
          << "  Computed across " << mix.counted << " stems with LUFS > -40 dB.\n";

        if (mix.excluded > 0)
            t << "  Excluded: " << mix.excluded << " stem(s) below -40 LUFS "
              << "(quiet FX returns, reverb sends, ambient channels) -- these are\n"
              << "  intentionally low and should NOT pull the loudness reference down.\n";

        t << "  HIERARCHY delta for any stem = (that stem's LUFS) - " << dec1 (mix.average) << ".\n"
          << "  Do NOT recompute this average yourself -- use this exact value.\n\n";
        return t;
    }

    /** Where a stem's distance from the mix average sits against its genre target, with half a dB
        of grace on either side. */
    const char* hierarchyStatus (bool hasAverage, double delta, const ToleranceRange& range)
    {
        if (! hasAverage)
            return " | STATUS: not judged -- no mix average";
        // The half-dB grace widens both ends. For example, with range -4 to 0, a delta of -4.4 is
        // in range while -4.6 is below range.
        if (delta < (double) range.min - 0.5)
            return " | STATUS: below range -- raise this stem";
        if (delta > (double) range.max + 0.5)
            return " | STATUS: above range -- lower this stem";
        return " | STATUS: in range";
    }

    juce::String hierarchySection (const ToleranceStore& store, const ChosenStemTypes& chosen, const MixChannelRows& rows,
                                   const juce::String& genre, const MixAverage& mix)
    {
        // Derived from the same counted value that made mixAverageSection print, so the two
        // sections agree on whether an average exists.
        const bool hasAverage = mix.counted >= 1;
        juce::String lines;

        for (const auto& row : rows)
        {
            // Written as a negated greater-than so a NaN loudness is also skipped, along with rows
            // at or below near silence.
            if (! (row.loudnessLufs > signalGates::nearSilenceLufs))
                continue;

            // With no average, delta is a placeholder 0.0 that is never printed and only reaches
            // hierarchyStatus, which reports "not judged".
            const auto delta = hasAverage ? (double) row.loudnessLufs - mix.average : 0.0;
            // The stem type comes from the pass's chosen types, so the hierarchy uses the same
            // type as the detail section and the request slots.
            const auto type = chosen.classify (store, row.name);

            lines << "  " << row.name << ": " << dec1 (row.loudnessLufs) << " LUFS";

            // Without any stem above -40 LUFS there is nothing to measure a delta against; a delta
            // of zero would turn every target into a false raise/lower call.
            if (hasAverage)
                lines << " | delta-from-mix-avg " << signedDec1 (delta) << " dB";
            else
                lines << " | delta-from-mix-avg n/a (no stem above -40 LUFS)";

            // An empty type means no alias matched, so no genre lookup is attempted.
            if (type.isEmpty())
            {
                lines << " | stem-type=UNRESOLVED (channel name did not match the alias table)"
                      << " | no genre target -- use general training and disclose";
            }
            else if (const auto range = store.lookupStemRange (genre, type); ! range.found)
            {
                lines << " | stem-type=" << type << " | " << genre << " has no stem_hierarchy_db rule for this type"
                      << " -- use general training and disclose";
            }
            else
            {
                lines << " | stem-type=" << type << " | " << genre << " target [" << signedDec1 (range.min) << " to "
                      << signedDec1 (range.max) << ", ideal " << signedDec1 (range.ideal) << "] dB above/below mix avg"
                      << hierarchyStatus (hasAverage, delta, range);
            }

            lines << "\n";
        }

        // When every row was near-silent, no line was written and the instructions block is
        // omitted too.
        if (lines.isEmpty())
            return {};

        juce::String t;
        t << "=== STEM HIERARCHY (F112, precomputed per-stem deltas + targets) ===\n" << lines << "\n"
          << "Use this block for the LEVEL HIERARCHY section of your response.\n"
          << "EVERY stem in this block must get a HIERARCHY line -- not just kick,\n"
          << "bass, snare, or vocal.  The genre-specific target for each stem type\n"
          << "is precomputed above; cite it inline using the same bracket format\n"
          << "the existing HIERARCHY example uses:\n"
          << "  HIERARCHY: [<Stem>: <X.X> LUFS (avg-stem delta <+/-Y.Y> dB) vs\n"
          << "  " << genre << " target <min> to <max>, ideal <ideal>] <fix-or-confirm>.\n"
          << "If a stem's row says 'no genre target -- use general training and\n"
          << "disclose', emit the HIERARCHY line WITH an explicit note that you\n"
          << "are using general production knowledge for that stem type because\n"
          << "NUVRA has no calibrated target for it on " << genre << ".\n\n";
        return t;
    }

    juce::String masterVerdictSection (const ToleranceStore& store, const juce::String& genre, const AnalysisSnapshot& master)
    {
        // All the verdict logic lives in buildMasterBandVerdictBlock; this passes only the header
        // and the instruction text placed under it.
        return buildMasterBandVerdictBlock (
            store, genre, master, "=== MASTER-BUS BAND BALANCE VERDICTS (F81c, AUTHORITATIVE) ===\n",
            "These verdicts are the AUTHORITATIVE source for MASTER-BUS tonal\n"
            "balance. Base every master tonal-balance call on them and nothing else.\n"
            "Do NOT invent master verdicts from the per-stem band percentages below:\n"
            "those are within-stem ratios that always sum to 100% and say nothing\n"
            "about the balance of the whole mix.\n"
            "The labels Healthy / Watch / Problem are internal: never quote them.\n"
            "For each verdict that is not Healthy, say in plain engineer language\n"
            "which band it is, the direction (too much / too little), roughly how\n"
            "far off it is, what it does to the sound, and what to do about it.\n\n");
    }

    juce::String detailSection (const ToleranceStore& store, const ChosenStemTypes& chosen, const MixChannelRows& rows)
    {
        juce::String t ("=== FULL CHANNEL DETAIL ===\n");

        // Unlike the earlier sections, every row gets a detail block, including silent and
        // low-signal ones.
        for (const auto& row : rows)
        {
            const auto type = chosen.classify (store, row.name);
            t << row.name << ":";

            // silent is tested first, so a row that is both silent and low on frames gets the
            // silent tag.
            if (row.silent)
                t << "  [SILENT -- NO SIGNAL IN CAPTURE WINDOW -- not reliably measured; EXCLUDE from masking / buildup / "
                     "phase / stereo / hierarchy / tail judgments; tell the engineer it did not play in this section and to "
                     "re-run over a part of the track where it is active]";
            else if (row.lowSignal)
                t << "  [LOW SIGNAL THIS PASS -- only " << row.frameCount << " signal samples; this channel barely played in "
                     "this capture, so its readings are NOT reliable. EXCLUDE from masking / buildup / phase / stereo / "
                     "hierarchy / tails. Tell the engineer it did not play enough in this section to assess, and to "
                     "re-analyze over a part of the track where it is active.]";
            else
                t << "  [classification: " << classifyMixChannel (row.name, type) << "]";

            t << "\n  Freq:    ";

            // Band shares and absolute band levels are printed side by side for all rows, even
            // unreliable ones.
            for (int b = 0; b < numBands; ++b)
                t << detailBandPrefixes[b] << formatPercent (row.bandShare[b]) << "% (" << dec1 (row.bandDb[b]) << " dBFS)";

            t << "\n"
              << "  Level:   " << dec1 (row.loudnessLufs) << " LUFS | RMS " << dec1 (row.rmsDb) << " dBFS | Peak "
              << dec1 (row.peakDb) << " dBFS\n";

            // For unreliable rows the dynamics and stereo figures are replaced by one exclusion
            // line, and the Level line above is still shown.
            if (isChannelUnreliable (row))
                t << "  Dyn/Stereo/Tails: [not reliably measured -- channel " << (row.silent ? "had no signal" : "barely played")
                  << " this pass; EXCLUDE from masking / buildup / phase / stereo / hierarchy / tail judgments and ask the "
                     "engineer to re-run over a section where it is active]\n";
            else
                t << "  Dyn:     Range " << dec1 (row.crestDb) << " dB | Variance " << dec1 (row.dynVariance)
                  << " dB | BodyDecay " << freeNumber (row.bodyDecayMs) << " ms\n"
                  << "  Stereo:  Width " << dec2 (row.width) << " | Corr " << dec2 (row.correlation) << "\n";

            // Character readings need a pitch confidence of at least 0.3. THD is added only above
            // 0.5%, and describeThd is told whether the source is percussive.
            if (row.pitchConfidence >= 0.3f)
            {
                t << "  Charact: " << describeOddEven (row.oddEvenRatio) << " | Flatness " << dec2 (row.flatness);

                if (row.thdPercent > 0.5f)
                    t << " | THD: " << describeThd (row.thdPercent, row.transientIndex, isPercussiveSource (row.name, type));

                t << "\n";
            }
            else
            {
                t << "  Charact: [omitted -- percussive/noise content, pitch confidence < 0.3]\n";
            }

            if (row.clipping)
                t << "  *** CLIPPING ***\n";

            t << "\n";
        }

        return t;
    }
} // namespace

//==================================================================================================
MixChannelRow makeMixChannelRow (const ChannelReading& r, const juce::String& name, const float* bandShares, int frameCount)
{
    // Starts from MixChannelRow defaults, then overwrites every measured field from the reading.
    MixChannelRow row;
    row.name = name;

    for (int b = 0; b < numBands; ++b)
    {
        // Shares come from the bandShares argument rather than r.bandShare, so the caller can
        // supply band averages or captured shares.
        row.bandShare[b] = bandShares[b];
        row.bandDb[b] = r.bandDb[b];
    }

    row.loudnessLufs = r.loudnessLufs;
    row.rmsDb = r.rmsDb;
    row.peakDb = r.peakDb;
    row.crestDb = r.crestDb;
    row.dynVariance = r.dynVariance;
    row.transientIndex = r.transientIndex;
    row.bodyDecayMs = r.bodyDecayMs;
    row.tailFloorDb = r.tailFloorDb;
    row.tailFloorValid = r.tailFloorValid;
    row.width = r.width;
    row.correlation = r.correlation;
    row.oddEvenRatio = r.oddEvenRatio;
    row.flatness = r.flatness;
    row.thdPercent = r.thdPercent;
    row.pitchConfidence = r.pitchConfidence;
    row.clipping = r.clipping;
    row.frameCount = frameCount;
    // lowSignal and silent are set independently; a row may carry both, and either makes it
    // unreliable.
    row.lowSignal = frameCount < AccumulatorBank::minimumFrames;
    row.silent = row.loudnessLufs <= signalGates::nearSilenceLufs;
    return row;
}

// Overload that gathers a row straight from the processor; the other overload does the field
// copying.
std::optional<MixChannelRow> makeMixChannelRow (NuvraAudioProcessor& processor, int channel, ChannelReading* averagedReading,
                                                const ChannelCaptureSummary* capture)
{
    auto reading = processor.readChannelSlot (channel);

    // An inactive channel yields no row at all, which is how the caller decides which channels
    // appear.
    if (! reading.active)
        return std::nullopt;

    processor.getAveragedChannelReading (channel, reading);

    // Shares begin as the reading's own values and may be replaced twice below; the last source
    // applied wins.
    float shares[numBands];
    std::copy (std::begin (reading.bandShare), std::end (reading.bandShare), shares);

    // Long-run band averages are used only after enough band frames have accumulated.
    if (processor.getChannelBandFrameCount (channel) >= AccumulatorBank::minimumMixBandFrames)
        processor.getChannelBandAverages (channel, shares);

    if (capture != nullptr)
    {
        // The captured peak is applied whenever a capture summary exists, even if the capture
        // never heard the channel.
        applyCapturedPeak (*capture, reading);

        if (capture->heard())
        {
            applyCapturedLevels (*capture, reading);
            // After the captured levels are applied, the shares are copied from the reading again,
            // so they override the band averages from above.
            std::copy (std::begin (reading.bandShare), std::end (reading.bandShare), shares);
        }
    }

    const auto name = channelDisplayName (reading.name, channel);

    // The caller gets the final reading with all capture adjustments, matching what the row was
    // built from.
    if (averagedReading != nullptr)
        *averagedReading = reading;

    // Uses the channel's overall frame count, not the band frame count, to decide lowSignal.
    return makeMixChannelRow (reading, name, shares, processor.getChannelFrameCount (channel));
}

bool isChannelUnreliable (const MixChannelRow& row)
{
    return row.silent || row.lowSignal;
}

juce::String describeUnreliableChannel (const MixChannelRow& row)
{
    // Silent wins over low signal when both flags are set.
    if (row.silent)
        return " [INACTIVE THIS PASS -- no signal; not measured, re-run over a section where it plays]";

    return " [LOW SIGNAL THIS PASS -- only " + juce::String (row.frameCount)
         + " signal samples; not reliable, re-run over a section where it is active]";
}

juce::String correlationLabel (float correlation)
{
    // Bands: below 0 phase cancellation, 0 to 0.3 mono risk, 0.3 to 0.9 healthy, else near-mono.
    // For example, 0.25 gives "MONO RISK".
    if (correlation < 0.0f) return "PHASE CANCELLATION";
    if (correlation < 0.3f) return "MONO RISK";
    if (correlation < 0.9f) return "healthy";
    return "near-mono";
}

juce::String bodyDecayLabel (float decayMs)
{
    // Zero, the row default, means not measured rather than an infinitely tight body.
    if (decayMs <= 0.0f)  return "not measured";
    if (decayMs < 50.0f)  return "very tight body";
    if (decayMs < 150.0f) return "short body";
    if (decayMs < 400.0f) return "medium body";
    return "long body / sustained";
}

juce::String dynamicRangeLabel (float crestDb)
{
    // Thresholds are half-open: exactly 4.0 dB is NARROW and exactly 15.0 dB is PUNCHY.
    if (crestDb < 4.0f)
        return "VERY LOW DR (<4 dB -- heavy limiting on a full bus, but normal transient behaviour for a lone "
               "kick/snare/clap; not automatically a defect)";
    if (crestDb < 8.0f)
        return "NARROW (4-8 dB -- normal for transient sources like kicks/snares)";
    if (crestDb < 15.0f)
        return "MODERATE (8-15 dB)";
    return "PUNCHY (>15 dB)";
}

juce::String varianceLabel (float varianceDb)
{
    if (varianceDb < 1.0f) return "CRUSHED (<1 dB variance -- brick-walled)";
    if (varianceDb < 4.0f) return "MODERATE (1-4 dB variance)";
    return "NATURAL (>4 dB variance -- breathing dynamics)";
}

juce::String classifyMixChannel (const juce::String& name, const juce::String& stemType)
{
    // An unresolved stem type ends the check before any name test, so even a name containing "bus"
    // returns UNKNOWN.
    if (stemType.isEmpty())
        return "UNKNOWN";

    const auto lowerName = name.toLowerCase();
    // These types always describe several sources. Percussion counts as one only when the name
    // passes isSinglePercussionName.
    const bool multiType = stemType == "fx" || stemType == "choir" || stemType == "backing_vocal"
                        || (stemType == "percussion" && ! isSinglePercussionName (lowerName));

    // The group test takes precedence over the type. For example, a channel named "kick bus" typed
    // as a kick returns MULTI_BUS.
    if (isGroupName (lowerName) || multiType)
        return "MULTI_BUS";

    if (isPercussiveSource (name, stemType))
        return "SINGLE_PERCUSSIVE";

    return "SINGLE_SUSTAINED";
}

juce::String buildFullMixReport (const ToleranceStore& store, const MixChannelRows& rows, const juce::String& genre,
                                 const AnalysisSnapshot& masterSnapshot, const ChosenStemTypes& chosen)
{
    // Computed once so that mixAverageSection and hierarchySection measure deltas against the same
    // average.
    const auto mix = computeMixAverage (rows);

    juce::String t;
    // The first four sections always print their headers. The average and hierarchy sections may
    // return empty strings, and the master and detail sections follow in a fixed order.
    t << "=== FREQUENCY CLASHES ===\n" << clashSection (rows) << "\n"
      << "=== DYNAMICS & COMPRESSION ===\n" << dynamicsSection (rows) << "\n"
      << "=== SPACE (MEASURED TAIL EVIDENCE) ===\n" << tailSection (rows) << "\n"
      << "=== STEREO & PHASE ===\n" << stereoSection (rows) << "\n"
      << mixAverageSection (mix)
      << hierarchySection (store, chosen, rows, genre, mix)
      << masterVerdictSection (store, genre, masterSnapshot)
      << detailSection (store, chosen, rows);
    return t;
}
} // namespace nuvra
