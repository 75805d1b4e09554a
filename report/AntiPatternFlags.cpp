/*
 * Builds the anti-pattern sections of the master and stem reports. Each side derives its measures
 * (master band levels, loudness and crest; a stem's name classes and, for kicks, its Sub-share
 * verdict), a find function tests them against thresholds fetched by key from the tolerance store
 * with a default beside each key, and a lines function writes one tagged line with a remedy per
 * fired finding. Finding and writing are separate passes over one struct of flags, so adding a
 * pattern takes a flag, a rule and a line.
 */
#include "report/AntiPatternFlags.h"

#include "processor/SignalGates.h"
#include "report/NumberText.h"
#include "report/TargetJudging.h"
#include "report/WordScales.h"

#include <functional>

namespace nuvra
{
namespace
{
    /** What a channel name says about its source; plain substring tests, a few whole-name ones. */
    struct NameClasses
    {
        explicit NameClasses (const juce::String& name)
        {
            // Lowercased once, so every test below ignores case: "KICK In" and "kick in" class
            // alike.
            const auto n = name.toLowerCase();

            // The short forms are compared with the whole name only, so "bd" marks a kick only
            // when the name is exactly "bd".
            kick = n.contains ("kick") || n == "kik" || n == "bd";
            snare = n.contains ("snare") || n == "snr" || n == "sd";
            hat = n.contains ("hat") || n == "hh";
            vocal = n.contains ("voc") || n == "vox";
            // A name that is both, such as "bass kick", is a kick and not a bass, so it meets the
            // kick rules alone.
            bass = (n.contains ("bass") || n == "808") && ! kick;
            drum = kick || snare || hat;
            // A vocal also counts as a lead, so a vocal stem can fire both the over-compression
            // and the dull-lead rule.
            lead = n.contains ("lead") || n.contains ("synth") || vocal;
            percussionOneShot = hat || n.contains ("perc") || n.contains ("clap");
        }

        bool kick, snare, hat, vocal, bass, drum, lead, percussionOneShot;
    };

    /** Genres whose sound is built from raw sample-pack one-shots: the sheen is the style there. */
    bool genreWantsRawSamples (const juce::String& genre)
    {
        const auto g = genre.toLowerCase();

        // Substring tests on the lowercased genre: "Lo-Fi Hip Hop" matches on "lo-fi" and the
        // sample-sheen rule is then skipped.
        for (const auto* word : { "trap", "hip-hop", "hip hop", "drill", "lo-fi", "lofi" })
            if (g.contains (word))
                return true;

        return false;
    }

    using Threshold = std::function<float (const char* key, float defaultValue)>;

    /** The master measures the rules look at: four band levels, the loudness (integrated, or
        short-term before anything integrated) and the crest factor. */
    struct MasterMeasures
    {
        explicit MasterMeasures (const AnalysisSnapshot& s)
        {
            // Of the band levels only indices 0, 1, 4 and 6 are used, read as sub, mud, presence
            // and air.
            const auto levels = masterBandLevels (s);
            sub = levels[0];
            mud = levels[1];
            presence = levels[4];
            air = levels[6];
            // The integrated loudness once it has measured anything above the gate, the short-term
            // loudness until then.
            loudness = s.lufsIntegrated > signalGates::nothingMeasuredDb ? s.lufsIntegrated : s.lufsShortTerm;
            // Crest as peak minus RMS: a -1 dB peak over -7 dB RMS gives 6 dB.
            crest = s.peakDb - s.rmsDb;
        }

        float sub, mud, presence, air, loudness, crest;
    };

    /** Which master anti-patterns fire. */
    struct MasterFindings
    {
        bool overLimited, truePeakOver, lowCorrelation, mudBuildup, brightTop, crushedMacroDynamics, dcOffset;
    };

