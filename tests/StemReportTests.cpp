// The Analyze of one Reader channel: refusals, the working reading, the report and its changes block,
// the memory slots and the request, end to end from live Reader slots on a test block.
#include "report/PercussiveSources.h"
#include "report/StemReport.h"

#include "helpers/AnalyzeTestKit.h"
#include "helpers/HostedPlugin.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
ReaderMeasures kickMeasures()
{
    ReaderMeasures m;
    m.momentaryLufs = -14.0f;
    m.peakDb = -3.0f;
    m.rmsDb = -16.0f;
    const float shares[numReaderBands] { 0.35f, 0.25f, 0.1f, 0.1f, 0.1f, 0.06f, 0.04f };
    const float levels[numReaderBands] { -20.5f, -22.0f, -27.0f, -27.5f, -28.0f, -31.0f, -33.5f };
    std::copy (std::begin (shares), std::end (shares), m.bandShares);
    std::copy (std::begin (levels), std::end (levels), m.bandLevelsDb);
    m.correlation = 0.98f;
    m.stereoWidth = 0.05f;
    // 18.0 sits inside the knowledge base's transient range of 10 to 22, so the golden report
    // marks it IN.
    m.transientIndex = 18.0f;
    m.decayMs = 140.0f;
    // 0.5 is above the 0.3 pitch-confidence cut that HarmonicBlockNeedsPitchConfidenceAbove03
    // tests, so the golden report keeps its harmonic richness and flatness lines.
    m.pitchConfidence = 0.5f;
    m.dynVariance = 3.0f;
    m.thdPercent = 35.0f;
    m.oddEvenRatio = 1.2f;
    m.spectralFlatness = 0.2f;
    m.tailFloorDb = -42.0f;
    m.tailFloorValid = true;
    m.resonance1Hz = 63.0f;
    m.resonance1Db = 7.5f;
    return m;
}

// Copies kickMeasures field by field into a ChannelReading, so the report builders can be tested
// without a processor or a shared block.
ChannelReading kickReading()
{
    ChannelReading r;
    r.active = true;
    r.name = "Kick 1";
    r.loudnessLufs = -14.0f;
    r.peakDb = -3.0f;
    r.rmsDb = -16.0f;
    // 13.0 equals the peak minus the RMS (-3 - (-16)). The golden text prints it as the peak-RMS
    // range.
    r.crestDb = 13.0f;
    const auto m = kickMeasures();
    std::copy (std::begin (m.bandShares), std::end (m.bandShares), r.bandShare);
    std::copy (std::begin (m.bandLevelsDb), std::end (m.bandLevelsDb), r.bandDb);
    r.correlation = m.correlation;
    r.width = m.stereoWidth;
    r.transientIndex = m.transientIndex;
    r.bodyDecayMs = m.decayMs;
    r.pitchConfidence = m.pitchConfidence;
    r.dynVariance = m.dynVariance;
    r.thdPercent = m.thdPercent;
    r.oddEvenRatio = m.oddEvenRatio;
    r.flatness = m.spectralFlatness;
    r.tailFloorDb = m.tailFloorDb;
    r.tailFloorValid = true;
    r.resonance1Hz = m.resonance1Hz;
    r.resonance1Db = m.resonance1Db;
    return r;
}

// Exact expected output of buildStemReport for kickReading with the test knowledge base. Any
// change in wording, column spacing or rounding breaks FirstAndSecondReportMatchGoldenTexts. Only
// bands the knowledge base gives a range for (Sub and Mud here) carry the "| range ... -> IN"
// suffix.
const char* const goldenFirstReport = R"(Current measurements for Kick 1:

[SPECTRAL BALANCE]
  Sub (20-80 Hz):          35%  (-20.5 dBFS) | range 20.0 to 45.0, ideal 30.0 -> IN
  Mud (80-300 Hz):         25%  (-22.0 dBFS) | range 10.0 to 30.0, ideal 20.0 -> IN
  Box (300-600 Hz):        10%  (-27.0 dBFS)
  Mid (600 Hz-2 kHz):      10%  (-27.5 dBFS)
  Presence (2-5 kHz):      10%  (-28.0 dBFS)
  Harsh (5-8 kHz):         6%  (-31.0 dBFS)
  Air (above 8 kHz):       4%  (-33.5 dBFS)
  Level:                            -14.0 LUFS  (moderate mix level -- normal for most stems)

