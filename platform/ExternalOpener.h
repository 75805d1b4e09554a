#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nuvra::platform
{
/** Hands web pages and folders to the desktop's opener. Nothing passes through a shell: the opener
    is started with an argument vector, so no address or file name can become a command.

    Linux: "xdg-open" with the address or folder as its one argument; Windows and macOS: the
    framework's launch (which uses no shell there).
*/
struct ExternalOpener
{
    /** Opens an https:// address in the default browser; any other address is refused (false). */
    static bool openWebPage (const juce::String& address);

    /** Shows the folder that holds `file` in the file browser; false when the folder is missing. */
    static bool revealFile (const juce::File& file);

    /** Starts the opener with these arguments (the first is the program); the tests replace it. */
    using Launcher = std::function<bool (const juce::StringArray& arguments)>;

    /** Replaces the launcher while alive (tests): nothing is started, the arguments are recorded. */
    struct ScopedLauncher
    {
        explicit ScopedLauncher (Launcher replacement);
        ~ScopedLauncher();
        Launcher previous;
    };
};

/** The key of this system's installer in the service status: "win" on Windows, empty where the
    service offers no installer. */
juce::String installerPlatformKey();
} // namespace nuvra::platform
