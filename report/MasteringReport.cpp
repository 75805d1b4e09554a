/*
 * Runs the Mastering tab's Analyze: reads the master snapshot, refuses near-silent or too-short
 * captures, then builds a request from the master readings, platform-compliance figures, the mix
 * summary, reference analyses, anti-pattern flags and conversation-memory slots, and sends it
 * through the ReportBuilder. The builder is set busy first; a refusal clears busy and posts a
 * message instead of sending. The snapshot and the master baseline are handed over only in the
 * completion callback, so the change list compares against the last answered pass. A memory slot
 * left empty carries an empty string.
 */
#include "report/MasteringReport.h"

#include "processor/SignalGates.h"
#include "report/AntiPatternFlags.h"
#include "report/MasterReadings.h"
#include "report/ReferenceSections.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/SharedSections.h"

namespace nuvra
{
namespace
{
    const char* const nearSilenceRefusal =
        "The master bus snapshot reads near-silence. Play the full track from start to finish, then click Analyze when the "
        "song ends. The mastering analysis needs an actual playthrough to produce reliable measurements.";

    const char* const tooShortRefusal =
        "The master capture was too short for a reliable reading (under about two seconds of signal). Mastering judges the "
        "whole song -- loudness, dynamics and the stereo image only settle over a full playthrough. Play the track from start "
        "to finish, then click Analyze when it ends and I will give you a consistent master verdict.";

    // Gives raw figures only and leaves judging to the genre tolerances and references; the two
    // flags are appended only when set.
    juce::String platformCompliance (const AnalysisSnapshot& s)
    {
        juce::String t;
        t << "\n\nPLATFORM COMPLIANCE (raw measurements -- judge against the GENRE TOLERANCES block, any uploaded reference "
             "master, and whichever platform the engineer named in chat):\n"
          << "  LUFS integrated: " << juce::String ((double) s.lufsIntegrated, 1) << " LUFS\n"
          << "  True peak:       " << juce::String ((double) s.truePeakDb, 1) << " dBTP\n";

        if (s.sampleClip)
            t << "  [!!!] SAMPLE CLIPPING DETECTED -- fix gain staging first.\n";

        if (s.truePeakOver)
            t << "  [!!!] TRUE PEAK EXCEEDS -1 dBTP -- limiter ceiling too high.\n";

        return t;
    }

    // Loudness and level measures move at 0.5, the slope at 0.3 dB/oct, width and correlation at
    // 0.05 and each band at 1 dB; anything smaller leaves no line.
    juce::String masterChanges (const AnalysisSnapshot& previous, const AnalysisSnapshot& current)
    {
        juce::String lines;
        appendDeltaLine (lines, "LUFS integrated", previous.lufsIntegrated, current.lufsIntegrated, 0.5f, "LUFS");
        appendDeltaLine (lines, "Peak", previous.peakDb, current.peakDb, 0.5f, "dBFS");
        appendDeltaLine (lines, "True peak", previous.truePeakDb, current.truePeakDb, 0.5f, "dBTP");
        appendDeltaLine (lines, "RMS", previous.rmsDb, current.rmsDb, 0.5f, "dBFS");
        appendDeltaLine (lines, "LRA", previous.loudnessRange, current.loudnessRange, 0.5f, "LU");
        appendDeltaLine (lines, "Dynamic range", previous.dynamicRange, current.dynamicRange, 0.5f, "dB");
        appendDeltaLine (lines, "Crest factor", previous.crestDb, current.crestDb, 0.5f, "dB");
        appendDeltaLine (lines, "Spectral slope", previous.spectralSlope, current.spectralSlope, 0.3f, "dB/oct");
        // A 0.05 step cannot be read at one decimal ("0.4 -> 0.4 (+0.0)"): these two get two.
        appendFineDeltaLine (lines, "Stereo width", previous.width, current.width, 0.05f, {});
        appendFineDeltaLine (lines, "Correlation", previous.correlation, current.correlation, 0.05f, {});

        appendBandDeltaLines (lines, previous.bandDb, current.bandDb, 1.0f, " band");

        // When nothing moved past its threshold, a fixed note replaces the list and asks for a
        // short status answer.
        if (lines.isEmpty())
            return "\n\nMASTER-BUS CHANGES SINCE LAST MASTERING ANALYZE: No significant changes -- the engineer re-analyzed "
                   "without applying master-bus adjustments. Give a concise status only.";

        return "\n\nMASTER-BUS CHANGES SINCE LAST MASTERING ANALYZE:\n" + lines;
    }

    void refuse (ReportBuilder& builder, const char* message)
    {
        // Busy is cleared before posting because no request will be sent, so nothing else would
        // clear it.
        builder.setBusy (false);
        builder.postAssistantMessage (message);
    }

    /** Free of sample clipping and true-peak overs, with the true peak at most -1 dBTP. */
    bool isPlatformCompliant (const AnalysisSnapshot& s)
    {
        // The true-peak level is checked as well as the flag, so e.g. -0.8 dBTP fails even when
        // truePeakOver is not set.
        return ! s.sampleClip && ! s.truePeakOver && s.truePeakDb <= -1.0f;
    }

