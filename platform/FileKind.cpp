/*
 * Converts between framework file objects and a path's raw bytes, tells whether a path names a
 * regular file, stamps a regular file's identity, size and times, and reads a regular file whole
 * under a byte limit. On POSIX systems stat and fstat give the kind and the stamp, and
 * readRegularFile judges the path before opening it and again on the open descriptor, then reads
 * into a buffer that grows up to one byte past the limit. On Windows the stamp has no device or
 * file number, its times are milliseconds scaled to nanoseconds, and the framework loads the
 * bytes.
 */
#include "platform/FileKind.h"

#include <algorithm>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <climits>
 #include <unistd.h>

// The header's constant must equal this system's PATH_MAX less its NUL; on a system with another
// PATH_MAX the build stops here.
static_assert (nuvra::platform::maxPathBytes == PATH_MAX - 1, "the longest path this system opens");
#endif

namespace nuvra::platform
{
std::string pathBytesOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

juce::File fileAtBytes (const std::string& bytes)
{
    // The string is built from explicit begin and end pointers, so the whole byte range is taken,
    // and the file is made without the framework's path checking.
    return juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (bytes.data()),
                                                                    juce::CharPointer_UTF8 (bytes.data() + bytes.size())));
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

   #if JUCE_WINDOWS
    const auto attributes = GetFileAttributesW (path.toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
   #else
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

bool FileStamp::operator== (const FileStamp& other) const noexcept
{
    return device == other.device && fileNumber == other.fileNumber && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

#if ! JUCE_WINDOWS
namespace
{
juce::int64 nanoseconds (const timespec& time) noexcept
{
    // Seconds and nanoseconds are joined in 64 bits: 2 s and 500 ns give 2000000500.
    return (juce::int64) time.tv_sec * 1000000000 + (juce::int64) time.tv_nsec;
}

FileStamp stampOf (const struct stat& info) noexcept
{
   #if JUCE_MAC
    const auto& modified = info.st_mtimespec;
    const auto& changed = info.st_ctimespec;
   #else
    const auto& modified = info.st_mtim;
    const auto& changed = info.st_ctim;
   #endif

    return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
             nanoseconds (modified), nanoseconds (changed) };
}
} // namespace
#endif

std::optional<FileStamp> stampOfRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return std::nullopt;

   #if JUCE_WINDOWS
    if (! isRegularFile (file))
        return std::nullopt;

    // Device and file number stay 0 here, so two stamps differ only by size and times; 1500 ms
    // becomes 1500000000 ns, and the status-change slot holds the creation time.
    return FileStamp { 0, 0, file.getSize(), file.getLastModificationTime().toMilliseconds() * 1000000,
                       file.getCreationTime().toMilliseconds() * 1000000 };
   #else
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    return stampOf (info);
   #endif
}

RegularFileContents readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    using Outcome = RegularFileContents::Outcome;
    RegularFileContents contents;
    const auto path = file.getFullPathName();

    if (path.isEmpty())
    {
        contents.outcome = Outcome::missing;
        return contents;
    }

   #if JUCE_WINDOWS
    const auto stamp = stampOfRegularFile (file);

    // The size is checked again after loading because the file may have grown since it was
    // stamped; a failed or oversized load keeps the default outcome, failed, with the bytes
    // cleared.
    if (! stamp.has_value())
        contents.outcome = file.exists() ? Outcome::notRegular : Outcome::missing;
    else if (stamp->size > maxBytes)
        contents.outcome = Outcome::tooLarge;
    else if (file.loadFileAsData (contents.bytes) && (juce::int64) contents.bytes.getSize() <= maxBytes)
    {
        contents.outcome = Outcome::read;
        contents.stamp = *stamp;
    }
    else
    {
        contents.bytes.reset();
    }

    return contents;
   #else
    // Judged before opening too: opening some devices does something (a serial line resets).
    struct stat before {};

    if (::stat (path.toRawUTF8(), &before) != 0)
    {
        // ENOENT and ENOTDIR mean nothing is at the path; any other error, such as a refused
        // permission, counts as failed.
        contents.outcome = (errno == ENOENT || errno == ENOTDIR) ? Outcome::missing : Outcome::failed;
        return contents;
    }

    if (! S_ISREG (before.st_mode))
    {
        contents.outcome = Outcome::notRegular;
        return contents;
    }

    // Then opened non-blocking and judged again on the open file: something else may have been put
    // at the path meanwhile, and opening a FIFO for reading would otherwise wait for a writer.
    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
    {
        contents.outcome = (errno == ENOENT || errno == ENOTDIR) ? Outcome::missing : Outcome::failed;
        return contents;
    }

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
        contents.outcome = Outcome::failed;
    else if (! S_ISREG (info.st_mode))
        contents.outcome = Outcome::notRegular;
    else if ((juce::int64) info.st_size > maxBytes)
        contents.outcome = Outcome::tooLarge;
    else
    {
        // One byte beyond the limit tells a file that grew meanwhile.
        const auto capacity = (size_t) maxBytes + 1;
        // One byte more than the stated size lets the end of an unchanged file show as a read of 0
        // without growing: a 10-byte file gets 11 bytes, reads 10, then reads 0.
        contents.bytes.setSize ((size_t) info.st_size + 1);
        size_t total = 0;
        contents.outcome = Outcome::read;

        for (;;)
        {
            // A full buffer grows to twice its fill plus one, capped at capacity: with maxBytes
            // 100 and a growing file, 11 becomes 23, 47, 95, then 101.
            if (total == contents.bytes.getSize())
                contents.bytes.setSize (std::min (capacity, total * 2 + 1));

            // Reaching capacity means maxBytes + 1 bytes were read, so the file passed the limit.
            if (total == capacity)
            {
                contents.outcome = Outcome::tooLarge;
                break;
            }

            const auto got = ::read (descriptor, static_cast<char*> (contents.bytes.getData()) + total, contents.bytes.getSize() - total);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                contents.outcome = Outcome::failed;
                break;
            }

            total += (size_t) got;
        }

        if (contents.outcome == Outcome::read)
        {
            // The buffer is trimmed to the bytes read, and the stamp comes from the fstat taken
            // before reading.
            contents.bytes.setSize (total);
            contents.stamp = stampOf (info);
        }
    }

    ::close (descriptor);

    // Any outcome other than read leaves no bytes, so callers never see a partial file.
    if (contents.outcome != Outcome::read)
        contents.bytes.reset();

    return contents;
   #endif
}
} // namespace nuvra::platform
