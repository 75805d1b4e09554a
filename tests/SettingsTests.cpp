#include "helpers/AudioFileWriters.h"
#include "helpers/SettingsFile.h"
#include "helpers/TestEnvironment.h"
#include "platform/FileKind.h"
#include "platform/UserFolders.h"
#include "processor/GenreList.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"
#include "processor/SettingsFile.h"
#include "processor/ToleranceStore.h"
#include "reader/Utf8Text.h"
#include "service/RelayProtocol.h"
#include "service/SupportFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ (settingsFile(), options.getDefaultFile());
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

TEST (Settings, AHomeThatNamesNoFolderGivesWayToTheAccountsHomeFolder)
{
    // What the system's user database gives this account: the folder a login would start in.
    const auto* account = ::getpwuid (::getuid());
    ASSERT_NE (account, nullptr);
    ASSERT_EQ (account->pw_dir[0], '/');
    const auto expected = juce::File (account->pw_dir).getChildFile (".config/NUVRA");

    // Read against the working folder, a relative HOME would put the settings wherever the host
    // was started; an empty one would put them at the root.
    test::ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", nullptr);

    for (const char* home : { "relhome", "./relhome", "", (const char*) nullptr })
    {
        SCOPED_TRACE (home != nullptr ? home : "(unset)");
        test::ScopedEnvironmentVariable variable ("HOME", home);
        EXPECT_EQ (platform::UserFolders::getDataFolder(), expected);
        EXPECT_EQ (settingsFile(), expected.getChildFile ("NUVRA.user.settings"));
        EXPECT_EQ (getToleranceOverridePath(), expected.getChildFile ("tolerances_current.dat"));
    }
}

TEST (Settings, WhatSitsWhereTheDataFolderShouldBeIsLeftAsItIs)
{
    test::ScopedTempFolder temp;
    test::ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", temp.folder.getFullPathName().toRawUTF8());
    const auto dataFolder = platform::UserFolders::getDataFolder();
    ASSERT_EQ (dataFolder, temp["NUVRA"]);
    const auto elsewhere = temp["notes.txt"];

    for (const bool link : { false, true })
    {
        SCOPED_TRACE (link ? "a link to a file" : "a file");
        const auto file = link ? elsewhere : dataFolder;
        ASSERT_TRUE (file.replaceWithText ("the user's own"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);

        if (link)
            ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), dataFolder.getFullPathName().toRawUTF8()), 0);

        EXPECT_FALSE (platform::UserFolders::createDataFolder());
        EXPECT_FALSE (platform::UserFolders::createFolderOf (getToleranceOverridePath()));
        EXPECT_FALSE (saveSetting ("skill_level", "Expert"));
        writeSupportFile ("last_response.txt", "text");

        EXPECT_EQ (permissionsOf (dataFolder), 0644);
        EXPECT_EQ (file.loadFileAsString(), "the user's own");
        EXPECT_EQ (link, dataFolder.isSymbolicLink());
        ASSERT_EQ (::unlink (dataFolder.getFullPathName().toRawUTF8()), 0);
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

