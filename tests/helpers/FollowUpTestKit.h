#pragma once

#include "report/FollowUpQuestions.h"

#include "helpers/AnalyzeTestKit.h"
#include "helpers/SlotsTestKit.h"

namespace nuvra::test
{
/** The four answer languages the chat panel offers. */
inline const char* const answerLanguages[] { "English", "Deutsch", "Espanol", "Nederlands" };

/** Typed texts that must never break a body: quotes, backslashes, line breaks, control characters,
    emoji and a very long text. */
inline juce::StringArray hostileQuestions()
{
    return { "say \"hi\" \\ and \\\" or \\n",
             "line one\nline two\r\n\ttabbed\x01",
             juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8 is it too loud? \xe2\x80\x94 \xc3\xa9"),
             juce::String::repeatedString ("x\"\\", 3333) + "x" };
}

/** The Analyze fixture with the follow-up builders on its block and "Techno" as the project genre. */
struct FollowUpFixture : AnalyzeFixture
{
    FollowUpFixture() { processor.setSelectedGenre ("Techno"); }

    /** Files for the reference and stem slots a test loads and arranges. */
    ShortAudioFiles slotFiles;

    /** A pitched, live vocal-like reading. */
    static ReaderMeasures vocal()
    {
        ReaderMeasures m;
        m.momentaryLufs = -14.0f;
        m.peakDb = -4.0f;
        m.rmsDb = -16.0f;
        const float shares[numBands] { 0.05f, 0.12f, 0.18f, 0.30f, 0.20f, 0.10f, 0.05f };
        const float levels[numBands] { -40.0f, -28.0f, -25.0f, -20.0f, -22.0f, -30.0f, -36.0f };
        std::copy (std::begin (shares), std::end (shares), m.bandShares);
        std::copy (std::begin (levels), std::end (levels), m.bandLevelsDb);
        m.correlation = 0.82f;
        m.stereoWidth = 0.4f;
        m.transientIndex = 6.0f;
        m.decayMs = 180.4f;
        m.pitchHz = 440.0f;
        m.pitchConfidence = 0.8f;
        m.dynVariance = 3.2f;
        m.thdPercent = 4.0f;
        m.oddEvenRatio = 1.1f;
        m.spectralFlatness = 0.12f;
        return m;
    }

    /** Sets the answer language of the builder memory. */
    void setLanguage (const char* language) { builder.setAnswerLanguage (language); }

    /** The body parses, is of `kind` (or has no product object when `kind` is null), its last user
        message holds "Question: " and the question, and its language slots follow the answer
        language. Returns the parsed body. */
    juce::var expectWellFormed (const juce::String& body, const juce::String& question, const char* kind)
    {
        auto parsed = parseBody (body);
        const auto content = userContent (parsed);
        // Carriage returns never reach the model; everything else arrives as typed.
        EXPECT_TRUE (content.contains ("Question: " + question.removeCharacters ("\r")));

        if (kind == nullptr)
        {
            EXPECT_FALSE (parsed.hasProperty ("nuvra"));
            return parsed;
        }

        EXPECT_EQ (parsed["nuvra"]["kind"].toString(), kind);
        const auto slots = parsed["nuvra"]["slots"];
        const bool english = builder.state.uiLanguage == "English";
        EXPECT_EQ (slots.hasProperty ("lang_directive"), ! english);
        EXPECT_EQ (slots.hasProperty ("lang_block"), ! english);
        return parsed;
    }

    FollowUpQuestions questions { builder, block.name };
};
} // namespace nuvra::test
