// What reading the costliest text that fits within each reply limit takes, through the reader that
// meets it (the JSON guard, the framework's parser and the reader's own work): the relay's answer
// and error body (16 MiB), the /rate reply (64 KiB), the status document (256 KiB) and a
// knowledge-base table (4 MiB of text). Every shape is as large as its limit and the guard's bounds
// allow: the most key names and values the guard accepts, numbers and escapes it rewrites, one long
// text, and floods it refuses.
#include "helpers/JsonFloods.h"
#include "processor/JsonGuard.h"
#include "processor/ToleranceCodec.h"
#include "service/FeedbackPosts.h"
#include "service/RelayProtocol.h"
#include "service/RelayTransport.h"
#include "service/ServiceStatus.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace
{
using namespace nuvra;

struct Limit
{
    const char* name;
    size_t bytes;
    std::function<bool (const juce::String&)> read; // true when the reader took something from the text
};

const Limit limits[] = {
    { "answer", RelayRequest {}.replyLimit, [] (const juce::String& text) { return readAnswerReply (text).recordId.isNotEmpty(); } },
    { "error_body", RelayRequest {}.replyLimit, [] (const juce::String& text) { return readErrorReply (text).message.isNotEmpty(); } },
    // The limits FeedbackPosts and fetchServiceStatus read their replies within.
    { "rate_reply", 64 * 1024, [] (const juce::String& text) { return FeedbackPosts::replySaysStored (text); } },
    { "status", 256 * 1024, [] (const juce::String& text) { return parseServiceStatus (text, false).has_value(); } },
    { "tolerance_table", (size_t) ToleranceCodec::maxTextBytes, nullptr },
};

/** As many copies of `value` as the value bound and `bytes` allow, in an array. */
juce::String manyValues (const juce::String& value, size_t bytes)
{
    const auto fitting = (int) ((bytes - 2) / (size_t) (value.getNumBytesAsUTF8() + 1));
    return test::arrayOf (value, juce::jmin (JsonGuard::maxValues - 1, fitting));
}

/** One object with every key name the guard allows, repeated as far as the value bound and `bytes`
    allow: the parser's key search is longest in such objects. The names start with `salt`, so
    each text brings new names to the process-wide string pool. */
juce::String keyNames (size_t bytes, int salt)
{
    juce::MemoryOutputStream object;
    object << "{";

    for (int i = 0; i < JsonGuard::maxKeyNames; ++i)
        object << (i > 0 ? "," : "") << "\"n" << salt << "_" << i << "\":" << i;

    object << "}";
    const auto text = object.toString();
    const auto fitting = (int) ((bytes - 2) / (size_t) (text.getNumBytesAsUTF8() + 1));
    return test::arrayOf (text, juce::jmax (1, juce::jmin ((JsonGuard::maxValues - 1) / (JsonGuard::maxKeyNames + 1), fitting)));
}

/** A knowledge base of range arrays (which the table's number check walks), as large as the bounds
    and `bytes` allow. */
juce::String rangeArrays (size_t bytes)
{
    constexpr int keysPerSection = 1000;
    juce::MemoryOutputStream section;
    section << "{";

    for (int i = 0; i < keysPerSection; ++i)
        section << (i > 0 ? "," : "") << "\"k" << i << "\":[-12.5,-6.25,-9.75]";

    section << "}";
    const auto sectionText = section.toString();
    const auto fitting = (int) (bytes / (size_t) (sectionText.getNumBytesAsUTF8() + 8)) - 1;
    const auto sections = juce::jmin ((JsonGuard::maxValues - 8) / (4 * keysPerSection + 1),
                                      JsonGuard::maxKeyNames - keysPerSection - 2, fitting);

    juce::MemoryOutputStream text;
    text << "{\"genres\":{\"G\":{";

    for (int i = 0; i < juce::jmax (1, sections); ++i)
        text << (i > 0 ? "," : "") << "\"s" << i << "\":" << sectionText;

    text << "}}}";
    return text.toString();
}

/** One text of `piece` repeated to fill `bytes`. */
juce::String oneText (const char* piece, size_t bytes)
{
    const auto count = (int) ((bytes - 16) / strlen (piece));
    return "[\"" + juce::String::repeatedString (piece, count) + "\"]";
}

struct Shape
{
    const char* name;
    std::function<juce::String (size_t bytes, int salt)> make;
    bool newNamesEachTime = false;
};

const Shape shapes[] = {
    { "most_key_names", keyNames, true },
    { "most_numbers", [] (size_t bytes, int) { return manyValues ("-1.2345678901234567e-300", bytes); } },
    { "most_empty_objects", [] (size_t bytes, int) { return manyValues ("{}", bytes); } },
    { "most_texts", [] (size_t bytes, int) { return manyValues ("\"ab\"", bytes); } },
    { "most_range_arrays", [] (size_t bytes, int) { return rangeArrays (bytes); } },
    { "integers_past_64_bits", [] (size_t bytes, int) { return manyValues ("99999999999999999999", bytes); } },
    { "one_integer_of_every_digit",
      [] (size_t bytes, int) { return "[" + juce::String::repeatedString ("9", (int) bytes - 2) + "]"; } },
    { "one_long_fraction",
      [] (size_t bytes, int) { return "[0." + juce::String::repeatedString ("9", (int) bytes - 4) + "]"; } },
    { "escaped_emoji", [] (size_t bytes, int) { return oneText ("\\ud83c\\udfa7", bytes); } },
    { "one_long_text", [] (size_t bytes, int) { return oneText ("Cut 250 Hz. ", bytes); } },
    { "deepest_nesting",
      [] (size_t bytes, int)
      {
          const auto depth = juce::jmin ((int) bytes / 2, bytes == (size_t) ToleranceCodec::maxTextBytes ? ToleranceCodec::maxNesting
                                                                                                           : JsonGuard::relayDepth);
          return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
      } },
    { "refused_key_flood", [] (size_t bytes, int) { return test::keyFlood (bytes - 64); } },
    { "refused_value_flood", [] (size_t bytes, int) { return test::arrayOf ("0", (int) ((bytes - 2) / 2)); } },
};

void readOnce (const Limit& limit, const juce::String& text, const juce::MemoryBlock& stored)
{
    if (limit.read != nullptr)
        benchmark::DoNotOptimize (limit.read (text));
    else
        benchmark::DoNotOptimize (decodeToleranceData (stored.getData(), (int64_t) stored.getSize()));
}

void readWorstText (benchmark::State& state, const Limit& limit, const Shape& shape)
{
    int salt = 0;
    auto text = shape.make (limit.bytes, salt);
    auto stored = limit.read == nullptr ? ToleranceCodec::encode (text) : juce::MemoryBlock();

    if ((size_t) text.getNumBytesAsUTF8() > limit.bytes)
        state.SkipWithError ("the text is larger than its limit");

    for (auto _ : state)
    {
        if (shape.newNamesEachTime && salt > 0)
        {
            state.PauseTiming();
            text = shape.make (limit.bytes, salt);
            stored = limit.read == nullptr ? ToleranceCodec::encode (text) : juce::MemoryBlock();
            state.ResumeTiming();
        }

        readOnce (limit, text, stored);
        ++salt;
    }

    state.counters["text_bytes"] = (double) text.getNumBytesAsUTF8();
    state.counters["accepted"] = JsonGuard::isSafeToParse (text, limit.read == nullptr ? ToleranceCodec::maxNesting : JsonGuard::relayDepth) ? 1.0 : 0.0;
}

const bool registered = []
{
    for (const auto& limit : limits)
        for (const auto& shape : shapes)
            benchmark::RegisterBenchmark ((juce::String ("jsonWorstText/") + limit.name + "/" + shape.name).toRawUTF8(),
                                          [&limit, &shape] (benchmark::State& state) { readWorstText (state, limit, shape); })
                ->Unit (benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime (0.2);

    return true;
}();
} // namespace
