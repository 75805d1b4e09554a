/*
 * Gives the section builders one view of the stem slots, reference slots and their lock, taken
 * from either the processor or a slot store.
 */
#include "report/SlotAccess.h"

#include "processor/NuvraAudioProcessor.h"
#include "processor/StemReferenceSlots.h"

namespace nuvra
{
SlotAccess SlotAccess::of (NuvraAudioProcessor& processor)
{
    return { processor.stemSlots, processor.referenceSlots, &processor.slotsLock };
}

SlotAccess SlotAccess::of (StemReferenceSlots& slots)
{
    return { slots.stemSlots, slots.referenceSlots, &slots.slotsLock };
}
} // namespace nuvra
