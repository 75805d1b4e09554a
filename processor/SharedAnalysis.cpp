/*
 * Guards one analysis snapshot with a lock; store replaces it and sets the ready flag, and readers
 * return copies.
 */
#include "processor/SharedAnalysis.h"

namespace nuvra
{
void SharedAnalysis::store (const AnalysisSnapshot& result)
{
    const juce::ScopedLock sl (lock);
    snapshot = result;
    ready.store (true, std::memory_order_release);
}

std::optional<AnalysisSnapshot> SharedAnalysis::copyIfReady() const
{
    const juce::ScopedLock sl (lock);

    // The lock already orders this read after store's write, so relaxed ordering is enough here.
    if (! ready.load (std::memory_order_relaxed))
        return std::nullopt;

    return snapshot;
}

AnalysisSnapshot SharedAnalysis::copy() const
{
    const juce::ScopedLock sl (lock);
    return snapshot;
}
} // namespace nuvra
