// The runner that `scripts/dev test` runs each ctest run through (tools/test_stage.cpp): a process
// that a stage's tests leave running fails the stage and is killed, whatever became of its parent or
// of the stage's display; and the display of a stage has a settings manager naming the theme, so no
// process of the framework forks a settings program when it creates its desktop.
#include "helpers/TestEnvironment.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace nuvra;

namespace
{
/** Runs the stage runner built beside this binary on `command`, on the X display `display` (none by
    default: a runner on the shared display would become its settings manager for a moment, under
    the other tests' feet); returns its exit code and sets `output` to what it and the command
    printed. */
juce::uint32 runStage (const juce::StringArray& command, juce::String& output, const char* display = nullptr)
{
    const test::ScopedEnvironmentVariable stageDisplay ("DISPLAY", display);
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

/** A virtual X display of the test's own (Xvfb on a display number it finds free), so that a test
    may end it under a stage. Ended, if it still runs, and reaped with the test. */
struct OwnDisplay
{
    OwnDisplay()
    {
        const char* const server = "/usr/bin/Xvfb";
        int ready[2] {};

        if (access (server, X_OK) != 0 || pipe2 (ready, O_CLOEXEC) != 0)
            return;

        // The server writes its display number to descriptor 3 once it takes connections.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, ready[1], 3);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* const arguments[] { server, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "64x64x24", nullptr };

        if (posix_spawn (&pid, server, &actions, nullptr, const_cast<char* const*> (arguments), environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
        close (ready[1]);
        char digit = 0;

        while (read (ready[0], &digit, 1) == 1 && digit >= '0' && digit <= '9')
            number = number * 10 + (digit - '0');

        close (ready[0]);

        if (digit == '\n')
            name = ":" + std::to_string (number);
    }

    ~OwnDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM); // not SIGKILL: the server removes its lock file and socket
            waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = 0;
    int number = 0;
    std::string name; ///< empty when the server did not start
};

/** Kills the process `pid` if it still runs (a leftover the runner missed); true when it had ended. */
bool hadEnded (pid_t pid)
{
    if (::kill (pid, 0) != 0 && errno == ESRCH)
        return true;

    ::kill (pid, SIGKILL);
    return false;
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

TEST (TestStage, AProcessLeftRunningIsListedKilledAndFailsTheStageWhenTheDisplayEndsDuringIt)
{
    const OwnDisplay display;

    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb to run a display of the test's own";

    // The runner is the display's settings manager when the command starts. The command leaves a
    // process running (its output elsewhere: the test reads the stage's output to its end), ends
    // the display's server, and ends once the server has closed its connections (it removes its
    // socket after them).
    const auto socket = "/tmp/.X11-unix/X" + std::to_string (display.number);
    const auto script = "sleep 602 > /dev/null 2>&1 & echo $!; kill -TERM " + std::to_string (display.pid)
                        + "; while [ -e " + socket + " ]; do sleep 0.05; done; exit 0";
    juce::String output;
    EXPECT_EQ (runStage ({ "/bin/sh", "-c", script }, output, display.name.c_str()), 1u) << output;

    EXPECT_TRUE (output.contains ("display went away")) << output;
    EXPECT_TRUE (output.contains ("still running")) << output;
    EXPECT_TRUE (output.contains ("sleep 602")) << output;
    const auto pid = (pid_t) juce::StringArray::fromLines (output)[0].getIntValue();
    ASSERT_GT (pid, 0) << output;
    EXPECT_TRUE (hadEnded (pid)) << "the stage left it running: " << pid;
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
