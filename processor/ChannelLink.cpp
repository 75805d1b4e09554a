/*
 * Reads the Reader block's slots for the main plug-in's views. Most accesses first try to reopen a
 * closed block without waiting. A slot counts as live only when it is active, its heartbeat is
 * alive and a copy under its sequence counter succeeds. Live copies go through toMeasures, which
 * replaces out-of-range fields with the default reading's values. getChannelStatus ranks each slot
 * as live, stale or absent.
 */
#include "processor/ChannelLink.h"

#include "platform/Clock.h"
#include "processor/MeasureBounds.h"
#include "reader/Utf8Text.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
ChannelLink::ChannelLink (std::string blockName) : link (std::move (blockName))
{
    link.open();
}

bool ChannelLink::isLiveAndReadable (int channel, double nowMs) const noexcept
{
    if (! link.isOpen() || ! isValidReaderSlot (channel) || ! isActive (channel) || ! link.isSlotAlive (channel, nowMs))
        return false;

    // The copy is only a test that the slot's counter settles; its contents are dropped.
    ReaderSlotCopy copy {};
    return link.readSlot (channel, copy);
}

void ChannelLink::reopenIfClosed()
{
    // No waiting here: this runs on every access while the block is closed, and a peer that holds
    // the block's locks must not turn each access into a stall. The next access tries again.
    if (! link.isOpen())
        link.open (std::chrono::milliseconds (0));
}

juce::String ChannelLink::readName (int channel) const
{
    char buffer[readerNameBytes];
    const int length = link.readSlotName (channel, buffer);
    return nameText (buffer, length);
}

ChannelMeasures ChannelLink::toMeasures (const ReaderSlotCopy& slot) noexcept
{
    using namespace measureBounds;
    // A default reading, whose fields give the fallback for every value rejected below.
    const ChannelMeasures none;
    ChannelMeasures m;
    m.active = true;
    m.loudnessLufs = within (slot.momentaryLufs, -70.0f, 0.0f, none.loudnessLufs);
    m.peakDb = within (slot.peakDb, -70.0f, highestDb, none.peakDb);
    m.rmsDb = within (slot.rmsDb, -70.0f, highestDb, none.rmsDb);
    m.crestDb = within (slot.crestDb, 0.0f, widestSpanDb, none.crestDb);

    for (int b = 0; b < numBands; ++b)
    {
        m.bandShare[b] = within (slot.bandShares[b], 0.0f, 1.0f, none.bandShare[b]);
        m.bandDb[b] = within (slot.bandLevelsDb[b], lowestDb, highestDb, none.bandDb[b]);
    }

    m.width = within (slot.stereoWidth, 0.0f, 2.0f, none.width);
    m.correlation = within (slot.correlation, -1.0f, 1.0f, none.correlation);
    m.transientIndex = within (slot.transientIndex, 0.0f, 30.0f, none.transientIndex);
    m.attackMs = timeWithin (slot.attackMs, longestMs, none.attackMs);
    m.bodyDecayMs = timeWithin (slot.decayMs, 3000.0f, none.bodyDecayMs);
    m.fundamentalHz = within (slot.pitchHz, lowestHz, highestHz, none.fundamentalHz);
    m.pitchConfidence = within (slot.pitchConfidence, 0.0f, 1.0f, none.pitchConfidence);
    m.dynVariance = within (slot.dynVariance, 0.0f, widestSpanDb, none.dynVariance);
    // Unlike the other fields, an out-of-range distortion figure is clamped to 0..100 rather than
    // replaced; only a value that is not finite falls back.
    m.thdPercent = std::isfinite (slot.thdPercent) ? juce::jlimit (0.0f, 100.0f, slot.thdPercent) : none.thdPercent;
    m.oddEvenRatio = within (slot.oddEvenRatio, 0.0f, largestRatio, none.oddEvenRatio);
    m.flatness = within (slot.spectralFlatness, 0.0f, 1.0f, none.flatness);
    m.delayEchoMs = timeWithin (slot.delayMs, longestMs, none.delayEchoMs);
    m.delayWet = within (slot.delayWet, 0.0f, 1.0f, none.delayWet);
    // A floor outside -80..0 dB is replaced and is also never marked valid, whatever flag the slot
    // sets.
    const bool tailFloorInRange = slot.tailFloorDb >= -80.0f && slot.tailFloorDb <= 0.0f;
    m.tailFloorDb = tailFloorInRange ? slot.tailFloorDb : none.tailFloorDb;
    m.tailFloorValid = slot.tailFloorValid != 0 && tailFloorInRange;
    m.loudnessRange = within (slot.loudnessRange, 0.0f, 30.0f, none.loudnessRange);
    m.secondsAnalysed = within (slot.secondsAnalysed, 0.0f, longestSeconds, none.secondsAnalysed);
    m.resonance1Hz = within (slot.resonance1Hz, lowestHz, highestHz, none.resonance1Hz);
    m.resonance1Db = within (slot.resonance1Db, -widestSpanDb, widestSpanDb, none.resonance1Db);
    m.resonance2Hz = within (slot.resonance2Hz, lowestHz, highestHz, none.resonance2Hz);
    m.resonance2Db = within (slot.resonance2Db, -widestSpanDb, widestSpanDb, none.resonance2Db);
    m.clipping = slot.clipFlag != 0;
    // A count below the default's is raised to it.
    m.updateCount = std::max (slot.updateCount, none.updateCount);
    return m;
}

