#include "platform/ExternalOpener.h"

#include <mutex>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstdlib>
 #include <cstring>
 #include <string>
 #include <sys/wait.h>
 #include <unistd.h>
 #include <vector>
#endif

namespace nuvra::platform
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
juce::String findOnPath (const juce::String& program)
{
    const auto* path = std::getenv ("PATH");

    if (path == nullptr)
        path = "/usr/bin:/bin";

    // Taken byte for byte: a folder's name is any bytes (see UserFolders).
    const auto folders = juce::StringArray::fromTokens (juce::String (juce::CharPointer_UTF8 (path), juce::CharPointer_UTF8 (path + std::strlen (path))), ":", {});

    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);

        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }

    return {};
}

// Starts the program with exactly these arguments and without a shell. It runs as a grandchild
// that nobody waits for (the middle process ends at once and is reaped here), so no zombie is left
// behind however long the opener or the browser it starts keeps running. Between fork and exec
// only async-signal-safe calls are made: the process has other threads.
bool launchWithoutShell (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;

    const auto program = findOnPath (arguments[0]);

    if (program.isEmpty())
        return false;

    std::vector<std::string> storage;

    for (const auto& argument : arguments)
        storage.emplace_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    const std::string programPath = program.toStdString();
    const auto highestDescriptor = (int) juce::jlimit (3L, 65536L, sysconf (_SC_OPEN_MAX));

    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        if (fork() == 0)
        {
            for (int fd = 3; fd < highestDescriptor; ++fd)
                close (fd);

            execv (programPath.c_str(), argv.data());
            _exit (127);
        }

        _exit (0);
    }

    int status = 0;

    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#endif

bool defaultLaunch (const juce::StringArray& arguments)
{
   #if JUCE_LINUX || JUCE_BSD
    return launchWithoutShell (arguments);
   #else
    // The framework opens documents and addresses through the system's own call here, not a shell.
    return arguments.size() == 2 && juce::Process::openDocument (arguments[1], {});
   #endif
}

std::mutex launcherLock;
ExternalOpener::Launcher& currentLauncher()
{
    static ExternalOpener::Launcher launcher;
    return launcher;
}

bool launch (const juce::StringArray& arguments)
{
    ExternalOpener::Launcher replacement;

    {
        const std::lock_guard<std::mutex> lock (launcherLock);
        replacement = currentLauncher();
    }

    return replacement != nullptr ? replacement (arguments) : defaultLaunch (arguments);
}

const char* openerProgram()
{
   #if JUCE_LINUX || JUCE_BSD
    return "xdg-open";
   #else
    return "open";
   #endif
}

bool isPlainHttpsAddress (const juce::String& address)
{
    if (! address.startsWithIgnoreCase ("https://") || address.length() <= 8)
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f)
            return false;

    return ! address.containsChar ('\\');
}
} // namespace

bool ExternalOpener::openWebPage (const juce::String& address)
{
    if (! isPlainHttpsAddress (address))
        return false;

    return launch ({ openerProgram(), address });
}

bool ExternalOpener::revealFile (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (file == juce::File() || ! folder.isDirectory())
        return false;

    return launch ({ openerProgram(), folder.getFullPathName() });
}

ExternalOpener::ScopedLauncher::ScopedLauncher (Launcher replacement)
{
    const std::lock_guard<std::mutex> lock (launcherLock);
    previous = std::exchange (currentLauncher(), std::move (replacement));
}

ExternalOpener::ScopedLauncher::~ScopedLauncher()
{
    const std::lock_guard<std::mutex> lock (launcherLock);
    currentLauncher() = std::move (previous);
}

juce::String installerPlatformKey()
{
   #if JUCE_WINDOWS
    return "win";
   #else
    return {};
   #endif
}
} // namespace nuvra::platform
