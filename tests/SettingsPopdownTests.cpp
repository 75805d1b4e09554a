/*
 * Tests the settings popdown on its own and inside the editor. A popdown builds its row captions
 * from the saved settings when it is made. Its onXChosen methods take menu ids, where 0 means a
 * dismissed menu, then save the choice and call the matching handler; the colour scheme and the
 * model are only handed on and not saved. Hosted places a popdown under a parent that carries the
 * product look, so real menus and snapshots render as in the editor. The editor tests check the
 * popdown's position, the applied scheme and text size, and that a second editor reads back what
 * the first one saved.
 */
#include "look/NuvraLookAndFeel.h"
#include "editor/ui/SettingsPopdown.h"
#include "helpers/EditorTestKit.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nuvra;
using Row = SettingsPopdown::Row;

namespace
{
struct SettingsPopdownTest : test::GuiFixture
{
    /** Writes these keys into the test's own settings file. */
    static void store (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        SettingsAccess access;

        for (const auto& [key, value] : values)
            access.getProperties().setValue (key, value);
    }

    // The caption of a row is the text of that row's button.
    static juce::String captionOf (SettingsPopdown& popdown, Row row) { return popdown.getRowButton (row).getButtonText(); }

    /** The captions of all seven rows, top to bottom. */
    static juce::StringArray captions (SettingsPopdown& popdown)
    {
        juce::StringArray result;

        // This relies on the Row values 0 to numRows - 1 naming the rows from top to bottom.
        for (int i = 0; i < SettingsPopdown::numRows; ++i)
            result.add (captionOf (popdown, (Row) i));

        return result;
    }

    /** The popdown as the editor holds it: inside a parent that carries the product's look (made
        first, so that it applies the saved scheme before the popdown reads it). */
    struct Hosted
    {
        // 240 by 268 is the size the popdown gets in an editor of the default size.
        explicit Hosted (int width = 240, int height = 268)
        {
            parent.setLookAndFeel (&lookAndFeel);
            parent.setSize (width, height);
            parent.addAndMakeVisible (popdown);
            popdown.setBounds (0, 0, width, height);
        }

        // Open menus are dismissed and the look is taken off the parent before the members go.
        // lookAndFeel is declared first, so it is destroyed last, after the components that use
        // it.
        ~Hosted()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            parent.setLookAndFeel (nullptr);
        }

        NuvraLookAndFeel lookAndFeel;
        juce::Component parent;
        SettingsPopdown popdown;
    };
};

} // namespace

TEST_F (SettingsPopdownTest, WithoutSettingsEveryRowShowsItsDefault)
{
    SettingsPopdown popdown;
    // A row that opens a menu ends in two spaces and "v". The model row has no mark, because
    // without a key it is no choice, and the support row is a plain action.
    const juce::StringArray expected { "Dark  v", "Beginner  v", "English  v", "Normal  v", "gpt-5-mini", "On  v", "Report a bug" };
    EXPECT_EQ (captions (popdown), expected);
    EXPECT_EQ (popdown.getCloseButton().getButtonText(), "x");
    EXPECT_FLOAT_EQ (globalFontScale, 1.0f);

    for (int i = 0; i < SettingsPopdown::numRows; ++i)
        EXPECT_TRUE (popdown.getRowButton ((Row) i).isVisible()) << i;
}

TEST_F (SettingsPopdownTest, EveryChangeIsSavedAndShownByTheNextPopdown)
{
    {
        // Id 3 picks Expert, Espanol and XL, and one toggle turns training from on to off. The
        // popdown is destroyed at the end of the block.
        SettingsPopdown popdown;
        popdown.onProficiencyChosen (3);
        popdown.onLanguageChosen (3);
        popdown.onChatTextChosen (3);
        popdown.toggleTrainingOptOut();
        EXPECT_EQ (captions (popdown),
                   juce::StringArray ({ "Dark  v", "Expert  v", "Espanol  v", "XL  v", "gpt-5-mini", "Off  v", "Report a bug" }));
    }

    // The global scale is reset first, so a value of 1.5 afterwards can only come from the new
    // popdown reading the saved XL.
    globalFontScale = 1.0f;
    SettingsPopdown reopened;
    EXPECT_EQ (captions (reopened),
               juce::StringArray ({ "Dark  v", "Expert  v", "Espanol  v", "XL  v", "gpt-5-mini", "Off  v", "Report a bug" }));
    EXPECT_FLOAT_EQ (globalFontScale, 1.5f);

    // And back again, through a third popdown.
    reopened.onProficiencyChosen (2);
    reopened.onLanguageChosen (4);
    reopened.onChatTextChosen (1);
    reopened.toggleTrainingOptOut();

    SettingsPopdown third;
    EXPECT_EQ (captions (third),
               juce::StringArray ({ "Dark  v", "Intermediate  v", "Nederlands  v", "Normal  v", "gpt-5-mini", "On  v", "Report a bug" }));
    EXPECT_FLOAT_EQ (globalFontScale, 1.0f);
}

