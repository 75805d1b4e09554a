#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace nuvra::platform
{
namespace
{
    constexpr mode_t ownerOnly = 0600;

    /** Refuses objects that another user could have planted or can reach. */
    bool isPrivateRegularObject (int fd, off_t minimumSize)
    {
        struct stat st {};

        if (fstat (fd, &st) != 0)
            return false;

        return S_ISREG (st.st_mode)
            && st.st_uid == geteuid()
            && (st.st_mode & 077) == 0
            && st.st_size >= minimumSize;
    }

    /** Opens without following a link and without blocking: a FIFO or device planted at the name
        would otherwise hold the caller in open() before its type could be checked. */
    int openObject (const std::string& name, int flags)
    {
        for (;;)
        {
            const int fd = shm_open (name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, ownerOnly);

            if (fd >= 0 || errno != EINTR)
                return fd;
        }
    }

    using Deadline = std::chrono::steady_clock::time_point;

    /** Takes a lock by polling until the deadline: a peer (buggy or hostile) may hold it for ever,
        and the caller is often a plug-in's constructor on the host's message thread. */
    bool lockBefore (int fd, int operation, Deadline deadline)
    {
        for (;;)
        {
            if (flock (fd, operation | LOCK_NB) == 0)
                return true;

            if (errno == EINTR)
                continue;

            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
} // namespace

std::string SharedMemory::objectName (const std::string& baseName)
{
    return "/" + baseName + "." + std::to_string ((unsigned long) geteuid());
}

bool SharedMemory::isValidBaseName (const std::string& baseName)
{
    if (baseName.empty() || baseName.size() > 100)
        return false;

    for (const char c : baseName)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                     || c == '_' || c == '-' || c == '.';
        if (! ok)
            return false;
    }

    return true;
}

namespace
{
    /** Serialises every open and close of one block across processes, so that telling "I am the
        only user" from the lifetime lock is never fooled by another opener halfway through. */
    class ScopedBlockMutex
    {
    public:
        ScopedBlockMutex (const std::string& blockName, Deadline deadline)
        {
            fd = openObject (blockName + ".init", O_RDWR | O_CREAT);

            if (fd >= 0 && (! isPrivateRegularObject (fd, 0) || ! lockBefore (fd, LOCK_EX, deadline)))
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~ScopedBlockMutex()
        {
            if (fd >= 0)
                ::close (fd); // closing drops the lock
        }

        bool isLocked() const noexcept { return fd >= 0; }

    private:
        int fd = -1;
    };
} // namespace

bool SharedMemory::open (const std::string& baseName, size_t size, Access access, std::chrono::milliseconds lockWait)
{
    if (isOpen())
        return true;

    if (! isValidBaseName (baseName) || size == 0)
        return false;

    const auto name = objectName (baseName);
    const auto deadline = std::chrono::steady_clock::now() + std::max (lockWait, std::chrono::milliseconds (0));
    const ScopedBlockMutex mutex (name, deadline);

    if (! mutex.isLocked())
        return false;

    // The lock objects are never removed: two generations of them for one block would let one
    // generation remove a block that the other still uses.
    lockFd = openObject (name + ".lock", O_RDWR | O_CREAT);

    if (lockFd < 0 || ! isPrivateRegularObject (lockFd, 0))
    {
        closeLocked();
        return false;
    }

    // Nobody else holds the block: whatever is left under its name belongs to a process that
    // ended without closing (a crash). Start afresh, as the system would with a named mapping.
    if (flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        shm_unlink (name.c_str());

    if (! lockBefore (lockFd, LOCK_SH, deadline))
    {
        closeLocked();
        return false;
    }

    blockObject = name;
    const bool writable = access == Access::createReadWrite;
    blockFd = openObject (name, writable ? (O_RDWR | O_CREAT) : O_RDONLY);

    if (blockFd < 0 || ! isPrivateRegularObject (blockFd, 0))
    {
        closeLocked();
        return false;
    }

    if (writable)
    {
        struct stat st {};

        if (fstat (blockFd, &st) != 0 || (st.st_size < (off_t) size && ftruncate (blockFd, (off_t) size) != 0))
        {
            closeLocked();
            return false;
        }
    }

    // A block that is smaller than the layout would fault on first touch: refuse it.
    if (! isPrivateRegularObject (blockFd, (off_t) size))
    {
        closeLocked();
        return false;
    }

    void* mapped = mmap (nullptr, size, writable ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED, blockFd, 0);

    if (mapped == MAP_FAILED)
    {
        closeLocked();
        return false;
    }

    address = mapped;
    mappedSize = size;
    return true;
}

void SharedMemory::close()
{
    if (address == nullptr && blockFd < 0 && lockFd < 0)
        return;

    if (blockObject.empty())
    {
        closeLocked();
        return;
    }

    // Closing goes ahead after the bounded wait even without the mutex: the mapping must go, and
    // at worst a block is left for the next opener, which removes what nobody holds.
    const ScopedBlockMutex mutex (blockObject, std::chrono::steady_clock::now() + defaultLockWait);
    closeLocked();
}

void SharedMemory::closeLocked()
{
    if (address != nullptr)
    {
        munmap (address, mappedSize);
        address = nullptr;
        mappedSize = 0;
    }

    if (blockFd >= 0)
    {
        ::close (blockFd);
        blockFd = -1;
    }

    if (lockFd >= 0)
    {
        // Whoever gets the exclusive lock at once is the last user: the block goes with it.
        if (! blockObject.empty() && flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            shm_unlink (blockObject.c_str());

        ::close (lockFd);
        lockFd = -1;
    }

    blockObject.clear();
}

void SharedMemory::removeForTesting (const std::string& baseName)
{
    if (! isValidBaseName (baseName))
        return;

    const auto name = objectName (baseName);
    shm_unlink (name.c_str());
    shm_unlink ((name + ".lock").c_str());
    shm_unlink ((name + ".init").c_str());
}
} // namespace nuvra::platform
