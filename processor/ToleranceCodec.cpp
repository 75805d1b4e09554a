#include "processor/ToleranceCodec.h"

#include "processor/JsonGuard.h"
#include "processor/ToleranceStore.h"

#include <algorithm>
#include <cstring>

namespace nuvra
{
namespace
{
    uint32_t adler32 (const uint8_t* bytes, size_t size) noexcept
    {
        constexpr uint32_t modulus = 65521u;
        uint32_t a = 1, b = 0;

        while (size > 0)
        {
            // 5552 bytes is the longest run whose sums cannot overflow before the modulo.
            auto run = std::min<size_t> (size, 5552);
            size -= run;

            while (run-- > 0)
            {
                a += *bytes++;
                b += a;
            }

            a %= modulus;
            b %= modulus;
        }

        return (b << 16) | a;
    }

} // namespace

void ToleranceCodec::scramble (uint8_t* bytes, size_t size) noexcept
{
    uint32_t state = seed;

    for (size_t i = 0; i < size; ++i)
    {
        state = state * multiplier + increment;
        bytes[i] ^= (uint8_t) (table[i % table.size()] ^ (uint8_t) (state >> 24));
    }
}

juce::MemoryBlock ToleranceCodec::encode (const juce::String& jsonText)
{
    juce::MemoryOutputStream compressed;

    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        zlib.write (jsonText.toRawUTF8(), jsonText.getNumBytesAsUTF8());
        zlib.flush();
    }

    auto block = compressed.getMemoryBlock();
    scramble (static_cast<uint8_t*> (block.getData()), block.getSize());
    return block;
}

std::optional<juce::String> ToleranceCodec::decodeText (const void* data, int64_t size)
{
    // A zlib stream has a 2-byte header and a 4-byte checksum; nothing sensible is larger than
    // what it may inflate to.
    if (data == nullptr || size < 6 || size > maxTextBytes)
        return std::nullopt;

    juce::MemoryBlock plain (data, (size_t) size);
    auto* bytes = static_cast<uint8_t*> (plain.getData());
    scramble (bytes, plain.getSize());

    juce::MemoryOutputStream text;

    {
        juce::MemoryInputStream source (plain, false);
        juce::GZIPDecompressorInputStream zlib (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::HeapBlock<char> chunk (32768);

        for (;;)
        {
            const auto got = zlib.read (chunk.get(), 32768);

            if (got <= 0)
                break;

            if ((int64_t) text.getDataSize() + got > maxTextBytes)
                return std::nullopt;

            text.write (chunk.get(), (size_t) got);
        }
    }

    // The framework's stream ends quietly on corrupt or truncated data, so compare the stream's
    // own checksum (its last four bytes, big-endian) with what came out.
    const auto* tail = bytes + size - 4;
    const auto stored = ((uint32_t) tail[0] << 24) | ((uint32_t) tail[1] << 16) | ((uint32_t) tail[2] << 8) | (uint32_t) tail[3];

    if (text.getDataSize() == 0 || adler32 (static_cast<const uint8_t*> (text.getData()), text.getDataSize()) != stored)
        return std::nullopt;

    // The text ends at its first NUL, as a C string would. A byte-order mark in front is no part
    // of the document (editors add one when they save UTF-8).
    auto* chars = static_cast<const char*> (text.getData());
    auto length = (int) strnlen (chars, text.getDataSize());

    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (chars))
    {
        chars += 3;
        length -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (chars, length))
        return std::nullopt;

    return juce::String::fromUTF8 (chars, length);
}

juce::var decodeToleranceData (const void* data, int64_t size)
{
    if (data == nullptr || size <= 0)
        return {};

    const auto text = ToleranceCodec::decodeText (data, size);

    if (! text.has_value())
        return {};

    auto document = JsonGuard::parse (*text, ToleranceCodec::maxNesting);
    return queriesReadSaneNumbers (document) ? document : juce::var();
}
} // namespace nuvra