TEST_F (SettingsPopdownTest, DamagedSettingsShowTheDefaults)
{
    // Every stored value is invalid, but debug_dump "1" still makes the model row a choice, so
    // that row shows the default model with the menu mark. The global scale of 3.0 set here must
    // come back as 1.0, which shows the popdown sets the global scale from what it reads.
    store ({ { "skill_level", "Overlord" }, { "spoken_language", "Esperanto" }, { "font_scale", "9" },
             { "training_optout", "sometimes" }, { "ai_model", "gpt-99" }, { "debug_dump", "1" } });
    globalFontScale = 3.0f;

    SettingsPopdown popdown;
    EXPECT_EQ (captions (popdown),
               juce::StringArray ({ "Dark  v", "Beginner  v", "English  v", "Normal  v", "gpt-5-mini  v", "On  v", "Report a bug" }));
    EXPECT_FLOAT_EQ (globalFontScale, 1.0f);

    // A file that is not a settings file at all.
    ASSERT_TRUE (makeSettingsOptions().getDefaultFile().replaceWithText ("\x01\x02 not xml <<<"));
    SettingsPopdown again;
    EXPECT_EQ (captions (again),
               juce::StringArray ({ "Dark  v", "Beginner  v", "English  v", "Normal  v", "gpt-5-mini", "On  v", "Report a bug" }));
}

TEST_F (SettingsPopdownTest, ColourRowFollowsTheSchemeInEffectAndHandsOnTheChoice)
{
    // With the light scheme in effect, the colour row starts at Light. Menu ids 4 and 2 give
    // Color-blind and High Contrast. Id 0 and the unknown ids -3 and 5 change neither the caption
    // nor the list passed to the handler.
    applySchemePalette (NuvraColourScheme::light);
    SettingsPopdown popdown;
    EXPECT_EQ (captionOf (popdown, Row::colour), "Light  v");

    std::vector<NuvraColourScheme> handed;
    popdown.onColourSchemeChanged = [&] (NuvraColourScheme scheme) { handed.push_back (scheme); };

    popdown.onColourMenuResult (4);
    EXPECT_EQ (captionOf (popdown, Row::colour), "Color-blind  v");
    popdown.onColourMenuResult (2);
    EXPECT_EQ (captionOf (popdown, Row::colour), "High Contrast  v");

    // Dismissed menus and ids the menu never has change nothing.
    popdown.onColourMenuResult (0);
    popdown.onColourMenuResult (-3);
    popdown.onColourMenuResult (5);
    EXPECT_EQ (captionOf (popdown, Row::colour), "High Contrast  v");
    EXPECT_EQ (handed, (std::vector<NuvraColourScheme> { NuvraColourScheme::colourBlind, NuvraColourScheme::highContrast }));

    // The popdown itself never saves the scheme (its handler does).
    EXPECT_FALSE (SettingsAccess().getProperties().containsKey ("colour_scheme"));
}

