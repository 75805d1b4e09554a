/*
 * Checks that decodeToleranceData turns stored tolerance bytes back into a juce::var holding the
 * JSON document, and returns a void var for anything else. The stored form is produced by
 * ToleranceCodec::encode, and makeZlibBomb applies ToleranceCodec::scramble to compressed bytes it
 * builds itself. The tests cover a round trip of the built-in copy, a known answer made
 * independently of the encoder, a skipped byte order mark, and a list of inputs that must be
 * rejected. A seeded fuzz loop then mutates three base inputs ten thousand times and requires some
 * results, but not all, to decode to an object.
 */
#include "NuvraBinaryData.h"
#include "processor/ToleranceCodec.h"
#include "processor/ToleranceStore.h"

#include "fixtures/ToleranceKnownAnswer.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Copies the embedded tolerance resource into a MemoryBlock, so tests can truncate or mutate it
// without touching the embedded data.
juce::MemoryBlock builtInBytes()
{
    return { NuvraBinaryData::genre_tolerances_dat, (size_t) NuvraBinaryData::genre_tolerances_datSize };
}

/** zlib data of a long run of one byte: a few kilobytes that inflate to far more than the cap. */
juce::MemoryBlock makeZlibBomb()
{
    // The scope below destroys the compressor before getMemoryBlock is called, which makes it
    // flush its final block into the output.
    juce::MemoryOutputStream compressed;

    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        // One mebibyte of zeros (the true argument clears the HeapBlock), written 16 times, gives
        // 16 MiB of raw input that compresses to a few kilobytes.
        juce::HeapBlock<char> zeros (1 << 20, true);

        for (int i = 0; i < 16; ++i)
            zlib.write (zeros.get(), 1 << 20);
    }

    auto block = compressed.getMemoryBlock();
    // The compressed bytes are scrambled in place before they are returned.
    ToleranceCodec::scramble (static_cast<uint8_t*> (block.getData()), block.getSize());
    return block;
}

juce::var decode (const juce::MemoryBlock& bytes)
{
    // The length is passed as a signed int64_t, because the rejection test also feeds zero and
    // negative lengths straight to decodeToleranceData.
    return decodeToleranceData (bytes.getData(), (int64_t) bytes.getSize());
}
} // namespace

// Decodes the built-in copy, serialises it, re-encodes and decodes that text, and requires the
// same JSON text both times.
TEST (ToleranceDecode, BuiltInCopyDecodesToAnObjectAndRoundTrips)
{
    const auto document = decode (builtInBytes());
    ASSERT_TRUE (isJsonObject (document));

    const auto text = juce::JSON::toString (document);
    EXPECT_EQ (juce::JSON::toString (decode (ToleranceCodec::encode (text))), text);
}

TEST (ToleranceDecode, KnownAnswerMadeOutsideTheEncoder)
{
    // Bytes made by another program from the format's description: a mistake made the same way in
    // our encoder and decoder cannot pass this.
    using namespace test::fixtures;
    const juce::MemoryBlock stored (knownAnswerStored, sizeof (knownAnswerStored));
    const auto expected = juce::JSON::parse (juce::String::fromUTF8 (knownAnswerText));
    ASSERT_TRUE (isJsonObject (expected));

    const auto decoded = decode (stored);
    ASSERT_TRUE (isJsonObject (decoded));
    // The second argument of JSON::toString asks for single-line output, so both sides are
    // compared in the same layout.
    EXPECT_EQ (juce::JSON::toString (decoded, true), juce::JSON::toString (expected, true));

    ToleranceStore store;
    store.setDocument (decoded);
    // A stem name containing non-ASCII characters, built from UTF-8 bytes, must still be
    // classified from the decoded document.
    EXPECT_EQ (store.classifyStemName (juce::String::fromUTF8 ("Caf\xc3\xa9 Strings")), "vocal");
    EXPECT_EQ (store.lookupRange ("Pop", "master", "lufs_integrated").ideal, -11.0f);

    // And our encoder writes those very bytes (both sides use the same zlib at the same level).
    EXPECT_TRUE (ToleranceCodec::encode (juce::String::fromUTF8 (knownAnswerText)) == stored);
}

// The stored text begins with a byte order mark, yet it must decode to the same document as the
// plain known-answer text.
TEST (ToleranceDecode, AByteOrderMarkBeforeTheTextIsSkipped)
{
    using namespace test::fixtures;
    const auto decoded = decode ({ knownAnswerWithBomStored, sizeof (knownAnswerWithBomStored) });
    ASSERT_TRUE (isJsonObject (decoded));
    EXPECT_EQ (juce::JSON::toString (decoded, true),
               juce::JSON::toString (juce::JSON::parse (juce::String::fromUTF8 (knownAnswerText)), true));
}

