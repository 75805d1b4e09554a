/*
 * Tests how stored settings text becomes a choice: the SettingsChoices readers map one key's text
 * to a known value or to a default, and SettingsPopdownModel reads through them, saves menu picks
 * and toggles the training opt-out. Each test starts and ends with no settings file. writeSettings
 * builds one through SettingsAccess, and a fresh SettingsAccess or model then reads it back, so
 * every result comes from the file and not from an object still in memory. Damaged files, menu ids
 * outside the menus and a user key that must stay out of logs are covered too.
 */
#include "helpers/SettingsFile.h"
#include "editor/SettingsPopdownModel.h"
#include "helpers/TestEnvironment.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"

#include <gtest/gtest.h>

#include <string>

using namespace nuvra;

namespace
{
using test::settingsFile;

/** Every test starts without a settings file and leaves none behind. */
struct SettingsChoicesTest : ::testing::Test
{
    // Deleting the file both before and after means no test sees a file left by another, and the
    // absent-file defaults can be asserted.
    SettingsChoicesTest() { settingsFile().deleteFile(); }
    ~SettingsChoicesTest() override { settingsFile().deleteFile(); }

    /** Writes a settings file holding exactly these keys and text values. */
    static void writeSettings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // The file is deleted first so that only the listed keys exist, and the save is asserted
        // so a failed write stops the test instead of leaving the readers on their defaults.
        settingsFile().deleteFile();
        SettingsAccess access;

        // fromUTF8 keeps multi-byte text in a case as the characters it encodes.
        for (const auto& [key, value] : values)
            access.getProperties().setValue (key, juce::String::fromUTF8 (value));

        ASSERT_TRUE (access.saveIfChanged());
    }

    /** A file holding only `key` = `stored`, or no file for a null `stored`. */
    static void writeOneOrNone (const char* key, const char* stored)
    {
        if (stored != nullptr)
            writeSettings ({ { key, stored } });
        else
            settingsFile().deleteFile();
    }
};
} // namespace

// Each case stores one key and reads all three choices, so a value under one key must leave the
// other two at Beginner, English and the default model.
TEST_F (SettingsChoicesTest, StoredTextsMapToAChoiceOrTheDefault)
{
    // Texts are trimmed and matched in any letter case: "  intermediate\n" gives Intermediate and
    // "DEUTSCH" gives Deutsch. Unknown, empty and absent texts give the default. A known model
    // name followed by a line break and more text is refused rather than trimmed down to the name,
    // and a language spelled with non-ASCII letters matches none of the listed names.
    const struct
    {
        const char* key;
        const char* stored; // nullptr: key absent
        const char* proficiency;
        const char* language;
        const char* model;
    } cases[] = {
        { "skill_level", nullptr, "Beginner", "English", "gpt-5-mini" },
        { "skill_level", "Expert", "Expert", "English", "gpt-5-mini" },
        { "skill_level", "  intermediate\n", "Intermediate", "English", "gpt-5-mini" },
        { "skill_level", "Guru", "Beginner", "English", "gpt-5-mini" },
        { "skill_level", "", "Beginner", "English", "gpt-5-mini" },
        { "spoken_language", "Nederlands", "Beginner", "Nederlands", "gpt-5-mini" },
        { "spoken_language", "DEUTSCH", "Beginner", "Deutsch", "gpt-5-mini" },
        { "spoken_language", "Klingon", "Beginner", "English", "gpt-5-mini" },
        { "spoken_language", "Espa\xc3\xb1ol", "Beginner", "English", "gpt-5-mini" },
        { "ai_model", "gpt-4o", "Beginner", "English", "gpt-4o" },
        { "ai_model", "GPT-4O ", "Beginner", "English", "gpt-4o" },
        { "ai_model", "gpt-4o\r\nX-Injected: 1", "Beginner", "English", "gpt-5-mini" },
        { "ai_model", "o1-preview", "Beginner", "English", "gpt-5-mini" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + (c.stored != nullptr ? juce::String::fromUTF8 (c.stored) : "(absent)"));

        writeOneOrNone (c.key, c.stored);

        SettingsAccess access;
        EXPECT_EQ (SettingsChoices::readProficiency (access.getProperties()), c.proficiency);
        EXPECT_EQ (SettingsChoices::readLanguage (access.getProperties()), c.language);
        EXPECT_EQ (SettingsChoices::readAiModel (access.getProperties()), c.model);
    }
}

