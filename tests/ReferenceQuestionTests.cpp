// Questions that compare the loaded reference tracks, and the choice between them and the
// follow-up of the current view.
#include "report/ReportBuilder.h"

#include "helpers/FollowUpTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Fixture whose helper fills a reference slot with a finished analysis, so these tests need
// neither an audio file nor an analysis run.
struct ReferenceQuestion : FollowUpFixture
{
    // Marks the slot both analysed and spectrum-valid, so it counts as loaded and ready; RMS sits
    // one dB under the given LUFS and peak is fixed, e.g. lufs -8 gives rmsDb -9 and peakDb -0.3.
    void loadReference (int index, float lufs)
    {
        slotFiles.loadReference (processor.getSlots(), index, [lufs] (ReferenceSlot& slot)
        {
            slot.analysed = slot.spectrumValid = true;
            slot.analysis.lufsIntegrated = lufs;
            slot.analysis.rmsDb = lufs - 1.0f;
            slot.analysis.peakDb = -0.3f;
        });
    }
};
} // namespace

TEST_F (ReferenceQuestion, ComparisonNeedsTwoLoadedReferences)
{
    const juce::String question ("ref 1 vs ref 2, which is louder?");

    // With no reference loaded, even a question naming two references is not taken as a
    // comparison.
    EXPECT_FALSE (questions.isReferenceComparisonQuestion (question));
    loadReference (0, -8.0f);
    EXPECT_FALSE (questions.isReferenceComparisonQuestion (question));
    // References in slots 0 and 2 count as two loaded references, so the loaded slots need not be
    // next to each other.
    loadReference (2, -10.0f);
    EXPECT_TRUE (questions.isReferenceComparisonQuestion (question));
    // A question that also names the engineer's own mix must not count as a comparison, even with
    // two references loaded.
    EXPECT_FALSE (questions.isReferenceComparisonQuestion ("is my mix louder than ref 1 and ref 3?"));

    // Clearing slot 2 leaves only one loaded reference, so the same question goes back to false.
    processor.getSlots().clearReference (2);
    EXPECT_FALSE (questions.isReferenceComparisonQuestion (question));
}

TEST_F (ReferenceQuestion, BodyHoldsTheReferencesAndTheQuestionOnly)
{
    loadReference (0, -8.0f);
    loadReference (1, -11.0f);
    publish (1, "Vox", vocal());
    // A published stem and an earlier chat message are set up so the loops below can check that
    // neither reaches the comparison body.
    panel.messages.push_back ({ "- Cut the mud at 250 Hz", false });

    for (const auto* language : answerLanguages)
    {
        setLanguage (language);

        for (const auto& question : hostileQuestions())
        {
            // Every answer language is crossed with every hostile question, and each body must
            // still come back well formed under the "refcompare" kind.
            const auto body = expectWellFormed (questions.buildReferenceQuestion (question), question, "refcompare");
            const auto content = userContent (body);

            EXPECT_TRUE (content.startsWith ("REFERENCE TRACKS\n================\n\n[NORMALISATION NOTICE"));
            // Carriage returns are stripped from the question in the body, so the expected ending
            // strips them too.
            EXPECT_TRUE (content.endsWith ("\n\nQuestion: " + question.removeCharacters ("\r")));
            EXPECT_FALSE (content.contains ("Vox"));
            // A single message means no earlier conversation, such as the advice line pushed
            // above, goes along with the comparison.
            EXPECT_EQ (body["messages"].getArray()->size(), 1);
            EXPECT_FALSE (body["nuvra"]["slots"].hasProperty ("advice"));
        }
    }
}

TEST_F (ReferenceQuestion, RouterChoosesTheComparisonInEveryViewElseTheViewsFollowUp)
{
    publish (1, "Vox", vocal());
    loadReference (0, -8.0f);
    loadReference (1, -11.0f);

    // When sent is false, buildQuestionRequest must return no request at all, as for the
    // stereo-phase view or a stem view with no channel.
    struct Case
    {
        AnalysisMode mode;
        int channel;
        const char* question;
        bool sent;
        RequestKind kind;
        const char* marker; ///< a text only this view's body holds
    };

    const Case cases[] {
        { AnalysisMode::stem, 1, "how do they compare", true, RequestKind::refcompare, "REFERENCE TRACKS" },
        { AnalysisMode::fullMix, -1, "are they similar", true, RequestKind::refcompare, "REFERENCE TRACKS" },
        { AnalysisMode::mastering, -1, "compare them", true, RequestKind::refcompare, "REFERENCE TRACKS" },
        { AnalysisMode::spectrum, -1, "which ref is brighter", true, RequestKind::refcompare, "REFERENCE TRACKS" },
        { AnalysisMode::stemsOverview, -1, "ref 1 or ref 2?", true, RequestKind::refcompare, "REFERENCE TRACKS" },
        { AnalysisMode::stereoPhase, -1, "how do they compare", false, RequestKind::followup, nullptr },
        { AnalysisMode::stem, 1, "what is a good ratio?", true, RequestKind::followup, "Live context for Vox" },
        { AnalysisMode::stem, -1, "what is a good ratio?", false, RequestKind::followup, nullptr },
        { AnalysisMode::fullMix, -1, "is my mix too loud?", true, RequestKind::followup, "No Full Mix analysis data" },
        { AnalysisMode::mastering, -1, "is my master too loud?", true, RequestKind::followup, "No Mastering analysis data" },
        { AnalysisMode::spectrum, -1, "any clashes?", true, RequestKind::followup, "No major frequency clashes" },
        { AnalysisMode::stemsOverview, -1, "balance?", true, RequestKind::followup, "Active stems:" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (analysisModeName (c.mode)) + ": " + c.question);
        // The view and channel are switched before each build, because the router's choice depends
        // on the current conversation.
        builder.switchConversation (c.mode, c.channel);
        const auto request = questions.buildQuestionRequest (c.question);
        ASSERT_EQ (request.has_value(), c.sent);

        if (! c.sent)
            continue;

        EXPECT_EQ (request->kind, c.kind);
        const auto body = parseBody (request->body);
        const auto* messages = body["messages"].getArray();
        ASSERT_NE (messages, nullptr);
        juce::String all;

        for (const auto& message : *messages)
            all << message["content"].toString();

        EXPECT_TRUE (all.contains (c.marker)) << all.substring (0, 400);
        // A comparison body must end with the question, while a follow-up only has to contain it,
        // since text may come after it.
        EXPECT_TRUE (all.endsWith (juce::String ("Question: ") + c.question)
                     || (c.kind == RequestKind::followup && all.contains (juce::String ("Question: ") + c.question)));
    }
}
