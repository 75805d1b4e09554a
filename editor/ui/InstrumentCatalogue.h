#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace nuvra
{
/** One submenu of the instrument catalogue: its name and its instrument ids in menu order. */
struct InstrumentGroup
{
    juce::String name;
    juce::StringArray ids;
};

/** The instrument catalogue offered besides the knowledge base's stem types: 8 groups, 56 ids. */
std::vector<InstrumentGroup> buildInstrumentCatalogue();

/** The catalogue without the ids already in `typeList` (exact comparison); emptied groups dropped. */
std::vector<InstrumentGroup> catalogueWithout (const juce::StringArray& typeList);

/** The display label of a stem type or instrument id: "_" becomes a space and the character after
    it, like the first one, is upper-cased ("french_horn" gives "French Horn"). */
juce::String instrumentLabel (const juce::String& id);
} // namespace nuvra