TEST (Settings, AFolderNamedInBytesThatAreNotUtf8IsMadeFromThemAndQuotedAsSoundText)
{
    // A folder's name is any bytes: a Latin-1 letter, a lone continuation byte (the framework's
    // strings read it as U+0000), an overlong '/' (read as a separator), a sequence cut at the end,
    // and a folder two levels below one that is not there yet; named by XDG_CONFIG_HOME, or by
    // HOME when that is not set.
    const char* const names[] { "conf\xe9", "a\x80" "b", "over\xc0\xaflong", "cut\xc3", "new\xe9/deeper\x80" };

    for (const bool byHome : { false, true })
    {
        for (const auto* name : names)
        {
            SCOPED_TRACE (juce::String (byHome ? "HOME " : "XDG_CONFIG_HOME ") + juce::String::toHexString (name, (int) std::strlen (name)));
            test::ScopedTempFolder temp;
            const std::string tempPath (temp.folder.getFullPathName().toRawUTF8());
            const auto named = tempPath + "/" + name;
            const auto configHome = byHome ? named + "/.config" : named;
            const auto dataFolder = configHome + "/NUVRA";
            test::ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", byHome ? nullptr : named.c_str());
            test::ScopedEnvironmentVariable home ("HOME", byHome ? named.c_str() : tempPath.c_str());

            // Saved, and read back by a new access from the file.
            ASSERT_TRUE (saveSetting ("skill_level", "Expert"));
            EXPECT_EQ (loadSetting ("skill_level"), "Expert");

            struct stat info {};
            ASSERT_EQ (::stat (dataFolder.c_str(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0700u);
            ASSERT_EQ (::stat ((dataFolder + "/NUVRA.user.settings").c_str(), &info), 0);
            EXPECT_TRUE (S_ISREG (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0600u);

            // A support file goes into the same folder.
            const auto supportFile = writeSupportFile ("nuvra_invalid_payload.json", "{\n}");
            const auto supportPath = dataFolder + "/nuvra_invalid_payload.json";
            EXPECT_EQ (std::string (supportFile.getFullPathName().toRawUTF8()), supportPath);
            ASSERT_EQ (::stat (supportPath.c_str(), &info), 0);
            EXPECT_EQ (info.st_mode & 0777, 0600u);
            std::ifstream support (supportPath, std::ios::binary);
            EXPECT_EQ (std::string (std::istreambuf_iterator<char> (support), {}), "{\r\n}");

            // Nothing was made anywhere else.
            std::vector<std::string> made, expected { configHome, dataFolder, dataFolder + "/NUVRA.user.settings", supportPath };

            for (const auto& entry : std::filesystem::recursive_directory_iterator (tempPath))
                made.push_back (entry.path().string());

            if (byHome)
                expected.push_back (named);

            if (const auto* slash = std::strchr (name, '/'))
                expected.push_back (tempPath + "/" + std::string (name, slash));

            std::sort (made.begin(), made.end());
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (made, expected);

            // The messages that name the file show its path as sound text, each byte that is no
            // character as U+FFFD.
            const auto shown = textFromUntrustedUtf8 (supportPath.data(), supportPath.size());

            for (const auto& message : { invalidPayloadText (supportFile), relayFailureText (400, {}, supportFile) })
            {
                const auto* bytes = message.toRawUTF8();
                EXPECT_EQ (lengthOfSoundUtf8 (bytes, std::strlen (bytes)), std::strlen (bytes)) << message;
                EXPECT_TRUE (message.contains (shown + "\n")) << message;
            }
        }
    }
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

//==================================================================================================
// The settings file as a user, another program or an attacker may leave it: never waited on, read
// within bounds (what no NUVRA writes reads as a file without values), every change seen at the
// next access, and written readable by its owner only from its first byte.
namespace
{
/** Every test starts and ends without a data folder. */
struct SettingsFileTest : ::testing::Test
{
    SettingsFileTest() { platform::UserFolders::getDataFolder().deleteRecursively(); }
    ~SettingsFileTest() override { platform::UserFolders::getDataFolder().deleteRecursively(); }
};

juce::String valueElement (const juce::String& name, const juce::String& value)
{
    return "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n";
}

/** A settings file's text as the framework writes one, around `valueElements`. */
juce::String settingsText (const juce::String& valueElements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + valueElements + "</PROPERTIES>\n";
}

void writeSettings (const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (platform::UserFolders::createDataFolder());
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** The framework's binary properties form ("PROP", a count, then names and values), or with
    `compressed` its gzip form ("CPRP" and the same inside a gzip stream). */
juce::MemoryBlock binaryProperties (const juce::StringPairArray& values, bool compressed)
{
    juce::MemoryOutputStream inner;
    inner.writeInt (values.size());

    for (int i = 0; i < values.size(); ++i)
    {
        inner.writeString (values.getAllKeys()[i]);
        inner.writeString (values.getAllValues()[i]);
    }

    juce::MemoryOutputStream file;
    file.writeInt ((int) juce::ByteOrder::makeInt (compressed ? 'C' : 'P', compressed ? 'P' : 'R', compressed ? 'R' : 'O', 'P'));

    if (compressed)
    {
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.write (inner.getData(), inner.getDataSize());
    }
    else
    {
        file.write (inner.getData(), inner.getDataSize());
    }

    return file.getMemoryBlock();
}

/** Runs `read` on a thread of its own and tells whether it ended within ten seconds. A read that
    waits on the FIFO at `fifo` is let go first (it sees a writer come and go), so that a
    regression fails here rather than hanging the run. */
bool endsWithoutWaiting (const juce::File& fifo, const std::function<void()>& read)
{
    auto reading = std::async (std::launch::async, read);

    if (reading.wait_for (std::chrono::seconds (10)) == std::future_status::ready)
        return true;

    for (int i = 0; i < 100 && reading.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready; ++i)
    {
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);
    }

    reading.wait();
    return false;
}
} // namespace

TEST_F (SettingsFileTest, WhatIsNotARegularFileIsNeverWaitedOnAndReadsAsNoFile)
{
    const auto fifo = platform::UserFolders::getDataFolder().getChildFile ("elsewhere.fifo");

    const struct
    {
        const char* name;
        std::function<void()> make;
        juce::File waitedOn;
        bool saveReplacesIt;
    } cases[] = {
        { "a FIFO", [] { ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0); }, settingsFile(), true },
        { "a link to a FIFO",
          [&fifo]
          {
              ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
              ASSERT_EQ (::symlink (fifo.getFullPathName().toRawUTF8(), settingsFile().getFullPathName().toRawUTF8()), 0);
          },
          fifo, true },
        { "a folder", [] { ASSERT_TRUE (settingsFile().createDirectory()); }, settingsFile(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        platform::UserFolders::getDataFolder().deleteRecursively();
        ASSERT_TRUE (platform::UserFolders::createDataFolder());
        c.make();

        // The look-and-feel's first read, the editor's reads, the chat's checked reads.
        juce::String scheme, proficiency;
        float scale = 0.0f;
        const bool ended = endsWithoutWaiting (c.waitedOn, [&]
                                               {
                                                   scheme = loadSetting ("colour_scheme", "0");
                                                   SettingsAccess access;
                                                   proficiency = SettingsChoices::readProficiency (access.getProperties());
                                                   scale = SettingsChoices::loadChatTextScale();
                                               });
        ASSERT_TRUE (ended) << "a settings read waited on it";
        EXPECT_EQ (scheme, "0");
        EXPECT_EQ (proficiency, SettingsChoices::defaultProficiency);
        EXPECT_FLOAT_EQ (scale, 1.0f);

        // A change is written at once: over a FIFO (or the link to one) as a regular private file;
        // a folder is left as it is and the change fails, as it always did.
        bool saved = false;
        ASSERT_TRUE (endsWithoutWaiting (c.waitedOn, [&saved] { saved = saveSetting ("colour_scheme", 2); }));
        EXPECT_EQ (saved, c.saveReplacesIt);

        if (c.saveReplacesIt)
        {
            EXPECT_TRUE (platform::isRegularFile (settingsFile()));
            EXPECT_EQ (permissionsOf (settingsFile()), 0600);
            EXPECT_EQ (loadSetting ("colour_scheme", "0"), "2");
        }
        else
        {
            EXPECT_TRUE (settingsFile().isDirectory());
        }
    }
}

TEST_F (SettingsFileTest, NestingBeyondTheLimitReadsAsNoValues)
{
    const auto limit = SettingsFile::maxNestingDepth;

    // "PROPERTIES" and "VALUE" are two levels; a value stored as XML adds its own.
    const struct
    {
        int valueLevels;
        bool read;
    } cases[] = { { 100000, false }, { 30000, false }, { limit - 1, false }, { limit - 2, true }, { 1, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.valueLevels);
        const auto deep = juce::String::repeatedString ("<a>", c.valueLevels) + "x" + juce::String::repeatedString ("</a>", c.valueLevels);
        writeSettings (bytesOf (settingsText (valueElement ("font_scale", "1.5") + "  <VALUE name=\"deep\">" + deep + "</VALUE>\n")));

        EXPECT_FLOAT_EQ (loadFontScale(), c.read ? 1.5f : 1.0f);
        EXPECT_EQ (loadSetting ("deep"), c.read ? deep : juce::String());
    }
}

TEST_F (SettingsFileTest, WhatNoNuvraWritesReadsAsNoValues)
{
    juce::StringPairArray binaryValues (false);
    binaryValues.set ("font_scale", "1.5");

    const auto padded = [] (juce::int64 bytes)
    {
        const auto text = settingsText (valueElement ("font_scale", "1.5"));
        return bytesOf (text.replace ("<PROPERTIES>", "<PROPERTIES" + juce::String::repeatedString (" ", (int) (bytes - (juce::int64) text.getNumBytesAsUTF8())) + ">"));
    };

    const auto values = [] (int count)
    {
        juce::String elements = valueElement ("font_scale", "1.5");

        for (int i = 1; i < count; ++i)
            elements << valueElement ("key_" + juce::String (i), "v");

        return bytesOf (settingsText (elements));
    };

    juce::MemoryBlock withUtf8Mark ("\xef\xbb\xbf", 3);
    withUtf8Mark.append (bytesOf (settingsText (valueElement ("font_scale", "1.5"))).getData(),
                         bytesOf (settingsText (valueElement ("font_scale", "1.5"))).getSize());

    juce::MemoryBlock utf16 ("\xff\xfe", 2);

    for (const auto c : settingsText (valueElement ("font_scale", "1.5")))
    {
        const auto unit = (juce::uint16) c;
        utf16.append (&unit, 2);
    }

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        float scale;
    } cases[] = {
        { "the largest file read", padded (SettingsFile::maxBytes), 1.5f },
        { "one byte more", padded (SettingsFile::maxBytes + 1), 1.0f },
        { "five megabytes", padded (5 << 20), 1.0f },
        { "the most values read", values (SettingsFile::maxValues), 1.5f },
        { "one value more", values (SettingsFile::maxValues + 1), 1.0f },
        { "the framework's binary form", binaryProperties (binaryValues, false), 1.0f },
        { "the framework's compressed form", binaryProperties (binaryValues, true), 1.0f },
        { "a document type", bytesOf (settingsText (valueElement ("font_scale", "1.5")).replace ("\n\n", "\n<!DOCTYPE PROPERTIES>\n")), 1.0f },
        // The framework's parser expands this entity for ever, until the stack runs out.
        { "an entity that names itself",
          bytesOf (settingsText (valueElement ("font_scale", "1.5") + valueElement ("x", "&a;")).replace ("\n\n", "\n<!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]>\n")),
          1.0f },
        { "not XML", bytesOf ("font_scale=1.5"), 1.0f },
        { "another document", bytesOf (settingsText (valueElement ("font_scale", "1.5")).replace ("PROPERTIES", "SETTINGS")), 1.0f },
        { "UTF-8 with a byte-order mark", withUtf8Mark, 1.5f },
        { "UTF-16 with a byte-order mark", utf16, 1.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeSettings (c.bytes);
        EXPECT_FLOAT_EQ (loadFontScale(), c.scale);
        EXPECT_FLOAT_EQ (SettingsChoices::loadChatTextScale(), c.scale);
    }
}

TEST_F (SettingsFileTest, ValuesAreReadAsTheFrameworkReadsThem)
{
    // A repeated name keeps its last value in its first place, a nameless value is skipped, a value
    // stored as XML reads as its element's text, names are exact.
    writeSettings (bytesOf (settingsText (valueElement ("skill_level", "Beginner") + valueElement ("", "lost")
                                          + valueElement ("name", "Bass &amp; Keys") + valueElement ("skill_level", "Expert")
                                          + "  <VALUE name=\"xml\"><DEVICE rate=\"48000\"/></VALUE>\n")));

    SettingsAccess access;
    const auto& values = access.getProperties().getAllProperties();
    EXPECT_EQ (values.getAllKeys(), juce::StringArray ("skill_level", "name", "xml"));
    EXPECT_EQ (values["skill_level"], "Expert");
    EXPECT_EQ (values["name"], "Bass & Keys");
    EXPECT_EQ (values["xml"], "<DEVICE rate=\"48000\"/>");
    EXPECT_EQ (SettingsChoices::readProficiency (access.getProperties()), "Expert");
    EXPECT_FALSE (access.getProperties().containsKey ("SKILL_LEVEL"));
}

TEST_F (SettingsFileTest, MalformedUtf8IsRepairedNotTrusted)
{
    // The framework's string code trusts its UTF-8: a cut sequence becomes U+FFFD before any of it
    // runs, and the rest of the file reads as written.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"name\" val=\"Bass \xc3\"/>\n"
                             "  <VALUE name=\"skill_level\" val=\"Expert\"/>\n</PROPERTIES>\n";
    writeSettings ({ text.data(), text.size() });

    SettingsAccess access;
    EXPECT_EQ (access.getProperties().getValue ("name"), "Bass " + juce::String::charToString (0xfffd));
    EXPECT_EQ (SettingsChoices::readProficiency (access.getProperties()), "Expert");
}

TEST_F (SettingsFileTest, SavesWriteOnlyWhatReadingTakesBack)
{
    const auto limit = SettingsFile::maxNestingDepth;
    const auto nested = [] (int levels) { return juce::String::repeatedString ("<a>", levels) + "x" + juce::String::repeatedString ("</a>", levels); };

    // An XML value is stored as its element, as the framework does, while reading takes it back;
    // deeper, it is stored as text. Either way it reads back as it was.
    for (const int levels : { 1, limit - 2, limit - 1, 5000 })
    {
        SCOPED_TRACE (levels);
        ASSERT_TRUE (saveSetting ("font_scale", 1.25));
        ASSERT_TRUE (saveSetting ("layout", nested (levels)));
        EXPECT_EQ (loadSetting ("layout"), nested (levels));
        EXPECT_FLOAT_EQ (loadFontScale(), 1.25f);

        const auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr);
        const auto* layout = xml->getChildByAttribute ("name", "layout");
        ASSERT_NE (layout, nullptr);
        EXPECT_EQ (layout->getFirstChildElement() != nullptr, levels <= limit - 2);
    }

    // More values than are read back: the save fails and the file stays as it was.
    const auto before = settingsFile().loadFileAsString();
    {
        SettingsAccess access;

        for (int i = 0; i < SettingsFile::maxValues; ++i)
            access.getProperties().setValue ("key_" + juce::String (i), i);

        EXPECT_FALSE (access.saveIfChanged());
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    // Nor a file beyond the size read back.
    EXPECT_FALSE (saveSetting ("notes", juce::String::repeatedString ("x", (int) SettingsFile::maxBytes)));
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    EXPECT_FLOAT_EQ (loadFontScale(), 1.25f);
}

TEST_F (SettingsFileTest, EveryChangeOfTheFileIsSeenAtTheNextAccess)
{
    const auto path = settingsFile().getFullPathName();

    const auto setTimesBack = [&path]
    {
        const timespec anHourAgo { ::time (nullptr) - 3600, 0 };
        const timespec times[2] { anHourAgo, anHourAgo };
        ASSERT_EQ (::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0), 0);
    };

    // Rewrites the file in place (same file, same size), as an editor saving over it does.
    const auto editInPlace = [&path] (const juce::String& from, const juce::String& to)
    {
        const auto text = settingsFile().loadFileAsString().replace (from, to);
        const int descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_TRUNC);
        ASSERT_GE (descriptor, 0);
        ASSERT_EQ (::write (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8()), (ssize_t) text.getNumBytesAsUTF8());
        ::close (descriptor);
    };

    ASSERT_TRUE (saveSetting ("skill_level", "Expert"));
    EXPECT_EQ (loadSetting ("skill_level"), "Expert");

    // At once, within the file system's timestamp step.
    editInPlace ("\"Expert\"", "\"Novice\"");
    EXPECT_EQ (loadSetting ("skill_level"), "Novice");

    // A file whose times say it has not changed for an hour, edited with its times set back.
    setTimesBack();
    EXPECT_EQ (loadSetting ("skill_level"), "Novice");
    EXPECT_EQ (loadSetting ("skill_level"), "Novice");
    editInPlace ("\"Novice\"", "\"Expert\"");
    setTimesBack();
    EXPECT_EQ (loadSetting ("skill_level"), "Expert");

    // Another NUVRA's write: a new file renamed into place.
    const auto other = settingsFile().getSiblingFile ("other.settings");
    ASSERT_TRUE (other.replaceWithText (settingsText (valueElement ("skill_level", "Intermediate"))));
    ASSERT_TRUE (other.moveFileTo (settingsFile()));
    EXPECT_EQ (loadSetting ("skill_level"), "Intermediate");

    // Removed, and back.
    ASSERT_TRUE (settingsFile().deleteFile());
    EXPECT_EQ (loadSetting ("skill_level", "none"), "none");
    ASSERT_TRUE (settingsFile().replaceWithText (settingsText (valueElement ("skill_level", "Intermediate"))));
    EXPECT_EQ (loadSetting ("skill_level"), "Intermediate");

    // Another settings folder (another user environment) is another file.
    test::ScopedTempFolder elsewhere;
    test::ScopedEnvironmentVariable config ("XDG_CONFIG_HOME", elsewhere.folder.getFullPathName().toRawUTF8());
    EXPECT_EQ (loadSetting ("skill_level", "none"), "none");
}

TEST_F (SettingsFileTest, TheFileIsOwnerOnlyFromItsFirstByte)
{
    // A folder anyone may read and write, and a process mask that takes no right away (or one
    // that takes the owner's own write right): no moment may expose the key.
    const auto folder = platform::UserFolders::getDataFolder();

    for (const mode_t mask : { 0000u, 0277u })
    {
        SCOPED_TRACE (mask);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);

        const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, folder.getFullPathName().toRawUTF8(), IN_ALL_EVENTS), 0);

        const auto previousMask = ::umask (mask);
        const bool first = saveSetting ("api_key", "sk-secret-123");
        const bool second = saveSetting ("font_scale", 1.25); // over the existing file
        ::umask (previousMask);
        ASSERT_TRUE (first);
        ASSERT_TRUE (second);

        // Every file made in the folder: created, written and renamed away, never given other
        // rights (no change of its attributes), so it had its final rights from its creation.
        std::vector<char> events (65536);
        const auto length = ::read (watch, events.data(), events.size());
        ::close (watch);
        ASSERT_GT (length, 0);
        juce::StringArray created, renamedAway;
        int renamedIn = 0;

        for (auto offset = 0; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (events.data() + offset);
            const juce::String name (event->len > 0 ? event->name : "");
            offset += (int) (sizeof (inotify_event) + event->len);

            // (A mask that took the owner's write right has it given back, a change of rights
            // that shows no one else anything.)
            if (mask == 0)
            {
                EXPECT_EQ (event->mask & IN_ATTRIB, 0u) << "the rights of " << name << " were changed after it was made";
            }

            if ((event->mask & IN_CREATE) != 0)
                created.add (name);

            if ((event->mask & IN_MOVED_FROM) != 0)
                renamedAway.add (name);

            if ((event->mask & IN_MOVED_TO) != 0 && name == settingsFile().getFileName())
                ++renamedIn;
        }

        EXPECT_EQ (created.size(), 2) << created.joinIntoString (" ");
        EXPECT_EQ (renamedAway, created);
        EXPECT_EQ (renamedIn, 2);

        for (const auto& name : created)
            EXPECT_TRUE (name.startsWith (".")) << name;

        EXPECT_EQ (permissionsOf (settingsFile()), 0600);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a temporary file was left";
        EXPECT_EQ (loadApiKey(), "sk-secret-123");
    }
}

