// What the editor does when its children report: tab clicks and the chat's conversation, the tab
// dots following the verdicts, the colour scheme and chat text size picked in the settings popdown,
// "Report a bug", and the channel chips' drops and type choices. Driven through the real editor.
#include "helpers/EditorTestKit.h"
#include "helpers/ReportTestDoubles.h"

#include "processor/Settings.h"
#include "processor/ToleranceStore.h"
#include "report/ReportBuilder.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct EditorWiring : test::EditorFixture
{
    /** Whether the green dot of tab `tab` shows in a picture of the editor. */
    bool dotShows (int tab)
    {
        const auto image = test::renderComponent (*editor);
        const auto area = editor->tabBounds[(size_t) tab];
        return test::shareOfColour (image, { area.getRight() - 14, area.getY() + 8, 6, 6 }, ThemePalette::positive, 30) > 0.3f;
    }
};
} // namespace

TEST_F (EditorWiring, TabClicksShowTheirConversation)
{
    auto& e = openEditor();
    ASSERT_EQ (e.chat.getSession().getMode(), AnalysisMode::stemsOverview);

    const struct
    {
        int tab;
        AnalysisMode mode;
    } clicks[] { { 1, AnalysisMode::fullMix }, { 2, AnalysisMode::mastering }, { 0, AnalysisMode::stemsOverview },
                 { 2, AnalysisMode::mastering }, { 2, AnalysisMode::mastering }, { 1, AnalysisMode::fullMix } };

    for (const auto& click : clicks)
    {
        pressOnEditor (e.tabBounds[(size_t) click.tab].getCentre());
        EXPECT_EQ (e.currentTab, click.tab);
        EXPECT_EQ (e.chat.getSession().getMode(), click.mode) << click.tab;
        EXPECT_EQ (e.chat.getSession().getChannel(), -1);
    }

    // A Stem conversation with its channel survives a click on Stems.
    pressOnEditor (e.tabBounds[0].getCentre());
    e.chat.setAnalysisMode (AnalysisMode::stem, 3);
    pressOnEditor (e.tabBounds[0].getCentre());
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stem);
    EXPECT_EQ (e.chat.getSession().getChannel(), 3);

    // The analysis window's close returns to the tab's conversation.
    pressOnEditor (e.tabBounds[2].getCentre());
    e.openAnalysisWindow();
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::spectrum);
    e.spectrumPopdown.onClose();
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::mastering);
}

TEST_F (EditorWiring, TabDotsFollowTheVerdicts)
{
    auto& e = openEditor();

    for (int tab = 0; tab < 3; ++tab)
        EXPECT_FALSE (dotShows (tab)) << tab;

    e.chat.getSession().getReportBuilder().state.onFullMixVerdict (true);
    e.chat.getSession().getReportBuilder().state.onFullMixAnalyzed();
    EXPECT_TRUE (e.stemsTabDot);
    EXPECT_TRUE (e.fullMixTabDot);
    EXPECT_TRUE (dotShows (0));
    EXPECT_TRUE (dotShows (1));
    EXPECT_FALSE (dotShows (2));

    // A mix that is no longer clean takes the Full Mix dot away; the Stems dot stays.
    e.chat.getSession().getReportBuilder().state.onFullMixVerdict (false);
    e.chat.getSession().getReportBuilder().state.onFullMixAnalyzed();
    EXPECT_FALSE (e.fullMixTabDot);
    EXPECT_TRUE (dotShows (0));
    EXPECT_FALSE (dotShows (1));

    e.chat.getSession().getReportBuilder().state.onMasteringVerdict (true);
    EXPECT_TRUE (dotShows (2));
    e.chat.getSession().getReportBuilder().state.onMasteringVerdict (false);
    EXPECT_FALSE (dotShows (2));

    // The dots belong to the editor: a new one starts without them.
    editor.reset();
    openEditor();

    for (int tab = 0; tab < 3; ++tab)
        EXPECT_FALSE (dotShows (tab)) << tab;
}

TEST_F (EditorWiring, ColourSchemePickedInTheSettingsIsAppliedSavedAndToldToEveryChild)
{
    auto& e = openEditor();
    e.startWalkthrough();
    ASSERT_EQ (ThemePalette::currentScheme, NuvraColourScheme::dark);

    for (const auto scheme : { NuvraColourScheme::light, NuvraColourScheme::light, NuvraColourScheme::colourBlind })
    {
        e.settingsPopdown.onColourMenuResult ((int) scheme + 1);
        EXPECT_EQ (ThemePalette::currentScheme, scheme);
        EXPECT_EQ (loadSetting ("colour_scheme"), juce::String ((int) scheme));
        // Children that keep colours of their own took the new palette.
        EXPECT_EQ (e.chat.getControls().input.findColour (juce::TextEditor::backgroundColourId), ThemePalette::control);
        EXPECT_EQ (e.walkthrough.nextButton.findColour (juce::TextButton::buttonColourId), ThemePalette::accent);
        EXPECT_TRUE (test::pixelIs (test::renderComponent (e), 300, 62, ThemePalette::panelBackground.overlaidWith (juce::Colour (0xda05070c))));
    }

    // The next editor opens in the saved scheme.
    editor.reset();
    test::resetProcessUiState();
    openEditor();
    EXPECT_EQ (ThemePalette::currentScheme, NuvraColourScheme::colourBlind);
}

