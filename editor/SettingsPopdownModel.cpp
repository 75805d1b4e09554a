/*
 * The settings popdown's model. The constructor reads every row's value through one
 * SettingsAccess. Each choose method maps a 1-based menu id onto its SettingsChoices list through
 * takeChoice, which rejects an out-of-range id before anything changes. Proficiency and language
 * are saved under their own keys; the chat text size is saved as its scale under "font_scale"; the
 * AI model choice only changes what the row shows. The static queries open a fresh access on each
 * call, so they read the settings as they are now, not as the constructor saw them.
 */
#include "editor/SettingsPopdownModel.h"

#include "processor/Settings.h"
#include "processor/SettingsChoices.h"

namespace nuvra
{
namespace
{
/** Shows the choice of a menu id in `shown` and saves it under `keyToSave` (when given); false,
    changing nothing, for an id outside the menu. */
bool takeChoice (const juce::StringArray& choices, int menuId, juce::String& shown, const char* keyToSave)
{
    // With three choices, ids 1 to 3 pass; 0 (a dismissed menu) or 4 returns false and leaves
    // `shown` untouched.
    if (menuId < 1 || menuId > choices.size())
        return false;

    shown = choices[menuId - 1];

    if (keyToSave != nullptr)
        saveSetting (keyToSave, shown);

    return true;
}
} // namespace

SettingsPopdownModel::SettingsPopdownModel()
{
    SettingsAccess access;
    const auto& settings = access.getProperties();

    proficiency = SettingsChoices::readProficiency (settings);
    language = SettingsChoices::readLanguage (settings);
    fontScale = SettingsChoices::readChatTextScale (settings);
    // The size label is derived from the stored scale, so the row and the scale agree.
    chatTextSize = SettingsChoices::chatTextSizes()[SettingsChoices::chatTextSizeOfScale (fontScale)];
    aiModelShownAsChoice = SettingsChoices::isAiModelChoiceOffered (settings);
    // When the model is not a choice, the row shows the default model, not whatever is stored.
    aiModel = aiModelShownAsChoice ? SettingsChoices::readAiModel (settings) : SettingsChoices::defaultAiModel;
}

bool SettingsPopdownModel::chooseProficiency (int menuId)
{
    return takeChoice (SettingsChoices::proficiencies(), menuId, proficiency, "skill_level");
}

bool SettingsPopdownModel::chooseLanguage (int menuId)
{
    return takeChoice (SettingsChoices::languages(), menuId, language, "spoken_language");
}

bool SettingsPopdownModel::chooseChatTextSize (int menuId)
{
    if (! takeChoice (SettingsChoices::chatTextSizes(), menuId, chatTextSize, nullptr))
        return false;

    // The label itself is not saved (nullptr above); its scale is. menuId - 1 is the index
    // takeChoice has just checked.
    fontScale = SettingsChoices::scaleOfChatTextSize (menuId - 1);
    saveSetting ("font_scale", (double) fontScale);
    return true;
}

bool SettingsPopdownModel::chooseAiModel (int menuId)
{
    return takeChoice (SettingsChoices::aiModels(), menuId, aiModel, nullptr);
}

bool SettingsPopdownModel::isAiModelChoiceOffered()
{
    SettingsAccess access;
    return SettingsChoices::isAiModelChoiceOffered (access.getProperties());
}

bool SettingsPopdownModel::isTrainingOptedOut()
{
    SettingsAccess access;
    return SettingsChoices::readTrainingOptOut (access.getProperties());
}

bool SettingsPopdownModel::toggleTrainingOptOut()
{
    SettingsAccess access;
    auto& settings = access.getProperties();
    // The value is read and flipped within one access; saveIfChanged then writes the file.
    const auto optedOut = ! SettingsChoices::readTrainingOptOut (settings);
    settings.setValue ("training_optout", optedOut);
    access.saveIfChanged();
    return optedOut;
}
} // namespace nuvra
