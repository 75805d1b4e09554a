#pragma once

#include "helpers/ProgressWait.h"
#include "helpers/ThreadSanitizerSuppressions.h"
#include "helpers/XDisplay.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nuvra::test
{
/** A program started by a test with this process's environment, and its process id (its window
    carries it: several programs may show a window of the same title at once). Killed when the test
    ends without having ended it. */
struct RunningProgram
{
    explicit RunningProgram (const juce::File& program)
    {
        // Its windows take close requests only if the window-manager atoms exist when it starts.
        internWindowManagerAtoms();
        passThreadSanitizerSuppressionsToPrograms();

        const auto path = program.getFullPathName().toStdString();
        char* const arguments[] { const_cast<char*> (path.c_str()), nullptr };

        if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, arguments, environ) != 0)
            pid = 0;
    }

    ~RunningProgram()
    {
        if (isRunning())
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning()
    {
        if (pid == 0 || exited)
            return false;

        int status = 0;

        if (waitpid (pid, &status, WNOHANG) != pid)
            return true;

        exited = true;
        exitStatus = status;
        return false;
    }

    /** How much of the files it maps the program holds in its memory, in kilobytes (RssFile): its
        code and its libraries' as it first runs them, and the fonts and data files it maps. It
        grows whenever the program does something it had not done before (starting, creating its
        window, drawing it for the first time), however little of the machine it gets, and stands
        still while the program only repeats itself: the framework's message loop and timers run
        the same code for ever, and what they allocate (which AddressSanitizer does not hand out
        again for a long while) is no file's. Its processor time, by contrast, grows as long as the
        message loop ticks. 0 once the program has ended. */
    double fileMemoryKilobytes() const
    {
        if (pid == 0)
            return 0.0;

        std::ifstream in ("/proc/" + std::to_string (pid) + "/status");
        const std::string field = "RssFile:";

        for (std::string line; std::getline (in, line);)
            if (line.compare (0, field.size(), field) == 0)
                return std::strtod (line.c_str() + field.size(), nullptr);

        return 0.0;
    }

    /** Waits for `condition` while the program runs and its work makes progress: `progress` grows
        (by default, the program's files in memory: fileMemoryKilobytes). Gives up once it has not
        grown for `stallLimitMs`, or when the program has ended; returns the condition. */
    bool waitWhileWorking (const std::function<bool()>& condition, int stallLimitMs, std::function<double()> progress = {})
    {
        if (progress == nullptr)
            progress = [this] { return fileMemoryKilobytes(); };

        return waitWhileProgressing (condition, progress, stallLimitMs, [this] (int milliseconds)
        {
            juce::Thread::sleep (milliseconds);
            return isRunning();
        });
    }

    /** Waits up to `limitMs` for the program to end; true when it has. */
    bool waitForExit (int limitMs)
    {
        for (int waited = 0; waited < limitMs && isRunning(); waited += 50)
            juce::Thread::sleep (50);

        return ! isRunning();
    }

    /** Waits up to `limitMs` for the program to end after its window `window` was asked to close,
        waking the window every second so that a request still queued in the program is read. */
    bool waitForExitAfterClosing (unsigned long window, int limitMs)
    {
        for (int waited = 0; waited < limitMs && isRunning(); waited += 1000)
        {
            waitForExit (juce::jmin (1000, limitMs - waited));
            wakeWindow (window);
        }

        return ! isRunning();
    }

    /** Every thread's call stack of a program that is still running, read with gdb when the machine
        has it, so that a program that does not end says where it waits. */
    std::string whereItWaits()
    {
        if (! isRunning())
            return "it has ended";

        const juce::File gdb ("/usr/bin/gdb");

        if (! gdb.existsAsFile())
            return "(no gdb to read its threads)";

        juce::ChildProcess reader;
        const juce::StringArray command { gdb.getFullPathName(), "-batch", "-nx", "-p", juce::String (pid),
                                          "-ex", "thread apply all bt 30" };

        if (! reader.start (command))
            return "(gdb did not start)";

        const auto text = reader.readAllProcessOutput();
        reader.waitForProcessToFinish (60000);
        return text.toStdString();
    }

    /** "exit code N" or "signal N". */
    std::string howItEnded() const
    {
        return WIFSIGNALED (exitStatus) ? "signal " + std::to_string (WTERMSIG (exitStatus))
                                        : "exit code " + std::to_string (WEXITSTATUS (exitStatus));
    }

    pid_t pid = 0;
    bool exited = false;
    int exitStatus = 0;

    JUCE_DECLARE_NON_COPYABLE (RunningProgram)
};
} // namespace nuvra::test
