#pragma once

#include <cstdint>

namespace nuvra::platform
{
/** The machine-wide millisecond clock that Readers and the main plug-in compare heartbeats with.

    It is a monotonic clock shared by every process on the machine (CLOCK_MONOTONIC here), so a
    heartbeat written by one process can be aged by another. Safe to call from the audio thread.
*/
struct Clock
{
    /** Milliseconds on the machine-wide monotonic clock, with fractions. */
    static double nowMs() noexcept;

    /** The value a heartbeat stores: nowMs() truncated to a whole number. */
    static uint64_t heartbeatMs() noexcept;

    /** Tests only: makes nowMs() return a fixed value until clearFakeNow() is called. */
    static void setFakeNowMs (double ms) noexcept;
    static void clearFakeNow() noexcept;
};

/** Tests only: fixes the clock for the lifetime of this object. */
struct ScopedFakeClock
{
    explicit ScopedFakeClock (double ms) noexcept { Clock::setFakeNowMs (ms); }
    ~ScopedFakeClock() { Clock::clearFakeNow(); }
    void set (double ms) noexcept { Clock::setFakeNowMs (ms); }
};
} // namespace nuvra::platform
