// The editor's ways into the chat panel: the saved skill level and language taken over silently
// when the editor opens, the settings popdown's choices confirmed in the chat, and the answers'
// verdicts shown as the mode tabs' dots.
#include "processor/Settings.h"

#include "helpers/EditorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct ChatEntryPoints : EditorFixture
{
    // Gives an empty string when the history holds nothing, so the startsWith checks below fail
    // instead of reading past the end.
    juce::String lastText()
    {
        const auto messages = editor->chat.getControls().history.getMessages();
        return messages.empty() ? juce::String() : messages.back().text;
    }
};
} // namespace

TEST_F (ChatEntryPoints, SavedSettingsAreTakenOverSilently)
{
    {
        // Scoped so the settings are saved and released before the editor opens and reads them.
        SettingsAccess settings;
        settings.getProperties().setValue ("skill_level", "Expert");
        settings.getProperties().setValue ("spoken_language", "Deutsch");
        settings.saveIfChanged();
    }

    auto& chat = openEditor().chat;
    EXPECT_EQ (chat.getSession().getReportBuilder().state.proficiency, "Expert");
    EXPECT_EQ (chat.getSession().getReportBuilder().state.uiLanguage, "Deutsch");
    // The processor takes the saved skill level over as well, not only the report builder.
    EXPECT_EQ (processor.getSkillLevel(), "Expert");

    // Taken over silently: no message may start like a language or proficiency confirmation.
    for (const auto& m : chat.getControls().history.getMessages())
        EXPECT_FALSE (m.text.startsWith ("Sprache") || m.text.startsWith ("Proficiency")) << m.text;
}

TEST_F (ChatEntryPoints, SettingsChoicesAreConfirmedInTheChat)
{
    auto& e = openEditor();

    // Each popdown callback is called as the popdown would call it; its confirmation is then the
    // newest message in the history.
    e.settingsPopdown.onLanguageChanged ("Espanol");
    EXPECT_TRUE (lastText().startsWith (juce::String::fromUTF8 ("Idioma configurado a Espa\xc3\xb1ol.")));
    EXPECT_EQ (e.chat.getSession().getReportBuilder().state.uiLanguage, "Espanol");

    e.settingsPopdown.onProficiencyChanged ("Intermediate");
    EXPECT_EQ (lastText(), "Proficiency set to Intermediate. I will adapt my language accordingly.");
    EXPECT_EQ (processor.getSkillLevel(), "Intermediate");

    // The model choice is saved to the settings as well as confirmed in the chat.
    e.settingsPopdown.onAiModelChanged ("gpt-4o");
    EXPECT_TRUE (lastText().startsWith ("AI model set to gpt-4o."));
    EXPECT_EQ (loadSetting ("ai_model"), "gpt-4o");
}

TEST_F (ChatEntryPoints, VerdictsLightTheTabDots)
{
    auto& e = openEditor();

    // True verdicts light the mastering and full-mix dots, and an analysed full mix lights the
    // stems tab's dot.
    e.chat.getSession().getReportBuilder().state.onMasteringVerdict (true);
    e.chat.getSession().getReportBuilder().state.onFullMixVerdict (true);
    e.chat.getSession().getReportBuilder().state.onFullMixAnalyzed();
    EXPECT_TRUE (e.masteringTabDot && e.fullMixTabDot && e.stemsTabDot);

    // False verdicts clear the mastering and full-mix dots; the stems dot is not checked here.
    e.chat.getSession().getReportBuilder().state.onMasteringVerdict (false);
    e.chat.getSession().getReportBuilder().state.onFullMixVerdict (false);
    EXPECT_FALSE (e.masteringTabDot || e.fullMixTabDot);
}
