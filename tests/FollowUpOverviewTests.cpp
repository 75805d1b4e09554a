// Questions in the spectrum view and in the Stems tab without a channel: channel rows, clash lines,
// the two percent forms, the Master Bus row, masking, references and slots.
#include "report/ReportBuilder.h"

#include "helpers/FollowUpTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct FollowUpOverview : FollowUpFixture
{
    // Fills one band only; peak sits 6 dB above the LUFS value and RMS 2 dB below, so withBand
    // (-12, 0, 0.45, -12.04) gives peak -6 and RMS -14, while untouched bands print as 0.0% at
    // -70.0 dBFS in the expected spectrum text.
    static ReaderMeasures withBand (float lufs, int band, float share, float levelDb)
    {
        ReaderMeasures m;
        m.momentaryLufs = lufs;
        m.peakDb = lufs + 6.0f;
        m.rmsDb = lufs - 2.0f;
        m.bandShares[band] = share;
        m.bandLevelsDb[band] = levelDb;
        return m;
    }

    // Builds the spectrum-view body, parses it and keeps only the user message text that the
    // assertions look at.
    juce::String spectrum (const juce::String& question = "where do they clash?")
    {
        return userContent (parseBody (questions.buildSpectrumQuestion (question)));
    }

    juce::String overview (const juce::String& question = "how is the balance?")
    {
        return userContent (parseBody (questions.buildStemsOverviewQuestion (question)));
    }
};
} // namespace

// Both builders must give a well-formed followup body for every answer language and every hostile
// question, and since neither view has a selected channel the slots must never carry stem_name or
// crosstab.
TEST_F (FollowUpOverview, EveryLanguageAndAnyTextGiveAValidFollowUp)
{
    publish (0, "Kick", withBand (-12.0f, 0, 0.45f, -12.04f));
    publish (1, "Bass", withBand (-14.0f, 0, 0.35f, -15.5f));

    for (const auto* language : answerLanguages)
    {
        setLanguage (language);

        for (const auto& question : hostileQuestions())
        {
            for (const auto& body : { questions.buildSpectrumQuestion (question), questions.buildStemsOverviewQuestion (question) })
            {
                const auto parsed = expectWellFormed (body, question, "followup");
                EXPECT_FALSE (parsed["nuvra"]["slots"].hasProperty ("stem_name"));
                EXPECT_FALSE (parsed["nuvra"]["slots"].hasProperty ("crosstab"));
            }
        }
    }
}

TEST_F (FollowUpOverview, ClashLinesNeedTwoSharesAboveThirtyPercent)
{
    publish (0, "Kick", withBand (-12.0f, 0, 0.45f, -12.04f));
    publish (1, "Bass", withBand (-14.0f, 0, 0.35f, -15.5f));
    publish (2, "Pad", withBand (-20.0f, 0, 0.3f, -20.0f));  // exactly 0.3 does not count
    publish (3, "Lead", withBand (-20.0f, 3, 0.6f, -18.0f)); // alone in its band

    const auto content = spectrum();
    const auto verdicts = builder.buildMasterBandVerdicts ("Techno");

    // The master band verdicts come first, then the clash block, then the per-channel breakdown.
    EXPECT_TRUE (content.startsWith (verdicts + "FREQUENCY CLASHES (channels competing in the same band):\n"
                                     "  Sub (20-80Hz): Kick (45%, -12.0 dBFS) + Bass (35%, -15.5 dBFS) -- CLASH\n\n"
                                     "Active channel frequency breakdown (proportion + absolute dBFS):\n"
                                     "Kick: Sub 45% (-12.0 dBFS)  Mud 0.0% (-70.0 dBFS)  "));
    EXPECT_TRUE (content.contains ("\nLead: Sub 0.0% (-70.0 dBFS)  Mud 0.0% (-70.0 dBFS)  Box 0.0% (-70.0 dBFS)  "
                                   "Mid 60% (-18.0 dBFS)  Pres 0.0% (-70.0 dBFS)  Harsh 0.0% (-70.0 dBFS)  Air 0.0% (-70.0 dBFS)  \n\n"));
    // Equal first and last positions prove there is exactly one CLASH line.
    EXPECT_EQ (content.indexOf (" -- CLASH"), content.lastIndexOf (" -- CLASH"));

    // Moving Bass to band 1 leaves Kick as the only Sub share above 0.3, so the no-clash sentence
    // replaces the block.
    publish (1, "Bass", withBand (-14.0f, 1, 0.35f, -15.5f));
    EXPECT_TRUE (spectrum().contains ("\nNo major frequency clashes detected across channels.\n\nActive channel"));
}

