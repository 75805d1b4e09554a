#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** File paths as text a project keeps and the chat shows.

    On Linux a file name is any bytes: files copied from older disks and archives are often named
    in Latin-1. The framework's `File` keeps such bytes and opens the file, but its strings read a
    broken sequence as U+0000 and its XML writer ends a value there, so such a path must never
    reach a saved project or the chat as it is. A slot keeps its file as a path text instead:
    always well-formed UTF-8, and giving back the same file, byte for byte.
*/
namespace FilePathText
{
    /** The scheme a path text whose bytes are not all UTF-8 starts with; a full path never does. */
    constexpr const char* escapedPrefix = "file://";

    /** The path text of `file`: its full path when that is UTF-8, else the file's URI: the scheme
        and the path, with every byte that is not part of a UTF-8 character, and every '%', written
        as '%' and two hexadecimal digits. */
    juce::String of (const juce::File& file);

    /** The file a path text names, exactly the bytes it stands for (the URI form decoded, any other
        text as it is), never tidied: ".." and "." stay for the file system to resolve. A text that
        stands for no absolute path, for one holding a NUL or for one longer than the system's path
        limit names no file. */
    juce::File fileOf (const juce::String& pathText);

    /** True when `pathText` is longer than the text of any path the system opens, in its form
        (plain, or escaped with three bytes a byte at most): it names no file. Reads no further
        than that length, whatever the text's. */
    bool isLongerThanAnyPath (const juce::String& pathText);

    /** The path as a user reads it: a byte that is not part of a UTF-8 character shows as U+FFFD. */
    juce::String readable (const juce::String& pathText);
} // namespace FilePathText
} // namespace nuvra
