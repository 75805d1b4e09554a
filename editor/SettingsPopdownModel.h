#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** What the settings popdown shows and changes, without the window: the values of its rows, read
    once from the settings file when it is made, and the menu choices and the training toggle,
    each saved at once where the popdown owns the key.

    Every value read is one of the menu's choices (see SettingsChoices), so a hand-edited or damaged
    settings file shows the defaults. The user's own service key is only ever tested for its form
    here; it is never kept, shown or logged.
*/
class SettingsPopdownModel
{
public:
    /** Reads the rows' values in one access of the settings file. */
    SettingsPopdownModel();

    /** The values the rows show. */
    const juce::String& getProficiency() const noexcept { return proficiency; }
    const juce::String& getLanguage() const noexcept { return language; }
    const juce::String& getChatTextSize() const noexcept { return chatTextSize; }
    const juce::String& getAiModel() const noexcept { return aiModel; }

    /** The chat text scale of the shown size (1.0, 1.25 or 1.5). */
    float getFontScale() const noexcept { return fontScale; }

    /** Whether the AI model row was a choice when the values were read (else it shows the
        default model without the drop-down mark). */
    bool isAiModelShownAsChoice() const noexcept { return aiModelShownAsChoice; }

    /** Menu results (ids as in the menus: the choice's index + 1). An id outside the menu, such as
        0 for a dismissed menu, changes nothing and returns false. The proficiency, language and
        chat text size are saved at once; the model only changes what the row shows (the chat panel
        owns and saves it). */
    bool chooseProficiency (int menuId);
    bool chooseLanguage (int menuId);
    bool chooseChatTextSize (int menuId);
    bool chooseAiModel (int menuId);

    /** Reads afresh whether the user may pick the AI model (own vendor-form key or debug dump). */
    static bool isAiModelChoiceOffered();

    /** Reads "training_optout" afresh (default: whether the user's own key has the vendor form). */
    static bool isTrainingOptedOut();

    /** Flips "training_optout" as read afresh, saves it and returns the new value. */
    static bool toggleTrainingOptOut();

private:
    juce::String proficiency, language, chatTextSize, aiModel;
    float fontScale = 1.0f;
    bool aiModelShownAsChoice = false;
};
} // namespace nuvra
