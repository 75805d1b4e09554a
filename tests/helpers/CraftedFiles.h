#pragma once

#include "helpers/AudioFileWriters.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace nuvra::test
{
namespace detail
{
    /** The Ogg page checksum: CRC-32 with polynomial 0x04c11db7, not reflected, starting at 0. */
    inline juce::uint32 oggPageChecksum (const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }
} // namespace detail

/** Writes `audio` as a FLAC or Ogg Vorbis file (by extension) and then rewrites its header so that
    it declares `declaredSamples` samples per channel: the real audio stays as it was. FLAC keeps
    its length in the stream info block; Ogg takes it from the last page's granule position,
    whose page checksum is made again. */
inline juce::File writeAudioFileDeclaring (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                           juce::int64 declaredSamples, double sampleRate = 44100.0)
{
    writeAudioFile (file, audio, sampleRate);
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 64)
    {
        ADD_FAILURE() << "no file to rewrite";
        return file;
    }

    auto* data = static_cast<juce::uint8*> (bytes.getData());

    if (file.hasFileExtension ("flac"))
    {
        // "fLaC", a 4-byte block header, then the stream info block: 36 bits of total samples
        // begin in the low nibble of its byte 13.
        EXPECT_EQ (std::memcmp (data, "fLaC", 4), 0);
        EXPECT_EQ (data[4] & 0x7f, 0); // the first block is the stream info
        auto* info = data + 8;
        info[13] = (juce::uint8) ((info[13] & 0xf0) | ((declaredSamples >> 32) & 0x0f));

        for (int i = 0; i < 4; ++i)
            info[14 + i] = (juce::uint8) (declaredSamples >> (8 * (3 - i)));
    }
    else
    {
        // The reader takes the length as the last granule position less where the first audio
        // page starts, so the audio must span more than one page for the claim to show.
        size_t last = bytes.getSize();
        int pages = 0;

        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "OggS", 4) == 0)
            {
                last = i;
                ++pages;
            }

        if (pages < 4)
        {
            ADD_FAILURE() << "too little audio for a crafted Ogg file: " << pages << " pages";
            return file;
        }

        auto* page = data + last;

        for (int i = 0; i < 8; ++i)
            page[6 + i] = (juce::uint8) (declaredSamples >> (8 * i));

        std::memset (page + 22, 0, 4);
        const auto crc = detail::oggPageChecksum (page, bytes.getSize() - last);

        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
    }

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** Writes `audio` as a 16-bit WAV file whose header then claims `claimedRate` samples per second
    (and the byte rate to match): the audio data stays as it was. */
inline juce::File writeWavClaimingRate (const juce::File& file, const juce::AudioBuffer<float>& audio, juce::uint32 claimedRate)
{
    writeAudioFile (file, audio, 44100.0, 16);
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 44)
    {
        ADD_FAILURE() << "no file to rewrite";
        return file;
    }

    // The format chunk: its rate 4 bytes and its byte rate 8 bytes after its id, then the block align.
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    size_t format = 12;

    while (format + 24 <= bytes.getSize() && std::memcmp (data + format, "fmt ", 4) != 0)
        format += 8 + (size_t) (data[format + 4] | (data[format + 5] << 8) | (data[format + 6] << 16) | (data[format + 7] << 24));

    if (format + 24 > bytes.getSize())
    {
        ADD_FAILURE() << "no format chunk";
        return file;
    }

    auto* fields = data + format + 8;
    const auto blockAlign = (juce::uint32) (fields[12] | (fields[13] << 8));
    const juce::uint32 values[2] { claimedRate, claimedRate * blockAlign };

    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 4; ++i)
            fields[4 + 4 * f + i] = (juce::uint8) (values[f] >> (8 * i));

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** A state element with `levels` nested elements inside: "<a>" and "</a>", 7 bytes per level. */
inline juce::String nestedStateText (int levels)
{
    return "<NUVRAState>" + juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels)
           + "</NUVRAState>";
}

/** The state of the hostile project: "<!--", `levels` closing tags and "-->" in front of a state
    with `levels` nested elements. A count that takes every "</" for a closing tag balances the
    nesting away; the parser skips the comment. */
