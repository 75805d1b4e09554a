#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nuvra::test
{
inline bool isValidUtf8 (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

/** Words and numbers in report text that only garbage produces: "nan", "inf", a number in
    exponent notation (a huge or a tiny one), or a number with more than seven digits before its
    point. Empty when the text is clean. */
inline juce::String findGarbageInText (const juce::String& text)
{
    // Bytes, not characters: everything looked for is ASCII, and indexing a UTF-8 string by
    // character would make this quadratic in the length of a report.
    const auto bytes = text.toLowerCase().toStdString();
    const auto n = bytes.size();
    const auto isLetter = [] (unsigned char c) { return (c >= 'a' && c <= 'z') || c >= 0x80; };
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto around = [&bytes] (size_t at) { return juce::String (bytes.substr (at < 30 ? 0 : at - 30, 60)); };

    for (const std::string word : { "nan", "inf" })
    {
        for (auto at = bytes.find (word); at != std::string::npos; at = bytes.find (word, at + 1))
        {
            const bool letterBefore = at > 0 && isLetter ((unsigned char) bytes[at - 1]);
            const bool letterAfter = at + word.size() < n && isLetter ((unsigned char) bytes[at + word.size()]);

            if (! letterBefore && ! letterAfter)
                return around (at);
        }
    }

    int digits = 0;

    for (size_t i = 0; i < n; ++i)
    {
        if (isDigit (bytes[i]))
        {
            if (++digits > 7)
                return around (i);

            continue;
        }

        if (bytes[i] == 'e' && digits > 0 && i + 2 < n && (bytes[i + 1] == '+' || bytes[i + 1] == '-') && isDigit (bytes[i + 2]))
            return around (i);

        digits = 0;
    }

    return {};
}
} // namespace nuvra::test
