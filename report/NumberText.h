#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** Text with a fixed number of decimals, e.g. fixed (0.5f, 2) == "0.50". */
inline juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

/** Fixed one-decimal text, e.g. "-12.3" (the framework may write "-0.0"). */
inline juce::String dec1 (double value) { return juce::String (value, 1); }

/** Fixed two-decimal text, e.g. "0.85". */
inline juce::String dec2 (double value) { return juce::String (value, 2); }

/** Fixed one-decimal text with "+" in front of values >= 0. */
inline juce::String signedDec1 (double value) { return (value >= 0.0 ? "+" : "") + dec1 (value); }

/** The framework's free text of a float (up to six significant digits, no fixed decimals). */
inline juce::String freeNumber (float value) { return juce::String (value); }
} // namespace nuvra
