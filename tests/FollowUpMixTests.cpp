// Questions in the Full Mix and Mastering views: the master material each one answers from, the
// per-stem readings, the references (real or shifted loudness), the slots and the no-data notes.
#include "report/AntiPatternFlags.h"
#include "report/MasterReadings.h"
#include "report/ReportBuilder.h"

#include "helpers/FollowUpTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct FollowUpMix : FollowUpFixture
{
    /** Plays a second of a sine through the processor with the transport running. */
    void playMaster()
    {
        // Running audio must count as playing, which the assert confirms, because the live-master
        // paths in these tests depend on the transport state.
        processor.setRunningAudioCountsAsPlaying (true);
        processor.prepareToPlay (48000.0, 512);
        auto audio = makeSine (2, 48000, 220.0, 48000.0, 0.3f);
        processInBlocks (processor, audio, 512);
        ASSERT_TRUE (processor.isTransportPlaying());
    }

    /** A reference slot that holds its analysis already, as a restored project does. */
    void loadAnalysedReference (int index)
    {
        // The callback fills the slot as already analysed, so the reference takes part in the
        // questions without an analysis being run.
        slotFiles.loadReference (processor.getSlots(), index, [] (ReferenceSlot& slot)
        {
            slot.analysed = true;
            slot.analysis.lufsIntegrated = -8.0f;
            slot.analysis.rmsDb = -9.0f;
            slot.analysis.peakDb = -0.5f;
            slot.spectrumValid = true;
        });
    }

    // Short-term loudness and RMS are derived from the integrated value; for -9.5 they are -8.5
    // and -11.5.
    static AnalysisSnapshot storedAnalysis (float lufs)
    {
        AnalysisSnapshot s;
        s.lufsIntegrated = lufs;
        s.lufsShortTerm = lufs + 1.0f;
        s.peakDb = -1.0f;
        s.truePeakDb = 0.4f; // over: fires a master flag
        // A true peak of 0.4 dB over full scale ensures the master flag block is not empty, which
        // the stored-pass test asserts.
        s.rmsDb = lufs - 2.0f;
        s.loudnessRange = 3.0f;
        s.dynamicRange = 8.0f;
        s.width = 0.6f;
        s.correlation = 0.5f;
        // The seven shares add up to exactly 1.0.
        const float shares[numBands] { 0.3f, 0.25f, 0.15f, 0.12f, 0.1f, 0.05f, 0.03f };
        std::copy (std::begin (shares), std::end (shares), s.bandShare);
        s.genre = "Techno";
        return s;
    }
};

// Exact masking note expected when no channel pair qualifies; the Full Mix content carries it, the
// Mastering content never does.
const juce::String noMasking ("CROSS-CHANNEL MASKING & BUILDUP REPORT: no masking, buildup or natural-overlap entries this "
                              "pass (every candidate pair is below the audibility floor or separated beyond the masking "
                              "thresholds).\n\n");
} // namespace

TEST_F (FollowUpMix, FullMixWithoutMaterialSendsTheNoDataNote)
{
    struct Case
    {
        int references;
        const char* line;
    };

    const Case cases[] {
        { 0, nullptr },
        { 1, "\n\nREFERENCES LOADED: 1 reference track.  Once the engineer presses Analyze" },
        { 2, "\n\nREFERENCES LOADED: 2 reference tracks.  Once the engineer presses Analyze" },
    };

    for (const auto& c : cases)
    {
        // Each case loads the first slots and clears the rest, so the reference count starts from
        // exactly the case's number.
        for (int i = 0; i < 3; ++i)
        {
            if (i < c.references)
                ASSERT_TRUE (processor.getSlots().loadReferenceFile (i, slotFiles.next()));
            else
                processor.getSlots().clearReference (i);
        }

        for (const auto* language : answerLanguages)
        {
            setLanguage (language);

            for (const auto& question : hostileQuestions())
            {
                const auto body = expectWellFormed (questions.buildFullMixQuestion (question), question, nullptr);
                const auto* messages = body["messages"].getArray();
                // With no material the body holds two messages: the system note, then the
                // question.
                ASSERT_EQ (messages->size(), 2);
                const auto note = (*messages)[0]["content"].toString();
                EXPECT_EQ ((*messages)[0]["role"].toString(), "system");
                EXPECT_TRUE (note.startsWith ("SYSTEM NOTE: No Full Mix analysis data is available yet for the engineer's own mix."));
                EXPECT_TRUE (note.contains ("under 80 words"));

                // The count line is singular for one reference and plural for two, and the note
                // then ends with the comparison sentence.
                if (c.line != nullptr)
                    EXPECT_TRUE (note.contains (c.line) && note.endsWith ("vs the reference.")) << note;
                else
                    EXPECT_FALSE (note.contains ("REFERENCES LOADED"));
            }
        }
    }
}

