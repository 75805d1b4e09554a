// Questions typed while one channel is selected: which measurements go with which intent, the
// working reading of a silent channel, the live measurement block and the body's slots.
#include "report/ReportBuilder.h"

#include "helpers/FollowUpTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Channel index that the fixture publishes and asks about; the per-channel slots and labels in
// these tests key on this index.
constexpr int vocalChannel = 2;

// The constructor publishes a named vocal reading before every test, so each test starts with a
// live channel; tests that change the measurements publish again over it.
struct FollowUpChannel : FollowUpFixture
{
    FollowUpChannel() { publish (vocalChannel, "Lead Vox", vocal()); }

    // The entry has channel -1, a lowercase name and a trailing space, yet the tests expect
    // "Previous analysis of Lead Vox", so this entry is matched by name without regard to case or
    // trailing blanks.
    void addPreviousAnalysis() { builder.state.adviceLog.push_back ({ "lead vox ", "Cut 300 Hz by 2 dB.", -1 }); }

    // Builds, parses and unwraps the user content in one step; it skips expectWellFormed, so tests
    // using it check only the text.
    juce::String ask (const juce::String& question)
    {
        return userContent (parseBody (questions.buildChannelQuestion (vocalChannel, question)));
    }
};

// A row gives the question, whether an advice entry is logged first, and the substrings that must
// and must not appear in the user content.
struct IntentCase
{
    const char* question;
    bool previous;
    std::vector<const char*> present, absent;
};
} // namespace

TEST_F (FollowUpChannel, MeasurementsFollowTheIntentInEveryLanguage)
{
    // The rows show that a conceptual question gets only the one-line context, a recheck without a
    // log gets live measurements with the no-prior note, a tonal question gets the spectral
    // snapshot only when an analysis was logged, a punch question gets the dynamics snapshot, a
    // greeting gets only the previous analysis, and a reverb question gets the SPACE & TIME
    // evidence.
    const IntentCase cases[] {
        { "what is a good ratio?", false, { "[CONTEXT ONLY", "Live context for Lead Vox: LUFS -14.0 dBFS | Peak -4.0 dBFS | Width 0.40 | Transient 6.0\n\n" },
          { "Live measurements", "Previous analysis", "SPACE & TIME" } },
        { "what changed, did that fix it?", false, { "Live measurements for Lead Vox (no prior full-mix analysis available):\n" },
          { "[CONTEXT ONLY" } },
        { "is it muddy?", false, { "[CONTEXT ONLY" }, { "Current spectral snapshot" } },
        { "is it muddy?", true, { "Previous analysis of Lead Vox:\nCut 300 Hz by 2 dB.\n\n", "Current spectral snapshot for Lead Vox:\n",
                                  "  Mid (600-2k Hz):     30.0%  -20.0 dBFS\n", "  Air (8k-20k Hz):     5.0%  -36.0 dBFS\n\nUse these band values" },
          { "Current dynamics snapshot", "[CONTEXT ONLY", "Live measurements" } },
        { "needs more punch", true, { "Current dynamics snapshot for Lead Vox:\n", "  DynVariance: 3.2 dB (rolling RMS variance",
                                      "  BodyDecay: 180 ms (instrument's own ring, NOT reverb)\n",
                                      "tailored to the vocal performance and Techno).'\nIf the engineer says there is no compressor" },
          { "Current spectral snapshot" } },
        { "hello there", true, { "Previous analysis of Lead Vox:" }, { "snapshot for", "Live measurements", "[CONTEXT ONLY" } },
        { "more reverb please", false, { "Live measurements for Lead Vox", "Current SPACE & TIME evidence for Lead Vox:\n",
                                         "  Tail floor between hits: not judged (sustained source or too few gaps between hits)." },
          {} },
    };

    // The same expected substrings hold in every answer language, so the measurement text does not
    // change with the language.
    for (const auto* language : answerLanguages)
    {
        setLanguage (language);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (language) + ": " + c.question);
            // addPreviousAnalysis appends, so without clearing, an entry from an earlier row would
            // show up in a later row that expects no previous analysis.
            builder.state.adviceLog.clear();

            if (c.previous)
                addPreviousAnalysis();

            // Checks the raw body against the question and the "followup" kind and returns it
            // parsed for the checks below.
            const auto body = expectWellFormed (questions.buildChannelQuestion (vocalChannel, c.question), c.question, "followup");
            const auto content = userContent (body);

            for (const auto* text : c.present)
                EXPECT_TRUE (content.contains (text)) << text << "\n---\n" << content;

            for (const auto* text : c.absent)
                EXPECT_FALSE (content.contains (text)) << text;

            // Whatever blocks the intent adds, the question itself always closes the content.
            EXPECT_TRUE (content.endsWith (juce::String ("Question: ") + c.question));
            // The stem_name slot carries the channel name in every row, whatever the intent.
            EXPECT_EQ (body["nuvra"]["slots"]["stem_name"].toString(), "Lead Vox");
        }
    }
}