juce::String ChannelLink::nameText (const char* bytes, int length)
{
    // The length is clamped to the buffer less one byte: -5 reads as 0 bytes, and a length beyond
    // the buffer stops one short of its end.
    return withoutControlCharacters (textFromUntrustedUtf8 (bytes, (size_t) std::clamp (length, 0, readerNameBytes - 1)));
}

bool ChannelLink::readLiveMeasures (int channel, double nowMs, ChannelMeasures& measures) const noexcept
{
    if (! link.isOpen() || ! isValidReaderSlot (channel) || ! isActive (channel) || ! link.isSlotAlive (channel, nowMs))
        return false;

    ReaderSlotCopy copy {};

    if (! link.readSlot (channel, copy))
        return false;

    measures = toMeasures (copy);
    return true;
}

bool ChannelLink::readLiveSlot (int channel, ChannelReading& reading)
{
    reopenIfClosed();
    ChannelMeasures measures;

    // The clock is read once per call, after the reopen attempt.
    if (! readLiveMeasures (channel, platform::Clock::nowMs(), measures))
        return false;

    reading = ChannelReading (measures, readName (channel));
    return true;
}

int ChannelLink::countLiveChannels()
{
    int count = 0;

    for (int i = 0; i < numReaderSlots; ++i)
    {
        // Tried before every slot, so a block that appears during the count is used for the
        // remaining slots.
        reopenIfClosed();

        if (isLiveAndReadable (i, platform::Clock::nowMs()))
            ++count;
    }

    return count;
}

bool ChannelLink::isChannelLive (int channel)
{
    // Range checked first, so an invalid index never triggers a reopen attempt.
    if (! isValidReaderSlot (channel))
        return false;

    reopenIfClosed();
    return isLiveAndReadable (channel, platform::Clock::nowMs());
}

juce::String ChannelLink::getChannelName (int channel) const
{
    // No reopen here, so this can stay const; a closed block gives an empty name.
    if (! link.isOpen() || ! isValidReaderSlot (channel) || ! isActive (channel))
        return {};

    return readName (channel);
}

int ChannelLink::getChannelStatus (int channel)
{
    reopenIfClosed();

    if (! link.isOpen() || ! isValidReaderSlot (channel) || ! isActive (channel))
        return absent;

    const double now = platform::Clock::nowMs();

    if (isLiveAndReadable (channel, now))
        return live;

    // A fresh heartbeat over a counter that never settles: no read can use the slot, so it is
    // not offered as live either.
    if (link.isSlotAlive (channel, now))
        return stale;

    const auto heartbeat = link.getHeartbeat (channel);
    // Heartbeat 0 gives age -1 and so stale. With now = 10000 and heartbeat 9000 the age is 1000:
    // stale when that is within readerStaleLimitMs, absent beyond it. A heartbeat ahead of the
    // clock also reads as stale.
    const double age = heartbeat == 0 ? -1.0 : now - (double) heartbeat;
    return age < 0.0 || age <= readerStaleLimitMs ? stale : absent;
}
} // namespace nuvra
