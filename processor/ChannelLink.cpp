#include "processor/ChannelLink.h"

#include "platform/Clock.h"

#include <algorithm>

namespace nuvra
{
namespace
{
    bool validChannel (int channel) noexcept { return channel >= 0 && channel < numReaderSlots; }
} // namespace

ChannelLink::ChannelLink (std::string blockName) : link (std::move (blockName))
{
    link.open();
}

void ChannelLink::reopenIfClosed()
{
    if (! link.isOpen())
        link.open();
}

juce::String ChannelLink::readName (int channel) const
{
    char buffer[readerNameBytes];
    const int length = link.readSlotName (channel, buffer);
    return juce::String::fromUTF8 (buffer, length);
}

ChannelMeasures ChannelLink::toMeasures (const ReaderSlotCopy& slot) noexcept
{
    ChannelMeasures m;
    m.active = true;
    m.loudnessLufs = slot.momentaryLufs;
    m.peakDb = slot.peakDb;
    m.rmsDb = slot.rmsDb;
    m.crestDb = slot.crestDb;
    std::copy (std::begin (slot.bandShares), std::end (slot.bandShares), m.bandShare);
    std::copy (std::begin (slot.bandLevelsDb), std::end (slot.bandLevelsDb), m.bandDb);
    m.width = slot.stereoWidth;
    m.correlation = slot.correlation;
    m.transientIndex = slot.transientIndex;
    m.attackMs = slot.attackMs;
    m.bodyDecayMs = slot.decayMs;
    m.fundamentalHz = slot.pitchHz;
    m.pitchConfidence = slot.pitchConfidence;
    m.dynVariance = slot.dynVariance;
    m.thdPercent = juce::jlimit (0.0f, 100.0f, slot.thdPercent);
    m.oddEvenRatio = slot.oddEvenRatio;
    m.flatness = slot.spectralFlatness;
    m.delayEchoMs = slot.delayMs;
    m.delayWet = slot.delayWet;
    m.tailFloorDb = slot.tailFloorDb;
    m.tailFloorValid = slot.tailFloorValid != 0;
    m.loudnessRange = slot.loudnessRange;
    m.secondsAnalysed = slot.secondsAnalysed;
    m.resonance1Hz = slot.resonance1Hz;
    m.resonance1Db = slot.resonance1Db;
    m.resonance2Hz = slot.resonance2Hz;
    m.resonance2Db = slot.resonance2Db;
    m.clipping = slot.clipFlag != 0;
    m.updateCount = slot.updateCount;
    return m;
}

bool ChannelLink::readLiveSlot (int channel, ChannelReading& reading)
{
    reopenIfClosed();
    const double now = platform::Clock::nowMs();

    if (! link.isOpen() || ! validChannel (channel) || ! isActive (channel) || ! link.isSlotAlive (channel, now))
        return false;

    ReaderSlotCopy copy {};

    if (! link.readSlot (channel, copy))
        return false;

    reading = ChannelReading (toMeasures (copy), readName (channel));
    return true;
}

int ChannelLink::countLiveChannels()
{
    int count = 0;

    for (int i = 0; i < numReaderSlots; ++i)
    {
        reopenIfClosed();

        if (link.isOpen() && isActive (i) && link.isSlotAlive (i, platform::Clock::nowMs()))
            ++count;
    }

    return count;
}

bool ChannelLink::isChannelLive (int channel)
{
    if (! validChannel (channel))
        return false;

    reopenIfClosed();
    return link.isOpen() && isActive (channel) && link.isSlotAlive (channel, platform::Clock::nowMs());
}

juce::String ChannelLink::getChannelName (int channel) const
{
    if (! link.isOpen() || ! validChannel (channel) || ! isActive (channel))
        return {};

    return readName (channel);
}

int ChannelLink::getChannelStatus (int channel)
{
    reopenIfClosed();

    if (! link.isOpen() || ! validChannel (channel) || ! isActive (channel))
        return absent;

    const double now = platform::Clock::nowMs();

    if (link.isSlotAlive (channel, now))
        return live;

    const auto heartbeat = link.getHeartbeat (channel);
    const double age = heartbeat == 0 ? -1.0 : now - (double) heartbeat;
    return age < 0.0 || age <= readerStaleLimitMs ? stale : absent;
}
} // namespace nuvra