TEST_F (FollowUpChannel, AnyTypedTextKeepsTheBodyValid)
{
    for (const auto* language : answerLanguages)
    {
        setLanguage (language);

        // Each hostile question is checked in every language, so no typed text can break the JSON
        // body.
        for (const auto& question : hostileQuestions())
            expectWellFormed (questions.buildChannelQuestion (vocalChannel, question), question, "followup");
    }
}

// With a valid tail floor the tail line gives the measured -52.5 dB instead of "not judged"; the
// evidence block must open with the BodyDecay line, come after the logged analysis, and its last
// sentence must sit right before the question.
TEST_F (FollowUpChannel, SpaceEvidenceComesAfterTheFlagsAndBeforeTheQuestion)
{
    auto m = vocal();
    m.tailFloorDb = -52.5f;
    m.tailFloorValid = true;
    publish (vocalChannel, "Lead Vox", m);
    addPreviousAnalysis();

    const auto content = ask ("is the reverb too wet?");
    const auto evidence = content.indexOf ("Current SPACE & TIME evidence for Lead Vox:\n  BodyDecay: 180 ms");
    ASSERT_GE (evidence, 0);
    EXPECT_TRUE (content.contains ("  Tail floor between hits: -52.5 dB below hit peak. This is the MEASURED wetness evidence"));
    EXPECT_GT (evidence, content.indexOf ("Previous analysis of Lead Vox"));
    EXPECT_TRUE (content.endsWith ("on a dry reading.\n\nQuestion: is the reverb too wet?"));
}

TEST_F (FollowUpChannel, LiveBlockLinesAndThresholds)
{
    auto m = vocal();
    m.pitchConfidence = 0.3f;   // exactly the pitched threshold
    m.spectralFlatness = 0.0f;  // no flatness line
    m.thdPercent = 0.5f;        // not above 0.5: no THD line
    m.peakDb = -0.1f;           // clipping
    publish (vocalChannel, "Lead Vox", m);

    // A re-analyze question is a recheck, so the full live measurement block is written even with
    // no logged analysis.
    const auto content = ask ("re-analyze it");

    // The live block prints BodyDecay with one decimal (180.4 ms), while the dynamics snapshot in
    // the intent table shows 180 ms.
    EXPECT_TRUE (content.contains ("  BodyDecay: 180.4 ms (instrument body ring -- NOT reverb)\n"));
    EXPECT_TRUE (content.contains ("  Width: 0.40\n  Correlation: 0.82\n"));
    // Band shares below ten percent keep one decimal (Sub 5.0%) and larger ones none (Mid 30%).
    EXPECT_TRUE (content.contains ("  Sub (20-80 Hz):      5.0% (-40.0 dBFS)\n"));
    EXPECT_TRUE (content.contains ("  Mid (600 Hz-2 kHz):  30% (-20.0 dBFS)\n"));
    // A confidence of exactly 0.3 counts as pitched, so the Fundamental line follows with the note
    // name, A4 for 440 Hz.
    EXPECT_TRUE (content.contains ("  PitchConfidence: 0.30  (pitched content)\n  Fundamental: A4 (440 Hz)\n  OddEven: "));
    EXPECT_FALSE (content.contains ("  THD: "));
    EXPECT_FALSE (content.contains ("SpectralFlatness"));
    EXPECT_FALSE (content.contains ("DelayEcho"));
    // A peak of -0.1 dBFS raises the clipping flag, which ends the block with a blank line.
    EXPECT_TRUE (content.contains ("  [!] CLIPPING DETECTED\n\n"));

    // Second pass: 0.2 falls below the pitched threshold, and delay and flatness are set so their
    // lines appear.
    m.pitchConfidence = 0.2f;
    m.delayMs = 250.0f;
    m.delayWet = 0.337f;
    m.spectralFlatness = 0.12f;
    publish (vocalChannel, "Lead Vox", m);

    const auto unpitched = ask ("re-analyze it");
    // A wet value of 0.337 prints as 33%, so the fraction is dropped rather than rounded up.
    EXPECT_TRUE (unpitched.contains ("  DelayEcho: 250 ms  wet 33%\n"));
    EXPECT_TRUE (unpitched.contains ("  PitchConfidence: 0.20  (percussive / noise -- pitch unreliable)\n"));
    EXPECT_FALSE (unpitched.contains ("Fundamental"));
    // The expected text holds UTF-8 bytes, so it is built with fromUTF8 rather than as a plain
    // ASCII literal.
    EXPECT_TRUE (unpitched.contains (juce::String::fromUTF8 ("  SpectralFlatness: 0.12 \xe2\x80\x94 moderately tonal\n")));
}

