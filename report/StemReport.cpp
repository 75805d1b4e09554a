/*
 * Writes the text report for one channel's Analyze and sends it as an "analyze" request.
 * analyzeStem reads the live channel slot and refuses an inactive or near-silent channel.
 * Otherwise it builds a working reading from three sources in order: the live values, then the
 * processor's averages, then the stored capture summary. The report has fixed sections, each row
 * stamped with the ToleranceStore range for the stem's genre and type. When state.stemSnapshots
 * already holds a reading for the channel, a changes block grades each moved measure by size. The
 * request body carries slots for dismissed topics, earlier advice and the baseline. The snapshot
 * and baseline that make the next Analyze a comparison are written by the callback handed to
 * sendAnalysisRequest.
 */
#include "report/StemReport.h"

#include "report/AntiPatternFlags.h"
#include "processor/SignalGates.h"
#include "report/ChannelName.h"
#include "report/NumberText.h"
#include "report/PercussiveSources.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/TargetJudging.h"
#include "report/SharedSections.h"
#include "report/TextMatch.h"
#include "report/WordScales.h"

#include <cmath>
#include <cstdio>

namespace nuvra
{
namespace
{
    // Band rows pad to 27 columns and every other row label to 36, so each section's values start
    // in one column.
    constexpr int bandLabelWidth = 27;
    constexpr int labelWidth = 36;

    /** A row label padded so that the values line up. */
    juce::String label (const char* text) { return juce::String (text).paddedRight (' ', labelWidth); }

    // reportLabel heads a row in the spectral section; changeLabel names the band in the changes
    // block.
    struct StemBand
    {
        const char* reportLabel;
        const char* changeLabel;
    };

    // Indexed by band like bandDb and bandShare, so entry b labels the values of band b.
    constexpr StemBand stemBands[numBands] {
        { "  Sub (20-80 Hz):", "Sub (20-80 Hz)" },
        { "  Mud (80-300 Hz):", "Mud (80-300 Hz)" },
        { "  Box (300-600 Hz):", "Box (300-600 Hz)" },
        { "  Mid (600 Hz-2 kHz):", "Mid (600-2k Hz)" },
        { "  Presence (2-5 kHz):", "Presence (2-5k Hz)" },
        { "  Harsh (5-8 kHz):", "Harsh (5-8k Hz)" },
        { "  Air (above 8 kHz):", "Air (8k+ Hz)" },
    };

    /** The knowledge base's key of a band's share: "sub_pct" .. "air_pct". */
    juce::String bandShareKey (int band)
    {
        // The share is judged as a percent against this key, so the spectral section passes
        // bandShare * 100, not the raw fraction.
        return juce::String (BandTable::keys[(size_t) band]) + "_pct";
    }

    /** printf's %g: the form the resonance frequencies are quoted in. */
    juce::String generalNumber (float value)
    {
        // %g drops trailing zeros and the decimal point: 1250.0 prints "1250" and 187.5 prints
        // "187.5". For a double, %g needs far fewer than 32 characters.
        char text[32];
        std::snprintf (text, sizeof (text), "%g", (double) value);
        return text;
    }

    // The int cast truncates toward zero: 0.237 gives "23" and -0.159 gives "-15". The wetness
    // tags rely on this for their percent text.
    juce::String wholePercent (float share) { return juce::String ((int) (share * 100.0f)); }

    //==============================================================================================
    juce::String spectralSection (const ToleranceStore& store, const StemReportSubject& subject)
    {
        const auto& r = subject.reading;
        juce::String t ("\n[SPECTRAL BALANCE]\n");

        // Each row has the padded label, the share and level text, then the range verdict for the
        // share in whole percent. For example, a share of 0.18 is checked as 18.0.
        for (int b = 0; b < numBands; ++b)
            t << juce::String (stemBands[b].reportLabel).paddedRight (' ', bandLabelWidth)
              << formatBandShare (r.bandShare[b], r.bandDb[b])
              << stemRangeVerdict (store, subject, bandShareKey (b), r.bandShare[b] * 100.0, 0) << "\n";

        // All band levels at the silence floor contradict a loudness above the no-signal gate. The
        // warning marks the spectrum as not captured rather than as a mix problem.
        if (isSpectrumAtSilenceFloor (r.bandDb) && r.loudnessLufs > signalGates::noSignalLufs)
            t << "  [ANALYSIS QUALITY WARNING] The entire FFT spectrum is at the silence floor on a stem whose LUFS "
                 "reads active.  The capture window did not produce frequency data -- likely a very short capture, "
                 "the Reader was just instantiated, or DSP wasn't running yet.  Ask the engineer to play the stem for "
                 "5+ seconds and re-analyse.\n";

        t << label ("  Level:") << describeLevel (r.loudnessLufs) << "\n";
        return t;
    }