TEST_F (FollowUpOverview, PercentFormsDifferBetweenTheViews)
{
    // The two views print the same shares differently: the spectrum view shows 0.075 as 7.5% and
    // 0.125 as 12%, the overview shows 7% and 12%; the empty name falls back to Ch 4 for slot 3,
    // and the -0.1 dBFS peak brings the [CLIP] tag.
    auto m = withBand (-12.0f, 0, 0.075f, -30.0f);
    m.bandShares[1] = 0.125f;
    m.bandLevelsDb[1] = -28.0f;
    m.peakDb = -0.1f; // clipping
    publish (3, "", m);

    EXPECT_TRUE (spectrum().contains ("Ch 4: Sub 7.5% (-30.0 dBFS)  Mud 12% (-28.0 dBFS)  "));
    EXPECT_TRUE (overview().contains ("Active stems:\nCh 4:  Sub 7%  Mud 12%  Box 0%  Mid 0%  Pres 0%  Harsh 0%  Air 0%   "
                                      "LUFS -12.0  [CLIP]\n\n"));
}

TEST_F (FollowUpOverview, RowsAreLeftOutWithoutAnyActiveChannel)
{
    // With nothing published neither view lists channel rows, but the spectrum view still states
    // that no clashes were found.
    EXPECT_FALSE (spectrum().contains ("Active channel frequency breakdown"));
    EXPECT_FALSE (overview().contains ("Active stems:"));
    EXPECT_TRUE (spectrum().contains ("No major frequency clashes detected across channels.\n\n"));

    // With no Reader on slot 0 the processor's own measurement stands in once it has a band frame.
    processor.setRunningAudioCountsAsPlaying (true);
    // One second of stereo noise at 48 kHz in 512-sample blocks gives the processor a band frame,
    // so slot 0 turns active and its row is labelled Master Bus in both views.
    processor.prepareToPlay (48000.0, 512);
    auto audio = makeNoise (2, 48000, 0.3f);
    processInBlocks (processor, audio, 512);

    ASSERT_TRUE (processor.readChannelSlot (0).active);
    EXPECT_TRUE (overview().contains ("Active stems:\nMaster Bus:  Sub "));
    EXPECT_TRUE (spectrum().contains ("Active channel frequency breakdown (proportion + absolute dBFS):\nMaster Bus: Sub "));
}

TEST_F (FollowUpOverview, QuestionMaskingAndReferencesCloseTheReport)
{
    publish (0, "Kick", withBand (-12.0f, 0, 0.45f, -12.0f));

    const auto noMasking = juce::String ("CROSS-CHANNEL MASKING & BUILDUP REPORT: no masking, buildup or natural-overlap "
                                         "entries this pass (every candidate pair is below the audibility floor or "
                                         "separated beyond the masking thresholds).\n\n");

    // The masking report and then the question close the overview, right after the last stem row.
    EXPECT_TRUE (overview ("why?").endsWith (" LUFS -12.0\n\n" + noMasking + "Question: why?"));

    // Loading an analysed reference into slot 2 makes a REFERENCE TRACKS block follow the
    // question; with its integrated LUFS at -9 that block is expected to contain LEVEL-SHIFTED.
    slotFiles.loadReference (processor.getSlots(), 2, [] (ReferenceSlot& ref)
    {
        ref.analysed = ref.spectrumValid = true;
        ref.analysis.lufsIntegrated = -9.0f;
    });

    const auto withReference = spectrum ("why?");
    EXPECT_TRUE (withReference.contains (noMasking + "Question: why?\n\nREFERENCE TRACKS\n"));
    EXPECT_TRUE (withReference.contains ("LEVEL-SHIFTED"));
}

TEST_F (FollowUpOverview, EnglishSlotsHoldAtMostTheAdvice)
{
    publish (0, "Kick", withBand (-12.0f, 0, 0.45f, -12.0f));

    // Without advice messages in the panel the English slots object is empty.
    EXPECT_TRUE (questions.buildStemsOverviewQuestion ("hi").endsWith ("\"nuvra\":{\"kind\":\"followup\",\"slots\":{}}}"));

    // Once the panel holds an advice line, slots gains exactly one property, advice, equal to the
    // builder's own advice digest.
    panel.messages.push_back ({ "- High-pass the pad at 150 Hz", false });
    const auto slots = parseBody (questions.buildSpectrumQuestion ("hi"))["nuvra"]["slots"];
    ASSERT_NE (slots.getDynamicObject(), nullptr);
    EXPECT_EQ (slots.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (slots["advice"].toString(), builder.buildAdviceDigest());
}