TEST_F (SettingsChoicesTest, FlagsAreNumbersOrTrueFalseElseTheDefault)
{
    // A stored number counts as set when nonzero ("2", "-1", " 1 ") and unset when zero ("0.0").
    // "true" and "FALSE" are read in any case. Text with no number in front, empty text, "nan" and
    // the overflowing "1e999" fall back to the default, while "1-" reads as 1 from its leading
    // digit.
    const struct
    {
        const char* stored;
        bool whenDefaultFalse, whenDefaultTrue;
    } cases[] = {
        { nullptr, false, true }, { "1", true, true },      { "0", false, false },   { "2", true, true },
        { "-1", true, true },     { "0.0", false, false },  { " 1 ", true, true },    { "true", true, true },
        { "FALSE", false, false }, { "yes", false, true },  { "", false, true },      { "1e999", false, true },
        { "1-", true, true },     { "nan", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(absent)");

        writeOneOrNone ("debug_dump", c.stored);

        SettingsAccess access;
        EXPECT_EQ (SettingsChoices::readFlag (access.getProperties(), "debug_dump", false), c.whenDefaultFalse);
        EXPECT_EQ (SettingsChoices::readFlag (access.getProperties(), "debug_dump", true), c.whenDefaultTrue);
    }
}

TEST_F (SettingsChoicesTest, ChatTextScaleIsOneOfTheThreeSizes)
{
    // Exact sizes map to 1.0, 1.25 and 1.5, and a value close to a size snaps to it: "1.259" and
    // "1.491" lie 0.009 from a size and are taken, while "1.48" lies 0.02 from 1.5 and falls back
    // to 1.0. Values outside the set, negatives, words, "nan" and "1e40" all give 1.0.
    const struct
    {
        const char* stored;
        float scale;
        const char* size;
    } cases[] = {
        { nullptr, 1.0f, "Normal" }, { "1", 1.0f, "Normal" },     { "1.25", 1.25f, "Large" },  { "1.259", 1.25f, "Large" },
        { "1.5", 1.5f, "XL" },       { "1.491", 1.5f, "XL" },     { "1.48", 1.0f, "Normal" },  { "7", 1.0f, "Normal" },
        { "-1.5", 1.0f, "Normal" },  { "large", 1.0f, "Normal" }, { "nan", 1.0f, "Normal" },   { "1e40", 1.0f, "Normal" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(absent)");

        writeOneOrNone ("font_scale", c.stored);

        {
            // The access is closed before the model is made, so the model has to open the file
            // itself and must agree with the reader.
            SettingsAccess access;
            EXPECT_FLOAT_EQ (SettingsChoices::readChatTextScale (access.getProperties()), c.scale);
        }

        SettingsPopdownModel model;
        EXPECT_FLOAT_EQ (model.getFontScale(), c.scale);
        EXPECT_EQ (model.getChatTextSize(), c.size);
    }
}

TEST_F (SettingsChoicesTest, VendorKeyDecidesTheTrainingDefaultAndTheModelChoice)
{
    // A vendor key is recognised only by a lower-case "sk-" at the very start followed by more
    // text: upper case, a leading space, the prefix alone and empty text all fail.
    EXPECT_TRUE (SettingsChoices::hasVendorKeyForm ("sk-abc"));
    EXPECT_FALSE (SettingsChoices::hasVendorKeyForm ("SK-abc"));
    EXPECT_FALSE (SettingsChoices::hasVendorKeyForm (" sk-abc"));
    EXPECT_FALSE (SettingsChoices::hasVendorKeyForm ("sk"));
    EXPECT_FALSE (SettingsChoices::hasVendorKeyForm ({}));

    // Training opt-out defaults to on with a vendor key and off without one. An explicit "0" or
    // "1" overrides that default, while an unreadable "maybe" falls back to the key-based default.
    // The model choice is offered with a vendor key or with debug_dump set.
    const struct
    {
        const char* apiKey;     // nullptr: absent
        const char* optOut;     // nullptr: absent
        const char* debugDump;  // nullptr: absent
        bool optedOut, modelOffered;
    } cases[] = {
        { nullptr, nullptr, nullptr, false, false },
        { "sk-user-key", nullptr, nullptr, true, true },
        { "relay-token", nullptr, nullptr, false, false },
        { "sk-user-key", "0", nullptr, false, true },
        { nullptr, "1", nullptr, true, false },
        { nullptr, "maybe", nullptr, false, false },
        { "sk-user-key", "maybe", nullptr, true, true },
        { nullptr, nullptr, "1", false, true },
        { nullptr, nullptr, "0", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("key ") + (c.apiKey ? "vendor-or-other" : "absent") + ", optout " + (c.optOut ? c.optOut : "absent")
                      + ", debug " + (c.debugDump ? c.debugDump : "absent"));
        // The values are set inside a block, so its SettingsAccess is destroyed before the static
        // readers run; the expectations rely on the values being saved by then.
        settingsFile().deleteFile();
        {
            SettingsAccess access;
            auto& settings = access.getProperties();

            if (c.apiKey != nullptr)
                settings.setValue ("api_key", c.apiKey);
            if (c.optOut != nullptr)
                settings.setValue ("training_optout", c.optOut);
            if (c.debugDump != nullptr)
                settings.setValue ("debug_dump", c.debugDump);
        }

        EXPECT_EQ (SettingsPopdownModel::isTrainingOptedOut(), c.optedOut);
        EXPECT_EQ (SettingsPopdownModel::isAiModelChoiceOffered(), c.modelOffered);
        // The instance check must give the same answer as the static one.
        EXPECT_EQ (SettingsPopdownModel().isAiModelShownAsChoice(), c.modelOffered);
    }
}

// A model made without a file shows every default and must not create a file just by reading.
TEST_F (SettingsChoicesTest, PopdownModelShowsDefaultsWithoutAFileAndCreatesNone)
{
    SettingsPopdownModel model;
    EXPECT_EQ (model.getProficiency(), "Beginner");
    EXPECT_EQ (model.getLanguage(), "English");
    EXPECT_EQ (model.getChatTextSize(), "Normal");
    EXPECT_FLOAT_EQ (model.getFontScale(), 1.0f);
    EXPECT_EQ (model.getAiModel(), "gpt-5-mini");
    EXPECT_FALSE (model.isAiModelShownAsChoice());
    EXPECT_FALSE (SettingsPopdownModel::isTrainingOptedOut());
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SettingsChoicesTest, DamagedSettingsFileGivesTheDefaultsAndTheNextChoiceRepairsIt)
{
    // Four damaged files: binary bytes, XML cut off inside an element, well-formed XML whose every
    // value is invalid, and an empty file. Each must read as the defaults, and the next pick must
    // save over it.
    const std::string damaged[] = {
        std::string ("\x00\x01\x02garbage\xff\xfe", 12),
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"skill_level\" val=\"Expert\"",
        "<PROPERTIES><VALUE name=\"skill_level\" val=\"Wizard\"/><VALUE name=\"spoken_language\" val=\"\"/>"
        "<VALUE name=\"font_scale\" val=\"huge\"/><VALUE name=\"training_optout\" val=\"perhaps\"/></PROPERTIES>",
        "",
    };

    for (size_t i = 0; i < std::size (damaged); ++i)
    {
        SCOPED_TRACE ("damaged file " + std::to_string (i));
        const auto& content = damaged[i];
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithData (content.data(), content.size()));

        SettingsPopdownModel model;
        EXPECT_EQ (model.getProficiency(), "Beginner");
        EXPECT_EQ (model.getLanguage(), "English");
        EXPECT_EQ (model.getChatTextSize(), "Normal");
        EXPECT_EQ (model.getAiModel(), "gpt-5-mini");
        EXPECT_FALSE (SettingsPopdownModel::isTrainingOptedOut());

        // Language id 2 is Deutsch; a fresh model that reads Deutsch shows the pick replaced the
        // damaged content.
        ASSERT_TRUE (model.chooseLanguage (2));
        EXPECT_EQ (SettingsPopdownModel().getLanguage(), "Deutsch");
    }
}

TEST_F (SettingsChoicesTest, EveryChoiceIsSavedAndReadBackByANewModel)
{
    // Ids 1 to 3 map in order to Beginner, Intermediate, Expert; English, Deutsch, Espanol; and
    // Normal, Large, XL with scales 1.0, 1.25, 1.5. A second model made after the picks must read
    // each one back, and loadFontScale must agree with it.
    const struct
    {
        int id;
        const char* proficiency;
        const char* language;
        const char* size;
        float scale;
    } cases[] = {
        { 1, "Beginner", "English", "Normal", 1.0f },
        { 2, "Intermediate", "Deutsch", "Large", 1.25f },
        { 3, "Expert", "Espanol", "XL", 1.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        SettingsPopdownModel model;
        ASSERT_TRUE (model.chooseProficiency (c.id));
        ASSERT_TRUE (model.chooseLanguage (c.id));
        ASSERT_TRUE (model.chooseChatTextSize (c.id));
        EXPECT_EQ (model.getProficiency(), c.proficiency);
        EXPECT_FLOAT_EQ (model.getFontScale(), c.scale);

        const SettingsPopdownModel reread;
        EXPECT_EQ (reread.getProficiency(), c.proficiency);
        EXPECT_EQ (reread.getLanguage(), c.language);
        EXPECT_EQ (reread.getChatTextSize(), c.size);
        EXPECT_FLOAT_EQ (reread.getFontScale(), c.scale);
        EXPECT_FLOAT_EQ (loadFontScale(), c.scale);
    }

    // Language id 4 is Nederlands, so the language menu is one item longer than the others.
    // Expert, saved by the last case, must still be in the file, so a pick rewrites only its own
    // key.
    SettingsPopdownModel model;
    ASSERT_TRUE (model.chooseLanguage (4));
    EXPECT_EQ (SettingsPopdownModel().getLanguage(), "Nederlands");
    EXPECT_EQ (loadSetting ("spoken_language"), "Nederlands");
    EXPECT_EQ (loadSetting ("skill_level"), "Expert");
}

TEST_F (SettingsChoicesTest, MenuIdsOutsideTheMenuChangeNothing)
{
    SettingsPopdownModel model;

    // Ids 0, -1, 4 and 99 lie outside the proficiency, size and model menus. The language menu
    // runs to 4, so 0 and 5 are its outside ids. A refused id changes nothing in memory and
    // creates no file.
    for (const int id : { 0, -1, 4, 99 })
    {
        SCOPED_TRACE (id);
        EXPECT_FALSE (model.chooseProficiency (id));
        EXPECT_FALSE (model.chooseChatTextSize (id));
        EXPECT_FALSE (model.chooseAiModel (id));
    }

    EXPECT_FALSE (model.chooseLanguage (0));
    EXPECT_FALSE (model.chooseLanguage (5));

    EXPECT_EQ (model.getProficiency(), "Beginner");
    EXPECT_EQ (model.getLanguage(), "English");
    EXPECT_EQ (model.getChatTextSize(), "Normal");
    EXPECT_EQ (model.getAiModel(), "gpt-5-mini");
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SettingsChoicesTest, ModelChoiceIsShownButLeftToTheChatPanelToSave)
{
    writeSettings ({ { "debug_dump", "1" }, { "ai_model", "gpt-4o" } });

    SettingsPopdownModel model;
    EXPECT_TRUE (model.isAiModelShownAsChoice());
    EXPECT_EQ (model.getAiModel(), "gpt-4o");

    // Model id 2 picks the default model. The model shows it at once, but the file keeps the
    // earlier name, because saving the model is left to the chat panel.
    ASSERT_TRUE (model.chooseAiModel (2));
    EXPECT_EQ (model.getAiModel(), "gpt-5-mini");
    EXPECT_EQ (loadSetting ("ai_model"), "gpt-4o");
}

TEST_F (SettingsChoicesTest, TrainingToggleFlipsWhatIsStoredAndSavesIt)
{
    // With a vendor key and no stored value the opt-out starts on. Each toggle writes the flipped
    // value and returns the new state: first off and "0", then on and "1".
    writeSettings ({ { "api_key", "sk-user-key" } });
    EXPECT_TRUE (SettingsPopdownModel::isTrainingOptedOut());

    EXPECT_FALSE (SettingsPopdownModel::toggleTrainingOptOut());
    EXPECT_EQ (loadSetting ("training_optout"), "0");
    EXPECT_FALSE (SettingsPopdownModel::isTrainingOptedOut());

    EXPECT_TRUE (SettingsPopdownModel::toggleTrainingOptOut());
    EXPECT_EQ (loadSetting ("training_optout"), "1");

    // A value edited by hand between two clicks is what the next click flips.
    writeSettings ({ { "training_optout", "0" } });
    EXPECT_TRUE (SettingsPopdownModel::toggleTrainingOptOut());
}

TEST_F (SettingsChoicesTest, UsersKeyIsNeverLoggedOrKept)
{
    const juce::String key ("sk-private-0123456789");
    writeSettings ({ { "api_key", "sk-private-0123456789" }, { "ai_model", "gpt-4o" } });
    // Each operation below reads settings that include the key. None of the four captions and no
    // captured log line may contain its "private" part.
    test::ScopedLogCapture log;

    SettingsPopdownModel model;
    model.chooseProficiency (3);
    model.chooseAiModel (1);
    SettingsPopdownModel::toggleTrainingOptOut();
    SettingsPopdownModel::isAiModelChoiceOffered();

    for (const auto* text : { &model.getProficiency(), &model.getLanguage(), &model.getChatTextSize(), &model.getAiModel() })
        EXPECT_FALSE (text->contains ("private")) << *text;

    for (const auto& line : log.lines)
        EXPECT_FALSE (line.contains ("private")) << line;

    // The key stays as the user wrote it.
    EXPECT_EQ (loadApiKey(), key);
}