[DYNAMICS]
  Dynamic range variance:           3.0 dB  (moderate (some compression))
  Dynamic range (peak-RMS):         13.0 dB

[TRANSIENTS]
  Transient character:              18.0  (sharp percussive (normal for kicks / claps)) | range 10.0 to 22.0, ideal 15.0 -> IN
  BodyDecay:                        140 ms  (medium body) | range 50.0 to 250, ideal 120 -> IN

[STEREO FIELD]
  Correlation:                      0.98  (near-mono) | range 0.90 to 1.0, ideal 1.0 -> IN
  Width:                            0.05  (mono) | range 0.00 to 0.20, ideal 0.05 -> IN
  NOTE: near-mono correlation is correct for kick drums, bass, sub, and other intentionally mono sources. Do NOT flag this as a stereo issue -- it is expected.

[HARMONIC CONTENT]
  Clipping detected:                no
  Harmonic richness (THD):          35%  high harmonic richness (natural for punchy/percussive sources -- not a saturation issue) | range 5.0 to 60.0, ideal 20.0 -> IN
  Note: natural instruments have 10-60%+ THD from overtones -- this is timbre, not distortion
  Harmonic character:               balanced (neutral tonal character)
  Spectral flatness:                0.20  (moderate harmonic content)

[RESONANCES]
  Peak 1:                           63 Hz  +7.5 dB above local floor  [narrow peak -- candidate for surgical bell cut]

[SPACE & TIME]
  Delay / echo:                     not reported (pitched content -- autocorrelation suppressed)
  Tail floor between hits:          -42.0 dB below hit peak  (light tail energy between hits -- a subtle tail, release or bleed)
)";
// Expected block when two readings differ by nothing above any threshold.
// ChangeLinesAtAndAroundTheirThresholds also expects this exact text for every below-threshold
// case.
const char* const goldenChangesUnchanged = "\nCHANGES SINCE LAST ANALYZE:\n  No significant changes detected since last analyze.\n";

// Uses the AnalyzeFixture members (builder, sender, panel, processor, publish, capture,
// userContent) for Analyze runs on a test block.
struct StemAnalyze : test::AnalyzeFixture
{
    /** Runs analyzeStem on `channel` and returns the parsed body of the request it sent. */
    juce::var analyze (int channel)
    {
        // Counting before and after catches both a refused Analyze (no request) and a doubled
        // send.
        const auto before = sender.sent.size();
        analyzeStem (builder, channel, "Techno");
        EXPECT_EQ (sender.sent.size(), before + 1);
        // Returns an empty var when nothing was sent, so the test fails on its expectations
        // instead of calling back() on an empty list.
        return sender.sent.empty() ? juce::var() : test::parseBody (sender.sent.back().body);
    }
};
} // namespace

TEST (StemReport, FirstAndSecondReportMatchGoldenTexts)
{
    ToleranceStore store;
    // The knowledge base supplies the per-type ranges and ideals that the golden text prints.
    store.setDocument (juce::JSON::parse (test::analyzeKnowledgeBase));

    StemReportSubject subject { kickReading(), "Kick 1", "kick", "Techno" };
    // A null previous reading means a first Analyze, so no changes block is appended.
    const auto first = buildStemReport (store, subject, nullptr);
    EXPECT_EQ (first, juce::String (goldenFirstReport));

    // Previous and current are equal, so every delta is zero. The second report is the first one
    // with the unchanged block added at the end.
    const auto previous = subject.reading;
    EXPECT_EQ (buildStemReport (store, subject, &previous), first + goldenChangesUnchanged);
}

TEST_F (StemAnalyze, RefusesChannelsWithoutLiveSignal)
{
    // Channel 5 is never published, so there is no live slot. Channels 6 and 7 are published but
    // below -55 LUFS, so they get the quiet-section refusal instead.
    const struct { int channel; float lufs; bool publishIt; const char* message; } cases[] {
        { 5, -14.0f, false, "No live signal on this channel yet." },
        { 6, -55.1f, true, "The capture window landed on a quiet section of the loop" },
        { 7, -70.0f, true, "The capture window landed on a quiet section of the loop" },
    };

    for (const auto& c : cases)
    {
        if (c.publishIt)
        {
            auto m = kickMeasures();
            m.momentaryLufs = c.lufs;
            publish (c.channel, "Quiet Pad", m);
        }

        // Busy is forced on before each case, so each refusal is shown to clear both the builder's
        // busy flag and the panel's busy indicator.
        builder.setBusy (true);
        panel.messages.clear();

        analyzeStem (builder, c.channel, "Techno");

        // A refusal sends no request at all; its only output is the one non-user panel message
        // checked below.
        EXPECT_TRUE (sender.sent.empty()) << c.channel;
        ASSERT_EQ (panel.messages.size(), 1u);
        EXPECT_TRUE (panel.messages[0].text.startsWith (c.message)) << panel.messages[0].text;
        EXPECT_FALSE (panel.messages[0].fromUser);
        EXPECT_FALSE (builder.isBusy());
        EXPECT_FALSE (panel.busyShown.back());
    }
}