    juce::String dynamicsAndTransients (const ToleranceStore& store, const StemReportSubject& subject)
    {
        const auto& r = subject.reading;
        // The compression and transient alerts below need this gate. A stem with no signal
        // measures flat dynamics and no transients, and it would trip every alert.
        const bool playing = r.loudnessLufs > signalGates::noSignalLufs;
        juce::String t;

        t << "\n[DYNAMICS]\n" << label ("  Dynamic range variance:") << describeDynVariance (r.dynVariance) << "\n";

        // Only one of these can fire. A variance under 0.4 dB reads as crushed, one over 7 dB as
        // too dynamic, and anything between adds no line.
        if (r.dynVariance < 0.4f && playing)
            t << "  [OVER-COMPRESSION ALERT] DynVariance " << dec1 (r.dynVariance)
              << " dB is nearly flat -- dynamics are crushed. Compression may be too heavy or a limiter is clamping too hard.\n";
        else if (r.dynVariance > 7.0f && playing)
            t << "  [UNDER-COMPRESSION NOTE] DynVariance " << dec1 (r.dynVariance)
              << " dB is very wide -- signal is highly dynamic. For most produced genres this will sound uneven without compression.\n";

        t << label ("  Dynamic range (peak-RMS):") << dec1 (r.crestDb) << " dB\n";

        t << "\n[TRANSIENTS]\n" << label ("  Transient character:") << describeTransient (r.transientIndex)
          << stemRangeVerdict (store, subject, "transient_index", r.transientIndex, 1) << "\n";

        // The missing-transient note also needs a crest factor over 3 dB. A flat, low-crest signal
        // with no attack is then not reported as lost punch.
        if (r.transientIndex > 22.0f && playing)
            t << "  [OVER-TRANSIENT ALERT] TransientIndex " << dec1 (r.transientIndex)
              << " is very high -- attack may be over-sharpened or clicky. Normal kicks read 15-22; above 22 suggests a "
                 "transient shaper or compressor attack may need adjustment.\n";
        else if (r.transientIndex < 0.8f && playing && r.crestDb > 3.0f)
            t << "  [MISSING-TRANSIENT NOTE] TransientIndex " << dec1 (r.transientIndex)
              << " -- very little transient energy. If this is a percussive or attack-driven instrument, punch may have "
                 "been over-compressed or transient-shaped away.\n";

        t << label ("  BodyDecay:") << describeBodyDecay (r.bodyDecayMs)
          << stemRangeVerdict (store, subject, "decay_ms", r.bodyDecayMs, 0) << "\n";
        return t;
    }

    juce::String stereoSection (const ToleranceStore& store, const StemReportSubject& subject)
    {
        const auto& r = subject.reading;
        juce::String t;

        t << "\n[STEREO FIELD]\n" << label ("  Correlation:") << describeCorrelation (r.correlation)
          << stemRangeVerdict (store, subject, "stereo_correlation", r.correlation, 2) << "\n"
          << label ("  Width:") << describeWidth (r.width)
          << stemRangeVerdict (store, subject, "stereo_width", r.width, 2) << "\n";

        // This note appears whenever correlation exceeds 0.9, whatever the stem type. It keeps
        // near-mono readings from being treated as a stereo fault.
        if (r.correlation > 0.9f)
            t << "  NOTE: near-mono correlation is correct for kick drums, bass, sub, and other intentionally mono "
                 "sources. Do NOT flag this as a stereo issue -- it is expected.\n";

        return t;
    }

