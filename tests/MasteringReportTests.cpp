// The Mastering Analyze: end to end from master audio through finalisation, the Full Mix section of
// loaded stems and a reference, to the recorded request; refusals, memory and the tab verdict.
#include "report/MasteringReport.h"

#include "report/ReferenceSections.h"
#include "report/ReportBuilder.h"

#include "helpers/AnalysisSignals.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/AnalyzeTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Fixture that switches the shared builder into mastering mode and records each compliance verdict
// it reports. Tests clear `verdicts` before an Analyze and expect exactly one entry afterwards.
struct MasteringAnalyze : test::AnalyzeFixture
{
    MasteringAnalyze()
    {
        builder.state.mode = AnalysisMode::mastering;
        builder.state.onMasteringVerdict = [this] (bool compliant) { verdicts.push_back (compliant); };
    }

    /** Plays `audio` through the master bus, feeds the master averages as the spectrum view would
        and finalises the capture. */
    void playAndFinalise (juce::AudioBuffer<float> audio)
    {
        // Prepares the processor with the same 1024-sample block size that `processInBlocks` then
        // feeds, at 44.1 kHz.
        processor.prepareToPlay (44100.0, 1024);
        test::processInBlocks (processor, audio, 1024);

        // Forty ticks clear the 30-frame minimum that the refusal test shows (29 frames are
        // refused, 30 are accepted). Each tick feeds the live master band shares and then the
        // snapshot itself into the master averages.
        for (int tick = 0; tick < 40; ++tick)
        {
            const auto live = processor.getMasterSnapshot();
            processor.addMasterBandShares (live.bandShare);
            processor.addMasterSnapshot (live);
        }

        // The loudness range is updated before the capture is finished, so the finalised analysis
        // is built after it.
        processor.updateLoudnessRange();
        processor.finishMasterSnapshot();
    }

    /** Stores the finalised master analysis again with `change` applied to it. */
    template <typename Change>
    void editMaster (Change&& change)
    {
        // Copies the whole finalised analysis, changes it and stores it back. The master frame
        // averages added earlier stay as they are, so only fields read from the finalised analysis
        // move.
        auto edited = processor.masterAnalysis.copy();
        change (edited);
        processor.masterAnalysis.store (edited);
    }

    /** A finalised master analysis set directly, with `frames` master frames of it averaged. */
    void finalisedMaster (const AnalysisSnapshot& snapshot, int frames = 40)
    {
        // Skips playback entirely. The default of 40 frames keeps the capture above the 30-frame
        // minimum, so Analyze is not refused as too short.
        processor.masterAnalysis.store (snapshot);

        for (int i = 0; i < frames; ++i)
        {
            processor.addMasterBandShares (snapshot.bandShare);
            processor.addMasterSnapshot (snapshot);
        }
    }

    // Derives every level from the two arguments. For example, `loudMaster(-12.4, -1.5)` gives
    // short-term -11.4, sample peak -2.0 and RMS -14.4, with no true-peak over, because the flag
    // is set only strictly above -1.0.
    static AnalysisSnapshot loudMaster (float lufs, float truePeak)
    {
        AnalysisSnapshot s;
        s.lufsIntegrated = lufs;
        s.lufsShortTerm = lufs + 1.0f;
        s.peakDb = truePeak - 0.5f;
        s.truePeakDb = truePeak;
        s.truePeakOver = truePeak > -1.0f;
        s.rmsDb = lufs - 2.0f;
        // Seven band shares that add up to 1.0; the test below shows index 6 is the Air band.
        const float shares[numBands] { 0.2f, 0.25f, 0.15f, 0.15f, 0.12f, 0.08f, 0.05f };
        std::copy (std::begin (shares), std::end (shares), s.bandShare);
        s.correlation = 0.6f;
        s.width = 0.8f;
        return s;
    }

