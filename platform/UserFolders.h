#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::platform
{
/** The one per-user folder where NUVRA keeps its own files (settings, knowledge-base override,
    support files), so they never scatter over several places.

    Linux: $XDG_CONFIG_HOME/NUVRA when that variable holds an absolute path, else
    $HOME/.config/NUVRA when HOME does, else .config/NUVRA in the home folder that the system's
    user database gives the process's account; none (an empty path: nothing is read or written)
    when that is not absolute either.
    Windows and macOS: the framework's per-user application-data folder / "NUVRA".
*/
struct UserFolders
{
    /** The folder's path (empty when there is none, see above); nothing is created. On Linux the variable's bytes are kept as they are,
        whether they are UTF-8 or not: a folder's name is any bytes. */
    static juce::File getDataFolder();

    /** The file `name` (plain ASCII) in the data folder, its path joined byte for byte: the
        framework's own joining and tidying read a folder name that is not UTF-8 as characters and
        change it (a lone continuation byte ends it, an overlong '/' splits it). An empty path when
        there is no data folder. */
    static juce::File getDataFile (const juce::String& name);

    /** The file `name` (plain ASCII) in the folder that holds `file`, its path joined byte for byte
        as getDataFile joins it. */
    static juce::File getSiblingFile (const juce::File& file, const juce::String& name);

    /** Creates the data folder when missing, readable by its owner only, with every missing folder
        above it (owner-only too), each made from the exact bytes of its path. Returns true when it
        exists; whatever else sits at its path (a file, a link to one) is left as it is, and the
        result is false. */
    static bool createDataFolder();

    /** Creates the folder that holds `file` as createDataFolder creates the data folder, the folder
        cut from the exact bytes of the file's path. Returns true when it exists. */
    static bool createFolderOf (const juce::File& file);

    /** Takes every access right from group and others on a file or folder (a no-op where the
        per-user folders are private anyway). Returns false when the rights could not be set. */
    static bool restrictToOwner (const juce::File& fileOrFolder);

    /** Replaces `target` with `size` bytes that only their owner may read or write from the moment
        a file holds them, whatever the rights of the folder and the process's file-creation mask:
        they go into a new hidden sibling that is created owner-only, which is then renamed over
        the target (a reader sees the old file or the new one, never a part). Returns false, the
        target as it was and no sibling left, when any step fails. The paths are used byte for byte. */
    static bool replaceWithPrivateFile (const juce::File& target, const void* data, size_t size);
};
} // namespace nuvra::platform
