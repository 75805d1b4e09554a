#pragma once

#include "processor/AnalysisRecords.h"

namespace nuvra
{
class NuvraAudioProcessor;
class StemReferenceSlots;

/** The stem and reference slots the section builders read and write, with the lock that guards
    them. A view only: the slots and the lock belong to whoever owns them and outlive the view. */
struct SlotAccess
{
    static constexpr int numStems = 32;
    static constexpr int numReferences = 3;

    StemSlot* stems = nullptr;          ///< numStems slots
    ReferenceSlot* references = nullptr; ///< numReferences slots
    juce::CriticalSection* lock = nullptr;

    /** The slots the processor holds. */
    static SlotAccess of (NuvraAudioProcessor& processor);
    /** The slots of a slot store. */
    static SlotAccess of (StemReferenceSlots& slots);
};
} // namespace nuvra
