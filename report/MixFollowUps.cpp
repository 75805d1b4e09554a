/*
 * Builds the follow-up request bodies for questions typed on the Full Mix and Mastering tabs. Each
 * picks a master snapshot: the live one while the transport plays, otherwise the stored analysis,
 * or, with neither, a system-note body that tells the model to ask for Analyze. The snapshot goes
 * through masterBlock for the readings and anti-pattern flags. The per-stem readings, the
 * references and the question follow it. The slots (advice digest, cross-tab summary, language,
 * and on Mastering a reader count and a targeted flag) are then packed by buildRequestBody as a
 * followup request.
 */
#include "report/FollowUpQuestions.h"

#include "processor/OfflineAnalysis.h"
#include "report/AntiPatternFlags.h"
#include "report/ChannelName.h"
#include "report/MasterReadings.h"
#include "report/NumberText.h"
#include "report/QuestionClassification.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/WordScales.h"

namespace nuvra
{
namespace
{
    // One prefix per band, in band order. The first starts an indented line under a stem's meter
    // line and the rest continue that line, giving "  Freq: Sub <share>% (<dB> dBFS) Mud ...".
    constexpr const char* perStemBandPrefixes[numBands] { "  Freq: Sub ", " Mud ", " Box ", " Mid ", " Pres ", " Harsh ", " Air " };

    // Given in place of an answer when no Full Mix data exists. A reference count of 2 adds "2
    // reference tracks", a count of 1 drops the plural "s".
    juce::String fullMixNoDataNote (int loadedReferences)
    {
        juce::String note ("SYSTEM NOTE: No Full Mix analysis data is available yet for the engineer's own mix. They "
                           "have not pressed Analyze in the Full Mix tab yet, so there are no measurements of their mix "
                           "to answer from.\n\n"
                           "MANDATORY RESPONSE FORMAT (under 80 words): tell the engineer to press Analyze while the "
                           "full mix is playing. If a reference track is loaded, acknowledge it by name and confirm "
                           "that its measurements are ready. Then stop: no guide on how to compare, no external tool, "
                           "no general mixing principles.");

        // With no reference loaded the note only asks for Analyze.
        if (loadedReferences >= 1)
            note << "\n\nREFERENCES LOADED: " << loadedReferences << " reference track" << (loadedReferences == 1 ? "" : "s")
                 << ".  Once the engineer presses Analyze, NUVRA will give per-band deltas (Sub / Mud / Box / Mid / "
                    "Presence / Harsh / Air in dBFS) plus loudness, stereo, and dynamics deltas vs the reference.";

        return note;
    }

    /** The master readings and, when any rule fires, the master anti-pattern flags. A value the
        live meters or a capture could not measure (beyond any audio's bounds) is written as not
        measured, as an offline analysis writes it. */
    juce::String masterBlock (const ToleranceStore& store, AnalysisSnapshot snapshot)
    {
        // Applied to this by-value copy before both the readings and the flags are built, so both
        // see the same values and the caller's snapshot keeps its own.
        OfflineAnalysis::keepMeasurableValues (snapshot);
        auto text = buildMasterReadings (store, snapshot) + "\n\n";

        // An empty flag text means no rule fired, and then no extra line is added.
        if (const auto flags = buildMasterAntiPatterns (store, snapshot, snapshot.genre); flags.isNotEmpty())
            text << flags << "\n";

        return text;
    }

