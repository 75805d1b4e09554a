#include "platform/UserFolders.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/stat.h>
#endif

#include <cstdlib>

namespace nuvra::platform
{
juce::File UserFolders::getDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // Read the variable ourselves: the framework's own lookup also consults user-dirs files, and
    // the settings and the override must land in the same place whichever code asks.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String (juce::CharPointer_UTF8 (xdg));

        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            return juce::File (path).getChildFile ("NUVRA");
    }

    return juce::File ("~/.config").getChildFile ("NUVRA");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("NUVRA");
   #endif
}

bool UserFolders::createDataFolder()
{
    const auto folder = getDataFolder();

    if (folder.isDirectory())
        return true;

    if (! folder.createDirectory())
        return false;

    restrictToOwner (folder);
    return folder.isDirectory();
}

bool UserFolders::restrictToOwner (const juce::File& fileOrFolder)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const mode_t mode = fileOrFolder.isDirectory() ? 0700 : 0600;
    return chmod (fileOrFolder.getFullPathName().toRawUTF8(), mode) == 0;
   #else
    juce::ignoreUnused (fileOrFolder);
    return true;
   #endif
}
} // namespace nuvra::platform
