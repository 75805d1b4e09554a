// The stand-alone NUVRA as a new user starts it: on a fresh home folder it shows its window with the
// first-run screen (the consent card), stays up, and closes cleanly when its window is closed,
// whatever lies at its settings file's path or its knowledge-base override's; a hostile service
// status, fetched by itself shortly after the start, does not take it down. A test's wait on the
// program gives up once the program only idles.
#include "look/ThemePalette.h"
#include "processor/ToleranceCodec.h"
#include "helpers/GuiTestKit.h"
#include "helpers/JsonFloods.h"
#include "helpers/RunningProgram.h"
#include "helpers/TestRelay.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
/** A first start: a home folder of its own (nothing saved yet) and a shared block of its own. */
struct FreshStart
{
    test::ScopedTempFolder home;
    test::ScopedEnvironmentVariable homeVariable { "HOME", home.folder.getFullPathName().toRawUTF8() };
    test::ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", home["config"].getFullPathName().toRawUTF8() };
    test::ScopedEnvironmentVariable dataVariable { "XDG_DATA_HOME", home["data"].getFullPathName().toRawUTF8() };
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };

    /** Where the program keeps its settings file. */
    juce::File settingsFile() const { return home["config"].getChildFile ("NUVRA/NUVRA.user.settings"); }
};

/** The program's window once it is mapped at no less than the editor's smallest size, within 30 s;
    no window (id 0) when it did not appear or the program ended first. */
test::ShownWindow awaitEditorWindow (test::RunningProgram& program)
{
    test::ShownWindow window;
    const auto shown = [&]
    {
        window = test::findWindowTitled ("NUVRA", (long) program.pid);
        return ! program.isRunning() || (window.id != 0 && window.viewable && window.bounds.getWidth() >= 780);
    };

    for (int waited = 0; waited < 30000 && ! shown(); waited += 100)
        juce::Thread::sleep (100);

    return shown() && program.isRunning() ? window : test::ShownWindow {};
}

/** How many pixels of the Dark scheme's accent the middle of `window` shows on the screen: the
    first-run consent card (its title and its "GOT IT, LET'S GO" button) shows thousands, the
    editor alone only a thin line under its Stems tab. */
float consentCardPixels (const test::ShownWindow& window, const juce::Image& screen)
{
    const juce::Colour accent (ThemePalette::schemeValue (NuvraColourScheme::dark, 5));
    const auto middle = window.bounds.withSizeKeepingCentre (500, 400).getIntersection (screen.getBounds());
    return test::shareOfColour (screen, middle, accent, 12) * (float) (middle.getWidth() * middle.getHeight());
}

/** Closes the window as a user would and expects the program to end by itself, cleanly. */
void closeAndExpectACleanEnd (test::RunningProgram& program, unsigned long window)
{
    ASSERT_TRUE (test::askWindowToClose (window)) << "no display, or the window takes no close request (WM_DELETE_WINDOW)";
    ASSERT_TRUE (program.waitForExitAfterClosing (window, 30000)) << "still running 30 s after its window was closed; its threads:\n" << program.whereItWaits();
    EXPECT_TRUE (WIFEXITED (program.exitStatus)) << program.howItEnded();
    EXPECT_EQ (WEXITSTATUS (program.exitStatus), 0) << program.howItEnded();
}
} // namespace

