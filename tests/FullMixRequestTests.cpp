// The Full Mix Analyze end to end: live Reader slots on a test block, captured averages, the request
// with its slots, the conversation memory across passes, the master-only fallback and the refusal.
#include "report/FullMixRequest.h"

#include "report/FullMixReport.h"
#include "report/StemReport.h"
#include "report/ReportBuilder.h"

#include "helpers/AnalyzeTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
ReaderMeasures channelMeasures (float lufs)
{
    ReaderMeasures m;
    m.momentaryLufs = lufs;
    m.peakDb = lufs + 11.0f;
    m.rmsDb = lufs - 2.0f;
    const float shares[numReaderBands] { 0.2f, 0.2f, 0.15f, 0.15f, 0.15f, 0.1f, 0.05f };
    const float levels[numReaderBands] { -25.0f, -25.0f, -26.0f, -26.0f, -27.0f, -30.0f, -33.0f };
    std::copy (std::begin (shares), std::end (shares), m.bandShares);
    std::copy (std::begin (levels), std::end (levels), m.bandLevelsDb);
    m.correlation = 0.8f;
    m.stereoWidth = 0.5f;
    m.transientIndex = 4.0f;
    m.decayMs = 120.0f;
    m.pitchConfidence = 0.5f;
    m.dynVariance = 3.0f;
    m.thdPercent = 10.0f;
    m.spectralFlatness = 0.1f;
    return m;
}

juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray texts;

    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            texts.add (item.toString());

    return texts;
}

struct FullMixAnalyze : test::AnalyzeFixture
{
    FullMixAnalyze()
    {
        builder.state.mode = AnalysisMode::fullMix;
    }

    /** Three live channels, each captured for 40 ticks. */
    void publishThreeChannels()
    {
        publish (0, "Kick 1", channelMeasures (-12.0f));
        publish (1, "Sub Bass", channelMeasures (-15.0f));
        publish (5, "Lead Vox", channelMeasures (-18.0f));

        for (const int channel : { 0, 1, 5 })
            capture (channel, 40);
    }

    /** Runs analyzeFullMix and returns the parsed body of the request it sent. */
    juce::var analyze()
    {
        const auto before = sender.sent.size();
        analyzeFullMix (builder);
        EXPECT_EQ (sender.sent.size(), before + 1);
        return sender.sent.size() > before ? test::parseBody (sender.sent.back().body) : juce::var();
    }
};
} // namespace