    MasterFindings findMasterAntiPatterns (const Threshold& T, const AnalysisSnapshot& s, const MasterMeasures& m)
    {
        // Value-initialised, so each flag starts false and is set only by its own rule.
        MasterFindings found {};
        // All three must hold: crest 5 dB, -7 LUFS and DR 4 dB fire with the defaults, but the
        // same master at -10 LUFS does not.
        found.overLimited = m.crest < T ("master_overlimit_crest_max_db", 6.0f) && m.loudness > T ("master_overlimit_lufs_min", -9.0f)
                         && s.dynamicRange < T ("master_overlimit_dr_max_db", 5.0f);
        found.truePeakOver = s.truePeakOver || s.truePeakDb > T ("master_true_peak_max_dbtp", -1.0f);
        // The RMS gate keeps near-silence, whose correlation means little, from firing this rule.
        found.lowCorrelation = s.correlation < T ("master_phase_correlation_max", 0.5f) && s.rmsDb > T ("master_phase_rms_min", -30.0f);
        // With the defaults, sub at -20 and mud at -15 dBFS (5 dB above, and above -16) fire it on
        // a master louder than -30 dB RMS.
        found.mudBuildup = m.mud > m.sub + T ("master_mud_buildup_gap_db", 3.0f) && m.mud > T ("master_mud_buildup_mud_min", -16.0f)
                        && s.rmsDb > T ("master_mud_buildup_rms_min", -30.0f);
        // The air band must sit above presence by the gap and also be loud enough in itself, so a
        // quiet top end never reads as bright.
        found.brightTop = m.air > m.presence + T ("master_top_skew_gap_db", 3.0f) && m.air > T ("master_top_skew_air_min", -22.0f);
        // An LRA of 0 or below never fires the rule; only a positive range under the limit does.
        found.crushedMacroDynamics = s.loudnessRange > 0.0f && s.loudnessRange < T ("master_lra_crushed_max", 2.0f)
                                  && s.rmsDb > T ("master_lra_crushed_rms_min", -30.0f);
        found.dcOffset = s.dcOffset > T ("master_dc_offset_min", 0.005f);
        return found;
    }

    juce::String masterAntiPatternLines (const MasterFindings& found, const AnalysisSnapshot& s, const MasterMeasures& m)
    {
        juce::String lines;

        if (found.overLimited)
        {
            lines << "  [ANTI-PATTERN] Over-limited master -- crest factor " << fixed (m.crest, 1) << " dB, LUFS-I " << fixed (m.loudness, 1)
                  << ", DR " << fixed (s.dynamicRange, 1) << " dB.  The limiter "
                  << "is doing the entire loudness job and crushing transients.  "
                  << "Pull the limiter input down 1-2 dB, accept slightly lower LUFS, "
                  << "and let the bus compressor / saturator do glue instead of brick-walling.\n";
        }

        if (found.truePeakOver)
        {
            lines << "  [ANTI-PATTERN] True peak above -1 dBTP -- measured " << fixed (s.truePeakDb, 1) << " dBTP.  Inter-sample peaks "
                  << "will distort on streaming codecs (Spotify Vorbis, YouTube AAC).  "
                  << "Drop the limiter ceiling to -1.0 dBTP or use a true-peak-aware "
                  << "limiter with at least 2x oversampling.\n";
        }

        if (found.lowCorrelation)
        {
            lines << "  [ANTI-PATTERN] Low overall correlation on the master -- " << fixed (s.correlation, 2)
                  << ".  Mono-compatibility risk: club / phone / earbud playback may "
                  << "thin out or phase-cancel.  Apply M/S elliptical EQ to mono-lock "
                  << "the bass below ~150 Hz, or check whether a stereo widener is "
                  << "pushing the low end too far.\n";
        }

        if (found.mudBuildup)
        {
            // The second figure is the gap between mud and sub that the rule compared.
            lines << "  [ANTI-PATTERN] Low-mid buildup on the master -- mud band " << fixed (m.mud, 1) << " dBFS sits "
                  << fixed (m.mud - m.sub, 1) << " dB above sub.  Multiple "
                  << "stems are stacking in 150-300 Hz.  Use a gentle dynamic EQ on "
                  << "the master bus to tame mud only when it spikes, or fix at the "
                  << "source by carving mud on the offending stems (Full Mix tab).\n";
        }

        if (found.brightTop)
        {
            lines << "  [ANTI-PATTERN] Top end skewed bright on the master -- air (" << fixed (m.air, 1) << " dBFS) sits "
                  << fixed (m.air - m.presence, 1) << " dB above presence.  "
                  << "Reduce the master air-shelf, or check for runaway de-esser / "
                  << "transient-shaper attack on individual high-frequency sources.\n";
        }

        if (found.crushedMacroDynamics)
        {
            lines << "  [ANTI-PATTERN] Macro dynamics are crushed -- LRA " << fixed (s.loudnessRange, 1) << " LU.  Whole-song dynamic range is "
                  << "below the threshold where verse-vs-chorus contrast survives.  "
                  << "If the genre tolerates this (festival club masters), fine.  "
                  << "Otherwise pull back master limiting or bus compression.\n";
        }

        if (found.dcOffset)
        {
            const auto percent = s.dcOffset * 100.0f;
            // The wording follows the percentage: 0.005 reads 0.5 % "Slight", 0.015 reads
            // "Noticeable", 0.02 and above "Excessive".
            const auto* word = percent < 1.0f ? "Slight" : (percent < 2.0f ? "Noticeable" : "Excessive");

            lines << "  [ANTI-PATTERN] DC offset on the master -- " << dcOffsetFigure (s.dcOffset) << " (" << word << ").  "
                  << "Run DC offset removal BEFORE the limiter, or insert a high-pass "
                  << "below 20 Hz on the master bus.\n";
        }

        return lines;
    }

