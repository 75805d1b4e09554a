#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The long directive that makes the model answer in the user's language, with fixed translations
    of the headers, labels and keywords the report's examples use; empty for English (or no
    language). Languages other than the four known ones get the general parts only. */
juce::String buildLanguageDirective (const juce::String& uiLanguage);

/** The one-line reminder of the output language; empty for English (or no language). */
juce::String buildOutputLanguageLine (const juce::String& uiLanguage);
} // namespace nuvra
