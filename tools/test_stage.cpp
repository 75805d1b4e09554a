// Runs one stage of the tests (a ctest run) and makes sure that it leaves nothing running:
//
//     nuvra_test_stage [--grace-ms N] COMMAND [ARGS...]
//
// While COMMAND runs, this program is the settings manager (XSETTINGS) of the X display in
// $DISPLAY, naming the theme and the window scale. Without one the framework asks the gsettings
// program for them whenever a process creates its desktop: it forks, and under ThreadSanitizer the
// forked child can deadlock on the sanitizer's allocator lock before it reaches exec and then spins
// for ever, orphaned, long after its test passed. With a manager on the display nothing is forked.
// A display that ends during the stage (its server killed or crashed) is given up: this program goes
// on without it and still clears up after the stage.
//
// Everything COMMAND starts carries NUVRA_TEST_STAGE in its environment, and this program is its
// subreaper (a process whose parent ends is handed to it, not to init). Once COMMAND has ended,
// every process of the stage still running N milliseconds later (5000 by default) is listed with
// its command line and killed, and the stage fails.
//
// Exit status: COMMAND's (128 + the signal when a signal ended it), or 1 when COMMAND succeeded
// but left processes behind.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
const char* const markerName = "NUVRA_TEST_STAGE";

//==================================================================================================
/** The display's settings manager while it lives: owns the selection _XSETTINGS_S<screen> with a
    window carrying the settings, as a desktop's settings daemon does. A display that already has a
    manager keeps it. A display whose connection breaks is given up, not this program: the X
    library would otherwise end the process at its first call on the broken connection (closing
    it included), before the stage's leftovers are looked for. */
class SettingsManager
{
public:
    SettingsManager()
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;

        XSetIOErrorHandler (reportLostDisplay);
        XSetIOErrorExitHandler (display, giveUpDisplay, nullptr);

        const int screen = DefaultScreen (display);
        const auto selection = XInternAtom (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str(), False);

        if (XGetSelectionOwner (display, selection) != None)
        {
            std::fprintf (stderr, "nuvra_test_stage: the display already has a settings manager\n");
            return;
        }

        // Never mapped: it only carries the property that clients read.
        window = XCreateSimpleWindow (display, RootWindow (display, screen), -1, -1, 1, 1, 0, 0, 0);
        const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
        const auto bytes = encodedSettings();
        XChangeProperty (display, window, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(), (int) bytes.size());
        XSetSelectionOwner (display, selection, window, CurrentTime);

        if (XGetSelectionOwner (display, selection) != window)
        {
            std::fprintf (stderr, "nuvra_test_stage: could not become the display's settings manager\n");
            return;
        }

        // Announced to clients already running, as the settings protocol asks.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = RootWindow (display, screen);
        event.xclient.message_type = XInternAtom (display, "MANAGER", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = (long) selection;
        event.xclient.data.l[2] = (long) window;
        XSendEvent (display, RootWindow (display, screen), False, StructureNotifyMask, &event);
        XSync (display, False);
    }

