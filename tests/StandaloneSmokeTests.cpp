// The stand-alone NUVRA as a new user starts it: on a fresh home folder it shows its window with the
// first-run screen (the consent card), stays up, and closes cleanly when its window is closed; a
// hostile service status, fetched by itself shortly after the start, does not take it down.
#include "editor/look/ThemePalette.h"
#include "helpers/GuiTestKit.h"
#include "helpers/RunningProgram.h"
#include "helpers/TestRelay.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nuvra;

namespace
{
/** A first start: nothing saved yet, no settings, a shared block of its own. */
struct FirstStart
{
    test::ScopedTempFolder home;
    test::ScopedEnvironmentVariable homeVariable { "HOME", home.folder.getFullPathName().toRawUTF8() };
    test::ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", home["config"].getFullPathName().toRawUTF8() };
    test::ScopedEnvironmentVariable dataVariable { "XDG_DATA_HOME", home["data"].getFullPathName().toRawUTF8() };
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
};
} // namespace

TEST (StandaloneSmoke, StartsShowsItsWindowStaysUpAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    const FirstStart start;
    test::RunningProgram nuvra (program);
    ASSERT_NE (nuvra.pid, 0);

    // Its window appears: mapped, at least the editor's smallest size.
    test::ShownWindow window;
    const auto shown = [&]
    {
        window = test::findWindowTitled ("NUVRA", (long) nuvra.pid);
        return ! nuvra.isRunning() || (window.id != 0 && window.viewable && window.bounds.getWidth() >= 780);
    };

    for (int waited = 0; waited < 30000 && ! shown(); waited += 100)
        juce::Thread::sleep (100);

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

    // The first-run screen: the consent card in the middle of the window, its title and its
    // "GOT IT, LET'S GO" button in the Dark scheme's accent (the editor alone shows only a thin
    // accent line under its Stems tab).
    const juce::Colour accent (ThemePalette::schemeValue (NuvraColourScheme::dark, 5));
    ASSERT_EQ (accent, juce::Colour (0xffc01e36));
    const auto middle = still.bounds.withSizeKeepingCentre (500, 400).getIntersection (screen.getBounds());
    const auto accentPixels = test::shareOfColour (screen, middle, accent, 12) * (float) (middle.getWidth() * middle.getHeight());
    EXPECT_GT (accentPixels, 3000.0f) << "no consent card in the middle of the window";

    // Closing the window ends the program by itself, without a crash on the way out.
    ASSERT_TRUE (test::askWindowToClose (window.id));
    ASSERT_TRUE (nuvra.waitForExit (30000)) << "still running 30 s after its window was closed";
    EXPECT_TRUE (WIFEXITED (nuvra.exitStatus)) << nuvra.howItEnded();
    EXPECT_EQ (WEXITSTATUS (nuvra.exitStatus), 0) << nuvra.howItEnded();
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

    const FirstStart start;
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

    test::ShownWindow window;

    for (int waited = 0; waited < 30000 && (window.id == 0 || ! window.viewable); waited += 100)
    {
        window = test::findWindowTitled ("NUVRA", (long) nuvra.pid);
        juce::Thread::sleep (100);
    }

    ASSERT_NE (window.id, 0u) << "no window titled NUVRA";
    ASSERT_TRUE (nuvra.isRunning()) << nuvra.howItEnded();

    ASSERT_TRUE (test::askWindowToClose (window.id));
    ASSERT_TRUE (nuvra.waitForExit (30000)) << "still running 30 s after its window was closed";
    EXPECT_TRUE (WIFEXITED (nuvra.exitStatus)) << nuvra.howItEnded();
    EXPECT_EQ (WEXITSTATUS (nuvra.exitStatus), 0) << nuvra.howItEnded();
}
