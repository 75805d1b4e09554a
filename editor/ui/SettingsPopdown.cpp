/*
 * Builds a settings panel of caption-and-button rows, a close button and a version line. Each row
 * button opens a one-column popup menu built from SettingsChoices' lists or the colour scheme
 * names. The menu's result comes back asynchronously to a handler that asks the model to accept
 * the id, updates the button caption and calls the matching change callback. The colour row keeps
 * its own text and maps menu ids to NuvraColourScheme values; the training row toggles at once
 * with no menu. Closing, by the x button or by reporting a bug, hides the panel before calling
 * onClose.
 */
#include "editor/ui/SettingsPopdown.h"

#include "processor/ProductVersion.h"
#include "processor/SettingsChoices.h"

namespace nuvra
{
namespace
{
// Vertical distance between rows; captions sit at 12 + 36·i and the 24-pixel buttons start 4
// pixels above them at 8 + 36·i.
constexpr int rowStep = 36;
constexpr int designWidth = 240;

/** The editor narrows the popdown with the window; below its designed width the caption column
    narrows with it, so that the value buttons keep room for their one-line captions. */
float narrowingOf (int width)
{
    // For example, a 180-wide popdown gives 0.75, and any width of 120 or less stops at 0.5.
    return juce::jlimit (0.5f, 1.0f, (float) width / (float) designWidth);
}
} // namespace

SettingsPopdown::SettingsPopdown()
{
    const auto& schemeNames = getColourSchemeNames();
    // The stored scheme goes through clampColourScheme before it indexes the names.
    schemeText = schemeNames[(int) clampColourScheme ((int) ThemePalette::currentScheme)];
    colourButton.setButtonText (dropDownCaption (schemeText));
    colourButton.onClick = [this] { showColourMenu(); };

    proficiencyButton.setButtonText (dropDownCaption (model.getProficiency()));
    proficiencyButton.onClick = [this] { showProficiencyMenu(); };

    languageButton.setButtonText (dropDownCaption (model.getLanguage()));
    languageButton.onClick = [this] { showLanguageMenu(); };

    // The font scale is taken from the model here as well as after each chat-text choice.
    globalFontScale = model.getFontScale();
    chatTextButton.setButtonText (dropDownCaption (model.getChatTextSize()));
    chatTextButton.onClick = [this] { showChatTextMenu(); };

    // Without the choice the row names the model in use, without the drop-down mark.
    aiModelButton.setButtonText (model.isAiModelShownAsChoice() ? dropDownCaption (model.getAiModel()) : model.getAiModel());
    aiModelButton.onClick = [this] { showAiModelMenu(); };

    refreshTrainingButton();
    trainingButton.onClick = [this] { toggleTrainingOptOut(); };

    reportBugButton.setButtonText ("Report a bug");
    reportBugButton.onClick = [this]
    {
        // A copy: the close handler may replace the handlers or let the popdown go.
        const auto reportBug = onReportBug;
        hideAndClose();

        if (reportBug)
            reportBug();
    };

    closeButton.setButtonText ("x");
    closeButton.onClick = [this] { hideAndClose(); };
    // Called once here, so the close button gets the palette's colours from the start.
    lookAndFeelChanged();

    for (auto* button : { &colourButton, &proficiencyButton, &languageButton, &chatTextButton, &aiModelButton,
                          &trainingButton, &reportBugButton, &closeButton })
        addAndMakeVisible (button);
}

SettingsPopdown::~SettingsPopdown() = default;

juce::TextButton& SettingsPopdown::getRowButton (Row row) noexcept
{
    switch (row)
    {
        case Row::colour:      return colourButton;
        case Row::proficiency: return proficiencyButton;
        case Row::language:    return languageButton;
        case Row::chatText:    return chatTextButton;
        case Row::aiModel:     return aiModelButton;
        case Row::training:    return trainingButton;
        // support has no button of its own and falls through to the report-bug button after the
        // switch; so does any value outside the enum.
        case Row::support:     break;
    }

    return reportBugButton;
}

juce::String SettingsPopdown::getRowCaption (Row row)
{
    // Indexed by Row's value, so this order must match the enum; an out-of-range index gives an
    // empty string.
    static const juce::StringArray captions { "COLOUR MODE", "PROFICIENCY", "LANGUAGE", "CHAT TEXT",
                                              "AI MODEL", "TRAINING", "SUPPORT" };
    return captions[(int) row];
}

juce::PopupMenu SettingsPopdown::makeMenu (const juce::StringArray& items, const juce::String& current)
{
    juce::PopupMenu menu;

    for (int i = 0; i < items.size(); ++i)
        menu.addItem (i + 1, items[i], true, items[i] == current);

    return menu;
}

void SettingsPopdown::showMenu (juce::PopupMenu menu, juce::TextButton& button, void (SettingsPopdown::*handler) (int))
{
    // The popdown's own look (the editor's), or the framework's default without one.
    menu.setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&button)
                             .withMinimumWidth (button.getWidth())
                             .withMaximumNumColumns (1);

