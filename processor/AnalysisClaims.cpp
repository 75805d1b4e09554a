/*
 * Keeps one flag per file in a vector guarded by a mutex. claim waits on a condition variable in 5
 * ms slices until the flag is clear, checking the stop flag each time. It then sets the flag and
 * returns a move-only Claim. When the Claim is destroyed or assigned over, it calls release, which
 * clears the flag and wakes every waiter.
 */
#include "processor/AnalysisClaims.h"

#include <chrono>
#include <utility>

namespace nuvra
{
namespace
{
// How often a waiting claimant looks at its stop flag: a stop while another file's long analysis
// runs returns within this.
constexpr std::chrono::milliseconds stopLookInterval { 5 };
} // namespace

AnalysisClaims::AnalysisClaims (int numberOfFiles) : claimed ((size_t) numberOfFiles, false) {}

// The moved-from claim's owner is set to null, so only one object ever releases the file.
AnalysisClaims::Claim::Claim (Claim&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), index (other.index)
{
}

AnalysisClaims::Claim& AnalysisClaims::Claim::operator= (Claim&& other) noexcept
{
    if (this != &other)
    {
        // The claim this object already holds is given back before it takes over the other's.
        if (owner != nullptr)
            owner->release (index);

        owner = std::exchange (other.owner, nullptr);
        index = other.index;
    }

    return *this;
}

AnalysisClaims::Claim::~Claim()
{
    if (owner != nullptr)
        owner->release (index);
}

AnalysisClaims::Claim AnalysisClaims::claim (int index, const std::atomic<bool>* shouldStop)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (index < 0 || (size_t) index >= claimed.size())
        return {};

    // A loop, because another waiter woken by the same release may take the file first.
    while (claimed[(size_t) index])
    {
        if (shouldStop != nullptr && shouldStop->load())
            return {};

        released.wait_for (lock, stopLookInterval);
    }

    // The stop flag is checked again once the file is free, so a stopped claimant does not take
    // it.
    if (shouldStop != nullptr && shouldStop->load())
        return {};

    claimed[(size_t) index] = true;
    return { *this, index };
}

bool AnalysisClaims::isClaimed (int index) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return index >= 0 && (size_t) index < claimed.size() && claimed[(size_t) index];
}

void AnalysisClaims::release (int index)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        claimed[(size_t) index] = false;
    }

    // Waiters are notified after the mutex is unlocked, so they can take it at once.
    released.notify_all();
}
} // namespace nuvra
