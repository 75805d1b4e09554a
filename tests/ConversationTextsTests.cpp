// The per-view conversations' fixed texts and decisions: introductions, placeholders, which
// Analyze survives a change of view and which earlier advice an empty channel view starts with.
#include "chat/Conversations.h"

#include <gtest/gtest.h>

using namespace nuvra;

// A stem view names its channel, or else uses "Ch" plus the index + 1 (index 3 gives "Ch 4"). Only
// the full-mix and mastering views keep an introduction once the chat has content.
TEST (ConversationTexts, IntroductionAndPlaceholderPerView)
{
    struct Case
    {
        AnalysisMode mode;
        int channel;
        const char* channelName;
        const char* placeholder;
        const char* introStartWhenEmpty;
        bool introWhenNotEmpty;
    };

    const std::vector<Case> cases {
        { AnalysisMode::stem, 3, "", "Ask about Ch 4...", "Sound Design mode: analyzing this stem.\n\n", false },
        { AnalysisMode::stem, 0, "Kick", "Ask about Kick...", "Sound Design mode: analyzing this stem.\n\n", false },
        { AnalysisMode::fullMix, -1, "", "Ask about the full mix...", "Full Mix mode.\n\nClick Analyze", true },
        { AnalysisMode::mastering, -1, "", "Ask about mastering...", "Mastering mode: compliance and final delivery.\n\n", true },
        { AnalysisMode::spectrum, -1, "", "Ask about frequency masking...", nullptr, false },
        { AnalysisMode::stereoPhase, -1, "", "Ask about stereo & phase...", nullptr, false },
        { AnalysisMode::stemsOverview, -1, "", "Ask about any of your stems...", "Sound Design mode: analyzing individual stems.\n\n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        EXPECT_EQ (Conversations::placeholderFor (c.mode, c.channel, c.channelName), c.placeholder);

        // introductionFor with true gives the text for an empty chat; only its opening is
        // compared, except for mastering, whose full text is checked below.
        const auto whenEmpty = Conversations::introductionFor (c.mode, true);

        if (c.introStartWhenEmpty == nullptr)
            EXPECT_TRUE (whenEmpty.isEmpty());
        else
            EXPECT_TRUE (whenEmpty.startsWith (c.introStartWhenEmpty)) << whenEmpty;

        EXPECT_EQ (Conversations::introductionFor (c.mode, false).isNotEmpty(), c.introWhenNotEmpty);
    }

    EXPECT_EQ (Conversations::introductionFor (AnalysisMode::mastering, true),
               "Mastering mode: compliance and final delivery.\n\nClick Analyze, then play your track from start to finish. "
               "Press Stop when the track ends and NUVRA analyzes immediately.");
}

TEST (ConversationTexts, OnlyTheAnalysisWindowsViewsLeaveACaptureRunning)
{
    // Casts 0–5 to the six modes listed above.
    for (int m = 0; m <= 5; ++m)
    {
        const auto mode = (AnalysisMode) m;
        const bool windowView = mode == AnalysisMode::spectrum || mode == AnalysisMode::stereoPhase;
        // A capture survives a switch only when the flag is true and the new view is spectrum or
        // stereo/phase.
        EXPECT_EQ (Conversations::captureSurvivesSwitchTo (mode, true), windowView) << m;
        EXPECT_FALSE (Conversations::captureSurvivesSwitchTo (mode, false)) << m;
    }
}

TEST (ConversationTexts, ChannelAdviceMatchesNumberOrName)
{
    // " kick " is spaced and lowercased, so a match by name must ignore case and surrounding
    // spaces. "Overall" has channel -1 like the last case, yet it is not found for that case.
    const AdviceLog log { { "Overall", "general", -1 }, { " kick ", "by name", -1 }, { "Bass", "by number", 4 }, { "Kick", "second kick", 7 } };

    struct Case
    {
        int channel;
        const char* name;
        const char* expected;
    };

    // For channel 7 "Kick", the " kick " entry wins because it comes before "second kick", which
    // matches by number.
    const std::vector<Case> cases {
        { 4, "Bass", "by number" },
        { 4, "Renamed", "by number" },
        { 2, "KICK", "by name" },
        { 7, "Kick", "by name" }, // the first entry matching either wins
        { 9, "Pad", nullptr },
        { -1, "Nothing", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto* found = Conversations::findChannelAdvice (log, c.channel, c.name);

        if (c.expected == nullptr)
            EXPECT_EQ (found, nullptr) << c.channel;
        else
            ASSERT_NE (found, nullptr) << c.channel;

        // found is read only when an entry was both expected and returned.
        if (found != nullptr && c.expected != nullptr)
            EXPECT_EQ (found->text, c.expected);
    }
}
