#include "platform/UserFolders.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

namespace nuvra::platform
{
juce::File UserFolders::getDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // Read the variable ourselves: the framework's own lookup also consults user-dirs files, and
    // the settings and the override must land in the same place whichever code asks.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        // Taken byte for byte: a folder's name is any bytes, and the framework's reading of a
        // C string stops counting at a broken sequence but copies on to the end.
        const auto path = juce::String (juce::CharPointer_UTF8 (xdg), juce::CharPointer_UTF8 (xdg + std::strlen (xdg)));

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

bool UserFolders::replaceWithPrivateFile (const juce::File& target, const void* data, size_t size)
{
    if (target.getFullPathName().isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto folder = target.getParentDirectory();
    juce::File scratch;
    int descriptor = -1;
    juce::Random random;

    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        scratch = folder.getChildFile ("." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64()) + ".tmp");
        // Created owner-only: the mask can only take rights away, never give them to others.
        descriptor = ::open (scratch.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        if (descriptor < 0 && errno != EEXIST)
            return false;
    }

    if (descriptor < 0)
        return false;

    // A mask that took the owner's own rights: give them back (and nothing more).
    struct stat info {};
    bool written = ::fstat (descriptor, &info) == 0
                   && ((info.st_mode & 0777) == 0600 || ::fchmod (descriptor, S_IRUSR | S_IWUSR) == 0);

    for (size_t done = 0; written && done < size;)
    {
        const auto wrote = ::write (descriptor, static_cast<const char*> (data) + done, size - done);

        if (wrote < 0 && errno == EINTR)
            continue;

        written = wrote > 0;
        done += written ? (size_t) wrote : 0;
    }

    written = (::close (descriptor) == 0) && written;

    if (written && ::rename (scratch.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (scratch.getFullPathName().toRawUTF8());
    return false;
   #else
    // The per-user folders are private to their owner here.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (data, size) && temporary.overwriteTargetFileWithTemporary();
   #endif
}
} // namespace nuvra::platform
