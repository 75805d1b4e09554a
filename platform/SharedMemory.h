#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace nuvra::platform
{
/** A named block of memory shared by every process of this user on the machine.

    The block lives while any process has it open, as a session-wide named mapping does: every
    opener holds a shared lock on a companion lock object, and the last one to close (the one that
    gets the exclusive lock without waiting) removes the block, so the next opener starts a new,
    zeroed block. A crashed process drops its lock by itself; the next opener that finds itself
    alone removes what the crashed one left. Opens and closes of one block are serialised by a
    second lock object, so that "alone" is never judged halfway through another opener.

    Only blocks owned by this user with no group or other access, and at least as large as asked,
    are ever mapped; anything else is refused.
*/
class SharedMemory
{
public:
    enum class Access
    {
        createReadWrite, // create the block when missing, map it read-write
        openReadOnly     // map an existing block read-only; never creates it
    };

    SharedMemory() = default;
    ~SharedMemory() { close(); }

    SharedMemory (const SharedMemory&) = delete;
    SharedMemory& operator= (const SharedMemory&) = delete;

    /** How long open and close wait by default for a lock that another process holds. Opens and
        closes hold it for microseconds; only a stuck or hostile peer keeps it longer. */
    static constexpr std::chrono::milliseconds defaultLockWait { 500 };

    /** Maps the block named `baseName` (see objectName). False on any failure, leaving it closed;
        after waiting `lockWait` for a lock held by another process it gives up (0: one try). */
    bool open (const std::string& baseName, size_t size, Access access,
               std::chrono::milliseconds lockWait = defaultLockWait);

    /** Unmaps the block; removes it when no other opener is left. Closing a closed block does nothing. */
    void close();

    bool isOpen() const noexcept { return address != nullptr; }
    void* data() const noexcept { return address; }
    size_t size() const noexcept { return mappedSize; }

    /** The system object name of a block: "/" + baseName + "." + the user id. */
    static std::string objectName (const std::string& baseName);

    /** True for names made of letters, digits, '_', '-' and '.', 1 to 100 characters. */
    static bool isValidBaseName (const std::string& baseName);

    /** Removes a block and its lock object by name; for tests that want a clean start. */
    static void removeForTesting (const std::string& baseName);

private:
    void closeLocked();

    void* address = nullptr;
    size_t mappedSize = 0;
    int blockFd = -1;
    int lockFd = -1;
    std::string blockObject;
};
} // namespace nuvra::platform