TEST_F (SettingsFileTest, AFailedWriteLeavesTheFileAndNoTemporary)
{
    // A folder in the way of the rename: the write fails, nothing else changes.
    ASSERT_TRUE (settingsFile().createDirectory());
    ASSERT_TRUE (settingsFile().getChildFile ("inside").replaceWithText ("kept"));
    const std::string bytes = "<PROPERTIES/>";
    EXPECT_FALSE (platform::UserFolders::replaceWithPrivateFile (settingsFile(), bytes.data(), bytes.size()));
    EXPECT_EQ (settingsFile().getChildFile ("inside").loadFileAsString(), "kept");
    EXPECT_EQ (platform::UserFolders::getDataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A read-only folder: no file can be made at all.
    const auto folder = platform::UserFolders::getDataFolder().getChildFile ("locked");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0500), 0);

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0) // root may write anyway
    {
        EXPECT_FALSE (platform::UserFolders::replaceWithPrivateFile (folder.getChildFile ("x"), bytes.data(), bytes.size()));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}

namespace
{
struct SettingsFileThreads : SettingsFileTest
{
};
} // namespace

TEST_F (SettingsFileThreads, ReadersOnOtherThreadsSeeWholeFilesInOrder)
{
    // The message thread saves while the request thread and a background job read, as when a
    // setting changes during a request.
    ASSERT_TRUE (saveSetting ("skill_level", "Expert"));
    ASSERT_TRUE (saveSetting ("counter", 0));
    std::atomic<bool> writing { true };

    const auto reader = [&writing]
    {
        int last = 0;

        for (;;)
        {
            // A round that starts after the writer's end sees its last file.
            const bool lastRound = ! writing.load();
            SettingsAccess access;
            const auto& properties = access.getProperties();
            const auto counter = properties.getIntValue ("counter", -1);
            EXPECT_GE (counter, last) << "an older file after a newer one";
            EXPECT_EQ (properties.getValue ("skill_level"), "Expert") << "a part of a file";
            last = counter;

            if (lastRound)
                break;
        }

        return last;
    };

    auto first = std::async (std::launch::async, reader);
    auto second = std::async (std::launch::async, reader);

    for (int i = 1; i <= 200; ++i)
        ASSERT_TRUE (saveSetting ("counter", i));

    writing = false;
    EXPECT_EQ (first.get(), 200);
    EXPECT_EQ (second.get(), 200);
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
