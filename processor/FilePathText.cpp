#include "processor/FilePathText.h"

#include "platform/FileKind.h"

#include "reader/Utf8Text.h"

#include <cstring>
#include <string>

namespace nuvra
{
namespace
{
    int hexValue (char c) noexcept
    {
        return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
    }

    /** The path bytes a URI form stands for. */
    std::string bytesOfEscaped (const juce::String& pathText)
    {
        const auto* p = pathText.toRawUTF8() + std::strlen (FilePathText::escapedPrefix);
        std::string bytes;

        while (*p != 0)
        {
            if (p[0] == '%')
            {
                const auto high = hexValue (p[1]);
                const auto low = high >= 0 ? hexValue (p[2]) : -1;

                if (low >= 0)
                {
                    bytes.push_back ((char) ((high << 4) | low));
                    p += 3;
                    continue;
                }
            }

            bytes.push_back (*p++);
        }

        return bytes;
    }

    bool isEscaped (const juce::String& pathText)
    {
        return pathText.startsWith (FilePathText::escapedPrefix);
    }
} // namespace

juce::String FilePathText::of (const juce::File& file)
{
    const auto bytes = platform::pathBytesOf (file);

    if (lengthOfSoundUtf8 (bytes.data(), bytes.size()) == bytes.size())
        return file.getFullPathName();

    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text (escapedPrefix);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* end = p + bytes.size();

    while (p < end)
    {
        const auto* at = p;
        decodeUtf8Strictly (p, end);

        // A character of one byte is written as it is, but the '%' every escape starts with; a
        // longer one is whole UTF-8; one byte taken on its own is not UTF-8.
        if (p - at > 1 || (*at < 0x80 && *at != '%'))
        {
            text.append (reinterpret_cast<const char*> (at), (size_t) (p - at));
        }
        else
        {
            text.push_back ('%');
            text.push_back (hexDigits[*at >> 4]);
            text.push_back (hexDigits[*at & 0xf]);
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

bool FilePathText::isLongerThanAnyPath (const juce::String& pathText)
{
    const auto maxTextBytes = isEscaped (pathText) ? std::strlen (escapedPrefix) + 3 * platform::maxPathBytes
                                                   : platform::maxPathBytes;

    return ::strnlen (pathText.toRawUTF8(), maxTextBytes + 1) > maxTextBytes;
}

juce::File FilePathText::fileOf (const juce::String& pathText)
{
    // A text longer than any path the system opens names no file, and is not worth decoding.
    if (isLongerThanAnyPath (pathText))
        return {};

    const auto bytes = isEscaped (pathText) ? bytesOfEscaped (pathText) : std::string (pathText.toRawUTF8());

    if (bytes.empty() || bytes.front() != '/' || bytes.size() > platform::maxPathBytes || bytes.find ('\0') != std::string::npos)
        return {};

    // Taken byte for byte: the framework's path tidying reads ".." as text (through a link it names
    // another file), drops "//", "/./" and a trailing '/', reads a path starting "/.." as relative,
    // takes the bytes as characters (a broken sequence can read as a separator), and costs the
    // square of the path's length.
    return platform::fileAtBytes (bytes);
}

juce::String FilePathText::readable (const juce::String& pathText)
{
    if (! isEscaped (pathText))
        return pathText;

    const auto bytes = bytesOfEscaped (pathText);
    return textFromUntrustedUtf8 (bytes.data(), bytes.size());
}
} // namespace nuvra
