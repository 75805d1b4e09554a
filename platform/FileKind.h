#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace nuvra::platform
{
/** The longest path, in bytes, that this system opens (its PATH_MAX without the ending NUL): a
    longer one names no file. */
constexpr size_t maxPathBytes = 4095;

/** The bytes the framework keeps for the file's path, up to their real end (its own byte count
    stops at the first sequence that is not UTF-8). */
std::string pathBytesOf (const juce::File& file);

/** The file at exactly these bytes: the framework's path tidying would read them as characters
    (a broken sequence can read as a separator) and resolve ".." as text. */
juce::File fileAtBytes (const std::string& bytes);

/** True when `file` names an existing regular file (symbolic links followed). Folders, FIFOs,
    sockets and devices are not: opening some of them blocks or never ends. */
bool isRegularFile (const juce::File& file);

/** What tells one state of a file from another without reading it: which file it is (device and
    file number, so a file renamed into its place differs) and its size, modification and
    status-change times. */
struct FileStamp
{
    juce::uint64 device = 0, fileNumber = 0;
    juce::int64 size = 0, modifiedNs = 0, changedNs = 0;

    bool operator== (const FileStamp& other) const noexcept;
    bool operator!= (const FileStamp& other) const noexcept { return ! operator== (other); }
};

/** The stamp of `file` when it is a regular file (symbolic links followed); nothing otherwise. */
std::optional<FileStamp> stampOfRegularFile (const juce::File& file);

/** A whole regular file as readRegularFile found it. */
struct RegularFileContents
{
    enum class Outcome
    {
        read,       // bytes and stamp hold the file
        missing,    // nothing at the path
        notRegular, // a folder, FIFO, socket or device
        tooLarge,   // more bytes than allowed
        failed      // anything else (rights, read errors)
    };

    Outcome outcome = Outcome::failed;
    juce::MemoryBlock bytes;
    FileStamp stamp;
};

/** Reads `file` whole when it is a regular file of at most `maxBytes` (symbolic links followed),
    without ever waiting: the file is opened non-blocking and its kind and size are judged on the
    open file, so a FIFO or device at the path, even one put there a moment before, is refused
    rather than read, and a file that grows while it is read is refused once it passes the limit. */
RegularFileContents readRegularFile (const juce::File& file, juce::int64 maxBytes);
} // namespace nuvra::platform
