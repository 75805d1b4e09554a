// The report builders' way to the chat panel, the processor and the request thread, driven with the
// real processor on a test block and a panel and sender that only record.
#include "report/LanguageDirectives.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/TargetJudging.h"

#include "helpers/ProcessorTestKit.h"
#include "helpers/ReportTestDoubles.h"
#include "helpers/TestEnvironment.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nuvra;

namespace
{
// Passed as the last publish argument. The fake clock below is set 100 past it.
constexpr uint64_t heartbeat = 7'000'000;

// Pop has a master entry with no band table, and Techno a three-number table per band. The aliases
// map published channel names to stem types such as "vocal" and "kick".
const char* const knowledgeBase = R"json({
    "default_genre": "Pop",
    "stem_type_aliases": { "vocal": [ "vocal", "vox" ], "kick": [ "kick" ] },
    "genres": {
        "Pop": { "master": {} },
        "Techno": { "master": { "band_db_below_rms": {
            "sub": [-8, -4, -6], "mud": [-12, -8, -10], "box": [-14, -10, -12], "mid": [-14, -10, -12],
            "presence": [-18, -14, -16], "harsh": [-22, -18, -20], "air": [-26, -22, -24] } } }
    }
})json";

struct ReportBuilderSeam : ::testing::Test
{
    ReportBuilderSeam()
    {
        store.setDocument (juce::JSON::parse (knowledgeBase));
    }

    // Creates the block, claims the slot and publishes the name's bytes. Each call goes through
    // create again, so several slots can be published in turn.
    void publish (int slot, const char* name)
    {
        writer.create();
        writer.tryClaim (slot);
        writer.publish (slot, name, (int) std::strlen (name), ReaderMeasures {}, 3, 48000, heartbeat);
    }

    test::UniqueBlockName block;
    ReaderLink writer { block.name };
    platform::ScopedFakeClock clock { (double) heartbeat + 100.0 };
    NuvraAudioProcessor processor { block.name };
    ToleranceStore store;
    test::HeadlessChatPanel panel;
    test::RecordingRequestSender sender;
    // Declared last because it takes the processor, panel, sender and store by reference. It is
    // built after them and destroyed before them.
    ReportBuilder builder { processor, panel, sender, store };
};
} // namespace

TEST_F (ReportBuilderSeam, RequestContextNamesModeGenreSkillLanguageAndStemType)
{
    publish (3, "Lead Vocal");
    publish (4, "Zither");

    builder.state.genre = "Techno";
    builder.state.proficiency = "Expert";
    builder.state.uiLanguage = "Deutsch";

    // A channel of -1 falls back to the selected channel. "Lead Vocal" matches the vocal alias,
    // while "Zither" and the unpublished slot 9 give "unmatched". Selected channel 32 and modes
    // without a channel give an empty stem type.
    const struct { AnalysisMode mode; int selected; int channel; const char* context; const char* stemType; } cases[] {
        { AnalysisMode::stem, 3, 3, "stem", "vocal" },
        { AnalysisMode::stem, 3, -1, "stem", "vocal" },
        { AnalysisMode::stem, -1, 4, "stem", "unmatched" },
        { AnalysisMode::fullMix, -1, -1, "full_mix", "" },
        { AnalysisMode::mastering, -1, -1, "mastering", "" },
        { AnalysisMode::spectrum, 4, -1, "spectrum", "unmatched" },
        { AnalysisMode::stereoPhase, -1, -1, "stereo_phase", "" },
        { AnalysisMode::stemsOverview, -1, 9, "stems_overview", "unmatched" },
        { AnalysisMode::stem, 32, -1, "stem", "" },
    };

    for (const auto& c : cases)
    {
        builder.state.mode = c.mode;
        builder.state.selectedChannel = c.selected;
        const auto hiddenBefore = panel.ratingRowHidden;

        builder.updateRequestContext (c.channel);

        const auto& context = builder.pendingContext;
        EXPECT_EQ (context.context, c.context);
        EXPECT_EQ (context.stemType, c.stemType) << c.context << " " << c.channel;
        EXPECT_EQ (context.genre, "Techno");
        EXPECT_EQ (context.skill, "Expert");
        EXPECT_EQ (context.language, "Deutsch");
        // Every updateRequestContext call hides the rating row once more.
        EXPECT_EQ (panel.ratingRowHidden, hiddenBefore + 1);
    }
}

TEST_F (ReportBuilderSeam, EmptyPanelGenreFallsBackToTheMasterSnapshotsGenre)
{
    processor.setSelectedGenre ("Tech House");
    // With the panel genre empty, the genre is taken from the processor's selected genre. Once the
    // panel has a genre, that one wins.
    builder.updateRequestContext (-1);
    EXPECT_EQ (builder.pendingContext.genre, "Tech House");

    builder.state.genre = "Pop";
    builder.updateRequestContext (-1);
    EXPECT_EQ (builder.pendingContext.genre, "Pop");
}