    juce::var analyze (const juce::String& mixSummary = "No stems loaded.")
    {
        // The count is taken before sending so that a refusal, which sends nothing, returns a void
        // var. Without it, the previous request's body could be returned.
        const auto before = sender.sent.size();
        analyzeMastering (builder, mixSummary, "Techno");
        return sender.sent.size() > before ? test::parseBody (sender.sent.back().body) : juce::var();
    }

    /** An Analyze whose answer arrives. */
    juce::var analyzeAnswered()
    {
        auto body = analyze();
        // Completes the newest request successfully. The tests show the mastering snapshot and
        // baseline are kept only at this point, not when the request is sent.
        sender.sent.back().onComplete ({ true, "Master advice." });
        return body;
    }

    // One entry per verdict callback, in call order.
    std::vector<bool> verdicts;
};
} // namespace

TEST_F (MasteringAnalyze, EndToEndWithStemsAndAReference)
{
    // A full-scale sine clips samples and so is expected to be non-compliant. The same sine at
    // 0.25 is expected to be compliant.
    const struct { float amplitude; bool compliant; } cases[] { { 1.0f, false }, { 0.25f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amplitude);
        // Clears the meters so the second case's averages are not mixed with frames from the
        // first.
        processor.resetMeters();
        playAndFinalise (test::signals::sine (2, 44100 * 4, 44100.0, 220.0, c.amplitude));

        // Two stems and a reference, loaded from float files (the audio exactly as made).
        test::ScopedTempFolder files;
        auto& slots = processor.getSlots();
        ASSERT_TRUE (slots.loadStemFile (0, test::writeAudioFile (files["drums.wav"], test::signals::clicks (2, 4.0, 44100.0, 120.0, 200), 44100.0, 32)));
        ASSERT_TRUE (slots.loadStemFile (1, test::writeAudioFile (files["bass.wav"], test::signals::sine (1, 44100 * 4, 44100.0, 55.0, 0.4), 44100.0, 32)));
        ASSERT_TRUE (slots.loadReferenceFile (0, test::writeAudioFile (files["ref.wav"], test::signals::music (4.0, 44100.0), 44100.0, 32)));
        ASSERT_TRUE (test::changeStem (slots, 0, [] (StemSlot& stem) { stem.name = "Drums"; }));
        ASSERT_TRUE (test::changeStem (slots, 1, [] (StemSlot& stem) { stem.name = "Bass"; }));
        ASSERT_FALSE (slots.copyReference (0).analysed);

        // The builder reads the reference's analysis; the chat has it made on a background job first.
        ReferenceSections (processor).analyseReferences();

        // Only checked below as producing a non-empty `lang_directive` slot.
        builder.setAnswerLanguage ("Deutsch");
        const auto fullMix = ReferenceSections (processor).buildFullMixSection();
        verdicts.clear();
        // The builder's stored `sampleClip` must not change while the request is only sent and not
        // yet answered.
        const auto before = builder.state.masteringSnapshot.sampleClip;
        const auto body = analyze (fullMix);
        EXPECT_EQ (builder.state.masteringSnapshot.sampleClip, before) << "kept only once the answer arrives";
        sender.sent.back().onComplete ({ true, "Master advice." });

        ASSERT_TRUE (body.isObject());
        EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
        EXPECT_EQ (sender.sent.back().context.kind, "analyze");
        EXPECT_EQ (sender.sent.back().context.context, "mastering");

        const auto content = userContent (body);
        // The user content is checked in order: master readings first, then compliance, the mix
        // summary with the Full Mix section, the reference tracks with their normalisation notice,
        // and the genre as the very last line.
        EXPECT_TRUE (content.startsWith ("Here are the current master bus measurements:\n\nMaster bus readings:\n"));
        EXPECT_TRUE (content.contains ("\n\nPLATFORM COMPLIANCE (raw measurements"));
        EXPECT_TRUE (content.contains ("\n\nMix summary:\nFULL MIX ANALYSIS\n=================\n\n"));
        EXPECT_TRUE (content.contains ("=== Full Mix ===\n"));
        EXPECT_TRUE (content.contains ("\n\nREFERENCE TRACKS\n================\n\n[NORMALISATION NOTICE"));
        EXPECT_TRUE (content.contains ("=== Ref 1 ===\n"));
        EXPECT_TRUE (content.endsWith ("\n\nGenre: Techno"));
        // The clipping warning appears exactly in the case expected to fail compliance.
        EXPECT_EQ (content.contains ("[!!!] SAMPLE CLIPPING DETECTED -- fix gain staging first.\n"), ! c.compliant);
        EXPECT_TRUE (body["nuvra"]["slots"]["lang_directive"].toString().isNotEmpty());
        EXPECT_TRUE (slots.copyReference (0).analysed);
        EXPECT_TRUE (builder.state.hasMasteringSnapshot);
        EXPECT_EQ (builder.state.masteringSnapshot.sampleClip, ! c.compliant);
        // Exactly one verdict per answered Analyze, matching the case.
        EXPECT_EQ (verdicts, std::vector<bool> { c.compliant });
    }
}

