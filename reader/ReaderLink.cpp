/*
 * Maps the shared block and moves slot data between processes. The Reader creates the block,
 * claims a slot by compare-and-swap and publishes measures between two increments of the slot's
 * sequence counter. The main plug-in opens the block read-only, checks the schema version and
 * copies a slot only while its counter is even and unchanged. Names also go into a pair of buffers
 * chosen by a selector, so they can be read without the counter. Liveness is judged from the
 * active flag and the heartbeat time.
 */
#include "reader/ReaderLink.h"

#include "reader/LevelMaths.h"
#include "reader/SharedAtomics.h"

#include <algorithm>
#include <cstdlib>

namespace nuvra
{
namespace
{
    constexpr size_t blockBytes = sizeof (ReaderSharedBlock);
    constexpr int maxCopyAttempts = 4;

    // The two ranges of a slot that the reading side copies under the counter.
    constexpr size_t firstRangeBegin = offsetof (ReaderSlot, channelName);
    // The first range stops where the two name buffers begin. Those buffers are read through the
    // selector in readSlotName rather than under the counter.
    constexpr size_t firstRangeEnd = offsetof (ReaderSlot, names);
    constexpr size_t secondRangeBegin = offsetof (ReaderSlot, resonance1Hz);
    constexpr size_t secondRangeEnd = offsetof (ReaderSlot, reserved);

    // The measures that a publish writes in one go, after the name and before the heartbeat.
    constexpr size_t measuresBegin = offsetof (ReaderSlot, momentaryLufs);
    // The heartbeat is left out of this range so that publish can store it on its own, after the
    // other measures.
    constexpr size_t measuresEnd = offsetof (ReaderSlot, heartbeatMs);