    // The SafePointer turns the callback into a no-op if the popdown was deleted before the menu
    // closed; otherwise the handler gets the result, which is 0 on dismissal.
    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<SettingsPopdown> (this), handler] (int result)
    {
        if (auto* popdown = safeThis.getComponent())
            (popdown->*handler) (result);
    });
}

void SettingsPopdown::showColourMenu()
{
    const auto& names = getColourSchemeNames();
    juce::PopupMenu menu;

    // Dark and Light first, the accessibility schemes after the separator; ids are value + 1.
    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::light, NuvraColourScheme::highContrast,
                               NuvraColourScheme::colourBlind })
    {
        if (scheme == NuvraColourScheme::highContrast)
            menu.addSeparator();

        const auto& name = names[(int) scheme];
        // Scheme value + 1, so that scheme 0 cannot be mistaken for the dismissed result 0.
        menu.addItem ((int) scheme + 1, name, true, name == schemeText);
    }

    showMenu (std::move (menu), colourButton, &SettingsPopdown::onColourMenuResult);
}

void SettingsPopdown::showProficiencyMenu()
{
    showMenu (makeMenu (SettingsChoices::proficiencies(), model.getProficiency()), proficiencyButton,
              &SettingsPopdown::onProficiencyChosen);
}

void SettingsPopdown::showLanguageMenu()
{
    showMenu (makeMenu (SettingsChoices::languages(), model.getLanguage()), languageButton, &SettingsPopdown::onLanguageChosen);
}

void SettingsPopdown::showChatTextMenu()
{
    showMenu (makeMenu (SettingsChoices::chatTextSizes(), model.getChatTextSize()), chatTextButton,
              &SettingsPopdown::onChatTextChosen);
}

void SettingsPopdown::showAiModelMenu()
{
    if (! SettingsPopdownModel::isAiModelChoiceOffered())
        return;

    showMenu (makeMenu (SettingsChoices::aiModels(), model.getAiModel()), aiModelButton, &SettingsPopdown::onAiModelChosen);
}

void SettingsPopdown::onColourMenuResult (int menuId)
{
    const auto& names = getColourSchemeNames();

    // Rejects 0 (menu dismissed) and ids past the name list; id 2 selects names[1] and scheme
    // value 1.
    if (menuId < 1 || menuId > names.size())
        return;

    schemeText = names[menuId - 1];
    colourButton.setButtonText (dropDownCaption (schemeText));

    if (onColourSchemeChanged)
        onColourSchemeChanged ((NuvraColourScheme) (menuId - 1));
}

void SettingsPopdown::showChoice (juce::TextButton& button, const juce::String& value,
                                  const std::function<void (const juce::String&)>& handler)
{
    button.setButtonText (dropDownCaption (value));

    if (handler)
        handler (value);
}

