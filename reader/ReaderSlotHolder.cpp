#include "reader/ReaderSlotHolder.h"

#include "platform/Clock.h"
#include "reader/Utf8Text.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace nuvra
{
/** Which Reader of this process holds which slot of each block, and who waits for a slot. */
struct SlotRegistry
{
    struct Holding
    {
        ReaderSlotHolder* holder = nullptr;
        bool restored = false; // taken by a restore rather than by the start-up claim
    };

    struct Block
    {
        std::array<Holding, numReaderSlots> slots {};
        std::vector<ReaderSlotHolder*> waiting;
    };

    static SlotRegistry& get()
    {
        static SlotRegistry registry;
        return registry;
    }

    Block& block (const ReaderSlotHolder& h) { return blocks[h.link.getBlockName()]; }

    /** Gives a slot that was just freed to the first Reader waiting for it. */
    void handOver (Block& b, int slot)
    {
        for (auto it = b.waiting.begin(); it != b.waiting.end(); ++it)
        {
            auto* waiter = *it;

            if (waiter->wantedSlot != slot)
                continue;

            b.waiting.erase (it);
            waiter->wantedSlot = -1;
            waiter->stopTimer();
            b.slots[(size_t) slot] = { waiter, true };
            waiter->moveTo (slot, true);
            return;
        }
    }

    void stopWaiting (Block& b, ReaderSlotHolder* h)
    {
        b.waiting.erase (std::remove (b.waiting.begin(), b.waiting.end(), h), b.waiting.end());
        h->wantedSlot = -1;
        h->stopTimer();
    }

    std::recursive_mutex mutex;
    std::map<std::string, Block> blocks;
};

ReaderSlotHolder::ReaderSlotHolder (std::string blockName) : link (std::move (blockName))
{
    // Start with the name's bytes ready for the audio thread.
    applyName (channelName);
    link.create();
    claimFreeSlot();
}

ReaderSlotHolder::~ReaderSlotHolder()
{
    auto& registry = SlotRegistry::get();
    std::lock_guard lock (registry.mutex);
    auto& b = registry.block (*this);
    registry.stopWaiting (b, this);

    const int held = slotIndex.load();

    if (isValidReaderSlot (held) && b.slots[(size_t) held].holder == this)
    {
        link.release (held);
        b.slots[(size_t) held] = {};
        registry.handOver (b, held);
    }

    link.close();
}

int ReaderSlotHolder::utf8PrefixLength (const char* text, int length, int maxBytes) noexcept
{
    if (length <= maxBytes)
        return std::max (length, 0);

    int n = maxBytes;

    // Step back over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char> (text[n]) & 0xC0) == 0x80)
        --n;

    return n;
}

void ReaderSlotHolder::applyName (const juce::String& name)
{
    {
        const juce::ScopedLock sl (nameLock);
        channelName = name;
    }

    const auto utf8 = name.toRawUTF8();
    const int bytes = (int) std::strlen (utf8);
    nameHandoff.write (utf8, utf8PrefixLength (utf8, bytes, readerNameBytes - 1));
}

juce::String ReaderSlotHolder::getChannelName() const
{
    const juce::ScopedLock sl (nameLock);
    return channelName;
}

void ReaderSlotHolder::setNameFromHost (const juce::String& trackName)
{
    if (trackName.isEmpty())
        return;

    // A host's text is any bytes it was given; the name goes into the project and the shared block.
    applyName (soundText (trackName).substring (0, 63));
    hostNameSet = true;
}

void ReaderSlotHolder::setChannelName (const juce::String& name)
{
    applyName (name.isEmpty() ? juce::String ("Channel") : soundText (name).substring (0, 63));
}

int ReaderSlotHolder::claimFirstFreeSlot (int excluded)
{
    auto& b = SlotRegistry::get().block (*this);

    for (int i = 0; i < numReaderSlots; ++i)
    {
        if (i == excluded || b.slots[(size_t) i].holder != nullptr)
            continue;

        if (link.tryClaim (i))
        {
            b.slots[(size_t) i] = { this, false };
            return i;
        }
    }

    return -1;
}

void ReaderSlotHolder::claimFreeSlot()
{
    if (! link.isOpen())
        return;

    auto& registry = SlotRegistry::get();
    std::lock_guard lock (registry.mutex);
    const int claimed = claimFirstFreeSlot (-1);
    slotIndex = claimed;

    if (claimed < 0)
    {
        juce::Logger::writeToLog (orphanLogLine);
        return;
    }

    if (! hostNameSet)
        applyName ("Channel " + juce::String (claimed + 1));
}

bool ReaderSlotHolder::isHeldByAnotherProcess (int slot) const
{
    if (link.getActiveFlag (slot) == 0)
        return false;

    const auto heartbeat = link.getHeartbeat (slot);
    const double age = platform::Clock::nowMs() - (double) heartbeat;
    return heartbeat != 0 && age >= 0.0 && age <= readerAliveMs;
}

void ReaderSlotHolder::waitForPublishToFinish() const noexcept
{
    const auto epoch = publishEpoch.load (std::memory_order_seq_cst);

    if ((epoch & 1u) == 0)
        return;

    while (publishEpoch.load (std::memory_order_acquire) == epoch)
        std::this_thread::yield();
}

void ReaderSlotHolder::moveTo (int newSlot, bool releaseOld)
{
    const int old = slotIndex.exchange (newSlot, std::memory_order_seq_cst);

    // A publish that read the old index may still be writing it: let it finish before the
    // release, so that it cannot mark the released slot active again.
    waitForPublishToFinish();

    if (releaseOld && isValidReaderSlot (old) && old != newSlot)
    {
        auto& registry = SlotRegistry::get();
        auto& b = registry.block (*this);
        link.release (old);

        if (b.slots[(size_t) old].holder == this)
        {
            b.slots[(size_t) old] = {};
            registry.handOver (b, old);
        }
    }
}

void ReaderSlotHolder::restoreSlot (int savedIndex)
{
    auto& registry = SlotRegistry::get();
    std::lock_guard lock (registry.mutex);
    auto& b = registry.block (*this);

    // A newer restore replaces an earlier wish.
    registry.stopWaiting (b, this);

    // The saved index is compared as saved before it is clamped: an orphan saved as one (-1) stays
    // where it is rather than pushing the Reader in slot 0 out.
    const int held = slotIndex.load();
    const int target = std::clamp (savedIndex, 0, numReaderSlots - 1);

    if (savedIndex == held || target == held)
    {
        if (link.isOpen() && isValidReaderSlot (held))
            b.slots[(size_t) held] = { this, true };
        return;
    }

    if (! link.isOpen())
    {
        slotIndex = target;
        return;
    }

    auto& holding = b.slots[(size_t) target];

    if (holding.holder != nullptr && ! holding.restored)
    {
        // The other Reader only claimed this slot at start-up: it moves on, then we move in. Its
        // move waits for a publish of its own still in flight, so the slot never has two writers.
        auto* other = holding.holder;
        holding = { this, true };

        int next = -1;

        if (isValidReaderSlot (other->wantedSlot) && b.slots[(size_t) other->wantedSlot].holder == nullptr
            && ! other->isHeldByAnotherProcess (other->wantedSlot))
        {
            next = other->wantedSlot;
            registry.stopWaiting (b, other);
            b.slots[(size_t) next] = { other, true };
        }
        else
        {
            next = other->claimFirstFreeSlot (target);
        }

        // The slot it leaves is ours now: it must not be released.
        other->moveTo (next, false);
        moveTo (target, true);

        if (next < 0)
        {
            // Every other slot was taken: the one we have just left is free now.
            next = other->claimFirstFreeSlot (target);

            if (next >= 0)
                other->moveTo (next, false);
            else
                juce::Logger::writeToLog (orphanLogLine);
        }

        return;
    }

    if (holding.holder != nullptr || isHeldByAnotherProcess (target))
    {
        // Someone else publishes there: keep (or get) a slot of our own and wait.
        wantedSlot = target;
        b.waiting.push_back (this);

        if (slotIndex.load() < 0)
        {
            const int temporary = claimFirstFreeSlot (target);

            if (temporary >= 0)
                moveTo (temporary, false);
        }

        if (holding.holder == nullptr)
            startTimer (500);

        return;
    }

    holding = { this, true };
    moveTo (target, true);
}

void ReaderSlotHolder::retryWaitingRestore()
{
    const int wanted = wantedSlot;
    stopTimer();

    if (isValidReaderSlot (wanted))
        restoreSlot (wanted);
}

void ReaderSlotHolder::publish (const ReaderMeasures& measures, double sampleRate) noexcept
{
    publishEpoch.fetch_add (1, std::memory_order_seq_cst);
    const int slot = slotIndex.load (std::memory_order_seq_cst);

    if (link.isOpen() && isValidReaderSlot (slot))
    {
        char name[readerNameBytes];
        int length = 0;

        if (nameHandoff.read (name, length))
        {
            std::memcpy (audioName, name, sizeof (name));
            audioNameLength = length;
        }

        ++publishCount;
        link.publish (slot, audioName, audioNameLength, measures, publishCount, (int32_t) sampleRate,
                      platform::Clock::heartbeatMs());
    }

    publishEpoch.fetch_add (1, std::memory_order_release);
}
} // namespace nuvra
