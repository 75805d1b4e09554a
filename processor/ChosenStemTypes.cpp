/*
 * Keeps the user's stem-type choices, with names lower-cased and found by a linear scan, and falls
 * back to the store's classification when no choice matches.
 */
#include "processor/ChosenStemTypes.h"

#include "processor/ToleranceStore.h"

namespace nuvra
{
void ChosenStemTypes::add (const juce::String& name, const juce::String& type)
{
    if (name.isEmpty() || type.isEmpty() || find (name).isNotEmpty())
        return;

    // Lower-cased here so that find, which lowers its argument too, matches whatever the letter
    // case.
    chosen.emplace_back (name.toLowerCase(), type);
}

juce::String ChosenStemTypes::find (const juce::String& name) const
{
    const auto lowerName = name.toLowerCase();

    for (const auto& [chosenName, type] : chosen)
        if (chosenName == lowerName)
            return type;

    return {};
}

juce::String ChosenStemTypes::classify (const ToleranceStore& store, const juce::String& name) const
{
    if (auto type = find (name); type.isNotEmpty())
        return type;

    return store.classifyStemName (name);
}
} // namespace nuvra