// The quiet floor rejects only loudness strictly below -55 LUFS. -55.0 is analysed, while -55.1 in
// the case above is refused.
TEST_F (StemAnalyze, LoudnessOfExactlyMinus55Passes)
{
    auto m = kickMeasures();
    m.momentaryLufs = -55.0f;
    publish (2, "Kick 1", m);

    analyze (2);
    EXPECT_TRUE (panel.messages.empty());
    // Unlike the refusals, a sent request leaves the builder busy and posts no panel message.
    EXPECT_TRUE (builder.isBusy());
}

TEST_F (StemAnalyze, EndToEndFirstSecondAndAfterFailure)
{
    publish (3, "Kick 1", kickMeasures());
    // Forty capture ticks give the report capture averages, which is why the Sub share below reads
    // 40% instead of the live 35%.
    capture (3, 40);

    const auto first = analyze (3);
    const auto& slots = first["nuvra"]["slots"];
    EXPECT_EQ (first["nuvra"]["kind"].toString(), "analyze");
    EXPECT_EQ (slots["stem_name"].toString(), "Kick 1");
    EXPECT_EQ (slots["stem_type"].toString(), "kick");
    // A first Analyze sends neither the comparison flag nor a baseline slot.
    EXPECT_FALSE (slots.hasProperty ("has_delta"));
    EXPECT_FALSE (slots.hasProperty ("baseline"));
    EXPECT_EQ (sender.sent[0].context.kind, "analyze");
    EXPECT_EQ (sender.sent[0].context.genre, "Techno");
    EXPECT_EQ (sender.sent[0].context.stemType, "kick");

    const auto content = userContent (first);
    EXPECT_TRUE (content.startsWith ("Analyze this stem:\n\nCurrent measurements for Kick 1:\n"));
    // The share is the capture's split of its band powers: -20.5 dBFS holds 40.8 % of the seven.
    EXPECT_TRUE (content.contains ("  Sub (20-80 Hz):          40%  (-20.5 dBFS) | range 20.0 to 45.0, ideal 30.0 -> IN\n")) << content;
    EXPECT_TRUE (content.contains ("  Correlation:                      0.98  (near-mono) | range 0.90 to 1.0, ideal 1.0 -> IN\n"));
    EXPECT_FALSE (content.contains ("CHANGES SINCE LAST ANALYZE"));

    // The answer arrives: the next Analyze of the channel is a comparison.
    EXPECT_TRUE (processor.projectMemory.copy().stemBaselines.isEmpty());
    // Completing with success stores the report text as the channel's baseline and records a
    // snapshot. Before this point, the baseline list is empty.
    sender.sent[0].onComplete ({ true, "Cut 63 Hz." });
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_TRUE (processor.projectMemory.getStemBaseline (3).startsWith ("Current measurements for Kick 1:\n"));
    EXPECT_EQ (builder.state.stemSnapshots.count (3), 1u);

    // The stored snapshot matches what channel 3 still publishes, so the comparison shows the
    // unchanged block and sets has_delta.
    const auto second = analyze (3);
    EXPECT_TRUE ((bool) second["nuvra"]["slots"]["has_delta"]);
    EXPECT_TRUE (userContent (second).contains (goldenChangesUnchanged));

    // A failed request does not count: the Analyze after it is framed like the one before it.
    publish (4, "Sub Bass", kickMeasures());
    analyze (4);
    // A failed answer stores neither a snapshot nor a baseline for channel 4.
    sender.sent.back().onComplete ({ false, "The service could not be reached." });
    EXPECT_EQ (builder.state.stemSnapshots.count (4), 0u);
    EXPECT_TRUE (processor.projectMemory.getStemBaseline (4).isEmpty());

    // Since nothing was stored, the retry is framed as a first Analyze again.
    const auto retry = analyze (4);
    EXPECT_FALSE (retry["nuvra"]["slots"].hasProperty ("has_delta"));
    EXPECT_FALSE (userContent (retry).contains ("CHANGES SINCE LAST ANALYZE"));
}

