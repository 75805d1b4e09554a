/*
 * Polls `done` and a progress reading every 100 ms, ending the wait only when the reading has not
 * risen for the stall limit or the pause reports nothing left to wait for; the pumping variant
 * runs the message loop as its pause.
 */
#include "helpers/ProgressWait.h"

#include <juce_events/juce_events.h>

namespace nuvra::test
{
bool waitWhileProgressing (const std::function<bool()>& done, const std::function<double()>& progress, int stallLimitMs,
                           const std::function<bool (int)>& pause)
{
    constexpr int lookEveryMs = 100;
    auto best = progress();
    auto lastGrowth = juce::Time::getMillisecondCounterHiRes();

    while (! done())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (const auto reading = progress(); reading > best)
        {
            best = reading;
            // Only a strict rise resets the stall clock, so equal readings count as standing
            // still.
            lastGrowth = now;
        }
        else if (now - lastGrowth > stallLimitMs)
        {
            // Checked once more, so work that finished during the last pause still counts.
            return done();
        }

        if (! pause (lookEveryMs))
            return done();
    }

    return true;
}

bool pumpWhileProgressing (const std::function<bool()>& done, const std::function<double()>& progress, int stallLimitMs)
{
    return waitWhileProgressing (done, progress, stallLimitMs, [] (int milliseconds)
    {
        // The pause always reports more to wait for, so only the stall limit or `done` ends this
        // wait.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        return true;
    });
}
} // namespace nuvra::test