TEST_F (FollowUpMix, MasteringWithoutMaterialSendsItsNote)
{
    loadAnalysedReference (0);

    for (const auto* language : answerLanguages)
    {
        setLanguage (language);
        const auto body = expectWellFormed (questions.buildMasteringQuestion ("is it loud?"), "is it loud?", nullptr);
        // The note is the same word for word even with an analysed reference loaded, and it
        // ignores the answer language.
        EXPECT_EQ (body["messages"][0]["content"].toString(),
                   "SYSTEM NOTE: No Mastering analysis data is available yet. The engineer has not run a Mastering analysis "
                   "in this session. Tell them to switch to the Mastering tab, start full-track playback, and press "
                   "Analyze, then you will be able to answer their question.");
        EXPECT_EQ (body["messages"][1]["content"].toString(), "Question: is it loud?");
    }
}

TEST_F (FollowUpMix, FullMixFromTheStoredPassInOrder)
{
    publish (1, "Vox", vocal());
    loadAnalysedReference (1);
    processor.fullMixAnalysis.store (storedAnalysis (-9.5f));
    // The separately kept loudness range replaces the stored pass's own, which is why the expected
    // snapshot sets 6.5.
    processor.fullMixLoudnessRange = 6.5f;
    auto expected = storedAnalysis (-9.5f);
    expected.loudnessRange = 6.5f;
    const auto readings = buildMasterReadings (store, expected) + "\n\n";
    const auto flags = buildMasterAntiPatterns (store, expected, "Techno");
    ASSERT_TRUE (flags.isNotEmpty());

    for (const auto* language : answerLanguages)
    {
        setLanguage (language); // a new language forgets the advice log
        // The entry is logged again after each language change, since the change clears the log.
        builder.state.adviceLog.push_back ({ "Vox", "- Cut 300 Hz by 2 dB", 1 });

        for (const auto& question : hostileQuestions())
        {
            const auto body = expectWellFormed (questions.buildFullMixQuestion (question), question, "followup");
            const auto content = userContent (body);

            // Order is fixed: master readings, a blank line, flags, the masking note, then the
            // per-stem readings.
            ASSERT_TRUE (content.startsWith (readings + flags + "\n" + noMasking + "Per-stem readings:\nVox:  LUFS -14.0"));
            const auto refs = content.indexOf ("Reference tracks:\nREFERENCE TRACKS\n================\n\n[MASTERING REFERENCE NOTICE");
            EXPECT_GT (refs, content.indexOf ("Per-stem readings:"));
            EXPECT_FALSE (content.contains ("LEVEL-SHIFTED"));
            // Carriage returns in the typed text are dropped before the question is appended.
            EXPECT_TRUE (content.endsWith ("\n\nQuestion: " + question.removeCharacters ("\r")));

            const auto slots = body["nuvra"]["slots"];
            // With a logged stem entry the crosstab slot carries what the Stems tab covered; the
            // channel-only slots stay out.
            EXPECT_TRUE (slots["crosstab"].toString().startsWith ("\n\nWHAT WAS ALREADY ADDRESSED IN THE STEMS TAB"))
                << slots["crosstab"].toString();
            EXPECT_FALSE (slots.hasProperty ("reader_count"));
            EXPECT_FALSE (slots.hasProperty ("stem_name"));
        }
    }
}

TEST_F (FollowUpMix, FullMixWhilePlayingUsesTheLiveMaster)
{
    playMaster();
    // With the transport running the live master is read, and the stored pass at -3 LUFS is not
    // used.
    processor.fullMixAnalysis.store (storedAnalysis (-3.0f));

    const auto content = userContent (parseBody (questions.buildFullMixQuestion ("ok?")));
    EXPECT_TRUE (content.startsWith (buildMasterReadings (store, processor.getMasterSnapshot())));
    // Only the Master Bus fallback reading is present, so no per-stem block appears, and no
    // reference is loaded, so no reference block either.
    EXPECT_FALSE (content.contains ("Per-stem readings")); // the Master Bus fallback is no live Reader
    EXPECT_FALSE (content.contains ("Reference tracks"));
    EXPECT_TRUE (content.endsWith (noMasking + "Question: ok?"));
}