TEST (StandaloneSmoke, StartsShowsItsWindowStaysUpAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    FreshStart start;
    test::RunningProgram nuvra (program);
    ASSERT_NE (nuvra.pid, 0);

    // Its window appears: mapped, at least the editor's smallest size.
    const auto window = awaitEditorWindow (nuvra);
    ASSERT_TRUE (nuvra.isRunning()) << "ended at start with " << nuvra.howItEnded();
    ASSERT_NE (window.id, 0u) << "no window titled NUVRA";
    EXPECT_TRUE (window.viewable);
    EXPECT_GE (window.bounds.getWidth(), 780);
    EXPECT_GE (window.bounds.getHeight(), 540);

    // It stays up, its window still showing.
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE (nuvra.isRunning()) << "ended after " << i * 100 << " ms with " << nuvra.howItEnded();
        juce::Thread::sleep (100);
    }

    const auto still = test::findWindowTitled ("NUVRA", (long) nuvra.pid);
    EXPECT_EQ (still.id, window.id);
    EXPECT_TRUE (still.viewable);
    const auto screen = test::captureScreen();
    test::writeSnapshot (screen, "standalone-smoke");

    // The first-run screen: the consent card in the middle of the window.
    ASSERT_EQ (juce::Colour (ThemePalette::schemeValue (NuvraColourScheme::dark, 5)), juce::Colour (0xffc01e36));
    EXPECT_GT (consentCardPixels (still, screen), 3000.0f) << "no consent card in the middle of the window";

    // Closing the window ends the program by itself, without a crash on the way out.
    closeAndExpectACleanEnd (nuvra, still.id);
}

TEST (StandaloneSmoke, AWaitOnTheProgramGivesUpOnceItOnlyIdles)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    const FreshStart start;
    const test::ScopedRelayAddress nowhere ("http://127.0.0.1:9"); // its status fetch is refused at once
    test::RunningProgram nuvra (program);
    ASSERT_NE (nuvra.pid, 0);

    const auto window = awaitEditorWindow (nuvra);
    ASSERT_TRUE (nuvra.isRunning()) << "ended at start with " << nuvra.howItEnded();
    ASSERT_NE (window.id, 0u) << "no window titled NUVRA";

    for (int waited = 0; waited < 10000 && consentCardPixels (window, test::captureScreen()) <= 3000.0f; waited += 100)
        juce::Thread::sleep (100);

    // Started and drawn, it now idles: its message loop and timers tick and nothing else happens, as
    // in a program whose window never draws. A wait on it for what never comes gives up by itself
    // once the program stops progressing, with its own failure; the count of looks only ends a wait
    // that would not (each look lasts 100 ms or more), which a test would otherwise see as its own
    // time-out.
    constexpr int stallLimitMs = 3000, looksAtMost = 300;
    int looks = 0;
    EXPECT_FALSE (nuvra.waitWhileWorking ([&] { return ++looks > looksAtMost; }, stallLimitMs))
        << "still waiting after " << looksAtMost << " looks at a program that only idles";
    ASSERT_TRUE (nuvra.isRunning()) << "ended while idle with " << nuvra.howItEnded();
    closeAndExpectACleanEnd (nuvra, window.id);
}

TEST (StandaloneSmoke, ShowsItsWindowWhateverLiesAtTheSettingsPath)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    const auto settingsText = [] (const juce::String& inside)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + inside.upToFirstOccurrenceOf ("<PROPERTIES>", false, false)
               + "<PROPERTIES>\n  <VALUE name=\"colour_scheme\" val=\"1\"/>\n"
               + inside.fromFirstOccurrenceOf ("<PROPERTIES>", false, false) + "</PROPERTIES>\n";
    };

    const struct
    {
        const char* name;
        juce::String text; // empty: a FIFO
    } cases[] = {
        // The look-and-feel's first settings read waited on it for good: no window ever.
        { "a FIFO", {} },
        // The framework's parser recursed once per level until the stack ran out.
        { "a value nested 100,000 deep",
          settingsText ("<PROPERTIES><VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 100000)
                        + juce::String::repeatedString ("</a>", 100000) + "</VALUE>\n") },
        // ... and expanded this entity without end.
        { "an entity that names itself",
          settingsText ("<!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]>\n<PROPERTIES><VALUE name=\"x\" val=\"&a;\"/>\n") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreshStart start;
        const auto file = start.settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        if (c.text.isEmpty())
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (file.replaceWithText (c.text));

        test::RunningProgram nuvra (program);
        ASSERT_NE (nuvra.pid, 0);
        const auto window = awaitEditorWindow (nuvra);
        ASSERT_TRUE (nuvra.isRunning()) << "ended at start with " << nuvra.howItEnded();
        ASSERT_NE (window.id, 0u) << "no window within 30 s";

        // Drawn, as on a first start: what the file held is not taken.
        juce::Image screen;

        for (int waited = 0; waited < 10000 && consentCardPixels (window, screen = test::captureScreen()) <= 3000.0f; waited += 100)
            juce::Thread::sleep (100);

        test::writeSnapshot (screen, "standalone-settings-" + juce::String ((int) (&c - cases)));
        EXPECT_GT (consentCardPixels (window, screen), 3000.0f) << "the window shows no consent card";
        closeAndExpectACleanEnd (nuvra, window.id);
    }
}