TEST_F (StemAnalyze, SavedBaselineIsSentOnlyBeforeTheFirstAnswer)
{
    publish (1, "Kick 1", kickMeasures());
    // Channel 1's baseline comes from saved project memory (index 1; index 0 empty), as if the
    // project had been reopened.
    test::editProjectMemory (processor, [] (auto& m) { m.stemBaselines = { {}, "Current measurements for Kick 1:\n(saved)\n" }; });

    const auto first = analyze (1);
    // Only an Analyze sent before any answer on the channel carries the saved text, wrapped in the
    // BASELINE preamble.
    EXPECT_EQ (first["nuvra"]["slots"]["baseline"].toString(),
               "\n\nBASELINE (the engineer's FIRST Analyze ever on this stem, restored from saved project state -- they "
               "are reopening after a previous session):\nCurrent measurements for Kick 1:\n(saved)\n");

    // After the first successful answer, the baseline list grows to 32 entries. Channel 1 keeps
    // the saved text rather than the new report, and the next request drops the baseline slot.
    sender.sent.back().onComplete ({ true, "ok" });
    EXPECT_EQ (processor.projectMemory.copy().stemBaselines.size(), 32);
    EXPECT_EQ (processor.projectMemory.getStemBaseline (1), "Current measurements for Kick 1:\n(saved)\n");
    EXPECT_FALSE (analyze (1)["nuvra"]["slots"].hasProperty ("baseline"));
}

// A peak of exactly 0.0 dB counts as clipping. The empty published name makes the report fall back
// to a one-based label: channel 4 becomes "Ch 5".
TEST_F (StemAnalyze, ClippingChannelSendsOnlyTheClippingRequest)
{
    auto m = kickMeasures();
    m.peakDb = 0.0f;
    publish (4, "", m);

    const auto body = analyze (4);
    // For a clipping channel, the user content is only the clipping instruction, with none of the
    // measurement report.
    EXPECT_EQ (userContent (body), "Channel 'Ch 5' is CLIPPING. Focus exclusively on fixing the clipping -- do not analyse "
                                   "any other aspect of the signal until the peak is below 0 dBFS.");
    EXPECT_EQ (body["nuvra"]["slots"]["clipping"].toString(), "Ch 5");
    EXPECT_EQ (body["nuvra"]["slots"]["stem_name"].toString(), "Ch 5");

    sender.sent.back().onComplete ({ true, "Turn it down." });
    // A clipping answer still records a baseline (marked CLIPPING DETECTED) and a snapshot, so the
    // next Analyze of channel 4 is a comparison.
    EXPECT_TRUE (processor.projectMemory.getStemBaseline (4).contains ("\n*** CLIPPING DETECTED ***\n"));
    EXPECT_EQ (builder.state.stemSnapshots.count (4), 1u);
}

TEST_F (StemAnalyze, AdviceLogPendingTopicAndDismissedTopics)
{
    publish (2, "Bass: Sub", kickMeasures());
    // Three prior log entries. "bass: sub " matches the stem's topic despite case and trailing
    // space, and "Other" is on the same channel (2). Only "Kick" on channel 1 survives the
    // Analyze.
    builder.state.adviceLog = { { "bass: sub ", "old", -1 }, { "Kick", "kept", 1 }, { "Other", "same channel", 2 } };
    // Only topics prefixed by this stem's exact name plus a colon are listed. "Bass:presence"
    // belongs to another name and is left out, which gives the mud and width lines below.
    test::editProjectMemory (processor, [] (auto& m) { m.dismissedTopics = { "Bass: Sub:mud", "Bass:presence", "Bass: Sub:width" }; });

    const auto body = analyze (2);
    EXPECT_EQ (body["nuvra"]["slots"]["dismissed"].toString(),
               "\n\nDO NOT REPEAT: The user has already heard and dismissed advice on the following topics for this "
               "stem. Do not mention them again:\n- mud\n- width\nFocus your analysis on something else.");

    ASSERT_EQ (builder.state.adviceLog.size(), 2u);
    EXPECT_EQ (builder.state.adviceLog[0].text, "kept");
    EXPECT_EQ (builder.state.adviceLog[1].topic, "Bass: Sub");
    EXPECT_EQ (builder.state.adviceLog[1].channel, 2);
    // The new log entry holds the full user content just sent, under the stem's published name and
    // channel.
    EXPECT_EQ (builder.state.adviceLog[1].text, userContent (body));

    // The answer comes back filed as the advice on this stem.
    sender.sent.back().onComplete ({ true, "Cut the sub." });
    ASSERT_FALSE (panel.responses.empty());
    EXPECT_EQ (panel.responses.back().filing.adviceTopic, "Bass: Sub");
    EXPECT_EQ (panel.responses.back().filing.adviceChannel, 2);
    // A stem Analyze answer is filed under its own topic and channel, not as a full-mix pass.
    EXPECT_FALSE (panel.responses.back().filing.fullMixPass);
}