TEST_F (FollowUpMix, MasteringFromTheFinalisedAnalysis)
{
    publish (1, "Vox", vocal());
    publish (4, "Bass", vocal());
    loadAnalysedReference (0);
    processor.masterAnalysis.store (storedAnalysis (-8.0f));
    processor.loudnessSpread = 7.0f; // the master loudness range stays "not computed"

    auto expected = storedAnalysis (-8.0f);
    // The stored loudness spread replaces the dynamic range in the readings, so the expected
    // snapshot takes 7.0.
    expected.dynamicRange = 7.0f;

    struct Case
    {
        const char* question;
        bool targeted;
    };

    const Case cases[] { { "what is my true peak", true }, { "give me an overview", false },
                         { "is a small amount of glue ok", false } };

    for (const auto* language : answerLanguages)
    {
        setLanguage (language);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.question);
            const auto body = expectWellFormed (questions.buildMasteringQuestion (c.question), c.question, "followup");
            const auto content = userContent (body);

            EXPECT_TRUE (content.startsWith (buildMasterReadings (store, expected) + "\n\n"
                                             + buildMasterAntiPatterns (store, expected, "Techno") + "\nPer-stem readings:\nVox:"));
            EXPECT_FALSE (content.contains ("CROSS-CHANNEL MASKING"));
            EXPECT_FALSE (content.contains ("Reference tracks:"));
            // Mastering lists no reference block but presents the loaded reference as
            // level-shifted.
            EXPECT_TRUE (content.contains ("LEVEL-SHIFTED"));
            EXPECT_TRUE (content.endsWith ("\n\nQuestion: " + juce::String (c.question)));

            const auto slots = body["nuvra"]["slots"];
            // Two published channels give a reader count of 2; the targeted flag is written only
            // for targeted questions, and no crosstab is written since no Full Mix answer exists.
            EXPECT_EQ ((int) slots["reader_count"], 2);
            EXPECT_EQ (slots.hasProperty ("targeted_question"), c.targeted);
            EXPECT_FALSE (slots.hasProperty ("crosstab"));
        }
    }

    // The members order of the product object is fixed.
    setLanguage ("English");
    const auto body = questions.buildMasteringQuestion ("what is my true peak");
    // The closing of the raw JSON shows reader_count before targeted_question, ending the slots
    // and the wrapping object.
    EXPECT_TRUE (body.contains ("\"reader_count\":2,\"targeted_question\":true}}"));
}

TEST_F (FollowUpMix, MasteringWhilePlayingAppliesTheAverages)
{
    playMaster();

    // Forty stored snapshots with width 0.6 dominate the average, which pulls the averaged width
    // to within 0.01 of 0.6.
    for (int i = 0; i < 40; ++i)
        processor.addMasterSnapshot (storedAnalysis (-11.0f));

    auto expected = processor.getMasterSnapshot();
    // The expected readings are built by averaging the live snapshot the same way, so the text
    // must match exactly.
    processor.getAveragedMasterSnapshot (expected);
    ASSERT_NEAR (expected.width, 0.6f, 0.01f);

    const auto content = userContent (parseBody (questions.buildMasteringQuestion ("how to set the limiter?")));
    EXPECT_TRUE (content.startsWith (buildMasterReadings (store, expected)));
}

TEST_F (FollowUpMix, PerStemReadingsLines)
{
    // With no published channel the block is empty rather than a bare heading.
    EXPECT_TRUE (questions.buildPerStemReadings().isEmpty());

    auto m = vocal();
    publish (1, "Vox", m);

    EXPECT_EQ (questions.buildPerStemReadings(),
               "Per-stem readings:\n"
               "Vox:  LUFS -14.0  Peak -4.0 dBFS  DynRange 12.0 dB  DynVar 3.2 dB  TransIdx 6.0 dB  BodyDecay 180.4 ms"
               "  Width 0.40  Corr 0.82  SpectFlat 0.12  THD 4.0%  OddEven 1.10  Pitch A4 (440 Hz)\n"
               "  Freq: Sub 5.0% (-40.0 dBFS) Mud 12% (-28.0 dBFS) Box 18% (-25.0 dBFS) Mid 30% (-20.0 dBFS)"
               " Pres 20% (-22.0 dBFS) Harsh 10% (-30.0 dBFS) Air 5.0% (-36.0 dBFS)\n"
               "\n");

    struct Case
    {
        float pitchConfidence, fundamental, thd;
        const char* present;
        const char* absent;
    };

    // Below 0.3 the Pitch field is dropped and the echo shown; at 0.35 the echo is left out
    // despite the 250 ms delay and 261.63 Hz prints as C4 (262 Hz); a zero fundamental drops Pitch
    // and 0.5% THD drops THD.
    const Case cases[] {
        { 0.2f, 440.0f, 4.0f, "  Corr 0.82  DelayEcho 250 ms wet 33%  SpectFlat", "Pitch" },
        { 0.35f, 261.63f, 4.0f, "  Pitch C4 (262 Hz)  [CLIP]\n", "DelayEcho" },
        { 0.3f, 0.0f, 0.5f, "  SpectFlat 0.12  [CLIP]\n", "THD" },
    };

    for (const auto& c : cases)
    {
        m.pitchConfidence = c.pitchConfidence;
        m.pitchHz = c.fundamental;
        m.thdPercent = c.thd;
        m.delayMs = 250.0f;
        m.delayWet = 0.337f;
        // A -0.2 dBFS peak marks every row with the clip tag just before the frequency line.
        m.peakDb = -0.2f;
        // An empty name makes channel 1 appear as "Ch 2".
        publish (1, "", m);

        const auto text = questions.buildPerStemReadings();
        EXPECT_TRUE (text.startsWith ("Per-stem readings:\nCh 2:  LUFS")) << text;
        EXPECT_TRUE (text.contains (c.present)) << text;
        EXPECT_FALSE (text.contains (c.absent)) << text;
        EXPECT_TRUE (text.contains ("  [CLIP]\n  Freq: "));
    }
}
