/*
 * Builds the request body for a chat question about one channel. It first settles on a working
 * reading: the live slot, or the stored stem or Full Mix snapshot when the slot is silent, with
 * the peak taken from a snapshot. Which measurement blocks go in depends on three things: whether
 * the advice log already holds an analysis of the channel, whether the reading is live, and the
 * question's classified intent. A live channel also gets the stem anti-pattern flags and, for
 * space questions, the tail-floor evidence. The question, the reference tracks and the
 * advice-digest, stem-name and language slots close the body.
 */
#include "report/FollowUpQuestions.h"

#include "processor/SignalGates.h"
#include "report/AntiPatternFlags.h"
#include "report/ChannelName.h"
#include "report/NumberText.h"
#include "report/PercussiveSources.h"
#include "report/QuestionClassification.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/TrackAnalysisText.h"
#include "report/WordScales.h"

namespace nuvra
{
namespace
{
    // A reading counts as live only strictly above this loudness; at or below it the body carries
    // no measurements at all, only the previous analysis if any, the question and the references.
    constexpr float liveLufs = signalGates::nearSilenceLufs;
    // Pitch confidence at or above this marks the content as pitched, which is what lets the
    // fundamental, THD and odd/even lines into the live measurements.
    constexpr float pitchedConfidence = 0.3f;

    // Indexed by band 0..numBands-1 in the same order as bandShare and bandDb, padded to one width
    // so the values line up in columns; this set goes with the spectral snapshot.
    constexpr const char* snapshotBandLabels[numBands] {
        "  Sub (20-80 Hz):      ", "  Mud (80-300 Hz):     ", "  Box (300-600 Hz):    ", "  Mid (600-2k Hz):     ",
        "  Presence (2-5k Hz):  ", "  Harsh (5-8k Hz):     ", "  Air (8k-20k Hz):     "
    };

    // Same bands in the same order as the snapshot labels, with the frequency ranges spelt
    // differently; used only by the live measurement block.
    constexpr const char* liveBandLabels[numBands] {
        "  Sub (20-80 Hz):      ", "  Mud (80-300 Hz):     ", "  Box (300-600 Hz):    ", "  Mid (600 Hz-2 kHz):  ",
        "  Presence (2-5 kHz):  ", "  Harsh (5-8 kHz):     ", "  Air (above 8 kHz):   "
    };

    /** The "LUFS", "RMS" and "Peak" lines of a reading. */
    juce::String levelLines (const ChannelReading& r)
    {
        // All three lines end in "dBFS", the LUFS line included.
        return "  LUFS: " + dec1 (r.loudnessLufs) + " dBFS\n"
             + "  RMS: " + dec1 (r.rmsDb) + " dBFS\n"
             + "  Peak: " + dec1 (r.peakDb) + " dBFS\n";
    }

    /** The tail-floor line of a reading: the measured floor with how the model may read it, or that
        it was not judged. */
    juce::String tailFloorLine (const ChannelReading& r, const char* howToReadIt)
    {
        // Only a valid floor is quoted, with the caller's reading guidance in brackets.
        if (r.tailFloorValid)
            return "  Tail floor between hits: " + dec1 (r.tailFloorDb) + " dB below hit peak (" + howToReadIt + ")\n";

        // Without a valid floor the model is told to stay silent about reverb rather than guess
        // from BodyDecay.
        return "  Tail floor between hits: not judged (sustained source or too few gaps) -- say nothing about "
               "reverb being present or absent\n";
    }

    // Returns a pointer into the map, or null when the channel has no snapshot; it stays valid
    // only while the map is unchanged.
    const ChannelReading* findReading (const std::map<int, ChannelReading>& readings, int channel)
    {
        const auto found = readings.find (channel);
        return found != readings.end() ? &found->second : nullptr;
    }