TEST_F (SettingsPopdownTest, HandlersGetTheChoiceAndTheNewScaleIsSetFirst)
{
    SettingsPopdown popdown;
    juce::StringArray calls;
    popdown.onProficiencyChanged = [&] (const juce::String& level) { calls.add ("proficiency " + level); };
    popdown.onLanguageChanged = [&] (const juce::String& language) { calls.add ("language " + language); };
    popdown.onFontScaleChanged = [&] (float scale)
    {
        // The global scale is recorded at the moment of the call, so "global 1.25" shows it was
        // set before the handler ran.
        calls.add ("scale " + juce::String (scale) + ", global " + juce::String (globalFontScale));
    };
    popdown.onAiModelChanged = [&] (const juce::String& model) { calls.add ("model " + model); };

    // Id 2 gives Intermediate, Deutsch and 1.25, and model id 1 gives the other model. The two
    // id-0 calls at the end stand for dismissed menus and must reach no handler.
    popdown.onProficiencyChosen (2);
    popdown.onLanguageChosen (2);
    popdown.onChatTextChosen (2);
    popdown.onAiModelChosen (1);
    popdown.onChatTextChosen (0);
    popdown.onLanguageChosen (0);

    EXPECT_EQ (calls, juce::StringArray ({ "proficiency Intermediate", "language Deutsch", "scale 1.25, global 1.25", "model gpt-4o" }));
    EXPECT_EQ (loadSetting ("skill_level"), "Intermediate");
    EXPECT_EQ (loadSetting ("spoken_language"), "Deutsch");
    EXPECT_FLOAT_EQ (loadFontScale(), 1.25f);
    // The model is the chat panel's to save.
    EXPECT_FALSE (SettingsAccess().getProperties().containsKey ("ai_model"));
}

TEST_F (SettingsPopdownTest, ModelRowIsAChoiceOnlyWithAVendorKeyOrDebugDump)
{
    const struct
    {
        // The model row gets the menu mark and opens a menu only with a vendor key or with
        // debug_dump "1". A relay token or debug_dump "0" leaves it a plain caption. Only the
        // vendor key turns training off by default.
        const char* apiKey;
        const char* debugDump;
        const char* caption;
        bool menuOpens;
        const char* training;
    } cases[] = {
        { nullptr, nullptr, "gpt-5-mini", false, "On  v" },
        { nullptr, "0", "gpt-5-mini", false, "On  v" },
        { "relay-user", nullptr, "gpt-5-mini", false, "On  v" },
        { "sk-user-key", nullptr, "gpt-4o  v", true, "Off  v" },
        { nullptr, "1", "gpt-4o  v", true, "On  v" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.apiKey != nullptr ? c.apiKey : "no key") + ", debug " + (c.debugDump ? c.debugDump : "absent"));
        // The file is deleted in each round so that keys from the previous case do not carry over.
        makeSettingsOptions().getDefaultFile().deleteFile();
        store ({ { "ai_model", "gpt-4o" } });

        if (c.apiKey != nullptr)
            store ({ { "api_key", c.apiKey } });
        if (c.debugDump != nullptr)
            store ({ { "debug_dump", c.debugDump } });

        Hosted hosted;
        ASSERT_TRUE (test::bringToForeground (hosted.parent));
        EXPECT_EQ (captionOf (hosted.popdown, Row::aiModel), c.caption);
        EXPECT_EQ (captionOf (hosted.popdown, Row::training), c.training);

        hosted.popdown.getRowButton (Row::aiModel).triggerClick();
        // The wait is long where a menu should appear and short where it should not, since the
        // short wait only has to show that nothing opened. The result of dismissAllActiveMenus
        // then tells whether a menu was open.
        test::pumpUntil ([] { return test::findOpenMenu() != nullptr; }, c.menuOpens ? 30000 : 200);
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.menuOpens);
        hosted.parent.removeFromDesktop();
    }
}

TEST_F (SettingsPopdownTest, TrainingToggleFlipsAndSaves)
{
    store ({ { "api_key", "sk-user-key" } });
    SettingsPopdown popdown;
    EXPECT_EQ (captionOf (popdown, Row::training), "Off  v");

    // After the click, messages are pumped until the caption changes, so a click handled later on
    // the message thread is still seen. The direct call further on flips the row back.
    popdown.getRowButton (Row::training).triggerClick();
    test::pumpUntil ([&] { return captionOf (popdown, Row::training) == "On  v"; });
    EXPECT_EQ (captionOf (popdown, Row::training), "On  v");
    EXPECT_EQ (loadSetting ("training_optout"), "0");

    popdown.toggleTrainingOptOut();
    EXPECT_EQ (captionOf (popdown, Row::training), "Off  v");
    EXPECT_EQ (loadSetting ("training_optout"), "1");
}

