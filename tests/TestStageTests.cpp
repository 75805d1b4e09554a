// The runner that `scripts/dev test` runs each ctest run through (tools/test_stage.cpp): a process
// that a stage's tests leave running fails the stage and is killed, whatever became of its parent;
// and the display of a stage has a settings manager naming the theme, so no process of the
// framework forks a settings program when it creates its desktop.
#include "helpers/TestEnvironment.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

using namespace nuvra;

namespace
{
/** Runs the stage runner built beside this binary on `command` without a display (a runner on the
    display would become its settings manager for a moment, under the other tests' feet); returns
    its exit code and sets `output` to what it and the command printed. */
juce::uint32 runStage (const juce::StringArray& command, juce::String& output)
{
    const test::ScopedEnvironmentVariable noDisplay ("DISPLAY", nullptr);
    const auto runner = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("nuvra_test_stage");
    juce::StringArray arguments { runner.getFullPathName(), "--grace-ms", "200" };
    arguments.addArray (command);

    juce::ChildProcess stage;

    if (! stage.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = "cannot start " + runner.getFullPathName();
        return 255;
    }

    output = stage.readAllProcessOutput(); // until the runner and whatever it left have ended
    stage.waitForProcessToFinish (60000);
    return stage.getExitCode();
}
} // namespace

TEST (TestStage, EndsAsItsCommandWhenTheCommandLeavesNothingRunning)
{
    juce::String output;
    EXPECT_EQ (runStage ({ "/bin/sh", "-c", "sleep 0.1 & wait; exit 3" }, output), 3u) << output;
    EXPECT_TRUE (output.contains ("no process started by the tests outlived them")) << output;
}

TEST (TestStage, AProcessTheCommandLeavesRunningFailsTheStageAndIsKilledWhateverBecameOfItsParent)
{
    // One orphan, one in a session of its own: the shell that started them ends at once. Their
    // process ids come first in the output.
    juce::String output;
    EXPECT_EQ (runStage ({ "/bin/sh", "-c", "sleep 600 & echo $!; setsid sleep 601 & echo $!; exit 0" }, output), 1u) << output;

    const auto lines = juce::StringArray::fromLines (output);
    ASSERT_GE (lines.size(), 2) << output;
    EXPECT_TRUE (output.contains ("sleep 600")) << output;
    EXPECT_TRUE (output.contains ("sleep 601")) << output;

    for (int i = 0; i < 2; ++i)
    {
        const auto pid = (pid_t) lines[i].getIntValue();
        ASSERT_GT (pid, 0) << output;
        EXPECT_TRUE (::kill (pid, 0) != 0 && errno == ESRCH) << "still running: " << lines[i];
    }
}

TEST (TestStage, TheDisplayOfAStageHasASettingsManagerNamingTheTheme)
{
    if (std::getenv ("NUVRA_TEST_STAGE") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "not run by nuvra_test_stage on a display";

    const auto settings = test::displaySettings();
    // The framework reads these two instead of asking gsettings (the theme) and gsettings or dconf
    // (the scale).
    ASSERT_FALSE (settings.empty()) << "no settings manager on the display";
    EXPECT_NE (settings.find ("Net/ThemeName"), std::string::npos);
    EXPECT_NE (settings.find ("Gdk/WindowScalingFactor"), std::string::npos);
}