// The first pass with nothing stored yet carries the channel slots and none of the memory slots.
// After a successful answer, the readings and the baseline are kept. The second pass then reports
// the previous answer and what changed since.
TEST_F (FullMixAnalyze, EndToEndFirstAndSecondPass)
{
    publishThreeChannels();

    const auto first = analyze();
    // The slots hold the channel rows in slot order, 0, 1 and 5, even though slot numbers have
    // gaps between them.
    const auto& slots = first["nuvra"]["slots"];
    EXPECT_EQ (first["nuvra"]["kind"].toString(), "analyze");
    EXPECT_EQ (textsOf (slots["channels"]), juce::StringArray ({ "Kick 1", "Sub Bass", "Lead Vox" }));
    EXPECT_EQ (textsOf (slots["channel_types"]), juce::StringArray ({ "kick", "bass", "vocal" }));
    EXPECT_EQ (slots["active"].toString(), "Kick 1, Sub Bass, Lead Vox");
    // A first pass with no earlier answer, no saved baseline and no clipping channel must leave
    // out every one of these optional slots.
    for (const auto* absent : { "advice", "baseline", "prev", "delta", "clipping", "lang_directive", "lang_block" })
        EXPECT_FALSE (slots.hasProperty (absent)) << absent;

    EXPECT_EQ (sender.sent[0].context.kind, "analyze");
    EXPECT_EQ (sender.sent[0].context.genre, "Techno");
    EXPECT_EQ (sender.sent[0].context.context, "full_mix");

    const auto content = userContent (first);
    // The mix average is the mean of the three loudnesses: (-12 - 15 - 18) / 3 = -15.0.
    EXPECT_TRUE (content.contains ("  MIX_AVG_LUFS: -15.0 LUFS\n"));
    // The kick at -12 LUFS sits 3 dB above the -15 average, which falls inside its Techno range of
    // 0 to +4 dB. The sub bass at the average gives +0.0, which falls inside -3 to +1.
    EXPECT_TRUE (content.contains ("  Kick 1: -12.0 LUFS | delta-from-mix-avg +3.0 dB | stem-type=kick | Techno target "
                                   "[+0.0 to +4.0, ideal +2.0] dB above/below mix avg | STATUS: in range\n"));
    EXPECT_TRUE (content.contains ("  Sub Bass: -15.0 LUFS | delta-from-mix-avg +0.0 dB | stem-type=bass | Techno target "
                                   "[-3.0 to +1.0, ideal -1.0] dB above/below mix avg | STATUS: in range\n"));
    // A vocal has no Techno target, so its row carries a classification and a note in place of a
    // target range and status.
    EXPECT_TRUE (content.contains ("Lead Vox:  [classification: SINGLE_SUSTAINED]\n"));
    EXPECT_TRUE (content.contains ("NUVRA has no calibrated target for it on Techno."));

    // The row names are stored and the builder stays busy while the answer is pending. No channel
    // clips, so the mix counts as clean.
    EXPECT_EQ (builder.state.fullMixRowNames, juce::StringArray ({ "Kick 1", "Sub Bass", "Lead Vox" }));
    EXPECT_TRUE (builder.isBusy());
    EXPECT_TRUE (builder.state.mixLooksClean);

    // Nothing counts as analysed until the answer is in.
    EXPECT_TRUE (builder.state.fullMixSnapshots.empty());
    EXPECT_TRUE (processor.projectMemory.getFullMixBaseline().isEmpty());
    EXPECT_FALSE (processor.fullMixAnalysed());

    // Calling the stored completion with success files the answer. Only then are the three
    // readings kept, keyed by slot number, and the baseline is set to the tail of the content that
    // was sent.
    sender.sent[0].onComplete ({ true, "Kick and bass sit well." });
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_TRUE (panel.responses[0].filing.fullMixPass); // the answer comes back filed as a Full Mix pass
    EXPECT_EQ (builder.state.fullMixSnapshots.size(), 3u);
    EXPECT_EQ (builder.state.fullMixSnapshots.count (5), 1u);
    EXPECT_TRUE (processor.projectMemory.getFullMixBaseline().startsWith ("=== FREQUENCY CLASHES ===\n"));
    EXPECT_TRUE (content.endsWith (processor.projectMemory.getFullMixBaseline()));
    EXPECT_TRUE (processor.fullMixAnalysed());

    // The second pass omits the baseline because readings are already stored. Its delta finds
    // nothing because every channel was published and captured with the same values.
    builder.state.lastFullMixAnswer = "Kick and bass sit well.";
    const auto second = analyze();
    const auto& again = second["nuvra"]["slots"];
    EXPECT_FALSE (again.hasProperty ("baseline"));
    EXPECT_EQ (again["prev"].toString(), "\n\nPREVIOUS FULL MIX ANALYSIS (what NUVRA told the engineer last time -- this is "
                                         "a NEW pass after they made changes):\nKick and bass sit well.");
    EXPECT_EQ (again["delta"].toString(), "\n\nCHANGES SINCE LAST ANALYZE: No significant measurement changes detected on any channel.\n");
    sender.sent.back().onComplete ({ true, "Still fine." });

    // The kick's peak rises 0.5 dB (and its crest with it) while it gets only 0.02 wider; the vocal gets 0.05 wider.
    processor.resetAccumulators();
    // The kick's peak moves from -1.0 to -0.5 dBFS while its RMS stays at -14, so its dynamic
    // range grows from 13.0 to 13.5 dB.
    auto louder = channelMeasures (-12.0f);
    louder.peakDb += 0.5f;
    louder.stereoWidth += 0.02f;
    publish (0, "Kick 1", louder);
    capture (0, 40);
    publish (1, "Sub Bass", channelMeasures (-15.0f));
    capture (1, 40);
    auto wider = channelMeasures (-18.0f);
    wider.stereoWidth = 0.55f;
    publish (5, "Lead Vox", wider);
    capture (5, 40);

    // The kick's width change of 0.02 is absent while the vocal's 0.05 is listed, and the
    // unchanged sub bass is left out entirely.
    EXPECT_EQ (analyze()["nuvra"]["slots"]["delta"].toString(),
               "\n\nCHANGES SINCE LAST ANALYZE:\nKick 1:\n  Peak: -1.0 -> -0.5 dBFS (+0.5)\n  DynRange: 13.0 -> 13.5 dB (+0.5)\nLead Vox:\n  Width: 0.50 -> 0.55 (+0.05)\n");
}