// Every case must give a void var. The 100000-level nesting fails, while the 60 balanced levels on
// the last line still parse as an array, so the depth limit lies between those two counts.
TEST (ToleranceDecode, RejectsWhatIsNotAStoredDocument)
{
    const auto valid = builtInBytes();
    // Copy of the valid bytes, shrunk by one byte, so only its tail is missing.
    auto truncated = valid;
    truncated.setSize (valid.getSize() - 1);

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "truncated by one byte", truncated },
        { "plain JSON", juce::MemoryBlock ("{\"a\": 1}", 8) },
        { "not JSON", ToleranceCodec::encode ("genres: none") },
        { "JSON with a trailing minus", ToleranceCodec::encode ("[1, -") },
        { "JSON with a minus before white space", ToleranceCodec::encode ("{\"a\": -   \n") },
        { "deep nesting", ToleranceCodec::encode (juce::String::repeatedString ("[", 100000)) },
        { "a zlib bomb", makeZlibBomb() },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (decode (c.bytes).isVoid()) << c.what;

    // A null pointer, a zero length and a negative length are each rejected.
    EXPECT_TRUE (decodeToleranceData (nullptr, 10).isVoid());
    EXPECT_TRUE (decodeToleranceData (valid.getData(), 0).isVoid());
    EXPECT_TRUE (decodeToleranceData (valid.getData(), -5).isVoid());
    EXPECT_TRUE (decode (ToleranceCodec::encode ("[1, 2]")).isArray());
    EXPECT_TRUE (decode (ToleranceCodec::encode (juce::String::repeatedString ("[", 60) + juce::String::repeatedString ("]", 60))).isArray());
}

// The base input comes from round % 3 and the mutation from round % 6. Because 6 is a multiple of
// 3, each mutation always meets the same base: bit flips hit the built-in copy, truncation hits
// smallDocument, and header overwrites hit the bomb. Cases 2 to 4 replace their base entirely.
TEST (ToleranceDecode, SurvivesTenThousandMutatedFiles)
{
    const auto valid = builtInBytes();
    const auto smallDocument = ToleranceCodec::encode (R"({"genres": {"Pop": {"kick": {"level": [-12, -6, -9]}}}, "x": "-"})");
    const auto bomb = makeZlibBomb();
    // The fixed seed makes every run produce the same ten thousand inputs.
    juce::Random random (20240611);
    int decodedObjects = 0;

    for (int round = 0; round < 10000; ++round)
    {
        const auto& base = (round % 3 == 0) ? valid : (round % 3 == 1 ? smallDocument : bomb);
        juce::MemoryBlock bytes (base);
        auto* data = static_cast<uint8_t*> (bytes.getData());

        switch (round % 6)
        {
            case 0: // bit flips
                // Between 1 and 8 flips, each XORing one random bit into the byte at a random
                // offset.
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                    data[random.nextInt ((int) bytes.getSize())] ^= (uint8_t) (1 << random.nextInt (8));
                break;

            case 1: // truncation
                // nextInt(size) yields 0 to size - 1, so the result is always at least one byte
                // shorter than the base.
                bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
                break;

            case 2: // random bytes of a random length
                bytes.setSize ((size_t) random.nextInt (4096));
                random.fillBitsRandomly (bytes.getData(), bytes.getSize());
                break;

            case 3: // valid zlib of mutated JSON text
            {
                auto text = juce::JSON::toString (decode (smallDocument));
                const auto at = random.nextInt (text.length());
                const char pieces[] = "{}[]\",:-0e.\\ \n'";
                // Replaces 0 to 2 characters at position at with one character from pieces, then
                // re-encodes, so the zlib layer stays valid and only the JSON text is damaged.
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) pieces[random.nextInt (16)])
                     + text.substring (at + random.nextInt (3));
                bytes = ToleranceCodec::encode (text);
                break;
            }

            case 4: // valid zlib of random text
            {
                juce::MemoryBlock noise ((size_t) random.nextInt (512));
                random.fillBitsRandomly (noise.getData(), noise.getSize());
                bytes = ToleranceCodec::encode (juce::String::createStringFromData (noise.getData(), (int) noise.getSize()));
                break;
            }

            default: // byte overwrites near the start, where headers live
                for (int i = 0; i < 4; ++i)
                    data[random.nextInt (std::min<int> (64, (int) bytes.getSize()))] = (uint8_t) random.nextInt (256);
                break;
        }

        const auto result = decode (bytes);
        decodedObjects += isJsonObject (result) ? 1 : 0;
    }

    // Some mutations are harmless (a flipped bit in a number inside valid JSON text); most are not.
    EXPECT_GT (decodedObjects, 0);
    // A run in which every mutated input still decoded to an object would mean the mutations never
    // reached the decoder's checks.
    EXPECT_LT (decodedObjects, 10000);
}