void SettingsPopdown::onProficiencyChosen (int menuId)
{
    // The model checks and stores the choice; only an accepted id updates the button and calls
    // back.
    if (model.chooseProficiency (menuId))
        showChoice (proficiencyButton, model.getProficiency(), onProficiencyChanged);
}

void SettingsPopdown::onLanguageChosen (int menuId)
{
    if (model.chooseLanguage (menuId))
        showChoice (languageButton, model.getLanguage(), onLanguageChanged);
}

void SettingsPopdown::onChatTextChosen (int menuId)
{
    // A rejected or dismissed choice leaves the caption, the scale and the callback untouched.
    if (! model.chooseChatTextSize (menuId))
        return;

    chatTextButton.setButtonText (dropDownCaption (model.getChatTextSize()));
    // Set before the handler runs, so that its relayout already uses the new scale.
    globalFontScale = model.getFontScale();

    if (onFontScaleChanged)
        onFontScaleChanged (model.getFontScale());
}

void SettingsPopdown::onAiModelChosen (int menuId)
{
    if (model.chooseAiModel (menuId))
        showChoice (aiModelButton, model.getAiModel(), onAiModelChanged);
}

void SettingsPopdown::refreshTrainingButton()
{
    // Shows Off while training is opted out, otherwise On.
    trainingButton.setButtonText (dropDownCaption (SettingsPopdownModel::isTrainingOptedOut() ? "Off" : "On"));
}

void SettingsPopdown::toggleTrainingOptOut()
{
    // The opt-out state is held through the model's static functions, not in this popdown, so the
    // caption is read back from it afterwards.
    SettingsPopdownModel::toggleTrainingOptOut();
    refreshTrainingButton();
}

void SettingsPopdown::hideAndClose()
{
    // Hides before calling onClose, so the popdown is already hidden whatever the handler does.
    setVisible (false);

    if (onClose)
        onClose();
}

void SettingsPopdown::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::panelBackground);
    g.setColour (ThemePalette::border);
    g.drawRect (getLocalBounds(), 1);

    const auto narrowing = narrowingOf (getWidth());
    // The caption column's inset, width and font shrink with the narrowing; at width 180 the
    // captions start at x 8 and are 68 wide.
    const auto left = juce::roundToInt (10.0f * narrowing);
    g.setColour (ThemePalette::dimText);
    g.setFont (juce::Font (12.0f * narrowing, juce::Font::plain));

    for (int i = 0; i < numRows; ++i)
        g.drawText (getRowCaption ((Row) i), left, 12 + rowStep * i, juce::roundToInt (90.0f * narrowing), 14,
                    juce::Justification::centredLeft, false);

    g.setColour (ThemePalette::grid);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    // The version line uses a fixed 10-point font that does not narrow.
    g.drawText (juce::String ("NUVRA v") + productVersionText, left, getHeight() - 18, getWidth() - 2 * left, 12,
                juce::Justification::centredLeft, false);
}

void SettingsPopdown::resized()
{
    // jmax keeps the close button's x at zero or more on a popdown narrower than 22 pixels.
    closeButton.setBounds (juce::jmax (0, getWidth() - 22), 2, 18, 14);

    const auto narrowing = narrowingOf (getWidth());
    const auto buttonLeft = juce::roundToInt (104.0f * narrowing);
    // Buttons start just right of the caption column and leave 10·narrowing on the right; at width
    // 240 they span x 104 to 230, 126 wide.
    const auto buttonWidth = juce::jmax (0, getWidth() - juce::roundToInt (114.0f * narrowing));

    for (int i = 0; i < numRows; ++i)
        getRowButton ((Row) i).setBounds (buttonLeft, 8 + rowStep * i, buttonWidth, 24);
}

void SettingsPopdown::lookAndFeelChanged()
{
    // The scheme may have changed with the look: take the close button's colours afresh.
    closeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::control);
    closeButton.setColour (juce::TextButton::textColourOffId, ThemePalette::dimText);
}
} // namespace nuvra