TEST_F (ReportBuilderSeam, SendRequestSetsTheKindAndHandsOverBodyAndCallback)
{
    publish (2, "Kick In");
    builder.state.uiLanguage = "Nederlands";

    const struct { RequestKind kind; const char* name; } kinds[] {
        { RequestKind::analyze, "analyze" }, { RequestKind::masterFallback, "master_fallback" },
        { RequestKind::followup, "followup" }, { RequestKind::refcompare, "refcompare" }, { RequestKind::stems, "stems" },
    };

    int calls = 0;

    for (const auto& k : kinds)
    {
        // The slots carry the builder's current language directive and output-language line, and
        // are rebuilt for each kind.
        const auto slots = makeSlot (SlotKey::langDirective, builder.buildLanguageDirective())
                         + makeSlot (SlotKey::langBlock, builder.buildOutputLanguageLine());
        const auto body = buildRequestBody ({}, "report", k.kind, slots);

        builder.sendRequest (2, k.kind, body);

        const auto& sent = sender.sent.back();
        EXPECT_EQ (sent.body, body);
        EXPECT_EQ (sent.context.kind, k.name);
        EXPECT_EQ (sent.context.stemType, "kick");
        EXPECT_EQ (sent.context.language, "Nederlands");

        const auto parsed = test::parseBody (sent.body);
        EXPECT_EQ (parsed["nuvra"]["kind"].toString(), k.name);
        EXPECT_EQ (parsed["nuvra"]["slots"]["lang_directive"].toString(), buildLanguageDirective ("Nederlands"));
        // Calling the recorded callback by hand stands in for the request thread. Each answer must
        // reach the panel's responses.
        sent.onComplete ({ true, "answer" });
    }

    EXPECT_EQ (sender.sent.size(), std::size (kinds));
    for (const auto& response : panel.responses)
        calls += response.ok && response.text == "answer";

    EXPECT_EQ (calls, (int) std::size (kinds));
}

TEST_F (ReportBuilderSeam, FirstAnalyzeIndexIsSetOncePerConversation)
{
    panel.addMessage ("hello", true);
    builder.postAssistantMessage ("- earlier advice");
    ASSERT_EQ (panel.messages.size(), 2u);
    EXPECT_FALSE (panel.messages[1].fromUser);

    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, -1);
    // The index is the number of chat messages when Analyze is first marked: two here.
    builder.markFirstAnalyze();
    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, 2);

    builder.postAssistantMessage ("- advice");
    // A second mark in the same conversation leaves the index at 2. The digest then holds only
    // assistant messages from index 2 on.
    builder.markFirstAnalyze();
    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, 2);
    EXPECT_EQ (builder.buildAdviceDigest(), "- advice\n");

    // Switching to the same mode and channel keeps the conversation and its index.
    builder.switchConversation (builder.state.mode, builder.state.selectedChannel);
    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, 2);

    // A different channel starts a new conversation and clears the index; so does a different mode
    // below.
    builder.switchConversation (AnalysisMode::stem, 5);
    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, -1);
    EXPECT_EQ (builder.state.selectedChannel, 5);

    builder.markFirstAnalyze();
    builder.switchConversation (AnalysisMode::mastering, 5);
    EXPECT_EQ (builder.state.firstAnalyzeMessageIndex, -1);
    EXPECT_EQ (builder.state.mode, AnalysisMode::mastering);

    // No Analyze in this conversation: the digest covers all of it.
    EXPECT_EQ (builder.buildAdviceDigest(), "- earlier advice\n- advice\n");
}

TEST_F (ReportBuilderSeam, BusyStateAndSkillLevelReachPanelAndProcessor)
{
    EXPECT_FALSE (builder.isBusy());
    builder.setBusy (true);
    EXPECT_TRUE (builder.isBusy());
    builder.setBusy (false);
    EXPECT_FALSE (builder.isBusy());
    EXPECT_EQ (panel.busyShown, (std::vector<bool> { true, false }));

    builder.setSkillLevel ("Intermediate");
    EXPECT_EQ (builder.state.proficiency, "Intermediate");
    EXPECT_EQ (processor.getSkillLevel(), "Intermediate");
    EXPECT_EQ (processor.getMasterSnapshot().skillLevel, "Intermediate");
}

