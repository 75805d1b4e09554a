#pragma once

#include "NuvraBinaryData.h"
#include "processor/ToleranceCodec.h"
#include "processor/ToleranceStore.h"

namespace nuvra::test
{
/** The knowledge base compiled into the plug-in, decoded from its stored form. */
inline juce::var builtInKnowledgeBase()
{
    return decodeToleranceData (NuvraBinaryData::genre_tolerances_dat, NuvraBinaryData::genre_tolerances_datSize);
}

/** A store of its own holding the built-in knowledge base (the process-wide one stays untouched). */
inline ToleranceStore builtInToleranceStore()
{
    ToleranceStore store;
    store.setDocument (builtInKnowledgeBase());
    return store;
}
} // namespace nuvra::test