    // The slot is always made. An empty summary gives it empty content, and a summary is put after
    // a blank line.
    juce::String crossTabSlot (const juce::String& summary)
    {
        return makeSlot (SlotKey::crosstab, summary.isNotEmpty() ? "\n\n" + summary : juce::String());
    }
} // namespace

// The header is added only when the first live channel is found. With no live channel the result
// is empty and the callers append nothing. Each stem gets a meter line, then a band line.
juce::String FollowUpQuestions::buildPerStemReadings()
{
    auto& processor = builder.getProcessor();
    juce::String t;

    for (int i = 0; i < ReportBuilderState::numChannels; ++i)
    {
        // A live Reader only: channel 0's own "Master Bus" reading is not a stem.
        if (! processor.isChannelLive (i))
            continue;

        const auto r = processor.readChannelSlot (i);

        if (t.isEmpty())
            t << "Per-stem readings:\n";

        t << channelDisplayName (r.name, i) << ":"
          << "  LUFS " << dec1 (r.loudnessLufs)
          << "  Peak " << dec1 (r.peakDb) << " dBFS"
          << "  DynRange " << dec1 (r.crestDb) << " dB"
          << "  DynVar " << dec1 (r.dynVariance) << " dB"
          << "  TransIdx " << dec1 (r.transientIndex) << " dB"
          << "  BodyDecay " << freeNumber (r.bodyDecayMs) << " ms"
          << "  Width " << dec2 (r.width)
          << "  Corr " << dec2 (r.correlation);

        // Echo is written only when the delay is longer than 1 ms and pitch confidence is below
        // 0.35. For example, 120 ms at confidence 0.2 is written. The wet share is truncated, so
        // 0.456 gives 45%.
        if (r.delayEchoMs > 1.0f && r.pitchConfidence < 0.35f)
            t << "  DelayEcho " << freeNumber (r.delayEchoMs) << " ms wet " << (int) (r.delayWet * 100.0f) << "%";

        if (r.flatness > 0.0f)
            t << "  SpectFlat " << dec2 (r.flatness);

        // Harmonic items need a confidence of at least 0.3, so between 0.30 and 0.35 both the echo
        // and these can appear. THD also needs more than 0.5%, and pitch needs a positive
        // fundamental.
        if (r.pitchConfidence >= 0.3f)
        {
            if (r.thdPercent > 0.5f)
                t << "  THD " << dec1 (r.thdPercent) << "%" << "  OddEven " << dec2 (r.oddEvenRatio);

            if (r.fundamentalHz > 0.0f)
                t << "  Pitch " << noteNameForFrequency (r.fundamentalHz);
        }

        if (r.clipping)
            t << "  [CLIP]";

        t << "\n";

        // Only the last band ends the line. The others run straight into the next prefix.
        for (int b = 0; b < numBands; ++b)
            t << perStemBandPrefixes[b] << formatPercent (r.bandShare[b]) << "% (" << dec1 (r.bandDb[b])
              << (b == numBands - 1 ? " dBFS)\n" : " dBFS)");
    }

    // A trailing blank line is added only when a reading was written.
    if (t.isNotEmpty())
        t << "\n";

    return t;
}

juce::String FollowUpQuestions::buildFullMixQuestion (const juce::String& question)
{
    auto& processor = builder.getProcessor();
    AnalysisSnapshot snapshot;

    // A playing transport takes the live snapshot even when a stored analysis exists. A stopped
    // one needs a ready Full Mix analysis, or the question is answered with the no-data note.
    if (processor.isTransportPlaying())
        snapshot = processor.getMasterSnapshot();
    else if (auto stored = processor.fullMixAnalysis.copyIfReady())
        snapshot = *stored;
    else
        return buildSystemNoteBody (fullMixNoDataNote (countLoadedReferences()), "Question: " + question);

    // Only a value of 0 or more replaces the snapshot's own loudness range, so a negative stored
    // value leaves it as measured.
    if (const auto range = processor.fullMixLoudnessRange.load(); range >= 0.0f)
        snapshot.loudnessRange = range;

    auto text = masterBlock (builder.getStore(), snapshot);
    text << maskingReportOrNone() << buildPerStemReadings();

    // An anchor of 0 leaves the references unshifted and under the delivery notice, so they show
    // their real levels next to this mix.
    if (const auto section = references.buildReferencesSection (0.0f); section.isNotEmpty())
        text << "Reference tracks:\n" << section << "\n\n";

    text << "Question: " << question;

    // Unlike the Mastering question, no reader count or targeted flag is sent.
    const auto slots = makeSlot (SlotKey::advice, builder.buildAdviceDigest())
                     + crossTabSlot (builder.buildCrossTabSummary())
                     + builder.buildLanguageSlots();

    return buildRequestBody ({}, text, RequestKind::followup, slots);
}

juce::String FollowUpQuestions::buildMasteringQuestion (const juce::String& question)
{
    auto& processor = builder.getProcessor();
    AnalysisSnapshot snapshot;

    // The live snapshot is taken first and then passed by reference to the averaging call, so the
    // averages are applied on top of the live values.
    if (processor.isTransportPlaying())
    {
        snapshot = processor.getMasterSnapshot();
        processor.getAveragedMasterSnapshot (snapshot);
    }
    else if (auto finalised = processor.masterAnalysis.copyIfReady())
    {
        snapshot = *finalised;
    }
    else
    {
        return buildSystemNoteBody ("SYSTEM NOTE: No Mastering analysis data is available yet. The engineer has not run a "
                                    "Mastering analysis in this session. Tell them to switch to the Mastering tab, start "
                                    "full-track playback, and press Analyze, then you will be able to answer their question.",
                                    "Question: " + question);
    }

    // Classified from the raw question, and sent only as a slot flag.
    const bool targeted = isTargetedMasteringQuestion (question);

    // Runs before masterBlock, so the readings and flags are built from the snapshot as this call
    // leaves it.
    applyWholeCaptureDynamics (processor, snapshot);

    const int readerCount = processor.countLiveChannels();

    auto text = masterBlock (builder.getStore(), snapshot);
    text << buildPerStemReadings();

    // The references come from referencesForPrompt here, not from the unshifted section that the
    // Full Mix question builds.
    if (const auto refs = referencesForPrompt(); refs.isNotEmpty())
        text << refs << "\n\n";

    text << "Question: " << question;

    const auto slots = makeSlot (SlotKey::advice, builder.buildAdviceDigest())
                     + crossTabSlot (builder.buildCrossTabSummary())
                     + makeNumberSlot (SlotKey::readerCount, readerCount)
                     + makeFlagSlot (SlotKey::targetedQuestion, targeted)
                     + builder.buildLanguageSlots();

    return buildRequestBody ({}, text, RequestKind::followup, slots);
}
} // namespace nuvra