TEST_F (SettingsPopdownTest, ReportBugAndCloseHideThePopdownAndCloseComesFirst)
{
    // The support row calls onClose before onReportBug and hides the popdown, while the close
    // button calls only onClose. A popdown with no handlers still hides.
    SettingsPopdown popdown;
    popdown.setVisible (true);
    juce::StringArray calls;
    popdown.onClose = [&] { calls.add ("close"); };
    popdown.onReportBug = [&] { calls.add ("report"); };

    popdown.getRowButton (Row::support).triggerClick();
    test::pumpUntil ([&] { return calls.size() == 2; });
    EXPECT_EQ (calls, juce::StringArray ({ "close", "report" }));
    EXPECT_FALSE (popdown.isVisible());

    popdown.setVisible (true);
    calls.clear();
    popdown.getCloseButton().triggerClick();
    test::pumpUntil ([&] { return calls.size() == 1; });
    EXPECT_EQ (calls, juce::StringArray ({ "close" }));
    EXPECT_FALSE (popdown.isVisible());

    // Without handlers nothing happens beyond hiding.
    SettingsPopdown bare;
    bare.getRowButton (Row::support).triggerClick();
    bare.getCloseButton().triggerClick();
    test::pumpUntil ([&] { return ! bare.isVisible(); });
    EXPECT_FALSE (bare.isVisible());
}

TEST_F (SettingsPopdownTest, MenuPicksReachThePopdownAndLateResultsAreDropped)
{
    // Real menus are used here. The first pick has to arrive while CrowdedMenu crowds the open
    // menu. The second pick comes after the popdown is destroyed and must save nothing.
    NuvraLookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    parent.setSize (240, 268);
    ASSERT_TRUE (test::bringToForeground (parent));

    auto popdown = std::make_unique<SettingsPopdown>();
    parent.addAndMakeVisible (*popdown);
    popdown->setBounds (0, 0, 240, 268);
    juce::StringArray chosen;
    popdown->onProficiencyChanged = [&] (const juce::String& level) { chosen.add (level); };

    // A pick reaches the popdown, wherever the display's pointer rests and whatever opens beside
    // the menu.
    popdown->getRowButton (Row::proficiency).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return test::findOpenMenu() != nullptr; }));

    {
        const test::CrowdedMenu crowded (*test::findOpenMenu());
        ASSERT_TRUE (crowded.isCrowded());
        ASSERT_TRUE (test::pickMenuItem ("Intermediate"));
        ASSERT_TRUE (test::pumpUntil ([&] { return chosen.size() == 1; }));
    }

    EXPECT_EQ (chosen[0], "Intermediate");
    EXPECT_EQ (captionOf (*popdown, Row::proficiency), "Intermediate  v");
    EXPECT_EQ (loadSetting ("skill_level"), "Intermediate");

    // A menu still open when the popdown goes: its result must not reach the dead popdown.
    popdown->getRowButton (Row::language).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return test::findOpenMenu() != nullptr; }));
    const test::CrowdedMenu crowded (*test::findOpenMenu());
    ASSERT_TRUE (crowded.isCrowded());
    // The popdown is destroyed while its language menu is still open, and the pick that follows
    // must not reach it.
    popdown.reset();
    EXPECT_TRUE (test::pickMenuItem (SettingsChoices::languages()[1]));

    // After the menu closes, any leftover menu is dismissed and messages run for 100 ms more,
    // giving a late result time to save. spoken_language must still read empty.
    test::pumpUntil ([] { return test::findOpenMenu() == nullptr; });
    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (loadSetting ("spoken_language"), "");

    parent.removeFromDesktop();
    parent.setLookAndFeel (nullptr);
}

