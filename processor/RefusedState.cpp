/*
 * Keeps the bytes of a refused state, with the reason and the change count at which they arrived,
 * behind one mutex so any thread may call. hold stores them, and copyIfUnchanged hands them back
 * until the count moves, then drops them. takeNotice gives the reason once per hold.
 */
#include "processor/RefusedState.h"

namespace nuvra
{
void RefusedState::hold (const void* data, size_t size, const juce::String& why, juce::uint32 changeCount)
{
    // Copied before locking, so the copy does not hold the mutex.
    juce::MemoryBlock copy (data, size);
    const std::lock_guard lock (mutex);
    bytes.swapWith (copy);
    reason = why;
    heldAtChange = changeCount;
    holding = true;
    noticeGiven = false;
}

void RefusedState::release()
{
    // Declared before the lock, so the old bytes are freed only after the lock is released.
    juce::MemoryBlock released;
    const std::lock_guard lock (mutex);
    bytes.swapWith (released);
    holding = false;
}

bool RefusedState::copyIfUnchanged (juce::MemoryBlock& destination, juce::uint32 changeCount)
{
    juce::MemoryBlock released;
    const std::lock_guard lock (mutex);

    if (! holding)
        return false;

    if (changeCount != heldAtChange)
    {
        bytes.swapWith (released);
        holding = false;
        return false;
    }

    destination = bytes;
    return true;
}

juce::String RefusedState::takeNotice()
{
    const std::lock_guard lock (mutex);

    if (! holding || noticeGiven)
        return {};

    noticeGiven = true;
    return reason;
}

bool RefusedState::isHolding() const
{
    const std::lock_guard lock (mutex);
    return holding;
}
} // namespace nuvra