    juce::String harmonicSection (const ToleranceStore& store, const StemReportSubject& subject)
    {
        const auto& r = subject.reading;
        juce::String t;

        t << "\n[HARMONIC CONTENT]\n" << label ("  Clipping detected:") << (r.clipping ? "YES -- gain staging issue" : "no") << "\n";

        // Written as a negation, the test also stops the section when pitchConfidence is NaN. When
        // confidence is 0.3 or lower, only the clipping row is shown, with no THD, odd/even or
        // flatness lines.
        if (! (r.pitchConfidence > 0.3f))
            return t;

        const bool percussive = isPercussiveStemSource (subject.displayName, subject.stemType);
        const auto thd = dec1 (r.thdPercent);

        // The row shows THD rounded to a whole percent, while the alerts quote thd with one
        // decimal.
        t << label ("  Harmonic richness (THD):") << juce::String ((juce::int64) std::lround (r.thdPercent)) << "%  "
          << describeThd (r.thdPercent, r.transientIndex, percussive)
          << stemRangeVerdict (store, subject, "thd_pct", r.thdPercent, 0) << "\n"
          << "  Note: natural instruments have 10-60%+ THD from overtones -- this is timbre, not distortion\n";

        // A source counts as percussive here by name or type, by a transient index over 5, or by
        // flatness of 0.3 or more. Such sources get the 85% alert and never the clean note. For
        // example, 70% THD on a kick adds nothing, while 70% on a pad with index 2 and flatness
        // 0.1 takes the 60% alert.
        if (percussive || r.transientIndex > 5.0f || r.flatness >= 0.3f)
        {
            if (r.thdPercent > 85.0f && ! r.clipping)
                t << "  [HIGH-SATURATION ALERT] THD " << thd
                  << "% is EXTREMELY high even for a percussive source. Kicks and drums naturally carry 40-80% THD from "
                     "overtones, but above 85% suggests the source is being over-driven by a saturation plugin or is on "
                     "the edge of clipping. Verify this is intentional -- if the kick sounds harsh, fizzy, or has lost its "
                     "bottom-end weight, reduce the drive.\n";
        }
        else if (r.thdPercent > 60.0f && ! r.clipping)
        {
            t << "  [HIGH-SATURATION ALERT] THD " << thd
              << "% is very high for a synth/electronic source. Saturation may be excessive -- verify this is intentional distortion.\n";
        }
        else if (r.thdPercent < 1.5f)
        {
            t << "  [CLEAN-SIGNAL NOTE] THD " << thd
              << "% is very low -- signal is very clean/sterile. Depending on the genre and instrument role, a small "
                 "amount of saturation may add character.\n";
        }

        // The odd/even character is shown only when THD exceeds 0.5%.
        if (r.thdPercent > 0.5f)
            t << label ("  Harmonic character:") << describeOddEven (r.oddEvenRatio) << "\n";

        t << label ("  Spectral flatness:") << describeHarmonicContent (r.flatness) << "\n";
        return t;
    }

    juce::String resonanceLine (const char* name, float hz, float db)
    {
        return label (name) + generalNumber (hz) + " Hz  +" + dec1 (db)
             + " dB above local floor  [narrow peak -- candidate for surgical bell cut]\n";
    }

    juce::String resonanceAndSpace (const StemReportSubject& subject)
    {
        const auto& r = subject.reading;
        juce::String t;

        // A peak qualifies when its frequency is positive and it stands at least 6 dB above the
        // local floor. Peak 2 is tested only inside this block, so a qualifying second peak is
        // left out when Peak 1 fails.
        if (r.resonance1Hz > 0.0f && r.resonance1Db >= 6.0f)
        {
            t << "\n[RESONANCES]\n" << resonanceLine ("  Peak 1:", r.resonance1Hz, r.resonance1Db);

            if (r.resonance2Hz > 0.0f && r.resonance2Db >= 6.0f)
                t << resonanceLine ("  Peak 2:", r.resonance2Hz, r.resonance2Db);
        }

        t << "\n[SPACE & TIME]\n" << label ("  Delay / echo:") << describeDelayEcho (r, r.delayEchoMs, r.delayWet) << "\n";

        if (r.tailFloorValid)
        {
            // The wording tiers at -25, -38 and -50 dB. The alert below starts at -20 dB, so a
            // floor of -22 dB gets the "strong" wording but no alert.
            const auto* word = r.tailFloorDb > -25.0f ? "strong sustained tail between hits -- if a reverb/delay send is active, it is loud in the balance"
                             : r.tailFloorDb > -38.0f ? "moderate tail energy between hits -- an audible tail, release or bleed is present"
                             : r.tailFloorDb > -50.0f ? "light tail energy between hits -- a subtle tail, release or bleed"
                                                      : "gaps fall to near-silence -- effectively dry";

            t << label ("  Tail floor between hits:") << dec1 (r.tailFloorDb) << " dB below hit peak  (" << word << ")\n";

            if (r.tailFloorDb > -20.0f)
                t << "  [OVER-WET ALERT] Tail floor " << dec1 (r.tailFloorDb)
                  << " dB below hit peak -- the gaps between hits barely drop in level. If a reverb/delay send feeds this "
                     "channel it is washing over the dry signal; if not, the tail is the instrument's own release or bleed.\n";
        }
        else
        {
            t << label ("  Tail floor between hits:")
              << "not judged (needs repeated hits with gaps; sustained or legato sources are never judged for wetness)\n";
        }

        // The clipping banner closes the report, on top of the row near its start.
        if (r.clipping)
            t << "\n*** CLIPPING DETECTED ***\n";

        return t;
    }