TEST_F (ReportBuilderSeam, ALanguageChangeForgetsAdviceWrittenInTheOldLanguage)
{
    builder.state.adviceLog.push_back ({ "Kick", "- Cut 250 Hz", 0 });
    builder.state.lastFullMixAnswer = "- Glue the drums";
    builder.state.lastMasteringAnswer = "- Lower the ceiling";
    EXPECT_TRUE (builder.buildCrossTabSummary().contains ("Kick: Cut 250 Hz\n"));

    // Switching to English keeps the advice log, and English needs no language directive.
    builder.setAnswerLanguage ("English");
    EXPECT_EQ (builder.state.adviceLog.size(), 1u);
    EXPECT_EQ (builder.buildLanguageDirective(), "");

    // A switch to another language clears the advice log and both stored answers. The output line
    // names the language as "Spanish".
    builder.setAnswerLanguage ("Espanol");
    EXPECT_TRUE (builder.state.adviceLog.empty());
    EXPECT_TRUE (builder.state.lastFullMixAnswer.isEmpty());
    EXPECT_TRUE (builder.state.lastMasteringAnswer.isEmpty());
    EXPECT_EQ (builder.buildCrossTabSummary(), "");
    EXPECT_EQ (builder.buildOutputLanguageLine(), buildOutputLanguageLine ("Spanish"));
}

TEST_F (ReportBuilderSeam, MasterBandVerdictsJudgeTheProcessorsLiveMaster)
{
    processor.prepareToPlay (48000.0, 512);
    auto noise = test::makeNoise (2, 48000 * 3, 0.3f, 11);
    // Three seconds of two-channel noise in 512-sample blocks gives the master snapshot real band
    // readings.
    test::processInBlocks (processor, noise, 512);

    const auto snapshot = processor.getMasterSnapshot();
    ASSERT_GT (snapshot.rmsDb, -30.0f);

    // Pop's master has no band table, so there are no verdicts.
    EXPECT_EQ (builder.buildMasterBandVerdicts ("Pop"), "");

    const auto text = builder.buildMasterBandVerdicts ("Techno");
    EXPECT_TRUE (text.startsWith ("=== MASTER-BUS BAND BALANCE VERDICTS (F84, AUTHORITATIVE) ===\n")) << text;
    EXPECT_EQ (text, buildMasterBandVerdicts (store, "Techno", snapshot));

    // White noise is all top end: its air band is far above its sub band.
    EXPECT_GT (bandShareToDb (snapshot.bandShare[6], snapshot), bandShareToDb (snapshot.bandShare[0], snapshot) + 10.0f);
}

TEST (ReportCaptureSummary, KeepsPeaksAlwaysAndBandsOnlyAboveMinusSixtyLufs)
{
    ChannelCaptureSummary summary;
    ChannelReading reading;
    reading.peakDb = -3.0f;
    reading.loudnessLufs = -20.0f;
    summary.add (reading);
    // The reading is not active, so nothing is recorded, not even its peak.
    EXPECT_EQ (summary.highestPeakDb, ChannelCaptureSummary::nothingSeen);

    reading.active = true;
    reading.bandDb[2] = -12.0f;
    reading.thdPercent = 4.0f;
    reading.pitchConfidence = 0.5f;
    summary.add (reading);

    // At exactly -60 LUFS the peak still counts, but the bands, THD and pitch confidence do not,
    // so the threshold is strictly above -60.
    reading.loudnessLufs = -60.0f;
    reading.peakDb = -1.0f;
    reading.bandDb[2] = 0.0f;
    summary.add (reading);

    reading.loudnessLufs = -18.0f;
    reading.peakDb = -6.0f;
    reading.bandDb[2] = -16.0f;
    reading.thdPercent = 8.0f;
    summary.add (reading);

    // -1 dB comes from the -60 LUFS reading, whose peak still counts.
    EXPECT_EQ (summary.highestPeakDb, -1.0f);
    EXPECT_EQ (summary.bandCount, 2);
    // Summed as power, so that the mean level is that of the mean power.
    EXPECT_DOUBLE_EQ (summary.bandDbSum[2], std::pow (10.0, -12.0 / 10.0) + std::pow (10.0, -16.0 / 10.0));
    EXPECT_EQ (summary.highestBandDb[2], -12.0f);
    // The mean of the two counted THD values, 4 and 8, is 6.
    EXPECT_DOUBLE_EQ (summary.thdSum / summary.thdCount, 6.0);
    EXPECT_EQ (summary.pitchConfidenceCount, 2);
}