    template <typename T>
    T* at (void* base, size_t offset) noexcept
    {
        return reinterpret_cast<T*> (static_cast<char*> (base) + offset);
    }
} // namespace

ReaderLink::ReaderLink() : blockName (defaultBlockName()) {}

ReaderLink::ReaderLink (std::string blockBaseName) : blockName (std::move (blockBaseName)) {}

std::string ReaderLink::defaultBlockName()
{
    if (const char* override = std::getenv ("NUVRA_SHARED_BLOCK"))
        if (platform::SharedMemory::isValidBaseName (override))
            return override;

    return readerSharedBlockName;
}

void ReaderLink::create()
{
    if (view != nullptr)
        return;

    if (! mapping.open (blockName, blockBytes, platform::SharedMemory::Access::createReadWrite))
        return;

    view = static_cast<ReaderSharedBlock*> (mapping.data());
    shared::store (view->schemaVersion, readerSchemaVersion, __ATOMIC_RELEASE);
}

bool ReaderLink::open (std::chrono::milliseconds lockWait)
{
    if (view != nullptr)
        return true;

    if (! mapping.open (blockName, blockBytes, platform::SharedMemory::Access::openReadOnly, lockWait))
        return false;

    auto* candidate = static_cast<ReaderSharedBlock*> (mapping.data());

    // A block stamped with any other layout version is unmapped again and the link stays closed,
    // so a later open can retry.
    if (shared::load (candidate->schemaVersion, __ATOMIC_ACQUIRE) != readerSchemaVersion)
    {
        mapping.close();
        return false;
    }

    view = candidate;
    return true;
}

void ReaderLink::close()
{
    view = nullptr;
    mapping.close();
}

bool ReaderLink::tryClaim (int slot) noexcept
{
    if (view == nullptr || ! isValidReaderSlot (slot))
        return false;

    int32_t expected = 0;
    // Succeeds only when the flag was 0. When two Readers race for one slot, only one exchange can
    // see the 0.
    return __atomic_compare_exchange_n (&view->readerSlots[slot].activeFlag, &expected, 1, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void ReaderLink::release (int slot) noexcept
{
    if (view == nullptr || ! isValidReaderSlot (slot))
        return;

    auto& s = view->readerSlots[slot];
    // Heartbeat and update count are zeroed before the flag is cleared with sequential
    // consistency. A Reader that claims the freed slot afterwards therefore writes over the zeros,
    // and the zeros never land after its first publish.
    shared::store (s.heartbeatMs, (uint64_t) 0);
    shared::store (s.updateCount, 0);
    shared::store (s.activeFlag, 0, __ATOMIC_SEQ_CST);
}

void ReaderLink::publish (int slot, const char* nameBytes, int nameLength, const ReaderMeasures& m,
                          int32_t updateCount, int32_t sampleRate, uint64_t heartbeatMs) noexcept
{
    if (view == nullptr || ! isValidReaderSlot (slot))
        return;

    auto& s = view->readerSlots[slot];
    // The first increment makes the counter odd. readSlot does not accept a copy taken while the
    // counter is odd or after it has changed.
    __atomic_fetch_add (&s.sequence, 1, __ATOMIC_SEQ_CST);

    // The name goes into the buffer that is not current, then becomes current.
    alignas (4) char name[readerNameBytes] {};
    const int n = std::clamp (nameLength, 0, readerNameBytes - 1);
    std::memcpy (name, nameBytes, (size_t) n);

    // The new name goes into the buffer the selector does not point at, and a release store then
    // flips the selector. For example, with selector 0, names[1] receives the name and the
    // selector becomes 1. readSlotName follows the selector with an acquire load, so it reads a
    // buffer finished before the flip.
    const int selector = shared::load (s.nameSelector) & 1;
    shared::storeWords (s.names[1 - selector], name, sizeof (name));
    shared::store (s.nameSelector, 1 - selector, __ATOMIC_RELEASE);
    shared::storeWords (s.channelName, name, sizeof (name));

    // The measures are laid out in a local image of the slot and stored word by word.
    alignas (8) ReaderSlot image {};
    image.momentaryLufs = m.momentaryLufs;
    image.peakDb = m.peakDb;
    image.rmsDb = m.rmsDb;
    // Crest is peak minus RMS in dB, floored at 0. For example, a peak of -6 and an RMS of -18
    // give 12 dB.
    image.crestDb = std::max (m.peakDb - m.rmsDb, 0.0f);
    std::copy (std::begin (m.bandShares), std::end (m.bandShares), image.bandShares);
    image.correlation = m.correlation;
    image.stereoWidth = m.stereoWidth;
    image.clipFlag = m.peakDb > clipThresholdDb ? 1 : 0;
    image.activeFlag = 1;
    image.updateCount = updateCount;
    image.sampleRate = sampleRate;
    std::copy (std::begin (m.bandLevelsDb), std::end (m.bandLevelsDb), image.bandLevelsDb);
    image.transientIndex = m.transientIndex;
    image.attackMs = m.attackMs;
    image.decayMs = m.decayMs;
    image.pitchHz = m.pitchHz;
    image.pitchConfidence = m.pitchConfidence;
    image.dynVariance = m.dynVariance;
    image.thdPercent = m.thdPercent;
    image.oddEvenRatio = m.oddEvenRatio;
    image.spectralFlatness = m.spectralFlatness;
    image.delayMs = m.delayMs;
    image.delayWet = m.delayWet;
    image.loudnessRange = m.loudnessRange;
    image.secondsAnalysed = m.secondsAnalysed;
    image.heartbeatMs = heartbeatMs;
    image.resonance1Hz = m.resonance1Hz;
    image.resonance1Db = m.resonance1Db;
    image.resonance2Hz = m.resonance2Hz;
    image.resonance2Db = m.resonance2Db;
    image.tailFloorDb = m.tailFloorDb;
    image.tailFloorValid = m.tailFloorValid ? 1 : 0;

    // The measures are stored first, the heartbeat next and the resonance and tail fields last,
    // all before the counter turns even again.
    shared::storeWords (at<char> (&s, measuresBegin), at<char> (&image, measuresBegin), measuresEnd - measuresBegin);
    shared::storeWords (&s.heartbeatMs, &image.heartbeatMs, sizeof (uint64_t));
    shared::storeWords (at<char> (&s, secondRangeBegin), at<char> (&image, secondRangeBegin), secondRangeEnd - secondRangeBegin);

    __atomic_fetch_add (&s.sequence, 1, __ATOMIC_SEQ_CST);
}

bool ReaderLink::readSlot (int slot, ReaderSlotCopy& copy) const noexcept
{
    if (view == nullptr || ! isValidReaderSlot (slot))
        return false;

    const auto& s = view->readerSlots[slot];

    for (int attempt = 0; attempt < maxCopyAttempts; ++attempt)
    {
        // An odd value means a publish is under way, so this attempt is spent without copying.
        // After four failed attempts the result is false, and the copy's contents are not to be
        // relied on.
        const int32_t before = shared::load (s.sequence, __ATOMIC_ACQUIRE);

        if ((before & 1) != 0)
            continue;

        shared::loadWords (at<char> (&copy, firstRangeBegin), at<char> (const_cast<ReaderSlot*> (&s), firstRangeBegin),
                           firstRangeEnd - firstRangeBegin);
        shared::loadWords (at<char> (&copy, secondRangeBegin), at<char> (const_cast<ReaderSlot*> (&s), secondRangeBegin),
                           secondRangeEnd - secondRangeBegin);

        // The copy's loads must complete before the counter is read again.
        __atomic_thread_fence (__ATOMIC_ACQUIRE);

        // The same even value before and after the copy means no publish overlapped it, so both
        // ranges come from one publish.
        if (shared::load (s.sequence) == before)
            return true;
    }

    return false;
}

int ReaderLink::readSlotName (int slot, char (&buffer)[readerNameBytes]) const noexcept
{
    buffer[0] = 0;

    if (view == nullptr || ! isValidReaderSlot (slot))
        return 0;

    const auto& s = view->readerSlots[slot];
    // No sequence check here. The acquire load pairs with the release store of the selector in
    // publish, so the chosen buffer holds the words written before the flip.
    const int selector = shared::load (s.nameSelector, __ATOMIC_ACQUIRE) & 1;

    alignas (4) char name[readerNameBytes];
    shared::loadWords (name, s.names[selector], sizeof (name));

    int length = 0;

    while (length < readerNameBytes - 1 && name[length] != 0)
    {
        buffer[length] = name[length];
        ++length;
    }

    buffer[length] = 0;
    return length;
}

bool ReaderLink::isSlotAlive (int slot, double nowMs) const noexcept
{
    if (view == nullptr || ! isValidReaderSlot (slot) || getActiveFlag (slot) == 0)
        return false;

    const auto heartbeat = getHeartbeat (slot);

    if (heartbeat == 0)
        return false;

    // A heartbeat in the future gives a negative age and counts as not alive. For example, now
    // 10000 with heartbeat 8500 gives an age of 1500, which is alive.
    const double age = nowMs - (double) heartbeat;
    return age >= 0.0 && age <= readerAliveMs;
}

int32_t ReaderLink::getActiveFlag (int slot) const noexcept
{
    return view != nullptr && isValidReaderSlot (slot) ? shared::load (view->readerSlots[slot].activeFlag) : 0;
}

uint64_t ReaderLink::getHeartbeat (int slot) const noexcept
{
    return view != nullptr && isValidReaderSlot (slot) ? shared::load (view->readerSlots[slot].heartbeatMs) : 0;
}

int32_t ReaderLink::getSchemaVersion() const noexcept
{
    return view != nullptr ? shared::load (view->schemaVersion) : 0;
}

int ReaderLink::countAbandonedSlots (double nowMs) const noexcept
{
    int count = 0;

    for (int i = 0; i < numReaderSlots; ++i)
    {
        if (getActiveFlag (i) == 0)
            continue;

        const auto heartbeat = getHeartbeat (i);

        // A claimed slot that has never published, so its heartbeat is still 0, is counted. For
        // example, now 7000 with heartbeat 1000 gives 6000 > 5000, which is counted. A future
        // heartbeat gives a negative age and is not counted.
        if (heartbeat == 0 || nowMs - (double) heartbeat > 5000.0)
            ++count;
    }

    return count;
}
} // namespace nuvra