    /** Which stem anti-patterns fire for a channel of this name. */
    struct StemFindings
    {
        bool sampleSheen, kickHpf, vocalOverCompressed, brickWalled, wideBass, drumLostTransient, dullLead;
    };

    /** Whether the channel's Sub share is below its range, as the Stem report's Sub line and the Full
        Mix detail judge it (genre and the stem type of the name, the user's choice first), or has no
        range to be judged by. A high-pass that takes too much of a kick's sub shows there; a kick
        that is merely quiet in the mix keeps its sub share and only reads a low sub level. */
    bool subShareBelowRange (const ToleranceStore& store, const ChosenStemTypes& chosen, const ChannelReading& r,
                             const juce::String& name, const juce::String& genre)
    {
        // The share is a fraction, so it is scaled to percent for the "sub_pct" range; the stem
        // type comes from the user's choice first, else from the name.
        const auto verdict = store.judgeRange (genre, chosen.classify (store, name), "sub_pct", r.bandShare[0] * 100.0, 0);
        // No range also counts, so a kick whose genre and type give no Sub range can still fire
        // the high-pass rule on its levels.
        return verdict == RangeVerdict::below || verdict == RangeVerdict::none;
    }

    StemFindings findStemAntiPatterns (const Threshold& T, const ChannelReading& r, const NameClasses& is, const juce::String& genre,
                                       bool subBelowRange)
    {
        // Band 6 is read as the air share and band 0's level as the sub level.
        const auto airShare = r.bandShare[6];
        const auto subLevel = r.bandDb[0];

        StemFindings found {};
        // Only percussion one-shot names outside the raw-sample genres, bright in air, sharp in
        // transient and clean in distortion fire this.
        found.sampleSheen = is.percussionOneShot && ! genreWantsRawSamples (genre) && airShare > T ("sample_pack_air_min_pct", 0.2f)
                         && r.transientIndex > T ("sample_pack_transient_min", 12.0f) && r.thdPercent < T ("sample_pack_thd_max_pct", 5.0f);
        // The peak gate keeps a kick that is merely quiet from firing on its low sub level.
        found.kickHpf = is.kick && subBelowRange && subLevel < T ("kick_hpf_too_aggressive_sub_db", -25.0f)
                     && r.peakDb > T ("kick_hpf_too_aggressive_peak", -20.0f);
        // Low crest and low transient index together, on a vocal loud enough to judge.
        found.vocalOverCompressed = is.vocal && r.crestDb < T ("vocal_overcomp_dr_max_db", 4.0f)
                                 && r.transientIndex < T ("vocal_overcomp_transient_max", 4.0f) && r.peakDb > T ("vocal_overcomp_peak_min", -25.0f);
        // Clipping alone fires it, whatever the name; otherwise a hot peak with a small crest.
        found.brickWalled = r.clipping || (r.peakDb > T ("brickwall_peak_min", -1.0f) && r.crestDb < T ("brickwall_dr_max_db", 6.0f));
        // Needs both a wide image and low correlation; a wide bass that stays correlated is left
        // alone.
        found.wideBass = is.bass && r.width > T ("wide_bass_width_min", 1.0f) && r.correlation < T ("wide_bass_correlation_max", 0.4f);
        found.drumLostTransient = is.drum && r.transientIndex < T ("drum_lost_transient_max", 3.0f)
                               && r.peakDb > T ("drum_lost_transient_peak_min", -10.0f);
        // A window on the peak: stems under -20 dBFS are too quiet to judge, those over -3 dBFS
        // are left to the brick-wall rule.
        found.dullLead = is.lead && r.thdPercent < T ("lead_dull_thd_max_pct", 2.0f) && r.peakDb > T ("lead_dull_peak_min", -20.0f)
                      && r.peakDb < T ("lead_dull_peak_max", -3.0f);
        return found;
    }