TEST_F (StemAnalyze, BeginnerBandLineTakesCaptureAveragesAndPeaks)
{
    // Worked average for the second case: the powers are 10^-2.05 ≈ 0.00891 and 10^-1.0 = 0.1.
    // Their mean is ≈ 0.05446, and 10·log10 of that gives -12.6395 dB. For the third case, the
    // mean of 0.00891 and ≈0 is 0.00446, which gives -23.51 dB.
    const struct { int ticks; float loudPeakBand0; float expectedPeak0; float expectedAverage0; } cases[] {
        { 0, -20.5f, -20.5f, -20.5f },   // nothing captured: the live levels, peaks equal to them
        { 2, -10.0f, -10.0f, -12.639522f },  // two ticks: the mean power of -20.5 and -10.0, the higher one as peak
        { 2, -195.0f, -23.5103f, -23.5103f } // a highest level at or below -190 is no peak: the average stands in
    };

    for (const auto& c : cases)
    {
        // The summary is reset every case, so ticks from an earlier case cannot shift this case's
        // averages or peaks.
        auto& summary = builder.state.captureSummary[6];
        summary = {};
        auto m = kickMeasures();
        publish (6, "Pad", m);

        if (c.ticks > 0)
        {
            // Each add takes the slot as the processor reads it back, so the summary sees the
            // published band levels.
            summary.add (processor.readChannelSlot (6));
            m.bandLevelsDb[0] = c.loudPeakBand0;
            publish (6, "Pad", m);
            summary.add (processor.readChannelSlot (6));
            // The published band level is the highest of the two ticks only when it is the louder one.
            if (c.loudPeakBand0 < -20.5f)
                summary.highestBandDb[0] = c.loudPeakBand0;
        }

        // Calls analyzeStem directly, because the fixture's analyze helper would check the send
        // count, which is not what this test is about.
        analyzeStem (builder, 6, "Techno");
        EXPECT_EQ (builder.state.bandLineChannel, 6);
        EXPECT_FLOAT_EQ (builder.state.bandLineAverages[0], c.expectedAverage0) << c.loudPeakBand0;
        EXPECT_FLOAT_EQ (builder.state.bandLinePeaks[0], c.expectedPeak0) << c.loudPeakBand0;
        // Band 1 is -22.0 on every tick, so its peak stays -22.0 in all cases.
        EXPECT_FLOAT_EQ (builder.state.bandLinePeaks[1], -22.0f);
    }
}