// A failed answer stores no readings and no baseline, and the panel gets one response marked not
// ok. The retry is built as a first pass again.
TEST_F (FullMixAnalyze, FailedRequestLeavesTheNextPassTheFirst)
{
    publishThreeChannels();
    analyze();
    sender.sent.back().onComplete ({ false, "The request timed out." });

    EXPECT_TRUE (builder.state.fullMixSnapshots.empty());
    EXPECT_TRUE (processor.projectMemory.getFullMixBaseline().isEmpty());
    EXPECT_FALSE (processor.fullMixAnalysed());
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_FALSE (panel.responses[0].ok);

    // A stored last answer is not enough for the prev slot: it also needs an earlier pass that
    // succeeded.
    builder.state.lastFullMixAnswer = "An answer of an earlier session.";
    const auto retry = analyze()["nuvra"]["slots"];
    EXPECT_FALSE (retry.hasProperty ("prev"));
    EXPECT_FALSE (retry.hasProperty ("delta"));
    EXPECT_FALSE (retry.hasProperty ("baseline"));
}

// A baseline restored from project memory goes out in its own slot on the first pass only. A
// successful answer keeps the saved text rather than replacing it with this pass's tail.
TEST_F (FullMixAnalyze, SavedBaselineIsSentOnlyOnTheFirstPass)
{
    publishThreeChannels();
    test::editProjectMemory (processor, [] (auto& m) { m.fullMixBaseline = "=== FREQUENCY CLASHES ===\n(saved)\n"; });

    EXPECT_EQ (analyze()["nuvra"]["slots"]["baseline"].toString(),
               "\n\nBASELINE (the engineer's FIRST Full-Mix Analyze ever, restored from saved project state -- they are "
               "reopening after a previous session):\n=== FREQUENCY CLASHES ===\n(saved)\n");
    sender.sent.back().onComplete ({ true, "ok" });
    EXPECT_EQ (processor.projectMemory.getFullMixBaseline(), "=== FREQUENCY CLASHES ===\n(saved)\n");

    EXPECT_FALSE (analyze()["nuvra"]["slots"].hasProperty ("baseline"));
}

TEST_F (FullMixAnalyze, PreviousAnswerIsCutAt900Characters)
{
    publishThreeChannels();
    // A successful first pass is needed so that later passes carry the prev slot at all.
    analyze();
    sender.sent.back().onComplete ({ true, "ok" });

    const auto heading = juce::String ("\n\nPREVIOUS FULL MIX ANALYSIS (what NUVRA told the engineer last time -- this is a "
                                       "NEW pass after they made changes):\n");

    for (const int length : { 900, 901 })
    {
        // Ending the text with a "z" makes a cut visible. At 900 characters the text is kept
        // whole; at 901 the first 900 "a"s remain and " [...]" replaces the dropped "z".
        builder.state.lastFullMixAnswer = juce::String::repeatedString ("a", length - 1) + "z";
        const auto prev = analyze()["nuvra"]["slots"]["prev"].toString();
        const auto expected = length == 900 ? builder.state.lastFullMixAnswer
                                            : juce::String::repeatedString ("a", 900) + " [...]";
        EXPECT_EQ (prev, heading + expected) << length;
    }
}

// A peak of -0.1 dBFS on one channel turns the clean flag off and names that channel in the
// clipping slot.
TEST_F (FullMixAnalyze, CleanRuleAndClippingSlot)
{
    publishThreeChannels();
    analyze();
    EXPECT_TRUE (builder.state.mixLooksClean);

    auto clipping = channelMeasures (-15.0f);
    clipping.peakDb = -0.1f;
    publish (1, "Sub Bass", clipping);
    processor.resetAccumulators();

    const auto body = analyze();
    EXPECT_FALSE (builder.state.mixLooksClean);
    EXPECT_EQ (body["nuvra"]["slots"]["clipping"].toString(), "Sub Bass");
}

TEST_F (FullMixAnalyze, NoSignalOnAnyChannelSendsNothing)
{
    // Both -61 and -60 LUFS count as no signal.
    publish (2, "Pad", channelMeasures (-61.0f));
    publish (3, "Keys", channelMeasures (-60.0f));
    // The clean flag, a stored reading and the busy state are set beforehand, to show that a
    // refusal clears only the busy state.
    builder.state.mixLooksClean = true;
    builder.state.fullMixSnapshots[9] = ChannelReading {};
    builder.setBusy (true);

    analyzeFullMix (builder);

    EXPECT_TRUE (sender.sent.empty());
    ASSERT_EQ (panel.messages.size(), 1u);
    EXPECT_EQ (panel.messages[0].text, "No audio signal detected on any channel.\n\nPlay your mix during the countdown, then click Analyze again.");
    EXPECT_FALSE (builder.isBusy());
    EXPECT_TRUE (builder.state.mixLooksClean);
    EXPECT_EQ (builder.state.fullMixSnapshots.count (9), 1u);
}

