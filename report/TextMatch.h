#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace nuvra
{
/** True when `text` contains any of `words` (case-sensitive; callers lower-case names first). */
inline bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (word))
            return true;

    return false;
}
} // namespace nuvra