TEST (StemReport, ChangeLinesAtAndAroundTheirThresholds)
{
    const auto base = kickReading();

    // Each lambda edits the previous and current copies. A null expected text means the change is
    // under its threshold and the block must equal the unchanged text. Band cuts show from 0.5 dB
    // but not at 0.4. A width rise of 0.16 prints WIDER but 0.14 does not. Any variance change
    // prints the description line, but only the 0.9 drop adds MORE_COMPRESSED. A transient rise of
    // 3.0 is shown, a drop of 2.9 is not. A THD rise of 8 points shows only on a low-transient
    // source whose previous pitch confidence is above 0.3. A wetness change needs a delay time on
    // both readings.
    const struct { const char* what; std::function<void (ChannelReading&, ChannelReading&)> change; const char* expected; } cases[] {
        { "band -0.5", [] (auto&, auto& c) { c.bandDb[2] -= 0.5f; },
          "  Box (300-600 Hz): -27.0 dBFS (10%) -> -27.5 dBFS (10%)  [IMPROVED -- band cut -0.5 dB]\n" },
        { "band -0.4", [] (auto&, auto& c) { c.bandDb[2] -= 0.4f; }, nullptr },
        { "band +6", [] (auto&, auto& c) { c.bandDb[0] += 6.0f; },
          "  Sub (20-80 Hz): -20.5 dBFS (35%) -> -14.5 dBFS (35%)  [DEGRADED_EXTREME -- band shifted +6.0 dB -- MUST flag as serious problem]\n" },
        { "band -3", [] (auto&, auto& c) { c.bandDb[6] -= 3.0f; },
          "  Air (8k+ Hz): -33.5 dBFS (4%) -> -36.5 dBFS (4%)  [IMPROVED_LARGE -- band cut -3.0 dB -- confirm not over-corrected]\n" },
        { "level +0.5", [] (auto&, auto& c) { c.loudnessLufs += 0.5f; },
          "  Level (LUFS): -14.0 -> -13.5 LUFS  [LOUDER -- +0.5 dB (sub-dB tweak)]\n" },
        { "level -6", [] (auto&, auto& c) { c.loudnessLufs -= 6.0f; }, "  Level (LUFS): -14.0 -> -20.0 LUFS  [QUIETER_LARGE -- -6.0 dB]\n" },
        { "peak +1", [] (auto&, auto& c) { c.peakDb += 1.0f; }, "  Peak: -3.0 -> -2.0 dBFS  [HIGHER -- +1.0 dB]\n" },
        { "variance -0.9", [] (auto&, auto& c) { c.dynVariance -= 0.9f; },
          "  DynVariance: 3.0 dB  (moderate (some compression)) -> 2.1 dB  (moderate (some compression))\n"
          "  DynVariance: 3.0 -> 2.1 dB  [MORE_COMPRESSED]\n" },
        { "variance -0.1", [] (auto&, auto& c) { c.dynVariance -= 0.1f; },
          "  DynVariance: 3.0 dB  (moderate (some compression)) -> 2.9 dB  (moderate (some compression))\n" },
        { "transient +3", [] (auto&, auto& c) { c.transientIndex += 3.0f; },
          "  TransientIndex: 18.0 -> 21.0  [PUNCHIER_LARGE -- +3.0 -- verify punch level suits the genre]\n" },
        { "transient -2.9", [] (auto&, auto& c) { c.transientIndex -= 2.9f; }, nullptr },
        { "THD +8 on a pad", [] (auto& p, auto& c) { p.transientIndex = c.transientIndex = 2.0f; c.thdPercent += 8.0f; },
          "  THD: 35.0% -> 43.0%  [MORE_SATURATED]\n" },
        { "THD +8 on a drum", [] (auto& p, auto& c) { p.transientIndex = c.transientIndex = 12.0f; c.thdPercent += 8.0f; }, nullptr },
        { "THD +8 without pitch", [] (auto& p, auto& c) { p.transientIndex = c.transientIndex = 2.0f; p.pitchConfidence = 0.3f; c.thdPercent += 8.0f; }, nullptr },
        { "wetter", [] (auto& p, auto& c) { p.delayEchoMs = c.delayEchoMs = 120.0f; p.delayWet = 0.1f; c.delayWet = 0.45f; },
          "  DelayWet: 10% -> 45%  [MUCH_WETTER_EXTREME -- +35% wet -- MUST check if effect is now washing over the dry signal]\n" },
        { "wet without delay", [] (auto& p, auto& c) { p.delayWet = 0.1f; c.delayWet = 0.45f; }, nullptr },
        { "width +0.15", [] (auto& p, auto& c) { p.width = 0.5f; c.width = 0.66f; }, "  StereoWidth: 0.50 -> 0.66  [WIDER]\n" },
        { "width +0.14", [] (auto& p, auto& c) { p.width = 0.5f; c.width = 0.64f; }, nullptr },
        { "width -0.6", [] (auto& p, auto& c) { p.width = 0.9f; c.width = 0.29f; },
          "  StereoWidth: 0.90 -> 0.29  [MUCH_NARROWER_EXTREME -- -0.61 -- MUST check if stereo image has been collapsed too far]\n" },
        { "decay +10", [] (auto&, auto& c) { c.bodyDecayMs += 10.5f; }, "  BodyDecay: 140 -> 150 ms  [LONGER -- more body/sustain]\n" },
    };

    for (const auto& c : cases)
    {
        // Fresh copies of base for each case, so edits from one case never reach the next.
        auto previous = base;
        auto current = base;
        c.change (previous, current);
        const auto block = buildStemChanges (previous, current);

        if (c.expected == nullptr)
            EXPECT_EQ (block, juce::String (goldenChangesUnchanged)) << c.what;
        else
            EXPECT_EQ (block, "\nCHANGES SINCE LAST ANALYZE:\n" + juce::String (c.expected)) << c.what;
    }
}