TEST_F (EditorWiring, ChatTextSizeLaysOutTheEditorThenTheChat)
{
    auto& e = openEditor();
    pressOnEditor (e.tabBounds[1].getCentre());

    e.settingsPopdown.onChatTextChosen (2); // Large
    ASSERT_FLOAT_EQ (globalFontScale, 1.25f);
    EXPECT_EQ (e.headerHeight, 65); // max (trunc (1.25 x 52), 64)
    EXPECT_EQ (e.tabBarHeight, 40);
    EXPECT_EQ (e.refChips[0]->getBounds(), juce::Rectangle<int> (0, 105, 200, 36));
    EXPECT_EQ (e.chat.getBounds(), juce::Rectangle<int> (0, 141, 1020, 539));
    // The chat's rows follow its new height: the input row at its bottom.
    EXPECT_EQ (e.chat.getControls().input.getBottom(), e.chat.getHeight() - 6);

    e.settingsPopdown.onChatTextChosen (3); // XL
    EXPECT_EQ (e.headerHeight, 78);
    EXPECT_EQ (e.chat.getY(), 78 + 42 + 36);
    EXPECT_EQ (e.chat.getControls().input.getBottom(), e.chat.getHeight() - 6);
}

TEST_F (EditorWiring, ChatTextSizeReLaysOutTheHistoryAndTheInputSoTheNewestMessageStaysInReach)
{
    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        test::resetProcessUiState();
        saveSetting ("colour_scheme", (int) scheme);
        saveSetting ("font_scale", 1.0);
        publishReader (0, "Kick"); // so the Full Mix tab shows no notice
        auto& e = openEditor();
        e.stopTimer();
        pressOnEditor (e.tabBounds[1].getCentre());
        ASSERT_FALSE (e.noticeOverlay.isVisible());
        auto& session = e.chat.getSession();

        for (int i = 0; i < 6; ++i)
        {
            session.addMessage ("Is channel " + juce::String (i + 1) + " too loud against the kick?", true);
            session.addMessage ("CHANNEL " + juce::String (i + 1) + "\nIt sits 2 dB above the genre's range at -12 LUFS.\n"
                                "- Pull the fader down by 2 dB\n- Check it against the kick in mono",
                                false);
        }

        session.addMessage ("The newest answer: the low end is in range now.", false);
        auto controls = e.chat.getControls();
        ASSERT_TRUE (test::pumpUntil ([&] { return controls.historyViewport.getViewPositionY() > 0; }));
        const auto normalHeight = controls.history.getHeight();

        for (const int choice : { 3, 2, 1 }) // XL, Large, Normal
        {
            e.settingsPopdown.onChatTextChosen (choice);
            const float scale = globalFontScale;
            test::pumpMessages (50);

            // The history's height is the laid-out height of its rows at the new size ...
            const auto height = controls.history.getHeight();
            controls.history.layoutMessages();
            EXPECT_EQ (controls.history.getHeight(), height) << scale;

            if (scale > 1.0f)
                EXPECT_GT (height, normalHeight) << scale;
            else
                EXPECT_EQ (height, normalHeight);

            // ... so the scroll reaches the newest message, which the view shows after the change.
            const auto& viewport = controls.historyViewport;
            EXPECT_EQ (viewport.getViewPositionY() + viewport.getViewHeight(), height) << scale;
            EXPECT_FLOAT_EQ (controls.input.getFont().getHeight(), 15.0f * scale);

            if (scale == 1.5f)
            {
                controls.input.setText ("And the vocal?");
                test::snapshot (e, juce::String ("ChatTextXL-") + test::schemeFileName (scheme));
                controls.input.clear();
            }
        }

        editor.reset();
    }
}

TEST_F (EditorWiring, ReportABugLeavesTheSettingsButtonOffThePopdownHiddenAndShowsTheCard)
{
    auto& e = openEditor();
    e.settingsButton.setToggleState (true, juce::dontSendNotification);
    e.settingsButton.onClick();
    ASSERT_TRUE (e.settingsPopdown.isVisible());

    e.settingsPopdown.getRowButton (SettingsPopdown::Row::support).onClick();
    EXPECT_FALSE (e.settingsPopdown.isVisible());
    EXPECT_FALSE (e.settingsButton.getToggleState());
    EXPECT_TRUE (e.chat.getControls().bugReport.isVisible());
}