// With no live slot, the request falls back to the master bus. The panel first shows the master
// readings with genre and skill, and the body holds a single message.
TEST_F (FullMixAnalyze, WithoutAnyActiveChannelTheMasterBusIsAnalysedAlone)
{
    processor.setSelectedGenre ("Techno");
    analyzeFullMix (builder);

    ASSERT_EQ (panel.messages.size(), 1u);
    EXPECT_TRUE (panel.messages[0].text.startsWith ("No active Reader channels detected. Analyzing master bus.\n\nMaster bus readings:\n"));
    EXPECT_TRUE (panel.messages[0].text.endsWith ("  Genre: Techno  |  Skill: Beginner"));

    ASSERT_EQ (sender.sent.size(), 1u);
    const auto body = test::parseBody (sender.sent[0].body);
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "master_fallback");
    EXPECT_EQ (body["messages"].size(), 1);
    EXPECT_EQ (sender.sent[0].context.kind, "master_fallback");
    EXPECT_TRUE (builder.isBusy());
    EXPECT_TRUE (builder.state.fullMixRowNames.isEmpty());

    // The answer reaches the answer handler through the message thread.
    sender.sent[0].onComplete ({ true, "Master advice." });
    EXPECT_TRUE (panel.responses.empty());
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! panel.responses.empty(); }));
    ASSERT_EQ (panel.responses.size(), 1u);
    EXPECT_EQ (panel.responses[0].text, "Master advice.");
    EXPECT_FALSE (panel.responses[0].filing.fullMixPass);
}

TEST_F (FullMixAnalyze, TheProcessorsOwnMasterBusReadingIsARow)
{
    // Running audio through the processor itself makes slot 0 live as "Master Bus". Full Mix then
    // sends a normal analyze request with that one row instead of the master fallback.
    processor.prepareToPlay (48000.0, 512);
    test::processInBlocks (processor, *std::make_unique<juce::AudioBuffer<float>> (test::makeNoise (2, 48000, 0.3f)), 512);
    ASSERT_TRUE (processor.readChannelSlot (0).active);

    const auto body = analyze();
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
    EXPECT_EQ (textsOf (body["nuvra"]["slots"]["channels"]), juce::StringArray ({ "Master Bus" }));
}

TEST_F (FullMixAnalyze, UnnamedChannelIsNamedByItsNumberEverywhere)
{
    // Slot 2 with an empty name is shown as "Ch 3", its index plus one, in the slots, the dynamics
    // row, the loudness row and the classification. Its channel type is an empty string in the
    // slots but UNRESOLVED in the content.
    publish (2, "", channelMeasures (-14.0f));
    capture (2, 40);

    const auto body = analyze();
    const auto content = userContent (body);
    EXPECT_EQ (textsOf (body["nuvra"]["slots"]["channels"]), juce::StringArray ({ "Ch 3" }));
    EXPECT_EQ (textsOf (body["nuvra"]["slots"]["channel_types"]), juce::StringArray ({ "" }));
    EXPECT_TRUE (content.contains ("  Ch 3: DynRange "));
    EXPECT_TRUE (content.contains ("  Ch 3: -14.0 LUFS | delta-from-mix-avg +0.0 dB | stem-type=UNRESOLVED"));
    EXPECT_TRUE (content.contains ("\nCh 3:  [classification: UNKNOWN]\n"));
}

// Only the completion of the most recent request stores anything. The overtaken stem answer stores
// no stem reading, and the full mix answer that follows stores its three.
TEST_F (FullMixAnalyze, OnlyTheLatestRequestsAnswerKeepsItsMemory)
{
    publishThreeChannels();

    // A stem Analyze is overtaken by a Full Mix Analyze before its answer came back.
    analyzeStem (builder, 1, "Techno");
    const auto stemAnswer = sender.sent.back().onComplete;
    analyze();
    const auto fullMixAnswer = sender.sent.back().onComplete;

    stemAnswer ({ true, "late stem answer" });
    EXPECT_EQ (builder.state.stemSnapshots.count (1), 0u);
    EXPECT_TRUE (builder.state.fullMixSnapshots.empty());

    fullMixAnswer ({ true, "full mix answer" });
    EXPECT_EQ (builder.state.fullMixSnapshots.size(), 3u);
    EXPECT_EQ (builder.state.stemSnapshots.count (1), 0u);

    // A master-only request started by another builder drops memory that is still held.
    analyzeStem (builder, 1, "Techno");
    const auto heldStem = sender.sent.back().onComplete;
    // Sending any newer request through the builder makes a held stem answer store nothing when it
    // finally arrives.
    builder.sendRequest (-1, RequestKind::followup, "{}");
    heldStem ({ true, "stem answer after another request" });
    EXPECT_EQ (builder.state.stemSnapshots.count (1), 0u);
}
