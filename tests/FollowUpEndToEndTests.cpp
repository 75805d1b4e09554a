// From live Reader channels through a Full Mix Analyze to typed questions in the Full Mix and
// Mastering views, headless: the questions carry the readings as they are now and what the
// conversation has covered, in their fixed order, and go out as follow-ups.
#include "report/FullMixRequest.h"
#include "report/MasterReadings.h"
#include "report/ReportBuilder.h"

#include "helpers/FollowUpTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct FollowUpEndToEnd : FollowUpFixture
{
    /** Runs a second of noise through the master with the transport running or stopped. */
    void runMaster (bool playing)
    {
        processor.setRunningAudioCountsAsPlaying (playing);
        auto audio = makeNoise (2, 48000, 0.25f);
        processInBlocks (processor, audio, 512);
        ASSERT_EQ (processor.isTransportPlaying(), playing);
    }

    /** What the question router does with a typed question: the user's message, then the request. */
    RecordingRequestSender::Sent& ask (const juce::String& question)
    {
        panel.addMessage (question, true);
        auto request = questions.buildQuestionRequest (question);
        EXPECT_TRUE (request.has_value());
        builder.sendRequest (-1, request->kind, request->body);
        return sender.sent.back();
    }

    /** What the answer handler does with an answer: shows it and remembers it for its view. */
    void answer (RecordingRequestSender::Sent& request, const juce::String& text)
    {
        request.onComplete ({ true, text });
        panel.addMessage (text, false);

        if (builder.state.mode == AnalysisMode::fullMix)
            builder.state.lastFullMixAnswer = text;
    }

    static std::vector<int> positionsOf (const juce::String& text, const juce::StringArray& parts)
    {
        std::vector<int> positions;

        for (const auto& part : parts)
            positions.push_back (text.indexOf (part));

        return positions;
    }
};

bool inOrder (const std::vector<int>& positions)
{
    for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i] < 0 || (i > 0 && positions[i] <= positions[i - 1]))
            return false;

    return true;
}
} // namespace

TEST_F (FollowUpEndToEnd, FullMixAnalyzeThenQuestionsInFullMixAndMastering)
{
    processor.prepareToPlay (48000.0, 512);
    runMaster (true);

    auto vox = vocal();
    publish (1, "Lead Vox", vox);
    auto bass = vocal();
    bass.pitchHz = 55.0f;
    publish (4, "Sub Bass", bass);

    builder.switchConversation (AnalysisMode::fullMix, -1);
    panel.addMessage ("Recording your mix...", false);
    capture (1, 40);
    capture (4, 40);

    analyzeFullMix (builder);
    ASSERT_EQ (sender.sent.size(), 1u);
    EXPECT_EQ (sender.sent[0].context.kind, "analyze");
    answer (sender.sent[0], "- Cut the Lead Vox at 300 Hz by 2 dB\n- Sidechain the Sub Bass to the kick");
    ASSERT_TRUE (processor.fullMixAnalysed());
    ASSERT_EQ (builder.state.fullMixSnapshots.count (1), 1u);
    ASSERT_EQ (builder.state.fullMixSnapshots.count (4), 1u);

    // The engineer turns the vocal up and stops playback: the question sees the new level and the
    // master as the Analyze left it.
    vox.momentaryLufs = -9.5f;
    publish (1, "Lead Vox", vox);
    runMaster (false);

    auto& fullMix = ask ("is the vocal loud enough now?");
    EXPECT_EQ (fullMix.context.kind, "followup");
    EXPECT_EQ (fullMix.context.context, "full_mix");

    const auto fullMixBody = expectWellFormed (fullMix.body, "is the vocal loud enough now?", "followup");
    EXPECT_EQ (fullMixBody["messages"].getArray()->size(), 1); // no history with a question
    const auto fullMixText = userContent (fullMixBody);

    EXPECT_TRUE (fullMixText.startsWith (buildMasterReadings (store, processor.fullMixAnalysis.copy())));
    EXPECT_TRUE (inOrder (positionsOf (fullMixText, { "Master bus readings:", "CROSS-CHANNEL MASKING",
                                                      "Per-stem readings:\nLead Vox:  LUFS -9.5", "\nSub Bass:  LUFS -14.0",
                                                      "  Pitch A1 (55 Hz)", "Question: is the vocal loud enough now?" })))
        << fullMixText;

    const auto fullMixSlots = fullMixBody["nuvra"]["slots"];
    EXPECT_TRUE (fullMixSlots["advice"].toString().contains ("Cut the Lead Vox at 300 Hz by 2 dB"));
    EXPECT_TRUE (inOrder (positionsOf (fullMix.body, { "\"advice\":", "\"crosstab\":" })));
    EXPECT_TRUE (fullMixSlots["crosstab"].toString().contains ("WHAT WAS ALREADY ADDRESSED IN THE FULL MIX TAB"));

    answer (fullMix, "- Yes, the vocal now sits 1 dB above the bass");

    // In Mastering the conversation starts anew, playback runs again and the master averages apply.
    builder.switchConversation (AnalysisMode::mastering, -1);
    panel.messages.clear();
    runMaster (true);
    bass.momentaryLufs = -11.0f;
    publish (4, "Sub Bass", bass);

    auto& mastering = ask ("how loud can I push the limiter?");
    EXPECT_EQ (mastering.context.kind, "followup");
    EXPECT_EQ (mastering.context.context, "mastering");

    const auto masteringBody = expectWellFormed (mastering.body, "how loud can I push the limiter?", "followup");
    const auto masteringText = userContent (masteringBody);
    auto live = processor.getMasterSnapshot();
    processor.getAveragedMasterSnapshot (live);

    EXPECT_TRUE (masteringText.startsWith (buildMasterReadings (store, live)));
    EXPECT_FALSE (masteringText.contains ("CROSS-CHANNEL MASKING"));
    EXPECT_TRUE (inOrder (positionsOf (masteringText, { "Master bus readings:", "Per-stem readings:\nLead Vox:  LUFS -9.5",
                                                        "\nSub Bass:  LUFS -11.0", "Question: how loud can I push the limiter?" })));

    const auto masteringSlots = masteringBody["nuvra"]["slots"];
    EXPECT_FALSE (masteringSlots.hasProperty ("advice")); // nothing said in this conversation yet
    EXPECT_TRUE (masteringSlots["crosstab"].toString().contains ("the vocal now sits 1 dB above the bass"));
    EXPECT_EQ ((int) masteringSlots["reader_count"], 2);
    EXPECT_TRUE (masteringSlots["targeted_question"]);
    EXPECT_TRUE (inOrder (positionsOf (mastering.body, { "\"crosstab\":", "\"reader_count\":2", "\"targeted_question\":true" })));

    // Both questions reached the answer handler once their answers came.
    EXPECT_EQ (panel.responses.size(), 2u);
}

TEST_F (FollowUpEndToEnd, AnswerLanguageTravelsWithEveryQuestion)
{
    processor.prepareToPlay (48000.0, 512);
    runMaster (true);
    publish (1, "Lead Vox", vocal());

    for (const auto mode : { AnalysisMode::fullMix, AnalysisMode::mastering, AnalysisMode::spectrum, AnalysisMode::stemsOverview })
    {
        builder.switchConversation (mode, -1);

        for (const auto* language : answerLanguages)
        {
            setLanguage (language);
            auto& sent = ask ("how is it?");
            EXPECT_EQ (sent.context.language, language);
            expectWellFormed (sent.body, "how is it?", "followup");
        }
    }
}
