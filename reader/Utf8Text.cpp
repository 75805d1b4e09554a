/*
 * Reads UTF-8 strictly and repairs it. decodeUtf8Strictly yields one code point, or U+FFFD after
 * consuming a single byte; lengthOfSoundUtf8 uses it to find the first fault or NUL;
 * textFromUntrustedUtf8 copies the bytes before that point unchanged and re-encodes the rest with
 * appendUtf8, dropping NULs. soundText and withoutControlCharacters hand back the input string
 * itself when it needs no change.
 */
#include "reader/Utf8Text.h"

#include <cstring>

namespace nuvra
{
namespace
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;
} // namespace

juce::juce_wchar decodeUtf8Strictly (const unsigned char*& p, const unsigned char* end) noexcept
{
    const auto lead = *p;

    if (lead < 0x80)
    {
        ++p;
        return (juce::juce_wchar) lead;
    }

    int extra = 0;
    juce::uint32 value = 0, minimum = 0;

    // The minimum per length catches overlong forms: C0 80 decodes to 0, below 0x80, and becomes
    // U+FFFD.
    if ((lead & 0xe0) == 0xc0)      { extra = 1; value = lead & 0x1fu; minimum = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; value = lead & 0x0fu; minimum = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; value = lead & 0x07u; minimum = 0x10000; }
    else
    {
        ++p;
        return replacementCharacter;
    }

    // The lead needs extra bytes after it: E2 with only two bytes left (end - p == 2) is cut and
    // replaced.
    if (end - p <= extra)
    {
        ++p;
        return replacementCharacter;
    }

    for (int i = 1; i <= extra; ++i)
    {
        const auto next = p[i];

        if ((next & 0xc0) != 0x80)
        {
            // Every fault consumes just the lead, so the bytes after it are read again; each stray
            // continuation byte then becomes its own U+FFFD.
            ++p;
            return replacementCharacter;
        }

        value = (value << 6) | (next & 0x3fu);
    }

    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
    {
        ++p;
        return replacementCharacter;
    }

    p += extra + 1;
    return (juce::juce_wchar) value;
}

// Writes 1 to 4 bytes by range; the range check is left to the caller, and decodeUtf8Strictly's
// results all fit.
void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out.push_back ((char) c);
    }
    else if (c < 0x800)
    {
        out.push_back ((char) (0xc0 | (c >> 6)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
    else if (c < 0x10000)
    {
        out.push_back ((char) (0xe0 | (c >> 12)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
    else
    {
        out.push_back ((char) (0xf0 | (c >> 18)));
        out.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
}

size_t lengthOfSoundUtf8 (const char* bytes, size_t length) noexcept
{
    if (bytes == nullptr)
        return 0;

    const auto* start = reinterpret_cast<const unsigned char*> (bytes);
    const auto* p = start;
    const auto* end = p + length;

    while (p < end)
    {
        // Eight bytes at a time while they are plain ASCII without a NUL.
        if (end - p >= 8)
        {
            juce::uint64 word;
            std::memcpy (&word, p, 8);
            constexpr juce::uint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

            // The first test is nonzero when some byte of the word is zero, the second when some
            // byte has its top bit set; both clear means eight plain ASCII bytes without a NUL.
            if (((word - ones) & ~word & highs) == 0 && (word & highs) == 0)
            {
                p += 8;
                continue;
            }
        }

        if (*p != 0 && *p < 0x80)
        {
            ++p;
            continue;
        }

        const auto* at = p;

        // The decoder consumes exactly one byte only on a fault, since a valid lead at or above
        // 0x80 takes 2 to 4, so the offset returned is that of the first fault or NUL.
        if (*p == 0 || (decodeUtf8Strictly (p, end), p - at == 1))
            return (size_t) (at - start);
    }

    return length;
}

juce::String textFromUntrustedUtf8 (const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return {};

    // Nearly every text is whole and holds no NUL: found so in one pass, it is copied as it is.
    const auto sound = lengthOfSoundUtf8 (bytes, length);

    // No fault and no NUL: the bytes go to the string as they are, without a copy into a buffer.
    if (sound == length)
        return juce::String::fromUTF8 (bytes, (int) length);

    // Repaired from the first fault on.
    const auto* p = reinterpret_cast<const unsigned char*> (bytes) + sound;
    const auto* end = reinterpret_cast<const unsigned char*> (bytes) + length;
    std::string out (bytes, sound);
    // Only a first guess: each replaced byte grows to the three bytes of U+FFFD, so the string may
    // grow past it.
    out.reserve (length);

    while (p < end)
    {
        const auto c = (juce::uint32) decodeUtf8Strictly (p, end);

        // A NUL would end the text early for every C-string user downstream.
        if (c != 0)
            appendUtf8 (out, c);
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String soundText (const juce::String& text)
{
    // The bytes up to the real end: the framework's own byte count stops at a broken sequence.
    const auto* bytes = text.toRawUTF8();
    // strlen finds the terminator the framework wrote, counting bytes past any broken sequence.
    const auto length = std::strlen (bytes);

    if (lengthOfSoundUtf8 (bytes, length) == length)
        return text;

    return textFromUntrustedUtf8 (bytes, length);
}

juce::String withoutControlCharacters (const juce::String& text)
{
    auto p = text.getCharPointer();

    // Finds the first control character; a text with none comes back unchanged, without a copy.
    while (! p.isEmpty() && ! isControlCharacter (*p))
        ++p;

    if (p.isEmpty())
        return text;

    // The characters before the first control character are copied in one piece, the rest appended
    // one by one.
    juce::String kept (text.getCharPointer(), p);

    for (; ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p))
            kept += juce::String::charToString (*p);

    return kept;
}
} // namespace nuvra