TEST_F (MasteringAnalyze, RefusalsLeaveTheMemoryUntouched)
{
    struct Case
    {
        float lufs, shortTerm;
        int frames;
        const char* refusalStart; // nullptr: no refusal
    };

    // Integrated loudness is -56 in both of the first two cases, but only the one with short-term
    // -55.5 is refused. So the near-silence refusal depends on the short-term reading. Frame
    // counts 29 and 30 bracket the minimum capture length.
    const Case cases[] {
        { -56.0f, -54.0f, 40, nullptr },
        { -56.0f, -55.5f, 40, "The master bus snapshot reads near-silence." },
        { -10.0f, -9.0f, 29, "The master capture was too short for a reliable reading" },
        { -10.0f, -9.0f, 30, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        test::UniqueBlockName ownBlock;
        // A separate processor, panel, sender and builder per case, so no frames, baseline or busy
        // state carry over between cases.
        NuvraAudioProcessor own (ownBlock.name);
        test::HeadlessChatPanel ownPanel;
        test::RecordingRequestSender ownSender;
        ReportBuilder ownBuilder (own, ownPanel, ownSender, store);

        auto master = loudMaster (c.lufs, -3.0f);
        master.lufsShortTerm = c.shortTerm;
        own.masterAnalysis.store (master);

        // Only snapshots are added here, no band shares; the frame count is what the short-capture
        // refusal reads.
        for (int i = 0; i < c.frames; ++i)
            own.addMasterSnapshot (master);

        analyzeMastering (ownBuilder, "No stems loaded.", "Techno");

        if (c.refusalStart == nullptr)
        {
            // An accepted Analyze sends one request, and the builder stays busy because no answer
            // arrives in this test.
            EXPECT_EQ (ownSender.sent.size(), 1u);
            EXPECT_TRUE (ownBuilder.isBusy());
            continue;
        }

        EXPECT_TRUE (ownSender.sent.empty());
        ASSERT_EQ (ownPanel.messages.size(), 1u);
        EXPECT_TRUE (ownPanel.messages[0].text.startsWith (c.refusalStart));
        EXPECT_FALSE (ownPanel.messages[0].fromUser);
        // A refusal shows the busy indicator and then hides it again. It sends nothing and leaves
        // no snapshot, no first-message index and no saved baseline.
        EXPECT_EQ (ownPanel.busyShown, (std::vector<bool> { true, false }));
        EXPECT_FALSE (ownBuilder.state.hasMasteringSnapshot);
        EXPECT_EQ (ownBuilder.state.firstAnalyzeMessageIndex, -1);
        EXPECT_TRUE (own.projectMemory.getMasterBaseline().isEmpty());
    }
}

TEST_F (MasteringAnalyze, MemoryAcrossPassesAndAfterReopening)
{
    finalisedMaster (loudMaster (-12.4f, -1.5f));
    const auto first = analyzeAnswered();
    const auto& firstSlots = first["nuvra"]["slots"];
    // The first pass has nothing to compare with, and the panel is fresh but memory is empty, so
    // none of the memory slots are present.
    EXPECT_FALSE (firstSlots.hasProperty ("baseline"));
    EXPECT_FALSE (firstSlots.hasProperty ("prev"));
    EXPECT_FALSE (firstSlots.hasProperty ("delta"));
    EXPECT_TRUE (processor.projectMemory.getMasterBaseline().startsWith ("Master bus readings:\n"));
    const auto savedBaseline = processor.projectMemory.getMasterBaseline();

    // Second pass: 0.4 LU louder and nothing else moved.
    builder.state.lastMasteringAnswer = juce::String::repeatedString ("a", 901);
    // Going from -12.4 to -12.0 is a 0.4 LU move. That falls below the loudness threshold, so the
    // delta slot reports no significant changes.
    editMaster ([] (auto& m) { m.lufsIntegrated = -12.0f; });
    const auto second = analyzeAnswered();
    const auto& slots = second["nuvra"]["slots"];
    EXPECT_FALSE (slots.hasProperty ("baseline")) << "this panel has analysed already";
    EXPECT_EQ (slots["delta"].toString(),
               "\n\nMASTER-BUS CHANGES SINCE LAST MASTERING ANALYZE: No significant changes -- the engineer re-analyzed without "
               "applying master-bus adjustments. Give a concise status only.");
    EXPECT_TRUE (slots["prev"].toString().endsWith (juce::String::repeatedString ("a", 900) + " [...]"));
    EXPECT_TRUE (slots["prev"].toString().startsWith ("\n\nPREVIOUS MASTERING ANALYSIS (what NUVRA told the engineer last time"));
    // The baseline is written by the first answered pass only, so a later pass leaves it
    // unchanged.
    EXPECT_EQ (processor.projectMemory.getMasterBaseline(), savedBaseline) << "written once per project";

    // Third pass: real changes, and a previous answer of exactly 900 characters.
    builder.state.lastMasteringAnswer = juce::String::repeatedString ("b", 900);
    editMaster ([] (auto& m)
                {
                    m.lufsIntegrated = -10.1f;
                    m.spectralSlope = -3.5f;
                });
    const auto thirdBody = analyzeAnswered();
    const auto& third = thirdBody["nuvra"]["slots"];
    EXPECT_TRUE (third["prev"].toString().endsWith (juce::String::repeatedString ("b", 900)));
    // The third pass compares against the second pass (-12.0), not the first (-12.4): -12.0 to
    // -10.1 gives +1.9. The slope starts at 0.0 because `loudMaster` never sets it.
    EXPECT_EQ (third["delta"].toString(), "\n\nMASTER-BUS CHANGES SINCE LAST MASTERING ANALYZE:\n"
                                          "  LUFS integrated: -12.0 -> -10.1 LUFS (+1.9)\n"
                                          "  Spectral slope: 0.0 -> -3.5 dB/oct (-3.5)\n");

    // The editor reopened: a new panel sends the saved baseline and no prev or delta.
    test::HeadlessChatPanel reopenedPanel;
    // A new builder on the same processor has no snapshot of its own. It therefore sends the
    // baseline saved in project memory and no prev or delta, even with a previous answer set.
    ReportBuilder reopened (processor, reopenedPanel, sender, store);
    reopened.state.lastMasteringAnswer = "old answer";
    analyzeMastering (reopened, "No stems loaded.", "Techno");
    const auto reopenedBody = test::parseBody (sender.sent.back().body);
    const auto& afterReopen = reopenedBody["nuvra"]["slots"];
    EXPECT_EQ (afterReopen["baseline"].toString(),
               "\n\nBASELINE (the engineer's FIRST Mastering Analyze ever, restored from saved project state -- they are "
               "reopening after a previous session):\n" + savedBaseline);
    EXPECT_FALSE (afterReopen.hasProperty ("prev"));
    EXPECT_FALSE (afterReopen.hasProperty ("delta"));
}

TEST_F (MasteringAnalyze, VerdictAtTheTruePeakLimit)
{
    // At -1.0 dBTP a master is still compliant, so the limit is inclusive; -0.9 fails. Sample
    // clipping fails the verdict even at -6.0 dBTP.
    const struct { float truePeak; bool clip; bool compliant; } cases[] {
        { -1.0f, false, true }, { -0.9f, false, false }, { -6.0f, true, false }, { -1.2f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.truePeak);
        auto master = loudMaster (-9.0f, c.truePeak);
        master.sampleClip = c.clip;
        // The fixture's processor is not reset between cases. After the first case has reached 30
        // frames, the loop below adds nothing more.
        processor.masterAnalysis.store (master);
        processor.addMasterSnapshot (master);

        while (processor.getMasterFrameCount() < 30)
            processor.addMasterSnapshot (master);

        verdicts.clear();
        const auto body = analyze();
        EXPECT_EQ (verdicts, std::vector<bool> { c.compliant });
        // The true-peak warning line appears only strictly above -1.0 dBTP.
        EXPECT_EQ (userContent (body).contains ("[!!!] TRUE PEAK EXCEEDS -1 dBTP -- limiter ceiling too high.\n"), c.truePeak > -1.0f);
    }

    // With no verdict callback installed, Analyze must still build and send its request.
    builder.state.onMasteringVerdict = nullptr;
    EXPECT_TRUE (analyze().isObject()) << "no verdict function installed";
}

TEST_F (MasteringAnalyze, FailedRequestLeavesTheNextPassTheFirst)
{
    finalisedMaster (loudMaster (-12.4f, -1.5f));
    analyze();
    // A failed answer keeps nothing: there is no snapshot and no baseline, and the panel shows one
    // response that is not ok.
    sender.sent.back().onComplete ({ false, "The request timed out." });

    EXPECT_FALSE (builder.state.hasMasteringSnapshot);
    EXPECT_TRUE (processor.projectMemory.getMasterBaseline().isEmpty());
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_FALSE (panel.responses[0].ok);

    // The retry is framed as the first pass, not as a repeat of an analysis that never answered.
    builder.state.lastMasteringAnswer = "An answer of an earlier session.";
    editMaster ([] (auto& m) { m.lufsIntegrated = -9.0f; });
    const auto retry = analyzeAnswered()["nuvra"]["slots"];
    EXPECT_FALSE (retry.hasProperty ("prev"));
    EXPECT_FALSE (retry.hasProperty ("delta"));
    EXPECT_FALSE (retry.hasProperty ("baseline"));
    EXPECT_TRUE (builder.state.hasMasteringSnapshot);
    EXPECT_EQ (builder.state.masteringSnapshot.lufsIntegrated, -9.0f);
    // The answered retry writes the baseline from its own reading of -9.0.
    EXPECT_TRUE (processor.projectMemory.getMasterBaseline().contains ("-9.0"));

    // A newer Analyze takes the place of an unanswered one: the late answer keeps nothing.
    editMaster ([] (auto& m) { m.lufsIntegrated = -6.0f; });
    analyze();
    // Keeps the completion of the -6.0 request so it can be called after a newer request has been
    // answered.
    const auto unanswered = sender.sent.back().onComplete;
    editMaster ([] (auto& m) { m.lufsIntegrated = -7.0f; });
    analyzeAnswered();
    unanswered ({ true, "late" });
    // The late success of the superseded request does not replace the -7.0 snapshot kept by the
    // newer answered request.
    EXPECT_EQ (builder.state.masteringSnapshot.lufsIntegrated, -7.0f);
}

TEST_F (MasteringAnalyze, CrestFactorAndBandLevelsAreAmongTheChangeLines)
{
    auto master = loudMaster (-10.0f, -1.5f);
    master.crestDb = 9.0f;
    std::fill (std::begin (master.bandDb), std::end (master.bandDb), -30.0f);
    finalisedMaster (master);
    // This answered pass, with crest 9.0 and every band at -30.0, is the comparison base for all
    // the cases below.
    analyzeAnswered();

    struct Case
    {
        float crest;
        float bands[numBands];
        const char* lines; // nullptr: no significant change
    };

    // A crest move of 0.4 dB is below the threshold and 0.5 dB is above it; for bands, 0.9 dB is
    // below and 1.0 dB is above. Change lines list bands in band order, each with one decimal and
    // a signed difference.
    const Case cases[] {
        // Below every threshold: 0.4 dB of crest, 0.9 dB in each band.
        { 9.4f, { -29.1f, -30.9f, -29.1f, -30.9f, -29.1f, -30.9f, -29.1f }, nullptr },
        { 8.5f, { -29.0f, -30.0f, -30.0f, -30.0f, -30.0f, -30.0f, -30.0f },
          "  Crest factor: 9.0 -> 8.5 dB (-0.5)\n"
          "  Sub band: -30.0 -> -29.0 dBFS (+1.0)\n" },
        { 9.0f, { -30.0f, -32.0f, -27.5f, -31.0f, -26.0f, -33.0f, -24.0f },
          "  Mud band: -30.0 -> -32.0 dBFS (-2.0)\n"
          "  Box band: -30.0 -> -27.5 dBFS (+2.5)\n"
          "  Mid band: -30.0 -> -31.0 dBFS (-1.0)\n"
          "  Presence band: -30.0 -> -26.0 dBFS (+4.0)\n"
          "  Harsh band: -30.0 -> -33.0 dBFS (-3.0)\n"
          "  Air band: -30.0 -> -24.0 dBFS (+6.0)\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.crest);
        // Every pass compares with the first one, whose answer is the only one that arrived.
        editMaster ([&c] (auto& m)
                    {
                        m.crestDb = c.crest;
                        std::copy (std::begin (c.bands), std::end (c.bands), m.bandDb);
                    });
        const auto delta = analyze()["nuvra"]["slots"]["delta"].toString();
        // Each case's request fails, so no snapshot is kept and the next case still compares with
        // the first answered pass.
        sender.sent.back().onComplete ({ false, "The request timed out." });

        if (c.lines == nullptr)
            EXPECT_TRUE (delta.contains ("No significant changes")) << delta;
        else
            EXPECT_EQ (delta, juce::String ("\n\nMASTER-BUS CHANGES SINCE LAST MASTERING ANALYZE:\n") + c.lines);
    }

    // Crest factor sits between dynamic range and spectral slope, the bands after correlation
    // (dynamic range and correlation come from the master averages).
    auto moved = master;
    moved.dynamicRange = 4.0f;
    moved.correlation = 0.2f;

    // Forty more frames with a different dynamic range and correlation shift the master averages,
    // which those two change lines are read from.
    for (int i = 0; i < 40; ++i)
        processor.addMasterSnapshot (moved);

    editMaster ([] (auto& m)
                {
                    m.crestDb = 11.0f;
                    m.spectralSlope = -2.0f;
                    std::fill (std::begin (m.bandDb), std::end (m.bandDb), -30.0f);
                    // The Air band at index 6 drops by 5 dB, which gives the last expected line.
                    m.bandDb[6] = -35.0f;
                });
    const auto delta = analyze()["nuvra"]["slots"]["delta"].toString();
    const auto order = { "Dynamic range:", "Crest factor:", "Spectral slope:", "Correlation:", "Air band:" };
    int last = -1;

    for (const auto* label : order)
    {
        // Each label must appear after the previous one. A missing label gives -1, which fails the
        // check.
        const int at = delta.indexOf (label);
        EXPECT_GT (at, last) << label << "\n" << delta;
        last = at;
    }
}
