#pragma once

#include "processor/AnalysisRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace nuvra
{
/** One finished analysis that several threads read: the finalised master analysis or the Full
    Mix master snapshot. It owns its lock; writers replace the whole snapshot and readers only ever
    get a copy, so a report built on a worker thread never sees a half-written one.

    Once a snapshot was stored the analysis stays ready for the owner's lifetime.
*/
class SharedAnalysis
{
public:
    /** Replaces the snapshot with a copy of `result` and marks the analysis ready. Any thread. */
    void store (const AnalysisSnapshot& result);

    /** True once a snapshot was stored. Any thread, no lock. */
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }

    /** A copy of the stored snapshot, or nothing before the first store. Any thread. */
    std::optional<AnalysisSnapshot> copyIfReady() const;

    /** A copy of the stored snapshot (the record's defaults before the first store). Any thread. */
    AnalysisSnapshot copy() const;

private:
    mutable juce::CriticalSection lock;
    AnalysisSnapshot snapshot;
    std::atomic<bool> ready { false };
};
} // namespace nuvra