    //==============================================================================================
    juce::String bandChangeTag (float d)
    {
        const auto size = dec1 (std::abs (d));

        if (d < 0.0f)
        {
            if (std::abs (d) >= 6.0f)
                return "  [IMPROVED_EXTREME -- band cut -" + size + " dB -- MUST verify this is not a drastic overcorrection; band may now be too thin]";
            if (std::abs (d) >= 3.0f)
                return "  [IMPROVED_LARGE -- band cut -" + size + " dB -- confirm not over-corrected]";
            return "  [IMPROVED -- band cut " + dec1 (d) + " dB]";
        }

        if (d >= 6.0f)
            return "  [DEGRADED_EXTREME -- band shifted +" + size + " dB -- MUST flag as serious problem]";
        if (d >= 3.0f)
            return "  [DEGRADED_LARGE -- band shifted +" + size + " dB -- flag clearly]";
        return "  [DEGRADED -- band shifted +" + size + " dB]";
    }

    // Boosts tier at 1, 3, 6 and 10 dB, and cuts only at -1, -6 and -10. For example, -7.0 gives
    // QUIETER_LARGE. The caller lists only moves of 0.5 dB or more, so the sub-dB tags cover 0.5
    // to 1 dB.
    juce::String levelChangeTag (float d)
    {
        const auto v = dec1 (d);

        if (d > 0.0f)
        {
            if (d >= 10.0f) return "  [LOUDER_EXTREME -- +" + v + " dB gain increase -- MUST flag as serious gain staging problem]";
            if (d >= 6.0f)  return "  [LOUDER_LARGE -- +" + v + " dB -- flag clearly, likely a large boost was applied]";
            if (d >= 3.0f)  return "  [LOUDER_SIGNIFICANT -- +" + v + " dB]";
            if (d >= 1.0f)  return "  [LOUDER -- +" + v + " dB]";
            return "  [LOUDER -- +" + v + " dB (sub-dB tweak)]";
        }

        if (d <= -10.0f) return "  [QUIETER_EXTREME -- " + v + " dB]";
        if (d <= -6.0f)  return "  [QUIETER_LARGE -- " + v + " dB]";
        if (d <= -1.0f)  return "  [QUIETER -- " + v + " dB]";
        return "  [QUIETER -- " + v + " dB (sub-dB tweak)]";
    }

    // Rises tier at 1, 6 and 10 dB, and falls only at -1 dB. Falls of any size get the plain LOWER
    // wording.
    juce::String peakChangeTag (float d)
    {
        const auto v = dec1 (d);

        if (d > 0.0f)
        {
            if (d >= 10.0f) return "  [HIGHER_EXTREME -- +" + v + " dB -- MUST flag]";
            if (d >= 6.0f)  return "  [HIGHER_LARGE -- +" + v + " dB -- flag clearly]";
            if (d >= 1.0f)  return "  [HIGHER -- +" + v + " dB]";
            return "  [HIGHER -- +" + v + " dB (sub-dB tweak)]";
        }

        if (d <= -1.0f) return "  [LOWER -- " + v + " dB]";
        return "  [LOWER -- " + v + " dB (sub-dB tweak)]";
    }

    // d is the change in dynamic variance, so a drop means more compression. The caller lists
    // changes from 0.8 dB, so the bare tags cover 0.8 to 1 dB.
    juce::String compressionChangeTag (float d)
    {
        const auto size = dec1 (std::abs (d));

        if (d < 0.0f)
        {
            if (std::abs (d) >= 2.0f) return "  [MORE_COMPRESSED_EXTREME -- dropped " + size + " dB -- MUST check for over-compression; dynamics may be crushed]";
            if (std::abs (d) >= 1.0f) return "  [MORE_COMPRESSED_LARGE -- dropped " + size + " dB -- verify compression is not too heavy]";
            return "  [MORE_COMPRESSED]";
        }

        if (d >= 2.0f) return "  [LESS_COMPRESSED_EXTREME -- gained " + size + " dB dynamics -- MUST check if compression was bypassed or removed unintentionally]";
        if (d >= 1.0f) return "  [LESS_COMPRESSED_LARGE -- gained " + size + " dB dynamics -- verify dynamics suit the genre]";
        return "  [LESS_COMPRESSED]";
    }

    // The caller passes only moves of 3 or more, so no smaller tier exists. 5 splits LARGE from
    // EXTREME. For example, +4.0 gives PUNCHIER_LARGE.
    juce::String transientChangeTag (float d)
    {
        const auto v = dec1 (d);

        if (d > 0.0f)
            return d >= 5.0f ? "  [PUNCHIER_EXTREME -- +" + v + " -- MUST check if transients are over-sharpened / clicking]"
                             : "  [PUNCHIER_LARGE -- +" + v + " -- verify punch level suits the genre]";

        return d <= -5.0f ? "  [SOFTER_EXTREME -- " + v + " -- MUST check if transients are over-rounded / impact lost]"
                          : "  [SOFTER_LARGE -- " + v + " -- verify attack softening suits the genre]";
    }