    /** The reading the question is answered from: a silent channel is described by what its last
        stem or Full Mix Analyze saw, and the peak is the highest one such an Analyze caught. */
    ChannelReading makeWorkingReading (NuvraAudioProcessor& processor, const ReportBuilderState& state, int channel)
    {
        // Starts from the processor's current slot reading; the snapshots below can replace all of
        // it or only its peak.
        auto reading = processor.readChannelSlot (channel);
        const auto* stem = findReading (state.stemSnapshots, channel);
        const auto* mix = findReading (state.fullMixSnapshots, channel);

        // A channel with no signal is described by its last stem Analyze snapshot first, then its
        // Full Mix one; with neither, the silent live reading is kept and later fails the live
        // test.
        if (reading.loudnessLufs < signalGates::noSignalLufs)
        {
            if (stem != nullptr)
                reading = *stem;
            else if (mix != nullptr)
                reading = *mix;
        }

        // The peak comes from a snapshot even when the live reading is kept, but only from a
        // snapshot whose peak is not below its own loudness. With no such snapshot, the peak is
        // raised to the loudness: a reading at -14 LUFS with a -20 dB peak is reported with a -14
        // dB peak.
        if (stem != nullptr && stem->peakDb >= stem->loudnessLufs)
            reading.peakDb = stem->peakDb;
        else if (mix != nullptr && mix->peakDb >= mix->loudnessLufs)
            reading.peakDb = mix->peakDb;
        else if (reading.loudnessLufs > reading.peakDb)
            reading.peakDb = reading.loudnessLufs;

        return reading;
    }

    // Walks the log in its stored order and returns the first entry about this channel. An empty
    // result tells buildChannelQuestion that no previous analysis exists.
    juce::String previousAnalysisOf (const AdviceLog& log, int channel, const juce::String& displayName)
    {
        for (const auto& entry : log)
            if (entry.isAbout (channel, displayName))
                return entry.text;

        return {};
    }

    // bandShare is a fraction, so 0.235 prints as 23.5%. The last band ends with a blank line that
    // separates this block from the instructions.
    juce::String spectralSnapshot (const juce::String& name, const ChannelReading& r)
    {
        juce::String t;
        t << "Current spectral snapshot for " << name << ":\n";

        for (int b = 0; b < numBands; ++b)
            t << snapshotBandLabels[b] << dec1 (r.bandShare[b] * 100.0f) << "%  " << dec1 (r.bandDb[b])
              << (b == numBands - 1 ? " dBFS\n\n" : " dBFS\n");

        t << "Use these band values to assess whether EQ is needed. If a band is out of range for the genre and "
             "instrument, give a specific recommendation (filter type, frequency, gain dB, Q). If the balance looks "
             "healthy, say so clearly -- do not invent EQ moves.\n\n";
        return t;
    }

    // The genre is taken from the master snapshot and dropped into the example verdict, so the
    // model sees the compression advice framed for that genre.
    juce::String dynamicsSnapshot (const juce::String& name, const ChannelReading& r, const juce::String& genre)
    {
        juce::String t;
        t << "Current dynamics snapshot for " << name << ":\n"
          << levelLines (r)
          << "  DynRange: " << dec1 (r.crestDb) << " dB (Peak-RMS)\n"
          << "  DynVariance: " << dec1 (r.dynVariance)
          << " dB (rolling RMS variance -- this is the F130 compression verdict input)\n"
          << "  Transient:   " << describeTransient (r.transientIndex) << "\n"
          << "  BodyDecay: " << juce::roundToInt (r.bodyDecayMs) << " ms (instrument's own ring, NOT reverb)\n";

        // The wetness guidance is passed in, so the same floor number is read the same way here
        // and in the live block.
        t << tailFloorLine (r, "measured wetness EVIDENCE: reverb tail, instrument release or bleed -- never assert which; "
                               "near -50 or lower = effectively dry, never suggest removing a reverb")
          << "\n";

        t << "COMPRESSION VERDICT (per F142 -- channel-type aware): identify what this channel actually is (vocal, "
             "bass, drum, drum bus, lead synth, pad, etc.) from the channel name and the analysis data, then judge "
             "DynVariance against what makes sense for THAT source type in this genre. The knowledge base's "
             "drum_bus_gr_db, drum_bus_attack_ms and drum_bus_release_ms apply ONLY when this channel is a drum bus; "
             "never apply drum-bus numbers to a vocal, bass or synth. Choose ratio, threshold, attack, release and "
             "makeup gain for this source type, the genre, the DynVariance and the transient_index. Always cite the "
             "DynVariance number in the verdict, for example 'DynVariance 1.2 dB -- already evenly levelled, no "
             "further compression needed' or 'DynVariance 6.5 dB -- the level swings between phrases; a 3:1 ratio "
             "with a medium attack would even it out (tailored to the vocal performance and "
          << genre
          << ").'\nIf the engineer says there is no compressor on this channel, use the F133 fallback options "
             "(transient shaper, upward expansion, source swap, re-bounce, automation, accept as character) -- NEVER "
             "repeat 'raise threshold' or 'lower ratio' after that.\n\n";
        return t;
    }

