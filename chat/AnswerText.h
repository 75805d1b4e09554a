#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** Turns a model answer into the plain Latin text the chat history draws: run-in labels broken onto
    their own lines, Markdown marks, rule lines and typographic symbols replaced or removed, emoji-led
    lines reduced to their advice, characters outside Latin script dropped (control characters too,
    apart from the tab, so an answer can never split or forge a conversation line), a blank put
    between a word and a number that follows it, and runs of empty lines collapsed. Pure. */
juce::String cleanResponseText (const juce::String& answer);

/** Whether the answer cleaner counts `c` as a letter: ASCII letters, the Latin-1 ordinal and micro
    signs and every code point from U+00C0 to U+024F. A fixed table: the result never depends on
    the process locale. */
bool isTextLetter (juce::juce_wchar c) noexcept;
} // namespace nuvra
