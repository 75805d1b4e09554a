#include "platform/UserFolders.h"

#include "platform/FileKind.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <pwd.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace nuvra::platform
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
#if JUCE_LINUX || JUCE_BSD
/** `rest` below the absolute folder `base`, joined byte for byte (separators at the end of `base`
    dropped, as the framework drops them). */
juce::File below (std::string base, const char* rest)
{
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();

    return fileAtBytes (base + (base.size() > 1 ? "/" : "") + rest);
}

/** The home folder of this process's user account in the system's user database, when that names
    an absolute folder; empty otherwise. */
std::string accountHomeFolder()
{
    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer (suggested > 0 ? (size_t) suggested : (size_t) 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;

    while ((error = ::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < ((size_t) 1 << 20))
        buffer.resize (buffer.size() * 2);

    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};

    return found->pw_dir;
}
#endif

bool isFolder (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

/** Where the name of the file at `path` starts: past its last separator. */
size_t nameStartOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
} // namespace
#endif

namespace
{
/** Creates `folder` when missing, owner-only, with every missing folder above it. */
bool createPrivateFolder (const juce::File& folder)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = pathBytesOf (folder);

    if (isFolder (path))
        return true;

    // Every folder on the way, from its bytes (the framework's own making walks up the path by its
    // characters); one that is there already is left as it is.
    for (auto slash = path.find ('/', 1); slash != std::string::npos; slash = path.find ('/', slash + 1))
        ::mkdir (path.substr (0, slash).c_str(), 0700);

    // Whatever is there already stays as it is: a folder made meanwhile is used, anything else (a
    // file, a link to one) means the folder cannot be made.
    if (::mkdir (path.c_str(), 0700) != 0)
        return isFolder (path);

    UserFolders::restrictToOwner (folder);
    return isFolder (path);
   #else
    if (folder.isDirectory())
        return true;

    if (! folder.createDirectory())
        return false;

    UserFolders::restrictToOwner (folder);
    return folder.isDirectory();
   #endif
}
} // namespace

juce::File UserFolders::getDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // Read the variables ourselves: the framework's own lookup also consults user-dirs files, and
    // the settings and the override must land in the same place whichever code asks. They are
    // taken and joined byte for byte: a folder's name is any bytes, and the framework's reading of
    // a C string stops counting at a broken sequence but copies on to the end, while its path
    // tidying reads the bytes as characters (a lone continuation byte ends the text there).
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return below (xdg, "NUVRA");

    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
        return below (home, ".config/NUVRA");

    // A HOME that is unset, empty or relative names no folder (a relative one would be read against
    // whatever folder the host happens to run in): the account's own home folder, or no folder at
    // all, so that nothing is written.
    if (const auto accountHome = accountHomeFolder(); ! accountHome.empty())
        return below (accountHome, ".config/NUVRA");

    return {};
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("NUVRA");
   #endif
}

juce::File UserFolders::getDataFile (const juce::String& name)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto folder = pathBytesOf (getDataFolder());

    if (folder.empty())
        return {};

    return fileAtBytes (folder + "/" + name.toStdString());
   #else
    return getDataFolder().getChildFile (name);
   #endif
}

juce::File UserFolders::getSiblingFile (const juce::File& file, const juce::String& name)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = pathBytesOf (file);
    return fileAtBytes (path.substr (0, nameStartOf (path)) + name.toStdString());
   #else
    return file.getSiblingFile (name);
   #endif
}

bool UserFolders::createDataFolder()
{
    return createPrivateFolder (getDataFolder());
}

bool UserFolders::createFolderOf (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = pathBytesOf (file);
    const auto nameStart = nameStartOf (path);

    if (nameStart == 0)
        return false;

    // The root keeps its separator; any other folder is named without one at its end.
    return createPrivateFolder (fileAtBytes (path.substr (0, std::max<size_t> (nameStart - 1, 1))));
   #else
    return createPrivateFolder (file.getParentDirectory());
   #endif
}

bool UserFolders::restrictToOwner (const juce::File& fileOrFolder)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto path = pathBytesOf (fileOrFolder);
    return ::chmod (path.c_str(), isFolder (path) ? 0700 : 0600) == 0;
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
    // The sibling's path made from the target's bytes, which need not be UTF-8.
    const auto targetPath = pathBytesOf (target);
    const auto nameStart = nameStartOf (targetPath);
    std::string scratch;
    int descriptor = -1;
    juce::Random random;

    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        scratch = targetPath.substr (0, nameStart) + "." + targetPath.substr (nameStart) + "."
                  + juce::String::toHexString (random.nextInt64()).toStdString() + ".tmp";
        // Created owner-only: the mask can only take rights away, never give them to others.
        descriptor = ::open (scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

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

    if (written && ::rename (scratch.c_str(), targetPath.c_str()) == 0)
        return true;

    ::unlink (scratch.c_str());
    return false;
   #else
    // The per-user folders are private to their owner here.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (data, size) && temporary.overwriteTargetFileWithTemporary();
   #endif
}
} // namespace nuvra::platform