TEST_F (EditorWiring, ChannelChipDropsLoadStemsAndTypeChoicesReachTheProject)
{
    test::ScopedTempFolder files;
    publishReader (0, "Bass Synth", -14.0f);
    auto& e = openEditor();
    e.timerCallback();

    // A dropped file loads the stem in the background; the chip shows it at the next tick.
    e.channelChips[6]->onFileDropped (6, writeSine (files["Pads.wav"], 330.0));
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getStemSlotState (6).loaded; }));
    EXPECT_FALSE (e.channelChips[6]->isVisible());
    e.timerCallback();
    EXPECT_TRUE (e.channelChips[6]->isVisible());

    // A file that cannot be loaded changes nothing and shows nothing.
    e.channelChips[7]->onFileDropped (7, files["missing.wav"]);
    EXPECT_FALSE (processor.getSlots().getStemSlotState (7).loaded);

    // The choice is the project's: its reports classify the channel's name with it, the knowledge
    // base never learns it.
    const auto& store = ToleranceStore::instance();
    const auto automatic = store.classifyStemName ("Bass Synth");
    e.channelChips[0]->onTypeChosen (0, "Kick");
    EXPECT_EQ (processor.getStemTypeOverride (0), "Kick");
    EXPECT_EQ (processor.getChosenStemTypes().classify (store, "Bass Synth"), "Kick");
    e.timerCallback();
    EXPECT_EQ (store.classifyStemName ("Bass Synth"), automatic);

    e.channelChips[0]->onTypeChosen (0, {}); // "Auto": the knowledge base's type again
    EXPECT_EQ (processor.getStemTypeOverride (0), "");
    EXPECT_EQ (processor.getChosenStemTypes().classify (store, "Bass Synth"), automatic);
}

TEST_F (EditorWiring, TwoProjectsInOneHostEachKeepAndSaveTheirOwnStemTypeChoices)
{
    // Two NUVRA instances in one host see the same Reader; each user picks another type for it.
    publishReader (2, "Kick In");
    auto& first = openEditor();
    NuvraAudioProcessor secondProcessor (block.name);
    std::unique_ptr<NuvraPluginEditor> second (dynamic_cast<NuvraPluginEditor*> (secondProcessor.createEditor()));
    ASSERT_NE (second, nullptr);

    const auto& store = ToleranceStore::instance();
    const auto knowledge = store.classifyStemName ("Kick In");
    ASSERT_NE (knowledge, "bass");
    ASSERT_NE (knowledge, "keys");

    first.timerCallback();
    second->timerCallback();
    first.channelChips[2]->onTypeChosen (2, "bass");
    second->channelChips[2]->onTypeChosen (2, "keys");

    // Both editors' timers run, in turns, as the host's message thread runs them.
    for (int tick = 0; tick < 3; ++tick)
    {
        first.timerCallback();
        second->timerCallback();
    }

    // What each project's Stem request names as the channel's type.
    const auto requestStemType = [] (NuvraAudioProcessor& project)
    {
        test::HeadlessChatPanel panel;
        test::RecordingRequestSender sender;
        ReportBuilder builder (project, panel, sender);
        builder.updateRequestContext (2);
        return builder.pendingContext.stemType;
    };

    EXPECT_EQ (first.channelChips[2]->typeOverride, "bass");
    EXPECT_EQ (second->channelChips[2]->typeOverride, "keys");
    EXPECT_EQ (requestStemType (processor), "bass");
    EXPECT_EQ (requestStemType (secondProcessor), "keys");
    EXPECT_EQ (store.classifyStemName ("Kick In"), knowledge) << "the knowledge base stays as it was";

    // Each saves its own choice, and each restored project has its own back.
    juce::MemoryBlock firstState, secondState;
    processor.getStateInformation (firstState);
    secondProcessor.getStateInformation (secondState);

    NuvraAudioProcessor firstRestored (block.name), secondRestored (block.name);
    firstRestored.setStateInformation (firstState.getData(), (int) firstState.getSize());
    secondRestored.setStateInformation (secondState.getData(), (int) secondState.getSize());
    EXPECT_EQ (firstRestored.getStemTypeOverride (2), "bass");
    EXPECT_EQ (secondRestored.getStemTypeOverride (2), "keys");
    EXPECT_EQ (requestStemType (firstRestored), "bass");
    EXPECT_EQ (requestStemType (secondRestored), "keys");
    EXPECT_EQ (requestStemType (processor), "bass");

    second.reset();
}