    // Tiers are at 15 and 30 points of THD. For drum-like readings the caller's threshold is
    // already 15, so only LARGE or EXTREME tags reach them.
    juce::String saturationChangeTag (float d)
    {
        const auto v = dec1 (d);

        if (d > 0.0f)
        {
            if (d >= 30.0f) return "  [MORE_SATURATED_EXTREME -- +" + v + "% THD -- MUST verify this is intentional and not clipping]";
            if (d >= 15.0f) return "  [MORE_SATURATED_LARGE -- +" + v + "% THD -- confirm saturation level is appropriate]";
            return "  [MORE_SATURATED]";
        }

        if (d <= -30.0f) return "  [CLEANER_EXTREME -- " + v + "% THD -- MUST verify signal has not become too sterile / lifeless]";
        if (d <= -15.0f) return "  [CLEANER_LARGE -- " + v + "% THD -- confirm cleaned signal still has enough character]";
        return "  [CLEANER]";
    }

    // d is a change in wet fraction and prints as whole percent. For example, 0.2 gives "+20% wet"
    // with MUCH_WETTER_LARGE. The caller lists moves from 0.08, so the bare tags cover 0.08 to
    // 0.15.
    juce::String wetnessChangeTag (float d)
    {
        const auto v = wholePercent (d);

        if (d > 0.0f)
        {
            if (d >= 0.3f)  return "  [MUCH_WETTER_EXTREME -- +" + v + "% wet -- MUST check if effect is now washing over the dry signal]";
            if (d >= 0.15f) return "  [MUCH_WETTER_LARGE -- +" + v + "% wet -- verify mix blend suits the genre]";
            return "  [WETTER]";
        }

        if (d <= -0.3f)  return "  [MUCH_DRIER_EXTREME -- " + v + "% wet -- MUST check if effect contribution has been lost entirely]";
        if (d <= -0.15f) return "  [MUCH_DRIER_LARGE -- " + v + "% wet -- confirm the effect is still audible]";
        return "  [DRIER]";
    }

