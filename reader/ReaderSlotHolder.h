#pragma once

#include "reader/NameHandoff.h"
#include "reader/ReaderLink.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <string>

namespace nuvra
{
/** A Reader's hold on one slot of the shared block, and its channel name.

    Claims the first free slot when constructed (or stays orphaned), publishes from the audio
    thread, moves to a saved slot when a project is restored, and releases on destruction.

    One writer per slot: within a process, every held slot is registered with its holder, so a
    claim never takes a slot that another Reader was restored into, and a restore into a slot held
    by another Reader either takes it over (when that Reader only claimed it at start-up, it moves
    on to a free slot) or waits for it (when that Reader was restored there too, e.g. a duplicated
    track), keeping a slot of its own meanwhile and moving in as soon as the slot is given back.
    A slot that a live Reader of another process publishes into is waited for the same way.
*/
class ReaderSlotHolder : private juce::Timer
{
public:
    explicit ReaderSlotHolder (std::string blockName = ReaderLink::defaultBlockName());
    ~ReaderSlotHolder() override;

    //==============================================================================================
    // Message thread

    /** The index of the held slot, -1 when orphaned (0 while no block could be mapped). */
    int getSlotIndex() const noexcept { return slotIndex.load(); }

    /** A slot this Reader was restored into but still waits for, else -1. */
    int getWaitingForSlot() const noexcept { return wantedSlot; }

    bool hasSharedBlock() const noexcept { return link.isOpen(); }

    /** Mapped and holding a slot. */
    bool isConnected() const noexcept { return link.isOpen() && slotIndex.load() >= 0; }

    /** Moves to the saved slot (clamped to 0..31), see the class description. */
    void restoreSlot (int savedIndex);

    /** Tries again to move into the slot this Reader waits for (its timer calls this every 500 ms
        while another process publishes there). */
    void retryWaitingRestore();

    juce::String getChannelName() const;

    /** A track name from the host: kept whole up to 63 characters; wins over every other name. */
    void setNameFromHost (const juce::String& trackName);

    /** A saved name: empty becomes "Channel", longer names keep their first 63 characters. */
    void setChannelName (const juce::String& name);

    bool isHostNameSet() const noexcept { return hostNameSet.load(); }

    const ReaderLink& getLink() const noexcept { return link; }

    //==============================================================================================
    // Audio thread

    /** Starts the update count again (prepareToPlay). */
    void resetPublishCount() noexcept { publishCount = 0; }

    /** Rewrites the held slot with these measures, the name and a fresh heartbeat. Never blocks. */
    void publish (const ReaderMeasures& measures, double sampleRate) noexcept;

    //==============================================================================================
    /** The length of the longest prefix of `text` that fits `maxBytes` without cutting a UTF-8
        character in two. */
    static int utf8PrefixLength (const char* text, int length, int maxBytes) noexcept;

    static constexpr const char* orphanLogLine = "NUVRA Reader: all 32 slots taken, this Reader is orphaned";

private:
    friend struct SlotRegistry;

    void claimFreeSlot();
    int claimFirstFreeSlot (int excluded);
    bool isHeldByAnotherProcess (int slot) const;
    void moveTo (int newSlot, bool releaseOld);
    void waitForPublishToFinish() const noexcept;
    void applyName (const juce::String& name);
    void timerCallback() override { retryWaitingRestore(); }

    ReaderLink link;
    std::atomic<int> slotIndex { 0 };
    std::atomic<bool> hostNameSet { false };
    int wantedSlot = -1;

    juce::CriticalSection nameLock;
    juce::String channelName { "Channel 1" };
    NameHandoff nameHandoff;

    // Audio thread only.
    char audioName[readerNameBytes] {};
    int audioNameLength = 0;
    int32_t publishCount = 0;
    std::atomic<uint32_t> publishEpoch { 0 };
};
} // namespace nuvra
