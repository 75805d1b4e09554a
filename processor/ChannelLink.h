#pragma once

#include "processor/AnalysisRecords.h"
#include "reader/ReaderLink.h"

namespace nuvra
{
/** The main plug-in's reading side of the Reader link: turns the 32 slots of the shared block
    into ChannelReading records and tells which channels are live, stale or absent.

    Message thread only. The block is opened read-only and, while it is not open (no Reader yet,
    or a block of another layout version), every access except getChannelName tries again, so
    Readers started after the main plug-in are found.
*/
class ChannelLink
{
public:
    enum Status
    {
        absent = 0,
        live = 1,
        stale = 2
    };

    /** A link to the named block; opens it at once when it exists. */
    explicit ChannelLink (std::string blockName);

    /** The reading of a live slot; false (and `reading` untouched) when the block is closed, the
        index is out of range, the slot is not live or its copy stayed torn. */
    bool readLiveSlot (int channel, ChannelReading& reading);

    /** Live slots among the 32, the clock read once per slot. */
    int countLiveChannels();

    bool isChannelLive (int channel);

    /** The slot's current name while it is active, live or not; never re-opens the block. */
    juce::String getChannelName (int channel) const;

    /** absent, live or stale; see Status. */
    int getChannelStatus (int channel);

    bool isOpen() const noexcept { return link.isOpen(); }

    /** Tries to open the block when it is not open, without waiting for a peer that holds its locks
        (the next access tries again). */
    void reopenIfClosed();

    /** The cleaned measures of a slot that is live at `nowMs`; false (and `measures` untouched) as
        for readLiveSlot. Never re-opens the block, never locks or allocates: views that read every
        channel on each tick use it with the clock read once. */
    bool readLiveMeasures (int channel, double nowMs, ChannelMeasures& measures) const noexcept;

    /** The base name of the shared block this link reads. */
    const std::string& getBlockName() const noexcept { return link.getBlockName(); }

    /** The slot fields that become a reading (name excluded), cleaned: a value that is not a
        number, or lies outside the range its field can hold, reads as the field's "nothing
        measured" value (that of the default reading). */
    static ChannelMeasures toMeasures (const ReaderSlotCopy& slot) noexcept;

    /** A name read from the block as text; malformed UTF-8 is repaired (U+FFFD), never trusted,
        and control characters are dropped (a name ends up in report lines and saved lines). */
    static juce::String nameText (const char* bytes, int length);

private:
    /** Live by its heartbeat and copyable under its sequence counter, as every read needs. */
    bool isLiveAndReadable (int channel, double nowMs) const noexcept;
    bool isActive (int channel) const noexcept { return link.getActiveFlag (channel) != 0; }
    juce::String readName (int channel) const;

    ReaderLink link;
};
} // namespace nuvra