TEST_F (SettingsPopdownTest, RowsStackAt36PixelStepsWithTheFooterAtTheBottom)
{
    SettingsPopdown popdown;
    popdown.setSize (240, 268);

    // Row i sits at x 104 and y = 8 + 36 * i, 126 wide and 24 high. The seventh row, i = 6, runs
    // from y 224 to 248. The close button starts at x 218 and, 18 wide, ends at 236.
    for (int i = 0; i < SettingsPopdown::numRows; ++i)
        EXPECT_EQ (popdown.getRowButton ((Row) i).getBounds(), juce::Rectangle<int> (104, 8 + 36 * i, 126, 24)) << i;

    EXPECT_EQ (popdown.getRowButton (Row::support).getBottom(), 248);
    EXPECT_EQ (popdown.getCloseButton().getBounds(), juce::Rectangle<int> (218, 2, 18, 14));

    // Wider: the buttons take the extra width. Narrower than designed (the smallest editor gives
    // 183 pixels): the caption column narrows with it, so the buttons keep room for one line.
    popdown.setSize (300, 268);
    EXPECT_EQ (popdown.getRowButton (Row::colour).getBounds(), juce::Rectangle<int> (104, 8, 186, 24));
    popdown.setSize (183, 268);
    EXPECT_EQ (popdown.getRowButton (Row::colour).getBounds(), juce::Rectangle<int> (79, 8, 96, 24));
    EXPECT_EQ (popdown.getRowButton (Row::support).getBounds(), juce::Rectangle<int> (79, 224, 96, 24));
}

TEST_F (SettingsPopdownTest, SnapshotsInEverySchemeAtDefaultAndSmallestEditorSize)
{
    // The stored choices make the captions differ from the defaults in the images. The vendor key
    // makes the model row a choice.
    store ({ { "skill_level", "Intermediate" }, { "spoken_language", "Nederlands" }, { "font_scale", "1.25" },
             { "api_key", "sk-user-key" }, { "ai_model", "gpt-4o" } });

    // The editor gives the popdown trunc(uiScale * 240) pixels: 240 at the default size, 183 at
    // the smallest (uiScale 0.7647).
    for (const int width : { 240, 183 })
    {
        for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light,
                                   NuvraColourScheme::colourBlind })
        {
            SCOPED_TRACE (juce::String (width) + " wide, scheme " + juce::String ((int) scheme));
            store ({ { "colour_scheme", juce::String ((int) scheme).toRawUTF8() } });
            Hosted hosted (width, 268);
            auto& popdown = hosted.popdown;
            // Hosted is made after the scheme is stored, so the colour row must show the scheme
            // that was just saved.
            EXPECT_EQ (captionOf (popdown, Row::colour), dropDownCaption (getColourSchemeNames()[(int) scheme]));

            const auto image = test::snapshot (popdown, "settings-popdown-" + juce::String (width) + "-"
                                                            + getColourSchemeNames()[(int) scheme].replace (" ", "-").toLowerCase());

            // The pixel at x 0 must be the border colour, and a point near the top must be the
            // panel background. The two counts need more than 20 and more than 10 differing pixels
            // where the captions and the footer sit, so a blank image fails.
            EXPECT_TRUE (test::pixelIs (image, 0, 100, ThemePalette::border));
            EXPECT_TRUE (test::pixelIs (image, 50, 4, ThemePalette::panelBackground));
            // Captions in the left column, a footer at the bottom.
            EXPECT_GT (test::countPixelsUnlike (image, { 10, 12, 90, 14 }, ThemePalette::panelBackground), 20);
            EXPECT_GT (test::countPixelsUnlike (image, { 10, 268 - 18, 60, 12 }, ThemePalette::panelBackground), 10);
        }
    }
}

//==================================================================================================
namespace
{
struct SettingsInEditorTest : test::EditorFixture
{
    static juce::StringArray captionsIn (NuvraPluginEditor& editor) { return SettingsPopdownTest::captions (editor.settingsPopdown); }

    /** Opens the popdown with the settings button, as a click does. */
    static void openPopdown (NuvraPluginEditor& editor)
    {
        editor.settingsButton.triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return editor.settingsPopdown.isVisible(); }));
    }
};
} // namespace