TEST (ReportCaptureSummary, RmsIsThePowerMeanOfTheSpanTheChannelWasHeard)
{
    ChannelCaptureSummary summary;
    ChannelReading reading;
    reading.active = true;

    // Silence before the first hit and after the last one is not heard; the gap between is.
    const std::pair<float, float> ticks[] { { -70.0f, -70.0f }, { -20.0f, -20.0f }, { -70.0f, -70.0f },
                                            { -20.0f, -20.0f }, { -70.0f, -70.0f }, { -70.0f, -70.0f } };

    for (const auto& [lufs, rms] : ticks)
    {
        reading.loudnessLufs = lufs;
        reading.rmsDb = rms;
        summary.add (reading);
    }

    EXPECT_EQ (summary.heardRmsTicks, 3);
    // The heard span runs from the first -20 dB tick to the last: powers 0.01, 1e-7 and 0.01,
    // averaged over those 3 ticks.
    EXPECT_NEAR (summary.rmsDb(), 10.0 * std::log10 ((0.01 + 0.01 + 1e-7) / 3.0), 1e-4);
    // Only the two -20 LUFS ticks lie above -60 LUFS, so only they add bands.
    EXPECT_EQ (summary.bandCount, 2);
}

TEST (ReportCaptureSummary, AFrameWeighsWithThePowerAroundTheMiddleOfItsWindow)
{
    // Two ticks 30 ms apart, three 10 ms blocks between them; the second tick sees the block that
    // completed a new frame, whose 2048-sample window reaches back to about the first tick. The
    // power the second frame adds to the bands, for the blocks' powers at the two ticks.
    const auto secondFrameWeight = [] (float firstRmsDb, float secondRmsDb, bool timed)
    {
        ChannelCaptureSummary summary;
        ChannelReading reading;
        reading.active = true;
        reading.loudnessLufs = -20.0f;
        std::fill (std::begin (reading.bandDb), std::end (reading.bandDb), -70.0f);

        const auto total = [&summary]
        {
            double sum = 0.0;

            for (auto power : summary.bandDbSum)
                sum += power;

            return sum;
        };

        // The Reader's frame levels carry the power of the block that completed the frame.
        reading.rmsDb = reading.bandDb[0] = firstRmsDb;
        // The seconds advance 1.00 to 1.03 while updateCount goes 100 to 103: three blocks across
        // 30 ms. With timed false, both stay at zero seconds.
        reading.secondsAnalysed = timed ? 1.00f : 0.0f;
        reading.updateCount = 100;
        summary.add (reading);
        const auto first = total();

        reading.rmsDb = secondRmsDb;
        // Two bands each 3.0103 dB down carry half the power each, so together they equal the
        // tick's rmsDb power: 0.1 for -10 dB, matching the untimed case.
        reading.bandDb[0] = reading.bandDb[1] = secondRmsDb - 3.0103f;
        reading.secondsAnalysed = timed ? 1.03f : 0.0f;
        reading.updateCount = 103;
        summary.add (reading);
        return total() - first;
    };

    // A steady channel: the frame keeps its own power.
    EXPECT_NEAR (secondFrameWeight (-20.0f, -20.0f, true), 0.01, 1e-5);
    // A hit that only the end of the window let in: weighed by the power around the window's
    // middle, which lies between the two ticks' blocks, nearer the first.
    const auto onset = secondFrameWeight (-40.0f, -10.0f, true);
    EXPECT_GT (onset, 0.02);
    EXPECT_LT (onset, 0.05);
    // Without the Reader's seconds to place the blocks, a frame keeps the power the Reader gave it.
    EXPECT_NEAR (secondFrameWeight (-40.0f, -10.0f, false), 0.1, 1e-5);
}

TEST_F (ReportBuilderSeam, AnswerCallbacksReachTheAnswerHandlerWhileTheBuilderLives)
{
    // A direct answer callback delivers to the panel at once, record id included.
    builder.makeAnswerCallback (builder.makeFiling()) ({ true, "direct", "rec-7" });
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_TRUE (panel.responses[0].ok);
    EXPECT_EQ (panel.responses[0].text, "direct");
    EXPECT_EQ (panel.responses[0].recordId, "rec-7");

    // A posted callback queues the answer, and it reaches the panel only when the message loop
    // runs.
    const auto posted = builder.makePostedAnswerCallback ({});
    posted ({ false, "The request timed out." });
    EXPECT_EQ (panel.responses.size(), 1u); // not before the message loop runs
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return panel.responses.size() >= 2; }));
    ASSERT_EQ (panel.responses.size(), 2u);
    EXPECT_FALSE (panel.responses[1].ok);
    EXPECT_EQ (panel.responses[1].text, "The request timed out.");

    test::HeadlessChatPanel otherPanel;
    CompletionCallback direct, late;
    {
        ReportBuilder shortLived (processor, otherPanel, sender, store);
        direct = shortLived.makeAnswerCallback ({});
        late = shortLived.makePostedAnswerCallback ({});
        late ({ true, "posted before the panel closed" });
    }

    // Neither the direct call nor the message posted earlier reaches the panel once its builder is
    // gone.
    direct ({ true, "after the panel closed" });
    test::runPostedMessages();
    EXPECT_TRUE (otherPanel.responses.empty());
}
