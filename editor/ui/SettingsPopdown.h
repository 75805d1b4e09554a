#pragma once

#include "editor/SettingsPopdownModel.h"
#include "look/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nuvra
{
/** The small settings panel under the editor's settings button: seven labelled rows (colour
    scheme, proficiency, answer language, chat text size, AI model, training opt-out, bug report),
    a close "x" and a version footer.

    The values are read from the settings file once, when the popdown is made; choosing one saves it
    where the popdown owns the key and reports it through the matching function object (empty ones
    are skipped). Menus open asynchronously; a result that arrives after the popdown has gone is
    dropped. The colour scheme itself is saved by whoever handles onColourSchemeChanged.
*/
class SettingsPopdown : public juce::Component
{
public:
    std::function<void (NuvraColourScheme)> onColourSchemeChanged;
    std::function<void (const juce::String&)> onProficiencyChanged;
    std::function<void (const juce::String&)> onLanguageChanged;
    std::function<void (float)> onFontScaleChanged;
    std::function<void (const juce::String&)> onAiModelChanged;
    std::function<void()> onReportBug;
    /** The popdown hid itself ("x" or "Report a bug"). */
    std::function<void()> onClose;

    /** The rows, top to bottom. */
    enum class Row
    {
        colour,
        proficiency,
        language,
        chatText,
        aiModel,
        training,
        support
    };

    static constexpr int numRows = 7;

    /** Reads the values from the settings file and sets the chat text scale from the saved one. */
    SettingsPopdown();
    ~SettingsPopdown() override;

    /** The menus of the rows: each item ticked when it is the row's current value. The AI model
        menu opens only while the user may pick the model. */
    void showColourMenu();
    void showProficiencyMenu();
    void showLanguageMenu();
    void showChatTextMenu();
    void showAiModelMenu();

    /** Menu results (the chosen item id; 0 or less for a dismissed menu, which changes nothing). */
    void onColourMenuResult (int menuId);
    void onProficiencyChosen (int menuId);
    void onLanguageChosen (int menuId);
    void onChatTextChosen (int menuId);
    void onAiModelChosen (int menuId);

    /** Shows "Off  v" while the user is opted out of training, else "On  v". */
    void refreshTrainingButton();

    /** Flips and saves the training opt-out, then shows it. */
    void toggleTrainingOptOut();

    /** The button of a row (for the editor's tour and for tests). */
    juce::TextButton& getRowButton (Row row) noexcept;
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    /** The caption over a row, e.g. "COLOUR MODE". */
    static juce::String getRowCaption (Row row);

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    /** Shows `menu` under `button` and hands the chosen id to `handler` while the popdown lives. */
    void showMenu (juce::PopupMenu menu, juce::TextButton& button, void (SettingsPopdown::*handler) (int));

    /** A menu of `items` (ids from 1), the one equal to `current` ticked. */
    static juce::PopupMenu makeMenu (const juce::StringArray& items, const juce::String& current);

    void hideAndClose();

    /** Shows a chosen value on its row's button and hands it to the row's handler. */
    static void showChoice (juce::TextButton& button, const juce::String& value,
                            const std::function<void (const juce::String&)>& handler);

    juce::TextButton colourButton, proficiencyButton, languageButton, chatTextButton, aiModelButton,
        trainingButton, reportBugButton, closeButton;

    SettingsPopdownModel model;
    juce::String schemeText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPopdown)
};
} // namespace nuvra
