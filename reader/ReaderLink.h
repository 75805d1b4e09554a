#pragma once

#include "platform/SharedMemory.h"
#include "reader/ReaderSharedBlock.h"

#include <string>

namespace nuvra
{
/** The copy of a slot that the reading side takes under the sequence counter. Only the fields
    from `channelName` through `heartbeatMs` and from `resonance1Hz` through `tailFloorValid` are
    filled; the rest keeps whatever it held. */
using ReaderSlotCopy = ReaderSlot;

/** Age limits of a slot's heartbeat, in milliseconds. */
constexpr double readerAliveMs = 2000.0;
constexpr double readerStaleLimitMs = 30000.0;

/** The view of the shared block, used by both deliverables.

    The Reader creates the block read-write and is the only writer of the slot it holds; the main
    plug-in opens it read-only and accepts it only with the current layout version. Every access
    to the shared memory goes through the atomic helpers here, so that readers in other processes
    never see a torn counter or flag.
*/
class ReaderLink
{
public:
    /** A link to the block named by defaultBlockName(). */
    ReaderLink();
    /** A link to the block with the given base name (tests use their own). */
    explicit ReaderLink (std::string blockBaseName);
    ~ReaderLink() { close(); }

    ReaderLink (const ReaderLink&) = delete;
    ReaderLink& operator= (const ReaderLink&) = delete;

    /** The block's base name: "NUVRA_SharedMemory_V8", or the NUVRA_SHARED_BLOCK environment
        variable when it holds a valid name (lets tests and parallel sessions use their own). */
    static std::string defaultBlockName();

    const std::string& getBlockName() const noexcept { return blockName; }

    //==============================================================================================
    // Writer side (Reader)

    /** Maps the block read-write, creating it when missing, and stamps the layout version. */
    void create();

    /** Compare-and-swap of the slot's active flag from 0 to 1. */
    bool tryClaim (int slot) noexcept;

    /** Frees a slot: heartbeat and update count to 0, then the active flag, so that a new holder's
        first values are never overwritten by this release. */
    void release (int slot) noexcept;

    /** Rewrites a whole slot between two increments of its sequence counter. Audio thread. */
    void publish (int slot, const char* nameBytes, int nameLength, const ReaderMeasures& measures,
                  int32_t updateCount, int32_t sampleRate, uint64_t heartbeatMs) noexcept;

    //==============================================================================================
    // Reading side (main plug-in)

    /** Maps the block read-only; true when mapped with the current layout version. Gives up after
        waiting `lockWait` for a lock another process holds (0: one try, for the lazy re-opens that
        run on every access while the block is closed). */
    bool open (std::chrono::milliseconds lockWait = platform::SharedMemory::defaultLockWait);

    /** Copies a slot while its sequence counter is even and unchanged (at most 4 attempts). */
    bool readSlot (int slot, ReaderSlotCopy& copy) const noexcept;

    /** Copies the slot's current name (at most 63 bytes) and a NUL into `buffer`; returns its length. */
    int readSlotName (int slot, char (&buffer)[readerNameBytes]) const noexcept;

    /** Active with a non-zero heartbeat 0..2000 ms older than `nowMs`. */
    bool isSlotAlive (int slot, double nowMs) const noexcept;

    //==============================================================================================
    // Both sides

    void close();
    bool isOpen() const noexcept { return view != nullptr; }

    int32_t getActiveFlag (int slot) const noexcept;
    uint64_t getHeartbeat (int slot) const noexcept;
    int32_t getSchemaVersion() const noexcept;

    /** Active slots whose heartbeat is 0 or more than 5000 ms old: holders that went away. */
    int countAbandonedSlots (double nowMs) const noexcept;

    /** Direct access for tests and diagnostics; null while closed. */
    ReaderSharedBlock* getView() const noexcept { return view; }

private:
    std::string blockName;
    platform::SharedMemory mapping;
    ReaderSharedBlock* view = nullptr;
};
} // namespace nuvra