TEST_F (FollowUpChannel, SilentChannelIsDescribedByItsLastAnalyze)
{
    // A reading at -65 LUFS with a -50 dBFS peak is taken as silence, so nothing live is reported
    // for it.
    auto quiet = vocal();
    quiet.momentaryLufs = -65.0f;
    quiet.peakDb = -50.0f;
    publish (vocalChannel, "Lead Vox", quiet);

    // Neither a stem nor a Full Mix reading: not live, and without previous analysis only the question.
    EXPECT_EQ (ask ("how is it?"), "Question: how is it?");

    ChannelReading mix;
    mix.active = true;
    mix.name = "Vox (mix)";
    mix.loudnessLufs = -18.0f;
    mix.peakDb = -7.0f;
    // A stored Full Mix reading for this channel lets the silent channel be described by its last
    // Analyze.
    builder.state.fullMixSnapshots[vocalChannel] = mix;

    auto stem = mix;
    stem.name = "Vox (stem)";
    stem.loudnessLufs = -12.0f;
    stem.peakDb = -3.0f;
    // A stem reading for the same channel takes precedence over the Full Mix reading.
    builder.state.stemSnapshots[vocalChannel] = stem;

    auto content = ask ("why?");
    EXPECT_TRUE (content.contains ("Live context for Vox (stem): LUFS -12.0 dBFS | Peak -3.0 dBFS"));

    // Once the stem reading is gone the Full Mix reading is used again.
    builder.state.stemSnapshots.clear();
    content = ask ("why?");
    EXPECT_TRUE (content.contains ("Live context for Vox (mix): LUFS -18.0 dBFS | Peak -7.0 dBFS"));
}

TEST_F (FollowUpChannel, PeakComesFromTheLastAnalyzeOrIsRaisedToTheLoudness)
{
    auto odd = vocal();
    odd.momentaryLufs = -10.0f;
    odd.peakDb = -20.0f;
    publish (vocalChannel, "Lead Vox", odd);

    // The live peak (-20) lies below the live loudness (-10), so the shown peak is raised to -10.
    EXPECT_TRUE (ask ("why?").contains ("LUFS -10.0 dBFS | Peak -10.0 dBFS"));

    ChannelReading stem;
    stem.loudnessLufs = -15.0f;
    stem.peakDb = -2.0f;
    builder.state.stemSnapshots[vocalChannel] = stem;
    // Loudness still comes from the live reading, but the stored stem peak of -2 replaces the
    // raised one.
    EXPECT_TRUE (ask ("why?").contains ("LUFS -10.0 dBFS | Peak -2.0 dBFS"));

    // A stored peak below its own loudness is no peak to trust.
    builder.state.stemSnapshots[vocalChannel].peakDb = -16.0f;
    // The stored -16 is again below the -10 loudness, so the peak falls back to -10.
    EXPECT_TRUE (ask ("why?").contains ("LUFS -10.0 dBFS | Peak -10.0 dBFS"));
}

TEST_F (FollowUpChannel, UnnamedChannelAndPreviousAnalysisByChannelNumber)
{
    // Channel 5 with an empty name is labelled "Ch 6" in the text and in the stem_name slot.
    publish (5, "", vocal());
    builder.state.adviceLog.push_back ({ "Other", "Not this.", 4 });
    // The log entry is picked by its channel number 5, not by its name, and the entry for channel
    // 4 is left out.
    builder.state.adviceLog.push_back ({ "Whatever", "Boost the air.", 5 });

    const auto body = parseBody (questions.buildChannelQuestion (5, "hello"));
    EXPECT_TRUE (userContent (body).startsWith ("Previous analysis of Ch 6:\nBoost the air.\n\n"));
    EXPECT_EQ (body["nuvra"]["slots"]["stem_name"].toString(), "Ch 6");
}

// The advice slot must equal buildAdviceDigest for the same panel state and must not be empty.
TEST_F (FollowUpChannel, AdviceDigestTravelsInItsSlot)
{
    panel.messages.push_back ({ "Analyze please", true });
    panel.messages.push_back ({ "- Cut the mud at 250 Hz by 3 dB", false });
    builder.state.firstAnalyzeMessageIndex = 0;

    const auto slots = parseBody (questions.buildChannelQuestion (vocalChannel, "ok?"))["nuvra"]["slots"];
    EXPECT_EQ (slots["advice"].toString(), builder.buildAdviceDigest());
    EXPECT_TRUE (slots["advice"].toString().isNotEmpty());
}

TEST_F (FollowUpChannel, DistortionWordKnowsPercussiveSourcesByTypeOnly)
{
    struct Case
    {
        const char* name;
        bool percussive;
    };

    // The knowledge base types "kick" as kick and "perc"/"clap" as percussion.
    const Case cases[] { { "Kick", true }, { "Clap", true }, { "Perc Loop", false }, { "Drum Bus", false } };

    auto m = vocal();
    // A high transient index and 40% THD make the THD line use the high-richness wording for every
    // name.
    m.transientIndex = 12.0f;
    m.thdPercent = 40.0f;

    for (const auto& c : cases)
    {
        publish (7, c.name, m);
        const auto content = userContent (parseBody (questions.buildChannelQuestion (7, "re-analyze")));
        // Only the names the knowledge base types as kick or percussion add the percussive remark;
        // "Perc Loop" and "Drum Bus" do not, whatever their names suggest.
        EXPECT_EQ (content.contains ("  THD: high harmonic richness (natural for punchy/percussive sources"), c.percussive) << c.name;
        EXPECT_TRUE (content.contains ("  THD: high harmonic richness")) << c.name;
    }
}