inline juce::String commentHiddenNestingText (int levels)
{
    return "<!--" + juce::String::repeatedString ("</a>", levels) + "-->" + nestedStateText (levels);
}

/** A state text whose `levels` deep nesting hides from a scan that does not read the text as the
    framework's XML parser does, and what hides it. */
struct HiddenNesting
{
    const char* hiddenBy;
    juce::String text;
};

inline std::vector<HiddenNesting> hiddenNestingTexts (int levels)
{
    const auto opens = juce::String::repeatedString ("<a>", levels);
    const auto closes = juce::String::repeatedString ("</a>", levels);
    const auto nested = opens + closes;

    return {
        { "closing tags in a comment before the state", commentHiddenNestingText (levels) },
        { "closing tags in a comment inside the state", "<NUVRAState><!--" + closes + "-->" + nested + "</NUVRAState>" },
        { "closing tags in a CDATA section", "<NUVRAState><![CDATA[" + closes + "]]>" + nested + "</NUVRAState>" },
        { "closing tags in a processing instruction", "<?p " + closes + "?>" + nestedStateText (levels) },
        { "closing tags in a document type declaration", "<!DOCTYPE s [" + closes + "]>" + nestedStateText (levels) },
        { "a quote in a comment between attributes", "<NUVRAState <!--'-->>" + nested + "<b c='x'/></NUVRAState>" },
        { "an attribute entity running past its quote", "<NUVRAState x=\"&q\"';\">" + nested + "'</NUVRAState>" },
        { "a character reference swallowing a comment's start", "<NUVRAState>&#1<!--aaaaaaab" + nested + "--></NUVRAState>" },
        { "an entity whose name is the nesting", "<NUVRAState>&" + opens + ";</NUVRAState>" },
        { "an entity whose name opens a comment", "<NUVRAState>&<!--;" + nested + "--></NUVRAState>" },
    };
}

/** A character reference as a state's text may hold it, and the text a value reads it as. */
struct CharacterReference
{
    const char* reference;
    juce::String text;
};

/** References that name no character (a surrogate, a number past U+10FFFF, one that wraps around,
    the character 0) and, beside them, a few that name one. The parser writes the UTF-8 form of the
    number whatever it is; the bytes of no character read as one U+FFFD each, the character 0 as
    nothing. */
inline std::vector<CharacterReference> characterReferences()
{
    const auto replacements = [] (int count) { return juce::String::repeatedString (juce::String::charToString (0xfffd), count); };

    return {
        { "&#xD800;", replacements (3) },
        { "&#xDFFF;", replacements (3) },
        { "&#55296;", replacements (3) },
        { "&#56320;", replacements (3) },
        { "&#xD83D;&#xDE00;", replacements (6) },
        { "&#x110000;", replacements (4) },
        { "&#1114112;", replacements (4) },
        { "&#x7FFFFFFF;", replacements (4) },
        { "&#2147483647;", replacements (4) },
        { "&#xFFFFFFFF;", replacements (4) },
        { "&#4294967295;", replacements (4) },
        { "&#x40000041;", replacements (4) }, // bytes the framework's strings read as an 'A'
        { "&#0;", {} },
        { "&#x0;", {} },
        { "&#4294967296;", {} },
        { "&#65;", "A" },
        { "&#xE9;", juce::String::fromUTF8 ("\xc3\xa9") },
        { "&#xFFFD;", replacements (1) },
        { "&#x10FFFF;", juce::String::fromUTF8 ("\xf4\x8f\xbf\xbf") },
        { "&#x1F600;", juce::String::fromUTF8 ("\xf0\x9f\x98\x80") },
    };
}

/** `text` in the framework's binary XML state form: magic number, length, the bytes, a NUL. The
    bytes are taken as they are, valid UTF-8 or not. */
inline juce::MemoryBlock binaryState (const char* bytes, size_t length)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) length);
    out.write (bytes, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock binaryState (const juce::String& text)
{
    return binaryState (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock binaryState (const char* bytes)
{
    return binaryState (bytes, std::strlen (bytes));
}
} // namespace nuvra::test
