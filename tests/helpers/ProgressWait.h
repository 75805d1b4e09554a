#pragma once

#include <functional>

namespace nuvra::test
{
/** Waits for work whose length depends on the machine more than on the product (files decoded, a
    program listening to a song), slowed by a sanitizer or by other builds sharing the cores. The
    wait ends when `done` holds, and gives up only once `progress`, a reading that grows while the
    work advances and only then (files loaded so far, capture ticks shown, code a program runs for
    the first time), has not grown for `stallLimitMs`: never after a fixed total. A reading that
    also grows while nothing advances (the processor time of a program whose message loop and
    timers tick on) never lets the wait give up. `progress` is read right after `done`, so it may
    reuse what `done` found. Between looks `pause` spends the milliseconds it is given (pumping the
    message loop, or sleeping) and returns false when there is nothing more to wait for (the program
    doing the work has ended). Returns `done()`. */
bool waitWhileProgressing (const std::function<bool()>& done, const std::function<double()>& progress, int stallLimitMs,
                           const std::function<bool (int)>& pause);

/** waitWhileProgressing for work that posts to the message loop, which it pumps between looks. */
bool pumpWhileProgressing (const std::function<bool()>& done, const std::function<double()>& progress, int stallLimitMs);
} // namespace nuvra::test
