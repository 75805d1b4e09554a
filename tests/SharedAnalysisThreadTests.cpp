// The finalised master analysis and the Full Mix snapshot are read by report builders on one
// thread while another thread stores them: every reader gets a whole copy.
#include "report/MasterReadings.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"

#include "helpers/FollowUpTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// The constructor processes four seconds of a sine and adds 40 copies of the current master
// snapshot, so the first test starts from a processor with enough master frames for the Mastering
// report.
struct SharedAnalysisThreads : FollowUpFixture
{
    SharedAnalysisThreads()
    {
        processor.prepareToPlay (44100.0, 2048);
        // Two channels of 44100 * 4 = 176400 samples at 44100 Hz make four seconds of a 220 Hz
        // sine at amplitude 0.4.
        auto song = makeSine (2, 44100 * 4, 220.0, 44100.0, 0.4f);
        processInBlocks (processor, song, 2048);

        // Enough master frames that the Mastering report sends instead of refusing.
        for (int i = 0; i < 40; ++i)
            processor.addMasterSnapshot (processor.getMasterSnapshot());
    }
};
} // namespace

TEST_F (SharedAnalysisThreads, ReportsReadTheMasterAnalysisWhileItIsFinalised)
{
    ASSERT_FALSE (processor.isTransportPlaying());
    std::atomic<bool> finished { false };

    std::thread finaliser ([&]
                           {
                               // Four rounds of loudness-range update and finalisation give the
                               // reading loop several stores to overlap, not just one.
                               for (int round = 0; round < 4; ++round)
                               {
                                   processor.updateLoudnessRange();
                                   processor.finishMasterSnapshot();
                               }

                               finished = true;
                           });

    int reads = 0;

    // The `reads == 0` clause forces at least one pass even when the finaliser ends before the
    // loop is reached, so the reads are never skipped.
    while (! finished.load() || reads == 0)
    {
        // Before the first finalisation: the no-data note; afterwards a question on a whole copy.
        EXPECT_TRUE (userContent (parseBody (questions.buildMasteringQuestion ("is it loud?"))).contains ("Question: is it loud?"));
        // The anchor must stay below -1 on every pass, whether the read lands before, between or
        // after the finaliser's stores.
        EXPECT_LT (chooseReferenceAnchor (processor), -1.0f);
        analyzeMastering (builder, "No stems loaded.", "Techno");
        builder.setBusy (false);
        ++reads;
    }

    finaliser.join();
    ASSERT_TRUE (processor.masterAnalysisReady());

    // Once finalised, the question answers from the stored analysis, as a whole.
    const auto finalised = processor.masterAnalysis.copy();
    const auto content = userContent (parseBody (questions.buildMasteringQuestion ("and now?")));
    // Only the first line of the readings is compared: upToFirstOccurrenceOf with both flags false
    // stops before the first newline and leaves it out.
    EXPECT_TRUE (content.contains (buildMasterReadings (store, finalised).upToFirstOccurrenceOf ("\n", false, false)));
    EXPECT_EQ (chooseReferenceAnchor (processor), processor.getMasterSnapshot().lufsIntegrated);
}

TEST_F (SharedAnalysisThreads, FullMixQuestionsReadTheSnapshotWhileAnAnswerStoresIt)
{
    std::atomic<bool> finished { false };

    std::thread answers ([&]
                         {
                             for (int round = 0; round < 200; ++round)
                             {
                                 AnalysisSnapshot master;
                                 // Even rounds store -9 with "Techno" and odd rounds store -11
                                 // with "Pop" repeated 40 times (120 characters), so a copy that
                                 // mixed two stores would pair a loudness with the other round's
                                 // genre.
                                 master.lufsIntegrated = round % 2 == 0 ? -9.0f : -11.0f;
                                 master.genre = round % 2 == 0 ? "Techno" : juce::String::repeatedString ("Pop", 40);
                                 processor.fullMixAnalysis.store (master);
                             }

                             finished = true;
                         });

    while (! finished.load())
    {
        // copyIfReady yields nothing until the first store, so early passes skip the pairing
        // checks and only build the question.
        if (const auto stored = processor.fullMixAnalysis.copyIfReady())
        {
            EXPECT_TRUE (stored->lufsIntegrated == -9.0f || stored->lufsIntegrated == -11.0f);
            EXPECT_EQ (stored->lufsIntegrated == -9.0f, stored->genre == "Techno") << "a copy is never half of one store";
        }

        EXPECT_TRUE (userContent (parseBody (questions.buildFullMixQuestion ("ok?"))).contains ("Question: ok?"));
    }

    answers.join();
    // After 200 stores the snapshot must count as analysed.
    EXPECT_TRUE (processor.fullMixAnalysed());
}