    // Width changes print with two decimals and tier at 0.3 and 0.6. The caller lists moves from
    // 0.15, so the bare tags cover 0.15 to 0.3.
    juce::String widthChangeTag (float d)
    {
        const auto v = dec2 (d);

        if (d > 0.0f)
        {
            if (d >= 0.6f) return "  [MUCH_WIDER_EXTREME -- +" + v + " -- MUST check mono compatibility; correlation may have collapsed]";
            if (d >= 0.3f) return "  [MUCH_WIDER_LARGE -- +" + v + " -- verify correlation stays above 0.3]";
            return "  [WIDER]";
        }

        if (d <= -0.6f) return "  [MUCH_NARROWER_EXTREME -- " + v + " -- MUST check if stereo image has been collapsed too far]";
        if (d <= -0.3f) return "  [MUCH_NARROWER_LARGE -- " + v + " -- verify the narrowing suits the instrument]";
        return "  [NARROWER]";
    }
} // namespace

//==================================================================================================
juce::String stemRangeVerdict (const ToleranceStore& store, const StemReportSubject& subject, const juce::String& key,
                               double value, int decimals)
{
    // Whatever the store returns for the subject's genre, stem type and key is appended unchanged
    // after the row text.
    return store.formatRangeLine (subject.genre, subject.stemType, key, value, decimals);
}

void applyCapturedPeak (const ChannelCaptureSummary& summary, ChannelReading& reading)
{
    // The nothingSeen sentinel means the capture saw no peak, and the live peak stays then.
    if (summary.highestPeakDb > ChannelCaptureSummary::nothingSeen)
        reading.peakDb = summary.highestPeakDb;

    // Clipping is only ever set here, never cleared, so a reading that already clips stays
    // clipping.
    if (summary.highestPeakDb > clipThresholdDb)
        reading.clipping = true;
}

void applyCapturedLevels (const ChannelCaptureSummary& summary, ChannelReading& reading)
{
    // Without heard(), bands, shares and RMS all keep their incoming values; nothing is partly
    // replaced.
    if (! summary.heard())
        return;

    for (int b = 0; b < numBands; ++b)
    {
        reading.bandDb[b] = summary.bandLevelDb (b);
        reading.bandShare[b] = summary.bandShare (b);
    }

    reading.rmsDb = summary.rmsDb();
}

void applyCaptureSummary (const ChannelCaptureSummary& summary, ChannelReading& reading)
{
    // Levels go first and then the peak. The THD and pitch-confidence means below replace the live
    // values only when samples were counted, which also avoids dividing by zero. For example, a
    // thdSum of 90 over 3 counts gives 30%.
    applyCapturedLevels (summary, reading);
    applyCapturedPeak (summary, reading);

    if (summary.thdCount > 0)
        reading.thdPercent = (float) (summary.thdSum / summary.thdCount);

    if (summary.pitchConfidenceCount > 0)
        reading.pitchConfidence = (float) (summary.pitchConfidenceSum / summary.pitchConfidenceCount);
}

juce::String buildStemReport (const ToleranceStore& store, const StemReportSubject& subject, const ChannelReading* previous)
{
    juce::String t;
    // Sections always appear in this order, and each starts with its own blank line and heading.
    t << "Current measurements for " << subject.displayName << ":\n"
      << spectralSection (store, subject)
      << dynamicsAndTransients (store, subject)
      << stereoSection (store, subject)
      << harmonicSection (store, subject)
      << resonanceAndSpace (subject);

    if (previous != nullptr)
        t << buildStemChanges (*previous, subject.reading);

    return t;
}

juce::String buildStemChanges (const ChannelReading& prev, const ChannelReading& cur)
{
    juce::String lines;

    for (int b = 0; b < numBands; ++b)
    {
        // Each measure below is listed only when it moves past its own threshold: 0.5 dB for
        // bands. For example, a band going from -20.0 to -24.3 dBFS lists d = -4.3 with
        // IMPROVED_LARGE.
        const auto d = cur.bandDb[b] - prev.bandDb[b];

        if (std::abs (d) >= 0.5f)
            lines << "  " << stemBands[b].changeLabel << ": " << dec1 (prev.bandDb[b]) << " dBFS (" << wholePercent (prev.bandShare[b])
                  << "%) -> " << dec1 (cur.bandDb[b]) << " dBFS (" << wholePercent (cur.bandShare[b]) << "%)" << bandChangeTag (d) << "\n";
    }

    const auto prevVariance = describeDynVariance (prev.dynVariance);
    const auto curVariance = describeDynVariance (cur.dynVariance);

    // This line compares the description words, not the numbers. A variance crossing a word
    // boundary is listed even below the 0.8 dB numeric threshold, and both DynVariance lines can
    // appear together.
    if (prevVariance != curVariance)
        lines << "  DynVariance: " << prevVariance << " -> " << curVariance << "\n";

    if (const auto d = cur.loudnessLufs - prev.loudnessLufs; std::abs (d) >= 0.5f)
        lines << "  Level (LUFS): " << dec1 (prev.loudnessLufs) << " -> " << dec1 (cur.loudnessLufs) << " LUFS" << levelChangeTag (d) << "\n";

    if (const auto d = cur.peakDb - prev.peakDb; std::abs (d) >= 0.5f)
        lines << "  Peak: " << dec1 (prev.peakDb) << " -> " << dec1 (cur.peakDb) << " dBFS" << peakChangeTag (d) << "\n";

    if (const auto d = cur.dynVariance - prev.dynVariance; std::abs (d) >= 0.8f)
        lines << "  DynVariance: " << dec1 (prev.dynVariance) << " -> " << dec1 (cur.dynVariance) << " dB" << compressionChangeTag (d) << "\n";

    if (const auto d = cur.transientIndex - prev.transientIndex; std::abs (d) >= 3.0f)
        lines << "  TransientIndex: " << dec1 (prev.transientIndex) << " -> " << dec1 (cur.transientIndex) << transientChangeTag (d) << "\n";

    {
        // Drums carry far more harmonic distortion from their overtones, so they need a larger change.
        const auto threshold = (prev.transientIndex > 5.0f || cur.transientIndex > 5.0f) ? 15.0f : 5.0f;
        const auto d = cur.thdPercent - prev.thdPercent;

        // THD is compared only when both readings had pitch confidence above 0.3, the same gate
        // under which the harmonic section shows THD. For example, a previous transient index of 8
        // raises the threshold to 15.
        if (prev.pitchConfidence > 0.3f && cur.pitchConfidence > 0.3f && std::abs (d) >= threshold)
            lines << "  THD: " << dec1 (prev.thdPercent) << "% -> " << dec1 (cur.thdPercent) << "%" << saturationChangeTag (d) << "\n";
    }

    // Wetness is compared only when either reading found an echo time above 3 ms. Without that,
    // delayWet changes are not listed.
    if (const auto d = cur.delayWet - prev.delayWet; (prev.delayEchoMs > 3.0f || cur.delayEchoMs > 3.0f) && std::abs (d) >= 0.08f)
        lines << "  DelayWet: " << wholePercent (prev.delayWet) << "% -> " << wholePercent (cur.delayWet) << "%" << wetnessChangeTag (d) << "\n";

    if (const auto d = cur.width - prev.width; std::abs (d) >= 0.15f)
        lines << "  StereoWidth: " << dec2 (prev.width) << " -> " << dec2 (cur.width) << widthChangeTag (d) << "\n";

    // Decay values print truncated to whole milliseconds, while the 10 ms threshold uses the
    // unrounded difference.
    if (const auto d = cur.bodyDecayMs - prev.bodyDecayMs; std::abs (d) >= 10.0f)
        lines << "  BodyDecay: " << juce::String ((int) prev.bodyDecayMs) << " -> " << juce::String ((int) cur.bodyDecayMs) << " ms"
              << (d > 0.0f ? "  [LONGER -- more body/sustain]" : "  [SHORTER -- tighter body]") << "\n";

    // With nothing over its threshold, the fallback line keeps the heading from standing empty.
    if (lines.isEmpty())
        lines = "  No significant changes detected since last analyze.\n";

    return "\nCHANGES SINCE LAST ANALYZE:\n" + lines;
}

juce::StringArray dismissedTopicsFor (const juce::StringArray& dismissedTopics, const juce::String& displayName)
{
    juce::StringArray topics;

    for (const auto& entry : dismissedTopics)
    {
        // The split uses the last colon, so "Bass: Sub:mud" yields name "Bass: Sub" and topic
        // "mud". Entries without a colon are skipped, and the name must match exactly, including
        // case.
        const auto colon = entry.lastIndexOfChar (':');

        if (colon >= 0 && entry.substring (0, colon) == displayName)
            topics.add (entry.substring (colon + 1));
    }

    return topics;
}

//==================================================================================================
namespace
{
    /** Why a channel's live reading cannot be analysed, or nullptr when it can. */
    const char* stemRefusal (const ChannelReading& live)
    {
        // An inactive channel is refused first. Only an active one gets the near-silence check.
        if (! live.active)
            return "No live signal on this channel yet. Start playback so the NUVRA Reader on that track has audio "
                   "to analyse, then try again.";

        if (live.loudnessLufs < signalGates::nearSilenceLufs)
            return "The capture window landed on a quiet section of the loop: the snapshot reads near-silence even "
                   "though playback is active. Make sure the channel is hitting steadily through the whole window and "
                   "click Analyze again.";

        return nullptr;
    }