TEST (StemReport, PercussiveSourcesByNameAndType)
{
    // "Tops" and "Ride Cymbal" count by name alone. "Shaker" counts only with the percussion type.
    // A kick type makes even "Lead Synth" percussive. "Claps Bus" is not percussive even with the
    // percussion type, while "Clap 2" is.
    const struct { const char* name; const char* type; bool percussive; } cases[] {
        { "Claps Bus", "percussion", false },
        { "Clap 2", "percussion", true },
        { "Tops", "", true },
        { "Shaker", "percussion", true },
        { "Shaker", "", false },
        { "Lead Synth", "kick", true },
        { "Lead Synth", "synth", false },
        { "Ride Cymbal", "", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPercussiveStemSource (c.name, c.type), c.percussive) << c.name << " / " << c.type;
}

TEST (StemReport, HarmonicBlockNeedsPitchConfidenceAbove03)
{
    // The store has no document, so no range suffixes appear. The test only looks at the harmonic
    // block.
    ToleranceStore store;
    auto reading = kickReading();
    // Exactly 0.3 is not above the cut. The harmonic richness and flatness lines drop out, but the
    // clipping line is always printed.
    reading.pitchConfidence = 0.3f;
    const auto report = buildStemReport (store, { reading, "Kick 1", "kick", "Techno" }, nullptr);

    EXPECT_TRUE (report.contains ("  Clipping detected:                no\n"));
    EXPECT_FALSE (report.contains ("Harmonic richness"));
    EXPECT_FALSE (report.contains ("  Spectral flatness:"));
}

TEST (StemAnalyzeHosted, ChannelOfAHostedReaderIsAnalysed)
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    // Loads the built Reader plugin at 48 kHz with 512-sample blocks. The assert fails the test if
    // the plugin path does not load.
    auto reader = test::loadPlugin (NUVRA_READER_VST3_PATH, 48000.0, 512);
    ASSERT_NE (reader, nullptr) << NUVRA_READER_VST3_PATH;

    // Three seconds of a -12 dBFS 110 Hz tone, as a bass channel would play it.
    juce::AudioBuffer<float> audio (2, 3 * 48000);

    // An amplitude of 0.25 is 20·log10(0.25) ≈ -12.04 dBFS on both channels.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / 48000.0));

    // Running the audio through the Reader makes it publish slot 0 into the block named by
    // block.name. The processor below opens that same name.
    test::processInBlocks (*reader, audio, 512);

    NuvraAudioProcessor processor { block.name };
    ToleranceStore store;
    store.setDocument (juce::JSON::parse (test::analyzeKnowledgeBase));
    test::HeadlessChatPanel panel;
    test::RecordingRequestSender sender;
    ReportBuilder builder { processor, panel, sender, store };

    const auto reading = processor.readChannelSlot (0);
    ASSERT_TRUE (reading.active);
    ASSERT_TRUE (reading.name.isNotEmpty());

    // The same reading goes into the processor's history and the capture summary 40 times, so
    // capture averages equal the live values.
    for (int tick = 0; tick < 40; ++tick)
    {
        processor.addChannelReading (0, reading);
        builder.state.captureSummary[0].add (reading);
    }

    analyzeStem (builder, 0, "Techno");

    ASSERT_EQ (sender.sent.size(), 1u);
    const auto body = test::parseBody (sender.sent[0].body);
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
    EXPECT_EQ (body["nuvra"]["slots"]["stem_name"].toString(), reading.name);

    const auto content = test::AnalyzeFixture::userContent (body);
    EXPECT_TRUE (content.startsWith ("Analyze this stem:\n\nCurrent measurements for " + reading.name + ":\n")) << content;
    // The Level line carries the reading's loudness rounded to one decimal, which holds because
    // every captured tick is identical.
    EXPECT_TRUE (content.contains ("  Level:                            " + juce::String (reading.loudnessLufs, 1) + " LUFS")) << content;
    EXPECT_TRUE (content.contains ("  Clipping detected:                no\n"));
}
