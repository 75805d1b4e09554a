/*
 * Builds the visual advice view's content from the snapshots kept by the last analyses, judging
 * each measurement against the genre's tolerance ranges in ToleranceStore. build picks a builder
 * by the view's mode. Mastering shows master loudness, peak, LRA and width cards with band-balance
 * bars. Full Mix shows one average-loudness card and one bar per audible channel against its
 * stem's level slot. Stem and the Stems overview show one channel's cards and band-share bars. A
 * builder whose snapshot is missing returns content with only emptyText set, and the spectrum and
 * stereo-phase modes get wholly empty content.
 */
#include "editor/VisualRows.h"

#include "report/TargetJudging.h"

namespace nuvra::VisualRows
{
namespace
{
// One frequency caption per band, indexed in the same band order as ToleranceStore::bandNames.
constexpr const char* bandDetails[numBands] { "20-80 Hz", "80-300 Hz", "300-600 Hz", "600 Hz-2 kHz", "2-5 kHz", "5-8 kHz", "8-20 kHz" };

const juce::String guideLine { "NUVRA guides, your ears decide." };

// Reads a status back from a verdict's wording: exactly "Healthy" means in range, then "(Watch)"
// and "(Problem)" anywhere in the text; any other text counts as noTarget.
int statusOfVerdict (const juce::String& verdict)
{
    if (verdict == "Healthy")
        return AdviceStatus::inRange;

    if (verdict.contains ("(Watch)"))
        return AdviceStatus::watch;

    if (verdict.contains ("(Problem)"))
        return AdviceStatus::actHere;

    return AdviceStatus::noTarget;
}

/** The lowest and highest point a bar has to show: its target range and its value. */
std::pair<float, float> extentOf (const AdviceBar& bar)
{
    // For a target of -12 to -6 and a value of -3 this gives -12 to -3, so the band and the marker
    // both fit on the scale.
    if (bar.hasTarget)
        return { juce::jmin (bar.targetMin, bar.value), juce::jmax (bar.targetMax, bar.value) };

    return { bar.value, bar.value };
}

/** How a bar's verdict reads inside, above and below its target range, and without one. */
struct VerdictWords
{
    const char* abovePrefix;
    const char* aboveSuffix;
    const char* belowSuffix;
    const char* inside;
    const char* withoutRange;
};

// slotWords phrase Full Mix level offsets in dB; shareWords phrase stem band shares in percent,
// e.g. "+2.0 over".
constexpr VerdictWords slotWords { "", " dB above its slot", " dB below its slot", "in its slot", "no genre rule" };
constexpr VerdictWords shareWords { "+", " over", " under", "in range", "no target" };

/** Places a bar's value against `range` (edges inside): target, status and verdict text. */
void judgeBar (AdviceBar& bar, const ToleranceRange& range, const VerdictWords& words)
{
    // Without a range, targetMin and targetMax keep whatever the bar already held.
    bar.hasTarget = range.found;

    if (! range.found)
    {
        bar.status = AdviceStatus::noTarget;
        bar.valueText = words.withoutRange;
        return;
    }

    bar.targetMin = range.min;
    bar.targetMax = range.max;

    // The edges count as inside. Outside either way is actHere with the distance to the nearer
    // edge: a share of 27 against 10..25 reads "+2.0 over".
    if (bar.value > range.max)
    {
        bar.status = AdviceStatus::actHere;
        bar.valueText = words.abovePrefix + formatValue (bar.value - range.max, 1) + words.aboveSuffix;
    }
    else if (bar.value < range.min)
    {
        bar.status = AdviceStatus::actHere;
        bar.valueText = formatValue (range.min - bar.value, 1) + words.belowSuffix;
    }
    else
    {
        bar.status = AdviceStatus::inRange;
        bar.valueText = words.inside;
    }
}

VisualRowsContent emptyContent (const juce::String& text)
{
    VisualRowsContent content;
    content.emptyText = text;
    return content;
}

VisualRowsContent buildMastering (const VisualRowsSources& s, const ToleranceStore& store)
{
    if (! s.hasMasteringSnapshot)
        return emptyContent ("Run a Mastering analysis (play the track start to finish, then Stop) and the master-bus "
                             "picture appears here.");

    const auto& m = s.masteringSnapshot;
    const auto& g = s.genre;
    VisualRowsContent content;
    content.rows.push_back (makeTargetRow ("INTEGRATED LUFS", m.lufsIntegrated, 1, store.lookupRange (g, "master", "lufs_integrated")));
    content.rows.push_back (makeTargetRow ("TRUE PEAK dBTP", m.truePeakDb, 1, store.lookupRange (g, "master", "true_peak")));
    content.rows.push_back (makeTargetRow ("LRA LU", m.loudnessRange, 1, store.lookupRange (g, "master", "lra")));
    content.rows.push_back (makeTargetRow ("STEREO WIDTH", m.width, 2, store.lookupRange (g, "master", "stereo_width")));

    const auto ranges = store.lookupMasterBandRanges (g);
    // The master's spectrum is held as band shares: its levels are the report's, shares of the RMS.
    const auto levels = masterBandLevels (m);

    for (int i = 0; i < numBands; ++i)
    {
        AdviceBar bar;
        bar.label = ToleranceStore::bandNames[(size_t) i];
        bar.detail = bandDetails[i];
        // The bar shows the band level relative to the master RMS: a band at -18 dB with an RMS of
        // -12 gives -6.
        bar.value = levels[(size_t) i] - m.rmsDb;
        const auto& range = ranges[(size_t) i];
        bar.hasTarget = range.found;
        bar.targetMin = range.min;
        bar.targetMax = range.max;
        // The verdict comes from bandVerdictWord and its status is then parsed from those words,
        // so the status depends on that function's wording.
        bar.valueText = bandVerdictWord (range, bar.value, levels[(size_t) i], ToleranceStore::bandKeys[(size_t) i]);
        bar.status = statusOfVerdict (bar.valueText);
        const auto [lo, hi] = extentOf (bar);
        // 4 dB of margin on each side of the target range and the value.
        bar.scaleMin = lo - 4.0f;
        bar.scaleMax = hi + 4.0f;
        content.bars.push_back (std::move (bar));
    }

    content.title = "Master bus vs " + g + " targets";
    content.subtitle = "BAND BALANCE (dB below mix RMS)";
    content.footer = "From your last Mastering analysis. " + guideLine;
    return content;
}

VisualRowsContent buildFullMix (const VisualRowsSources& s, const ToleranceStore& store)
{
    if (s.fullMixSnapshots.empty())
        return emptyContent ("Run a Full Mix analysis and the level hierarchy across your channels appears here.");

    double sum = 0.0;
    int audible = 0;

    // Only channels louder than -60 LUFS count; a NaN reading fails the comparison and is left
    // out.
    for (const auto& [ch, reading] : s.fullMixSnapshots)
    {
        if (reading.loudnessLufs > -60.0f)
        {
            sum += reading.loudnessLufs;
            ++audible;
        }
    }

    if (audible == 0)
        return emptyContent ("The last Full Mix capture read silent on every channel. Re-analyze during playback.");

    // audible is at least 1 here, so the average never divides by zero.
    const auto average = (float) (sum / audible);
    VisualRowsContent content;
    content.rows.push_back ({ "MIX AVG LUFS", formatValue (average, 1), juce::String (audible) + " active channels", AdviceStatus::noTarget });

    for (const auto& [ch, reading] : s.fullMixSnapshots)
    {
        // The same test as the averaging loop, negated so that NaN readings are skipped here too.
        if (! (reading.loudnessLufs > -60.0f))
            continue;

        AdviceBar bar;
        // Unnamed channels are numbered from 1, so channel key 0 shows as "Ch 1".
        bar.label = reading.name.isNotEmpty() ? reading.name : "Ch " + juce::String (ch + 1);
        // The stem type serves both as the bar's detail line and as the key for its level range.
        bar.detail = s.chosenStemTypes.classify (store, reading.name);
        bar.value = reading.loudnessLufs - average;
        judgeBar (bar, store.lookupStemRange (s.genre, bar.detail), slotWords);

        const auto [lo, hi] = extentOf (bar);
        // The scale covers at least -10 to +10 dB, widened to 3 dB past the range and value: a
        // value of -14 with no target gives -17 to 10.
        bar.scaleMin = juce::jmin (lo - 3.0f, -10.0f);
        bar.scaleMax = juce::jmax (hi + 3.0f, 10.0f);
        content.bars.push_back (std::move (bar));
    }

    content.title = "Full Mix vs " + s.genre + " hierarchy";
    content.subtitle = "LEVEL HIERARCHY (dB vs mix average)";
    content.footer = "From your last Full Mix analysis. " + guideLine;
    return content;
}

VisualRowsContent buildStem (const VisualRowsSources& s, const ToleranceStore& store)
{
    // An explicit channel wins over stemChannel; both negative means nothing is selected.
    const auto c = s.channel >= 0 ? s.channel : s.stemChannel;
    const auto entry = s.stemSnapshots.find (c);

    if (c < 0 || entry == s.stemSnapshots.end())
        return emptyContent ("Select a channel and run an analysis; that stem's picture appears here.");

    const auto& r = entry->second;
    const auto& g = s.genre;
    const auto type = s.chosenStemTypes.classify (store, r.name);

    VisualRowsContent content;
    content.rows.push_back (makeTargetRow ("SHORT LUFS", r.loudnessLufs, 1, store.lookupRange (g, type, "lufs_short")));
    content.rows.push_back (makeTargetRow ("TRANSIENT", r.transientIndex, 1, store.lookupRange (g, type, "transient_index")));
    content.rows.push_back (makeTargetRow ("DECAY MS", r.bodyDecayMs, 0, store.lookupRange (g, type, "decay_ms")));
    content.rows.push_back (makeTargetRow ("WIDTH", r.width, 2, store.lookupRange (g, type, "stereo_width")));

    for (int i = 0; i < numBands; ++i)
    {
        AdviceBar bar;
        bar.label = ToleranceStore::bandNames[(size_t) i];
        bar.detail = bandDetails[i];
        // The band share goes from a 0..1 fraction to percent, the unit the "_pct" ranges use.
        bar.value = r.bandShare[i] * 100.0f;
        judgeBar (bar, store.lookupRange (g, type, juce::String (ToleranceStore::bandKeys[(size_t) i]) + "_pct"), shareWords);
        // The band level is appended after the verdict, e.g. "in range  -18.3 dBFS".
        bar.valueText << "  " << formatValue (r.bandDb[i], 1) << " dBFS";
        bar.scaleMin = 0.0f;
        // The scale runs from 0 to 15 % above the largest of the target max, the value and 20: a
        // value of 30 gives 34.5.
        bar.scaleMax = 1.15f * juce::jmax (bar.targetMax, bar.value, 20.0f);
        content.bars.push_back (std::move (bar));
    }

    // The band that most exceeds its range squeezes the bands that fall short of theirs.
    int dominant = -1;
    float largestExcess = 0.0f;

    for (int i = 0; i < numBands; ++i)
    {
        const auto& bar = content.bars[(size_t) i];

        // The excess must be above zero, so a band exactly at its max never dominates, and on a
        // tie the first band is kept.
        if (bar.hasTarget && bar.value - bar.targetMax > largestExcess)
        {
            largestExcess = bar.value - bar.targetMax;
            dominant = i;
        }
    }

    if (dominant >= 0)
    {
        for (int j = 0; j < numBands; ++j)
        {
            auto& bar = content.bars[(size_t) j];

            // Only bands below their own minimum are relabelled; this replaces the actHere and
            // verdict that judgeBar gave them.
            if (j != dominant && bar.hasTarget && bar.targetMin > bar.value)
            {
                bar.status = AdviceStatus::watch;
                bar.valueText = "squeezed by " + content.bars[(size_t) dominant].label + "  " + formatValue (r.bandDb[j], 1) + " dBFS";
            }
        }
    }

    content.title = r.name + (type.isNotEmpty() ? " (" + type + ")" : juce::String()) + " vs " + g;
    content.subtitle = "BAND SHARE (% of this stem's energy)";
    // An empty stem type changes the footer to explain why cards and bars may lack targets.
    content.footer = type.isNotEmpty() ? "From this channel's last analysis. " + guideLine
                                       : juce::String ("No stem type matched this channel name, so only measurements are shown.");
    return content;
}
} // namespace

juce::String formatValue (float value, int decimals)
{
    // A decimals count of zero or less rounds to a whole number instead.
    if (decimals > 0)
        return juce::String (value, decimals);

    return juce::String (juce::roundToInt (value));
}

AdviceRow makeTargetRow (const juce::String& label, float value, int decimals, const ToleranceRange& range)
{
    AdviceRow row;
    row.label = label;
    row.valueText = formatValue (value, decimals);

    if (! range.found)
    {
        row.targetText = "no genre target";
        row.status = AdviceStatus::noTarget;
        return row;
    }

    row.targetText = "target " + formatValue (range.min, decimals) + " to " + formatValue (range.max, decimals);

    // Both edges count as in range.
    if (value >= range.min && value <= range.max)
    {
        row.status = AdviceStatus::inRange;
        return row;
    }

    row.status = AdviceStatus::actHere;
    // The excess to the nearer edge is shown with at least one decimal, so a whole-number card
    // such as decay reads e.g. "(12.0 out)".
    const auto excess = value > range.max ? value - range.max : range.min - value;
    row.targetText << "  (" << formatValue (excess, juce::jmax (decimals, 1)) << " out)";
    return row;
}

VisualRowsContent build (const VisualRowsSources& sources, const ToleranceStore& store)
{
    switch (sources.mode)
    {
        case AnalysisMode::mastering:     return buildMastering (sources, store);
        case AnalysisMode::fullMix:       return buildFullMix (sources, store);
        case AnalysisMode::stem:
        case AnalysisMode::stemsOverview: return buildStem (sources, store);
        case AnalysisMode::spectrum:
        case AnalysisMode::stereoPhase:   break;
    }

    // The spectrum and stereo-phase modes, and any value the switch does not name, get default
    // content in which even emptyText is empty.
    return {};
}
} // namespace nuvra::VisualRows