    void refuseStem (ReportBuilder& builder, const char* message)
    {
        // The message is posted and the busy flag is cleared, so the refusal ends the Analyze
        // without a request.
        builder.postAssistantMessage (message);
        builder.setBusy (false);
    }

    /** The working reading: the live values replaced by what the capture averaged; the band shares
        are the capture's own once it heard the channel. */
    ChannelReading averagedStemReading (NuvraAudioProcessor& processor, int channel, ChannelReading reading,
                                        const ChannelCaptureSummary& summary)
    {
        // reading arrives as a copy of the live values and is overwritten with the processor's
        // averages. Band shares are replaced only after enough band frames have accumulated. The
        // capture summary is applied last, so its values win over both.
        processor.getAveragedChannelReading (channel, reading);

        if (processor.getChannelBandFrameCount (channel) >= AccumulatorBank::minimumStemBandFrames)
            processor.getChannelBandAverages (channel, reading.bandShare);

        applyCaptureSummary (summary, reading);
        return reading;
    }

    /** The band line's values: the working band levels and, where the capture saw a band, its
        highest level. */
    void rememberBandLine (ReportBuilderState& state, int channel, const ChannelReading& reading,
                           const ChannelCaptureSummary& summary)
    {
        state.bandLineChannel = channel;

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            state.bandLineAverages[b] = reading.bandDb[b];
            // A band level at or below -190 dB, or a capture with no band frames, counts as
            // unseen, and the peak then falls back to the working level.
            state.bandLinePeaks[b] = (summary.bandCount >= 1 && summary.highestBandDb[b] > -190.0f) ? summary.highestBandDb[b]
                                                                                                     : reading.bandDb[b];
        }
    }

    /** The "DO NOT REPEAT" section of the topics dismissed for this stem; empty without any. */
    juce::String dismissedTopicsSection (const juce::StringArray& topics)
    {
        // An empty result adds nothing to the dismissed slot.
        if (topics.isEmpty())
            return {};

        juce::String dismissed;
        dismissed << "\n\nDO NOT REPEAT: The user has already heard and dismissed advice on the following topics for "
                     "this stem. Do not mention them again:\n";

        for (const auto& topic : topics)
            dismissed << "- " << topic << "\n";

        dismissed << "Focus your analysis on something else.";
        return dismissed;
    }