// The first editor changes every setting through its popdown and is then destroyed. The process UI
// state is reset, so the second editor must read everything from the file. The popdown sits 30
// pixels in from the right of the 1020-wide editor, at x 750 and y 64.
TEST_F (SettingsInEditorTest, ChangesInThePopdownAreReadBackByTheNextEditor)
{
    {
        auto& first = openEditor();
        openPopdown (first);
        EXPECT_EQ (first.settingsPopdown.getBounds(), juce::Rectangle<int> (1020 - 240 - 30, 64, 240, 268));

        auto& popdown = first.settingsPopdown;
        popdown.onColourMenuResult (3);
        popdown.onProficiencyChosen (3);
        popdown.onLanguageChosen (2);
        popdown.onChatTextChosen (2);
        popdown.toggleTrainingOptOut();

        // Applied at once: the scheme everywhere, the text size in the editor's layout.
        EXPECT_EQ (ThemePalette::currentScheme, NuvraColourScheme::light);
        // At scale 1.25 the header is 65 pixels high, against 64 at 1.0, while the tab bar stays
        // at 40.
        EXPECT_EQ (first.headerHeight, 65);
        EXPECT_EQ (first.tabBarHeight, 40);

        popdown.getCloseButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! first.settingsButton.getToggleState(); }));
        EXPECT_FALSE (popdown.isVisible());
        editor.reset();
    }

    test::resetProcessUiState();
    auto& second = openEditor();
    EXPECT_EQ (ThemePalette::currentScheme, NuvraColourScheme::light);
    EXPECT_FLOAT_EQ (globalFontScale, 1.25f);
    EXPECT_EQ (second.headerHeight, 65);
    EXPECT_EQ (captionsIn (second),
               juce::StringArray ({ "Light  v", "Expert  v", "Deutsch  v", "Large  v", "gpt-5-mini", "Off  v", "Report a bug" }));
    EXPECT_FALSE (second.settingsPopdown.isVisible());
}

TEST_F (SettingsInEditorTest, DamagedSettingsFileOpensTheEditorWithTheDefaults)
{
    ASSERT_TRUE (makeSettingsOptions().getDefaultFile().getParentDirectory().createDirectory());
    // The file is valid XML, but every value in it is invalid. The scheme "blue" gives dark, and
    // the scale 12 gives 1.0 and the 64-pixel header.
    ASSERT_TRUE (makeSettingsOptions().getDefaultFile().replaceWithText (
        "<PROPERTIES><VALUE name=\"font_scale\" val=\"12\"/><VALUE name=\"colour_scheme\" val=\"blue\"/>"
        "<VALUE name=\"skill_level\" val=\"\"/><VALUE name=\"spoken_language\" val=\"Latin\"/>"
        "<VALUE name=\"training_optout\" val=\"?\"/></PROPERTIES>"));

    auto& opened = openEditor();
    EXPECT_EQ (ThemePalette::currentScheme, NuvraColourScheme::dark);
    EXPECT_FLOAT_EQ (globalFontScale, 1.0f);
    EXPECT_EQ (opened.headerHeight, 64);
    EXPECT_EQ (opened.tabBarHeight, 40);
    EXPECT_EQ (captionsIn (opened),
               juce::StringArray ({ "Dark  v", "Beginner  v", "English  v", "Normal  v", "gpt-5-mini", "On  v", "Report a bug" }));
}

TEST_F (SettingsInEditorTest, OpenPopdownSnapshotsAtTheSmallestEditorSize)
{
    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light,
                               NuvraColourScheme::colourBlind })
    {
        const auto name = getColourSchemeNames()[(int) scheme].replace (" ", "-").toLowerCase();
        SCOPED_TRACE (name);
        // The scheme is stored as its integer value, and each new editor reads it from the file
        // when it opens.
        SettingsAccess().getProperties().setValue ("colour_scheme", (int) scheme);

        auto& opened = openEditor();
        opened.setSize (NuvraPluginEditor::minimumWidth, NuvraPluginEditor::minimumHeight);
        openPopdown (opened);
        // At the smallest size, 780 wide, the popdown is 183 wide (240 × 0.7647 = 183.5,
        // truncated) and sits at x 780 - 183 - 30 = 567, y 52.
        EXPECT_EQ (opened.settingsPopdown.getBounds(), juce::Rectangle<int> (780 - 183 - 30, 52, 183, 268));

        const auto image = test::snapshot (opened, "settings-popdown-in-editor-smallest-" + name);
        EXPECT_TRUE (test::pixelIs (image, 780 - 183 - 30, 150, ThemePalette::border));
        EXPECT_TRUE (test::pixelIs (image, 780 - 183 - 30 + 40, 52 + 4, ThemePalette::panelBackground));
        // The editor is destroyed in each round so that the next scheme is read by a new editor.
        editor.reset();
    }
}
