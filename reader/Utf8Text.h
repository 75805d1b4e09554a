#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nuvra
{
/** Reads one code point from a UTF-8 byte range, strictly: overlong forms, surrogates, values
    beyond U+10FFFF, stray continuation bytes and cut sequences yield U+FFFD and consume one byte,
    so no later step ever reads past `end`. `p` must be below `end`. */
juce::juce_wchar decodeUtf8Strictly (const unsigned char*& p, const unsigned char* end) noexcept;

/** Appends the UTF-8 form of a code point (at most U+10FFFF). */
void appendUtf8 (std::string& out, juce::uint32 codePoint);

/** How many of the bytes, from the first, are well-formed UTF-8 (as decodeUtf8Strictly reads it)
    without a NUL: `length` for a text that needs no repair. */
size_t lengthOfSoundUtf8 (const char* bytes, size_t length) noexcept;

/** Text from bytes that another process wrote: each malformed UTF-8 sequence becomes U+FFFD, so
    the string handed on is always valid (the framework's string code trusts its UTF-8 and would
    read past the end of a name cut after a lead byte). */
juce::String textFromUntrustedUtf8 (const char* bytes, size_t length);

/** `text` itself when its bytes are well-formed UTF-8, else repaired as textFromUntrustedUtf8
    repairs it. The framework keeps whatever bytes it was handed (a Linux file name is any bytes,
    so is a clipboard's text): it reads a broken sequence as U+0000, and its XML writer ends a
    value there, so every text that can reach a saved project or the chat passes through here
    where it comes in. */
juce::String soundText (const juce::String& text);

/** True for the control characters U+0000 to U+001F and U+007F to U+009F. */
constexpr bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 0 && c < 0x20) || (c >= 0x7f && c <= 0x9f);
}

/** The text without its control characters: a name or topic that goes into a saved line must
    never carry a line or list separator with it. */
juce::String withoutControlCharacters (const juce::String& text);
} // namespace nuvra
