#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace nuvra
{
class ToleranceStore;

/** The stem types the user chose for a project's channels, as a report sees them at one moment:
    each choice under the name its channel showed. A chosen type wins over the knowledge base's
    guess for any stem of that name (letter case aside); the knowledge base itself never learns it,
    so two projects in one process never see each other's choices.

    A plain value, built by the processor on the message thread and read on any thread.
*/
class ChosenStemTypes
{
public:
    /** The user chose `type` for a channel named `name`; an empty name or type is ignored, and of
        two choices for one name the first stays. */
    void add (const juce::String& name, const juce::String& type);

    /** The type chosen for a channel of that name; empty when there is none. */
    juce::String find (const juce::String& name) const;

    /** The type chosen for a channel of that name, else the knowledge base's classification. */
    juce::String classify (const ToleranceStore& store, const juce::String& name) const;

    bool isEmpty() const noexcept { return chosen.empty(); }

private:
    std::vector<std::pair<juce::String, juce::String>> chosen; // lower-case name, type
};
} // namespace nuvra