    /** What the request asks about the stem: the report with its anti-pattern flags, or for a
        clipping channel nothing but the clipping, which distorts every other reading. */
    juce::String stemRequestContent (const ToleranceStore& store, const ChosenStemTypes& chosen, const StemReportSubject& subject,
                                     const juce::String& report)
    {
        // For a clipping channel the report and anti-patterns are not sent at all. The report is
        // still built, though, and is what the callback keeps as the baseline.
        if (subject.reading.clipping)
            return "Channel '" + subject.displayName + "' is CLIPPING. Focus exclusively on fixing the clipping -- do "
                   "not analyse any other aspect of the signal until the peak is below 0 dBFS.";

        return "Analyze this stem:\n\n" + report
             + buildStemAntiPatterns (store, subject.reading, subject.displayName, subject.genre, chosen);
    }

    /** Puts `entry` last in the log in place of every entry about the same channel or topic. */
    void replaceAdviceEntry (AdviceLog& log, const AdviceEntry& entry)
    {
        // The erase-remove pass removes every matching entry, and the push then makes the new
        // entry the last one.
        log.erase (std::remove_if (log.begin(), log.end(),
                                   [&] (const AdviceEntry& old) { return old.isAbout (entry.channel, entry.topic); }),
                   log.end());
        log.push_back (entry);
    }
} // namespace

void analyzeStem (ReportBuilder& builder, int channel, const juce::String& genre)
{
    auto& processor = builder.getProcessor();
    auto& state = builder.state;
    const auto live = processor.readChannelSlot (channel);

    if (const auto* refusal = stemRefusal (live))
        return refuseStem (builder, refusal);

    // Out-of-range channels get a default capture summary and no saved baseline, since the state
    // arrays and baselines are indexed by channel.
    const bool validChannel = juce::isPositiveAndBelow (channel, ReportBuilderState::numChannels);
    const auto summary = validChannel ? state.captureSummary[(size_t) channel] : ChannelCaptureSummary {};
    const auto reading = averagedStemReading (processor, channel, live, summary);
    rememberBandLine (state, channel, reading, summary);

    builder.markFirstAnalyze();

    StemReportSubject subject;
    subject.reading = reading;
    subject.displayName = channelDisplayName (reading.name, channel);
    subject.genre = genre;
    builder.setBusy (true);

    const auto& store = builder.getStore();
    const auto chosen = processor.getChosenStemTypes();
    // The stem type is classified from the display name, so a channel with no name is classified
    // from its "Ch n" fallback.
    subject.stemType = chosen.classify (store, subject.displayName);

    const auto previousEntry = state.stemSnapshots.find (channel);
    // analysedBefore drives three things: the changes block, the hasDelta flag and the baseline
    // section.
    const bool analysedBefore = previousEntry != state.stemSnapshots.end();
    const auto report = buildStemReport (store, subject, analysedBefore ? &previousEntry->second : nullptr);

    //==============================================================================================
    const auto dismissed = dismissedTopicsSection (dismissedTopicsFor (processor.projectMemory.getDismissedTopics(),
                                                                       subject.displayName));
    const auto advice = buildAdviceGivenSection (builder.buildAdviceDigest());
    const auto savedBaseline = validChannel ? processor.projectMemory.getStemBaseline (channel) : juce::String();
    const auto baseline = buildBaselineSection ("Analyze ever on this stem", savedBaseline, analysedBefore);
    const auto content = stemRequestContent (store, chosen, subject, report);

    // The clipping slot carries the stem's name only when the working reading clips, and it is
    // empty otherwise.
    const auto slots = makeSlot (SlotKey::stemName, subject.displayName)
                     + makeSlot (SlotKey::stemType, subject.stemType)
                     + makeFlagSlot (SlotKey::hasDelta, analysedBefore)
                     + makeSlot (SlotKey::dismissed, dismissed)
                     + makeSlot (SlotKey::advice, advice)
                     + makeSlot (SlotKey::baseline, baseline)
                     + makeSlot (SlotKey::clipping, reading.clipping ? subject.displayName : juce::String())
                     + builder.buildLanguageSlots();

    const auto body = buildRequestBody (buildHistoryBlock (builder.getMessages()), content, RequestKind::analyze, slots);

    //==============================================================================================
    replaceAdviceEntry (state.adviceLog, { subject.displayName, content, channel });
    auto filing = builder.makeFiling();
    filing.adviceTopic = subject.displayName;
    filing.adviceChannel = channel;

    // Kept only when the answer arrives: after a failed request the next Analyze is the first again.
    auto remember = [&builder, &processor, channel, reading, report]
    {
        builder.state.stemSnapshots[channel] = reading;
        processor.projectMemory.keepFirstStemBaseline (channel, report, ReportBuilderState::numChannels);
    };

    builder.sendAnalysisRequest (channel, RequestKind::analyze, body, std::move (remember), filing);
}
} // namespace nuvra
