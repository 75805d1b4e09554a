#include "helpers/SettingsFile.h"
#include "helpers/TestEnvironment.h"
#include "platform/UserFolders.h"
#include "processor/GenreList.h"
#include "processor/Settings.h"
#include "processor/ToleranceStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace nuvra;

namespace
{
using test::settingsFile;

int permissionsOf (const juce::File& file)
{
    struct stat st {};
    return stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
}

/** The options the framework's stand-alone wrapper uses for its own long-lived settings file:
    on Linux "~/.config" as folder, on Windows the application-data folder's "NUVRA", which is the
    same folder as ours. */
juce::PropertiesFile::Options wrapperOptions (bool windowsLayout)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "NUVRA";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = windowsLayout ? platform::UserFolders::getDataFolder().getFullPathName() : juce::String ("~/.config");
    return options;
}
} // namespace

TEST (Settings, OptionsAreThePerUserXmlFileInTheDataFolder)
{
    const auto options = makeSettingsOptions();
    EXPECT_EQ (options.applicationName, "NUVRA");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);

    const juce::File configHome (std::getenv ("XDG_CONFIG_HOME"));
    EXPECT_EQ (platform::UserFolders::getDataFolder(), configHome.getChildFile ("NUVRA"));
    EXPECT_EQ (settingsFile(), configHome.getChildFile ("NUVRA/NUVRA.user.settings"));
    // Settings and the downloaded knowledge base share the one folder.
    EXPECT_EQ (getToleranceOverridePath(), configHome.getChildFile ("NUVRA/tolerances_current.dat"));
}

TEST (Settings, DataFolderFallsBackToDotConfigWithoutAnAbsoluteXdgPath)
{
    for (const char* xdg : { (const char*) nullptr, "", "relative/config" })
    {
        test::ScopedEnvironmentVariable variable ("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ (platform::UserFolders::getDataFolder(), juce::File ("~/.config/NUVRA")) << (xdg ? xdg : "(unset)");
    }
}

TEST (Settings, DefaultsWithoutAFileCreateNothing)
{
    settingsFile().deleteFile();
    platform::UserFolders::getDataFolder().deleteRecursively();

    EXPECT_FLOAT_EQ (loadFontScale(), 1.0f);
    EXPECT_TRUE (loadApiKey().isEmpty());
    EXPECT_EQ (loadSetting ("shown_welcome", "false"), "false");

    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FALSE (platform::UserFolders::getDataFolder().exists());
}

TEST (Settings, FontScaleRoundTrips)
{
    const struct
    {
        juce::var stored;
        float expected;
    } cases[] = { { 1.0, 1.0f }, { 1.25, 1.25f }, { 1.5, 1.5f }, { "large", 0.0f } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (saveSetting ("font_scale", c.stored));
        EXPECT_FLOAT_EQ (loadFontScale(), c.expected) << c.stored.toString();
    }

    // The value is written as one XML value element.
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    auto* value = xml->getChildByAttribute ("name", "font_scale");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getTagName(), "VALUE");
    EXPECT_EQ (value->getStringAttribute ("val"), "large");
}

TEST (Settings, ApiKeyFileIsOwnerOnlyAndKeyIsNeverLogged)
{
    settingsFile().deleteFile();
    platform::UserFolders::getDataFolder().deleteRecursively();
    test::ScopedLogCapture log;

    ASSERT_TRUE (saveSetting ("api_key", "sk-secret-123"));
    EXPECT_EQ (permissionsOf (settingsFile()), 0600);
    EXPECT_EQ (permissionsOf (platform::UserFolders::getDataFolder()), 0700);

    // A later save replaces the file; it must stay private.
    ASSERT_TRUE (saveSetting ("font_scale", 1.25));
    EXPECT_EQ (permissionsOf (settingsFile()), 0600);
    EXPECT_EQ (loadApiKey(), "sk-secret-123");

    for (const auto& line : log.lines)
        EXPECT_FALSE (line.contains ("sk-secret")) << line;
}

TEST (Settings, StandaloneWrapperSavesNeverRevertOurKeys)
{
    for (const bool windowsLayout : { false, true })
    {
        SCOPED_TRACE (windowsLayout ? "windows layout" : "linux layout");
        const auto options = wrapperOptions (windowsLayout);
        ASSERT_NE (options.getDefaultFile(), settingsFile());

        saveSetting ("font_scale", 1.0);

        {
            // The wrapper opens its file at start-up and keeps it while the program runs.
            juce::PropertiesFile wrapperFile (options);

            ASSERT_TRUE (saveSetting ("font_scale", 1.5));
            ASSERT_TRUE (saveSetting ("training_consent_v4", true));

            wrapperFile.setValue ("audioSetup", "<DEVICESETUP/>");
            ASSERT_TRUE (wrapperFile.save());
        }

        EXPECT_FLOAT_EQ (loadFontScale(), 1.5f);
        EXPECT_EQ (loadSetting ("training_consent_v4"), "1");
    }
}

TEST (Settings, SharingTheWrappersFileWouldLoseKeys)
{
    // Why our keys live apart: a key written into the wrapper's file while it is open is gone after
    // the wrapper's next save.
    const auto options = wrapperOptions (true);
    options.getDefaultFile().deleteFile();
    juce::PropertiesFile wrapperFile (options);

    {
        juce::PropertiesFile shortLived (options);
        shortLived.setValue ("font_scale", 1.5);
        ASSERT_TRUE (shortLived.save());
    }

    wrapperFile.setValue ("audioSetup", "<DEVICESETUP/>");
    ASSERT_TRUE (wrapperFile.save());

    juce::PropertiesFile reread (options);
    EXPECT_FALSE (reread.containsKey ("font_scale"));
}

TEST (GenreList, HoldsTheEighteenGenresInPickerOrder)
{
    const juce::StringArray expected { "Tech House", "Afro House", "EDM", "Drum & Bass", "Dubstep", "Trap",
                                       "Hip-Hop", "Pop", "Jazz", "Lo-Fi", "Minimal", "Techno",
                                       "Melodic", "Club", "Rock", "R&B", "Classical", "Ambient" };
    ASSERT_EQ (GenreList.size(), 18);
    EXPECT_EQ (GenreList, expected);
    EXPECT_EQ (GenreList[0], "Tech House");
    EXPECT_EQ (GenreList[17], "Ambient");
}