    // Used only for a conceptual question with no previous analysis: one summary line, framed so
    // the model answers the question instead of diagnosing the channel.
    juce::String conceptualContext (const juce::String& name, const ChannelReading& r)
    {
        juce::String t;
        t << "[CONTEXT ONLY -- engineer asked a conceptual question, not requesting a diagnosis. Answer the question "
             "directly. You may reference the live readings below only if they add useful context to the "
             "explanation.]\n"
          << "Live context for " << name << ": LUFS " << dec1 (r.loudnessLufs) << " dBFS | Peak " << dec1 (r.peakDb)
          << " dBFS | Width " << dec2 (r.width) << " | Transient " << dec1 (r.transientIndex) << "\n\n";
        return t;
    }

    // The full measurement block, sent when no previous analysis exists. `percussive` only changes
    // how the THD value is worded.
    juce::String liveMeasurements (const juce::String& name, const ChannelReading& r, bool percussive)
    {
        juce::String t;
        t << "Live measurements for " << name << " (no prior full-mix analysis available):\n"
          << levelLines (r)
          << "  DynRange: " << dec1 (r.crestDb) << " dB\n"
          << "  DynVariance: " << dec1 (r.dynVariance) << " dB\n"
          << "  TransientCharacter: " << describeTransient (r.transientIndex) << "\n"
          << "  BodyDecay: " << formatPlainNumber (r.bodyDecayMs) << " ms (instrument body ring -- NOT reverb)\n";

        // The echo line needs an echo above 1 ms and a pitch confidence below 0.35, a different
        // cut from pitchedConfidence. The wet share is truncated to a whole percent: 0.427 prints
        // as 42%.
        if (r.delayEchoMs > 1.0f && r.pitchConfidence < 0.35f)
            t << "  DelayEcho: " << formatPlainNumber (r.delayEchoMs) << " ms  wet " << (int) (r.delayWet * 100.0f) << "%\n";

        t << tailFloorLine (r, "measured wetness evidence: tail = reverb, release or bleed, never assert which; "
                               "near -50 or lower = effectively dry, never suggest removing a reverb");

        t << "  Width: " << dec2 (r.width) << "\n"
          << "  Correlation: " << dec2 (r.correlation) << "\n";

        for (int b = 0; b < numBands; ++b)
            t << liveBandLabels[b] << formatPercent (r.bandShare[b]) << "% (" << dec1 (r.bandDb[b]) << " dBFS)\n";

        // Fundamental, THD and odd/even lines are left out below the threshold, since
        // pitch-derived values are unreliable on percussive or noisy material.
        const bool pitched = r.pitchConfidence >= pitchedConfidence;
        t << "  PitchConfidence: " << dec2 (r.pitchConfidence)
          << (pitched ? "  (pitched content)\n" : "  (percussive / noise -- pitch unreliable)\n");

        if (pitched)
        {
            // A zero or negative fundamental is treated as no estimate and gets no line.
            if (r.fundamentalHz > 0.0f)
                t << "  Fundamental: " << noteNameForFrequency (r.fundamentalHz) << "\n";

            // THD at or below 0.5% is not mentioned.
            if (r.thdPercent > 0.5f)
                t << "  THD: " << describeThd (r.thdPercent, r.transientIndex, percussive) << "\n";

            t << "  OddEven: " << describeOddEven (r.oddEvenRatio) << "\n";
        }

        // A zero flatness gets no line.
        if (r.flatness > 0.0f)
            t << "  SpectralFlatness: " << dec2 (r.flatness) << juce::String::fromUTF8 (" \xe2\x80\x94 ")
              << describeSpectralFlatness (r.flatness) << "\n";

        if (r.clipping)
            t << "  [!] CLIPPING DETECTED\n";

        t << "\n";
        return t;
    }
} // namespace

// A longer form of the tail-floor line, added only when the question is about space or time. It
// tells the model to answer wetness questions from the floor first and to keep reverb advice
// conditional when no floor was measured.
juce::String buildSpaceTimeEvidence (const juce::String& displayName, const ChannelReading& reading)
{
    juce::String t;
    t << "Current SPACE & TIME evidence for " << displayName << ":\n"
      << "  BodyDecay: " << juce::roundToInt (reading.bodyDecayMs) << " ms (instrument's own ring, NOT reverb)\n";

    if (reading.tailFloorValid)
        t << "  Tail floor between hits: " << dec1 (reading.tailFloorDb)
          << " dB below hit peak. This is the MEASURED wetness evidence -- answer reverb/wetness questions FROM THIS "
             "NUMBER FIRST, citing it. An elevated floor is evidence of a tail (reverb, delay, instrument release, or "
             "bleed -- never assert which). Near -50 or lower = gaps fall to near-silence, effectively DRY: never "
             "suggest reducing or removing a reverb on a dry reading.\n\n";
    else
        t << "  Tail floor between hits: not judged (sustained source or too few gaps between hits). NUVRA could not "
             "measure wetness on this material: say nothing about reverb being present or absent, keep any reverb "
             "advice conditional ('if you use a reverb, aim for ...').\n\n";

    return t;
}

juce::String FollowUpQuestions::buildChannelQuestion (int channel, const juce::String& question)
{
    auto& processor = builder.getProcessor();
    const auto& store = builder.getStore();
    const auto& state = builder.state;

    // Every later step reads this one working reading, so the live test, the flags and the
    // measurements all agree on which data describes the channel.
    const auto reading = makeWorkingReading (processor, state, channel);
    // An unnamed channel 4 is shown as "Ch 5"; this display name is also what the advice log is
    // searched by.
    const auto displayName = channelDisplayName (reading.name, channel);
    const bool live = reading.loudnessLufs > liveLufs;
    const auto intent = classifyChannelQuestion (question);
    const auto previous = previousAnalysisOf (state.adviceLog, channel, displayName);
    // One copy of the chosen stem types serves both the percussive test and the anti-pattern
    // flags, so both judge the channel as the same stem type.
    const auto chosen = processor.getChosenStemTypes();

    juce::String text;

    // A previous analysis takes precedence: the body then adds only the snapshots the intent asks
    // for. Without one, a live conceptual question gets the short context and any other live
    // question gets the full measurements. A silent channel with no previous analysis gets none of
    // these blocks.
    if (previous.isNotEmpty())
    {
        text << "Previous analysis of " << displayName << ":\n" << previous << "\n\n";

        // Tonal and dynamics intents are independent, so a question can carry both snapshots.
        if (intent.tonal && live)
            text << spectralSnapshot (displayName, reading);

        if (intent.dynamics && live)
            text << dynamicsSnapshot (displayName, reading, processor.getMasterSnapshot().genre);
    }
    else if (live && intent.conceptual && ! intent.recheck)
    {
        // A recheck intent skips this branch, so a question that is both conceptual and a recheck
        // gets the full live measurements.
        text << conceptualContext (displayName, reading);
    }
    else if (live)
    {
        // Percussiveness is judged from the display name and the stem type the user's choice gives
        // it.
        const bool percussive = isPercussiveSource (displayName, chosen.classify (store, displayName));
        text << liveMeasurements (displayName, reading, percussive);
    }

    // Flags and space evidence are added for any live channel, whichever branch ran above, so a
    // live channel with a previous analysis still gets its anti-pattern flags.
    if (live)
    {
        const auto flags = buildStemAntiPatterns (store, reading, displayName, processor.getMasterSnapshot().genre, chosen);

        if (flags.isNotEmpty())
            text << flags << "\n";

        if (intent.space)
            text << buildSpaceTimeEvidence (displayName, reading);
    }

    text << "Question: " << question;

    // References follow the question, and only when at least one is available for the prompt.
    if (const auto refs = referencesForPrompt(); refs.isNotEmpty())
        text << "\n\n" << refs;

    // No conversation history is sent; the advice digest, the channel's display name and the
    // language settings travel as slots instead.
    const auto slots = makeSlot (SlotKey::advice, builder.buildAdviceDigest())
                     + makeSlot (SlotKey::stemName, displayName)
                     + builder.buildLanguageSlots();

    return buildRequestBody ({}, text, RequestKind::followup, slots);
}
} // namespace nuvra