TEST (StandaloneSmoke, AKnowledgeBasePaddedWithKeysDoesNotHoldUpTheStart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    // An override as large as the decoder takes, padded with keys: the framework's parser held
    // every start for a minute or more over it before the window was drawn.
    const FreshStart start;
    const auto overrideFile = start.home["config"].getChildFile ("NUVRA/tolerances_current.dat");
    ASSERT_TRUE (overrideFile.getParentDirectory().createDirectory());
    const auto table = ToleranceCodec::encode (
        test::keyFlood ((size_t) ToleranceCodec::maxTextBytes - 64, R"("stem_type_aliases":{"bells":["kick"]},)"));
    ASSERT_TRUE (overrideFile.replaceWithData (table.getData(), table.getSize()));

    test::RunningProgram nuvra (program);
    ASSERT_NE (nuvra.pid, 0);
    const auto window = awaitEditorWindow (nuvra);
    ASSERT_TRUE (nuvra.isRunning()) << "ended at start with " << nuvra.howItEnded();
    ASSERT_NE (window.id, 0u) << "no window within 30 s; its threads:\n" << nuvra.whereItWaits();

    juce::Image screen;

    for (int waited = 0; waited < 10000 && consentCardPixels (window, screen = test::captureScreen()) <= 3000.0f; waited += 100)
        juce::Thread::sleep (100);

    test::writeSnapshot (screen, "standalone-padded-table");
    EXPECT_GT (consentCardPixels (window, screen), 3000.0f) << "the window shows no consent card";

    // Refused as a table that does not decode is: left where it is, the built-in copy used.
    juce::MemoryBlock left;
    ASSERT_TRUE (overrideFile.loadFileAsData (left));
    EXPECT_TRUE (left == table);
    closeAndExpectACleanEnd (nuvra, window.id);
}

TEST (StandaloneSmoke, AHostileServiceStatusDoesNotTakeItDown)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    // The relay's status document nests 100,000 levels behind a double quote in single quotes.
    test::TestRelay relay;
    relay.on ("/status", test::RelayResponse::json (200, "{\"update\":['\"'," + juce::String::repeatedString ("[", 100000)));

    const FreshStart start;
    test::ScopedRelayAddress relayAddress (relay.baseUrl());

    test::RunningProgram nuvra (program);
    ASSERT_NE (nuvra.pid, 0);

    // It asks for the status by itself, without any user action.
    const auto statusRequested = [&relay]
    {
        for (const auto& request : relay.requests())
            if (request.path == "/status")
                return true;

        return false;
    };

    for (int waited = 0; waited < 30000 && nuvra.isRunning() && ! statusRequested(); waited += 100)
        juce::Thread::sleep (100);

    ASSERT_TRUE (statusRequested()) << "no status request; " << (nuvra.isRunning() ? "still running" : nuvra.howItEnded());

    // It stays up with its window showing.
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE (nuvra.isRunning()) << "ended " << i * 100 << " ms after the status was served, with " << nuvra.howItEnded();
        juce::Thread::sleep (100);
    }

    const auto window = awaitEditorWindow (nuvra);
    ASSERT_NE (window.id, 0u) << "no window titled NUVRA";
    ASSERT_TRUE (nuvra.isRunning()) << nuvra.howItEnded();
    closeAndExpectACleanEnd (nuvra, window.id);
}
