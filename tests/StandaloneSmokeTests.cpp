// The stand-alone NUVRA as a new user starts it: on a fresh home folder it shows its window, stays
// up, and closes cleanly when its window is closed.
#include "helpers/GuiTestKit.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nuvra;

namespace
{
/** The program started by a test, killed when the test ends without having closed it. */
struct RunningProgram
{
    juce::ChildProcess process;

    ~RunningProgram()
    {
        if (process.isRunning())
            process.kill();
    }
};
} // namespace

TEST (StandaloneSmoke, StartsShowsItsWindowStaysUpAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    // A first start: nothing saved yet, no settings, a shared block of its own.
    test::ScopedTempFolder home;
    test::ScopedEnvironmentVariable homeVariable ("HOME", home.folder.getFullPathName().toRawUTF8());
    test::ScopedEnvironmentVariable configVariable ("XDG_CONFIG_HOME", home["config"].getFullPathName().toRawUTF8());
    test::ScopedEnvironmentVariable dataVariable ("XDG_DATA_HOME", home["data"].getFullPathName().toRawUTF8());
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };

    RunningProgram nuvra;
    ASSERT_TRUE (nuvra.process.start (program.getFullPathName(), 0));

    // Its window appears: mapped, at least the editor's smallest size.
    test::ShownWindow window;
    const auto shown = [&]
    {
        window = test::findWindowTitled ("NUVRA");
        return ! nuvra.process.isRunning() || (window.id != 0 && window.viewable && window.bounds.getWidth() >= 780);
    };

    for (int waited = 0; waited < 30000 && ! shown(); waited += 100)
        juce::Thread::sleep (100);

    ASSERT_TRUE (nuvra.process.isRunning()) << "exited at start with " << nuvra.process.getExitCode();
    ASSERT_NE (window.id, 0u) << "no window titled NUVRA";
    EXPECT_TRUE (window.viewable);
    EXPECT_GE (window.bounds.getWidth(), 780);
    EXPECT_GE (window.bounds.getHeight(), 540);

    // It stays up, its window still showing.
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE (nuvra.process.isRunning()) << "exited after " << i * 100 << " ms with " << nuvra.process.getExitCode();
        juce::Thread::sleep (100);
    }

    const auto still = test::findWindowTitled ("NUVRA");
    EXPECT_EQ (still.id, window.id);
    EXPECT_TRUE (still.viewable);
    test::writeSnapshot (test::captureScreen(), "standalone-smoke");

    // Closing the window ends the program by itself, without a crash on the way out.
    ASSERT_TRUE (test::askWindowToClose (window.id));
    EXPECT_TRUE (nuvra.process.waitForProcessToFinish (30000)) << "still running 30 s after its window was closed";
    EXPECT_EQ (nuvra.process.getExitCode(), 0u);
}
