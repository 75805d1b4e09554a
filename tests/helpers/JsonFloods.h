#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::test
{
/** A JSON object of about `bytes` bytes of different keys ("k0":0,"k1":0,...) after the members in
    `head` (each followed by a comma). The framework's parser alone takes time in the square of
    the number of keys of such a text: about 4 s for 1 MiB, minutes for 4 MiB. */
inline juce::String keyFlood (size_t bytes, const juce::String& head = {})
{
    juce::MemoryOutputStream text (bytes + 64);
    text << "{" << head;

    for (int i = 0; text.getDataSize() < bytes; ++i)
        text << (i > 0 ? "," : "") << "\"k" << i << "\":0";

    text << "}";
    return text.toString();
}

/** A JSON array of `count` copies of `value`. */
inline juce::String arrayOf (const juce::String& value, int count)
{
    juce::MemoryOutputStream text;
    text << "[";

    for (int i = 0; i < count; ++i)
        text << (i > 0 ? "," : "") << value;

    text << "]";
    return text.toString();
}
} // namespace nuvra::test