    ~SettingsManager()
    {
        // The window and the selection go with the connection. A broken connection is only freed:
        // once given up, every call on it returns at once.
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    static int reportLostDisplay (Display*)
    {
        std::fprintf (stderr, "nuvra_test_stage: the X display went away during the stage; the stage goes on without it\n");
        return 0;
    }

    /** Returning from here, instead of exiting as the X library's own handler does, leaves the
        connection marked broken: later calls on it fail at once and the process goes on. */
    static void giveUpDisplay (Display*, void*) {}

    /** The settings in the property's format: a header, then each setting's type, name, serial and
        value, every part padded to four bytes, in this machine's byte order. A light theme, as a
        fresh desktop has (and as gsettings answered on the CI machine), and no scaling. */
    static std::vector<unsigned char> encodedSettings()
    {
        std::vector<unsigned char> bytes;
        const auto card8 = [&] (unsigned value) { bytes.push_back ((unsigned char) value); };
        const auto card16 = [&] (unsigned value)
        {
            const auto v = (uint16_t) value;
            bytes.insert (bytes.end(), (const unsigned char*) &v, (const unsigned char*) &v + sizeof (v));
        };
        const auto card32 = [&] (unsigned value)
        {
            const auto v = (uint32_t) value;
            bytes.insert (bytes.end(), (const unsigned char*) &v, (const unsigned char*) &v + sizeof (v));
        };
        const auto padded = [&] (const std::string& text)
        {
            bytes.insert (bytes.end(), text.begin(), text.end());
            bytes.resize ((bytes.size() + 3) & ~(size_t) 3, 0);
        };
        enum { integerType = 0, stringType = 1 };
        const auto settingHead = [&] (unsigned type, const std::string& text)
        {
            card8 (type);
            card8 (0);
            card16 ((unsigned) text.size());
            padded (text);
            card32 (0); // serial of its last change
        };

        const uint16_t probe = 1;
        card8 (*(const unsigned char*) &probe == 1 ? LSBFirst : MSBFirst);
        card8 (0);
        card8 (0);
        card8 (0);
        card32 (0); // serial
        card32 (2); // number of settings

        settingHead (stringType, "Net/ThemeName");
        const std::string theme = "Adwaita";
        card32 ((unsigned) theme.size());
        padded (theme);

        settingHead (integerType, "Gdk/WindowScalingFactor");
        card32 (1);
        return bytes;
    }

    Display* display = nullptr;
    Window window = 0;
};

//==================================================================================================
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

struct ProcessEntry
{
    pid_t parent = 0;
    char state = '?';
};

/** Every process of the machine with its parent and state (from /proc/PID/stat). */
std::map<pid_t, ProcessEntry> listProcesses()
{
    std::map<pid_t, ProcessEntry> processes;

    if (auto* proc = opendir ("/proc"))
    {
        while (auto* entry = readdir (proc))
        {
            char* end = nullptr;
            const auto pid = (pid_t) std::strtol (entry->d_name, &end, 10);

            if (pid <= 0 || *end != 0)
                continue;

            // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
            const auto stat = readFile ("/proc/" + std::string (entry->d_name) + "/stat");
            const auto close = stat.rfind (')');
            ProcessEntry process;

            if (close == std::string::npos || std::sscanf (stat.c_str() + close + 1, " %c %d", &process.state, &process.parent) != 2)
                continue; // it has just ended

            processes[pid] = process;
        }

        closedir (proc);
    }

    return processes;
}

/** The processes of this stage still running: those below this one (orphans included, handed to
    it as their subreaper) and those whose environment carries this stage's marker (anything
    re-parented elsewhere). Zombies have ended. */
std::vector<pid_t> findLeftovers (const std::string& marker)
{
    const auto processes = listProcesses();
    const auto self = getpid();
    const auto markerEntry = std::string (1, '\0') + markerName + "=" + marker + '\0';
    std::vector<pid_t> leftovers;

    for (const auto& [pid, process] : processes)
    {
        if (pid == self || process.state == 'Z' || process.state == 'X')
            continue;

        bool below = false;
        auto parent = process.parent;

        for (int depth = 0; depth < 4096 && parent > 1 && ! below; ++depth)
        {
            below = parent == self;
            const auto up = processes.find (parent);
            parent = up != processes.end() ? up->second.parent : 0;
        }

        if (below || (std::string (1, '\0') + readFile ("/proc/" + std::to_string (pid) + "/environ")).find (markerEntry) != std::string::npos)
            leftovers.push_back (pid);
    }

    return leftovers;
}

std::string commandLine (pid_t pid)
{
    auto text = readFile ("/proc/" + std::to_string (pid) + "/cmdline");

    while (! text.empty() && text.back() == '\0')
        text.pop_back();

    std::replace (text.begin(), text.end(), '\0', ' ');
    return text.empty() ? "(" + readFile ("/proc/" + std::to_string (pid) + "/comm") + ")" : text;
}

/** Reaps whatever of this process's children has ended (orphans handed to it included). */
void reapEndedChildren()
{
    while (waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
}

/** Waits up to `limitMs` for the stage's processes to end; those still running then. */
std::vector<pid_t> leftoversAfter (const std::string& marker, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

    for (;;)
    {
        reapEndedChildren();
        auto leftovers = findLeftovers (marker);
        reapEndedChildren(); // those that were zombies in the list

        if (leftovers.empty() || std::chrono::steady_clock::now() >= end)
            return leftovers;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

volatile sig_atomic_t commandPid = 0;

void forwardToCommand (int signalNumber)
{
    if (commandPid > 0)
        kill ((pid_t) commandPid, signalNumber);
}
} // namespace

int main (int argc, char** argv)
{
    int graceMs = 5000;
    int first = 1;

    if (first + 1 < argc && std::strcmp (argv[first], "--grace-ms") == 0)
    {
        graceMs = std::max (0, std::atoi (argv[first + 1]));
        first += 2;
    }

    if (first >= argc)
    {
        std::fprintf (stderr, "usage: nuvra_test_stage [--grace-ms N] COMMAND [ARGS...]\n");
        return 2;
    }

    if (prctl (PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::perror ("nuvra_test_stage: cannot become the subreaper of the tests");

    const auto marker = std::to_string (getpid()) + "." + std::to_string (std::chrono::steady_clock::now().time_since_epoch().count());
    setenv (markerName, marker.c_str(), 1);

    // A display that ends during the stage may break the settings manager's connection mid-write:
    // that is an error to give up on, not a signal that ends this program before its clearing up.
    // The command gets the disposition this program was given.
    struct sigaction ignorePipe {}, givenPipe {};
    ignorePipe.sa_handler = SIG_IGN;
    sigemptyset (&ignorePipe.sa_mask);
    sigaction (SIGPIPE, &ignorePipe, &givenPipe);

    int commandStatus = 0;

    {
        const SettingsManager settingsManager;

        // An interruption reaches the command, and this program still clears up after it.
        struct sigaction forward {};
        forward.sa_handler = forwardToCommand;
        sigemptyset (&forward.sa_mask);

        for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
            sigaction (signalNumber, &forward, nullptr);

        const auto pid = fork();

        if (pid < 0)
        {
            std::perror ("nuvra_test_stage: fork");
            return 2;
        }

        if (pid == 0)
        {
            for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
                signal (signalNumber, SIG_DFL);

            sigaction (SIGPIPE, &givenPipe, nullptr);

            execvp (argv[first], argv + first);
            std::fprintf (stderr, "nuvra_test_stage: cannot start %s: %s\n", argv[first], std::strerror (errno));
            _exit (127);
        }

        commandPid = pid;

        // Orphans handed to this process end here too, while the command runs.
        for (;;)
        {
            int status = 0;
            const auto ended = waitpid (-1, &status, 0);

            if (ended == pid)
            {
                commandStatus = WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
                break;
            }

            if (ended < 0 && errno != EINTR)
            {
                std::perror ("nuvra_test_stage: waitpid");
                return 2;
            }
        }

        commandPid = 0;
    }

    const auto leftovers = leftoversAfter (marker, graceMs);

    if (leftovers.empty())
    {
        std::printf ("nuvra_test_stage: no process started by the tests outlived them\n");
        std::fflush (stdout);
        return commandStatus;
    }

    std::fprintf (stderr, "nuvra_test_stage: %d process(es) started by the tests still running %d ms after them, killed:\n",
                  (int) leftovers.size(), graceMs);

    for (const auto pid : leftovers)
    {
        std::fprintf (stderr, "  %d: %s\n", (int) pid, commandLine (pid).c_str());
        kill (pid, SIGKILL);
    }

    for (const auto pid : leftoversAfter (marker, 10000))
        std::fprintf (stderr, "nuvra_test_stage: %d still running after SIGKILL: %s\n", (int) pid, commandLine (pid).c_str());

    return commandStatus != 0 ? commandStatus : 1;
}