    juce::String stemAntiPatternLines (const StemFindings& found, const ChannelReading& r, const juce::String& n)
    {
        juce::String lines;

        if (found.sampleSheen)
        {
            // The air share is printed unrounded, the other figures through fixed.
            lines << "  [ANTI-PATTERN] Sample-pack one-shot bright bias on " << n
                  << " -- raw/un-processed sample with hot air band (" << juce::String (r.bandShare[6] * 100.0f)
                  << "%) and very low THD (" << fixed (r.thdPercent, 1) << "%). "
                  << "Consider gentle saturation to glue it into the genre's tonal world, "
                  << "or a high-shelf cut at 12 kHz Q 0.7 to tame the sample-pack sheen.\n";
        }

        if (found.kickHpf)
        {
            lines << "  [ANTI-PATTERN] Kick HPF too aggressive -- the kick reads " << fixed (r.bandDb[0], 1)
                  << " dBFS in the sub band on a stem peaking at " << fixed (r.peakDb, 1) << " dBFS. "
                  << "Check the channel HPF; it should not be filtering above ~30 Hz on a kick "
                  << "of this style.\n";
        }

        if (found.vocalOverCompressed)
        {
            lines << "  [ANTI-PATTERN] Over-compressed vocal -- DR " << fixed (r.crestDb, 1) << " dB and transient_index "
                  << fixed (r.transientIndex, 1)
                  << ".  Vocal sounds squashed.  Roll back the compressor or use parallel comp "
                  << "instead of serial smashing.  Some movement is essential for emotional vocal.\n";
        }

        if (found.brickWalled)
        {
            // The "(CLIPPING)" mark appears only when the clipping flag fired the rule.
            lines << "  [ANTI-PATTERN] Brick-walled stem on " << n << " -- peak " << fixed (r.peakDb, 1) << " dBFS"
                  << (r.clipping ? " (CLIPPING)" : "") << " with DR " << fixed (r.crestDb, 1) << " dB.  "
                  << "Either the source is pre-limited (sample, bounced master) or the channel "
                  << "has too much compression.  Render with a higher ceiling, or roll the limiter "
                  << "off this stem (the master bus will handle final loudness).\n";
        }

        if (found.wideBass)
        {
            lines << "  [ANTI-PATTERN] Wide bass with phase risk on " << n << " -- width " << fixed (r.width, 2)
                  << " and correlation " << fixed (r.correlation, 2)
                  << ".  Bass below ~150 Hz must be mono-locked or the mix will collapse on club / phone playback.  "
                  << "Apply M/S elliptical EQ or a mono-below filter at 120-180 Hz.\n";
        }

        if (found.drumLostTransient)
        {
            lines << "  [ANTI-PATTERN] Drum lost its transient on " << n << " -- transient_index " << fixed (r.transientIndex, 1)
                  << " on a peak-" << fixed (r.peakDb, 1) << " dBFS stem.  "
                  << "Compression attack is too fast or limiter is hitting too hard.  "
                  << "Slow the attack to 5-15 ms (or longer), or pull the limiter input down.\n";
        }

        if (found.dullLead)
        {
            lines << "  [ANTI-PATTERN] Lead source lacks harmonic interest on " << n << " -- THD " << fixed (r.thdPercent, 1)
                  << "% on a present-level stem.  "
                  << "Consider gentle saturation, tube/tape character, or harmonic enhancer to "
                  << "give the lead presence without raising its fader.\n";
        }

        return lines;
    }
} // namespace

// Every threshold the rules use passes through here, key and default together.
float antiPatternThreshold (const ToleranceStore& store, const juce::String& key, float defaultValue)
{
    return store.lookupAntiPatternThreshold (key, defaultValue);
}

juce::String buildMasterAntiPatterns (const ToleranceStore& store, const AnalysisSnapshot& s, const juce::String& genre)
{
    // The lambda captures the store by reference; T lives only for this call, so the store
    // outlives it.
    const Threshold T = [&store] (const char* key, float defaultValue) { return antiPatternThreshold (store, key, defaultValue); };
    const MasterMeasures measures (s);
    const auto lines = masterAntiPatternLines (findMasterAntiPatterns (T, s, measures), s, measures);

    // No rule fired: no header either, so the report gets no empty section.
    if (lines.isEmpty())
        return {};

    // The header asks for the flags to be dealt with before any verdict and names the genre as
    // given.
    return "\nANTI-PATTERN FLAGS (F153 master-bus -- address these BEFORE any tonal / loudness verdict; they typically "
           "explain why the metrics are out of envelope. Cite the [ANTI-PATTERN] tag in your response. Genre context: "
         + genre + "):\n" + lines;
}

juce::String buildStemAntiPatterns (const ToleranceStore& store, const ChannelReading& r, const juce::String& n,
                                    const juce::String& genre, const ChosenStemTypes& chosen)
{
    const Threshold T = [&store] (const char* key, float defaultValue) { return antiPatternThreshold (store, key, defaultValue); };
    const NameClasses is (n);
    // Evaluated for kicks only, as only the kick high-pass rule reads it; the && skips the range
    // lookup for every other name.
    const bool subBelowRange = is.kick && subShareBelowRange (store, chosen, r, n, genre);
    const auto lines = stemAntiPatternLines (findStemAntiPatterns (T, r, is, genre, subBelowRange), r, n);

    if (lines.isEmpty())
        return {};

    // The stem header carries the same instructions as the master's, with the genre appended for
    // context.
    return "\nANTI-PATTERN FLAGS (F149 -- address these BEFORE any genre-tolerance verdict, since they typically explain "
           "why the measurements are out of range. Each line names the pattern + a corrective action. Cite the "
           "[ANTI-PATTERN] tag in your response when relevant. Genre context for the engineer: "
         + genre + "):\n" + lines;
}
} // namespace nuvra
