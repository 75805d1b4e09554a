/*
 * Reads the monotonic clock in fractional milliseconds, or a fixed test value while the fake flag
 * is set; heartbeatMs truncates that to whole milliseconds and turns zero or negative readings
 * into 0.
 */
#include "platform/Clock.h"

#include <atomic>
#include <time.h>

namespace nuvra::platform
{
namespace
{
    std::atomic<bool> fakeActive { false };
    std::atomic<double> fakeNow { 0.0 };
} // namespace

double Clock::nowMs() noexcept
{
    if (fakeActive.load (std::memory_order_acquire))
        return fakeNow.load (std::memory_order_relaxed);

    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
}

uint64_t Clock::heartbeatMs() noexcept
{
    const auto now = nowMs();
    return now > 0.0 ? (uint64_t) now : 0;
}

void Clock::setFakeNowMs (double ms) noexcept
{
    // The value is stored before the flag's release store, so a reader whose acquire load sees the
    // flag also sees this value.
    fakeNow.store (ms, std::memory_order_relaxed);
    fakeActive.store (true, std::memory_order_release);
}

void Clock::clearFakeNow() noexcept
{
    fakeActive.store (false, std::memory_order_release);
}
} // namespace nuvra::platform