    /** The Mastering conversation memory: the other tabs' summary, advice given, the project's
        first mastering readings, the previous answer and the changes since the last pass. */
    struct MasteringMemory
    {
        juce::String crosstab, advice, baseline, prev, delta;
    };

    MasteringMemory masteringMemory (ReportBuilder& builder, const AnalysisSnapshot& s)
    {
        const auto& state = builder.state;
        // Decides whether the baseline and previous-answer sections are written and whether a
        // change list is built; on the first pass the delta stays empty.
        const bool passedBefore = state.hasMasteringSnapshot;
        MasteringMemory memory;

        // The summary gets its leading blank lines only when there is one, so an empty cross-tab
        // slot stays empty.
        if (const auto summary = builder.buildCrossTabSummary(); summary.isNotEmpty())
            memory.crosstab = "\n\n" + summary;

        memory.advice = buildAdviceGivenSection (builder.buildAdviceDigest());
        memory.baseline = buildBaselineSection ("Mastering Analyze ever", builder.getProcessor().projectMemory.getMasterBaseline(),
                                                passedBefore);
        memory.prev = buildPreviousAnswerSection ("PREVIOUS MASTERING ANALYSIS (what NUVRA told the engineer last time -- this "
                                                  "is a NEW pass after they made master-bus changes)",
                                                  state.lastMasteringAnswer, passedBefore);

        if (passedBefore)
            memory.delta = masterChanges (state.masteringSnapshot, s);

        return memory;
    }

    /** The request text: master readings, platform compliance, the mix summary, the references at
        the master's loudness, the master anti-pattern flags and the genre. */
    juce::String masteringContent (ReportBuilder& builder, const AnalysisSnapshot& s, const juce::String& readings,
                                   const juce::String& mixSummary, const juce::String& genre)
    {
        auto& processor = builder.getProcessor();
        juce::String content;
        content << "Here are the current master bus measurements:\n\n" << readings << platformCompliance (s)
                << "\n\nMix summary:\n" << mixSummary;

        // Read only: the session has the references analysed on a background job before it asks.
        ReferenceSections references (processor);
        references.onlyReadAnalyses();

        if (const auto section = buildReferencesForPrompt (processor, references); section.isNotEmpty())
            content << "\n\n" << section;

        // The anti-pattern flags are judged against the `genre` argument, which is also what the
        // closing line names.
        content << buildMasterAntiPatterns (builder.getStore(), s, genre) << "\n\nGenre: " << genre;
        return content;
    }
} // namespace

void analyzeMastering (ReportBuilder& builder, const juce::String& mixSummary, const juce::String& genre)
{
    auto& processor = builder.getProcessor();
    auto& state = builder.state;
    builder.setBusy (true);

    // Takes the finished analysis copy when one is ready, otherwise the live master snapshot, and
    // then passes it to getAveragedMasterSnapshot.
    AnalysisSnapshot s = processor.masterAnalysis.copyIfReady().value_or (processor.getMasterSnapshot());
    processor.getAveragedMasterSnapshot (s);

    // Refuses only when both integrated and short-term loudness are under the gate; either one
    // above it lets the pass go on.
    if (s.lufsIntegrated < signalGates::nearSilenceLufs && s.lufsShortTerm < signalGates::nearSilenceLufs)
        return refuse (builder, nearSilenceRefusal);

    // Checked after the silence test, so a silent capture gets the silence message rather than the
    // too-short one.
    if (processor.getMasterFrameCount() < AccumulatorBank::minimumFrames)
        return refuse (builder, tooShortRefusal);

    // Applied before the memory, readings and stored snapshot are made, so all of them use the
    // same LRA and dynamic range.
    applyWholeCaptureDynamics (processor, s);
    // Placed after both refusals, so a refused pass is never marked as the first Analyze.
    builder.markFirstAnalyze();

    const auto memory = masteringMemory (builder, s);
    const auto readings = buildMasterReadings (builder.getStore(), s);
    const auto content = masteringContent (builder, s, readings, mixSummary, genre);

    const auto slots = makeSlot (SlotKey::crosstab, memory.crosstab) + makeSlot (SlotKey::advice, memory.advice)
                     + makeSlot (SlotKey::baseline, memory.baseline) + makeSlot (SlotKey::prev, memory.prev)
                     + makeSlot (SlotKey::delta, memory.delta) + builder.buildLanguageSlots();
    const auto body = buildRequestBody (buildHistoryBlock (builder.getMessages()), content, RequestKind::analyze, slots);

    // The compliance verdict is reported as soon as the request is built, before any answer
    // arrives, and only when a handler is set.
    if (state.onMasteringVerdict)
        state.onMasteringVerdict (isPlatformCompliant (s));

    // Kept only when the answer arrives: after a failed request the next Analyze is the first again.
    auto remember = [&builder, &processor, s, readings]
    {
        // s and readings are captured by value, so the callback keeps this pass's copies; builder
        // and processor are captured by reference and have to outlive the request.
        builder.state.masteringSnapshot = s;
        builder.state.hasMasteringSnapshot = true;
        processor.projectMemory.keepFirstMasterBaseline (readings);
    };

    builder.sendAnalysisRequest (-1, RequestKind::analyze, body, std::move (remember), builder.makeFiling());
}
} // namespace nuvra
