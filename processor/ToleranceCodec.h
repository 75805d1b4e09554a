#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace nuvra
{
/** The stored form of a knowledge-base file, outermost first:
    1. a scramble of our own: stored byte i = plain byte i XOR table[i mod 32] XOR the top 8 bits
       of a 32-bit linear congruential generator that starts at `seed` and advances once before
       each byte;
    2. a zlib stream (window bits 15);
    3. the JSON document as UTF-8 text.

    The built-in copy is produced by tools/tolerance_packer.cpp and read by decodeToleranceData,
    both from the constants below, so they cannot drift apart.
*/
struct ToleranceCodec
{
    static constexpr std::array<uint8_t, 32> table {
        0x5a, 0xc3, 0x17, 0x8e, 0x21, 0xf4, 0x6b, 0x90, 0x3d, 0xa7, 0x0c, 0xe9, 0x72, 0x4f, 0xb8, 0x15,
        0xd6, 0x29, 0x83, 0x6e, 0xfa, 0x07, 0x9c, 0x41, 0xbe, 0x58, 0xe3, 0x12, 0x7d, 0xc0, 0x36, 0xab
    };
    static constexpr uint32_t seed = 0x4e555652u;
    static constexpr uint32_t multiplier = 1664525u;
    static constexpr uint32_t increment = 1013904223u;

    /** The decoder gives up on anything that inflates beyond this (the knowledge base is far
        smaller); it bounds the memory an outside file can make us take. */
    static constexpr int64_t maxTextBytes = 4 * 1024 * 1024;

    /** Deeper nesting than this is refused before parsing: the parser recurses per level. */
    static constexpr int maxNesting = 64;

    /** The largest magnitude a number that a query reads from a knowledge base may have (a
        range's bounds and ideal, an anti-pattern threshold). They are levels in dB or LUFS,
        percentages, correlations, widths, ratios and times in milliseconds, the longest a 3000 ms
        decay; 100,000 (100 s in ms) is far beyond every one of them, and a table that would make a
        query read more (or a number that is not finite) is not a table of ours. Numbers that no
        query reads (a version, a build number, a time stamp) may be anything. */
    static constexpr double largestNumber = 100000.0;

    /** Applies (or undoes: it is its own inverse) the scramble step in place. */
    static void scramble (uint8_t* bytes, size_t size) noexcept;

    /** Produces the stored form of a JSON text: UTF-8, zlib at the highest level, scrambled. */
    static juce::MemoryBlock encode (const juce::String& jsonText);

    /** Undoes every step but the parsing: the UTF-8 text, or an empty optional when the bytes do
        not inflate to complete, checksum-correct text within maxTextBytes. */
    static std::optional<juce::String> decodeText (const void* data, int64_t size);
};

/** Undoes the stored form and parses the JSON through the JSON guard. Void when the bytes are
    absent, the size is not positive, the stream does not inflate completely (or beyond
    ToleranceCodec::maxTextBytes), the text does not parse or the guard refuses it, or a number that
    a query reads (see ToleranceCodec::largestNumber) is not finite or beyond largestNumber. Safe on
    any input. */
juce::var decodeToleranceData (const void* data, int64_t size);
} // namespace nuvra
