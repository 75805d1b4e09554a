/*
 * Tests the JSON request bodies. buildHistoryBlock turns earlier chat messages into a
 * comma-terminated run of message objects. buildRequestBody splices that run before the current
 * user text and appends a "nuvra" object holding the request kind and the concatenated slots.
 * buildSystemNoteBody builds a two-message body with a system note and a user question and no
 * "nuvra" object. Byte-exact expectations pin key order and escaping, while parse checks confirm
 * the output stays valid JSON. The tests also pin history filtering, the six-message window and
 * the 600-character cut.
 */
#include "report/RequestBody.h"

#include "helpers/ReportTestDoubles.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    using test::user;
    using test::assistant;

    /** The history block parsed as the start of a messages array. */
    juce::Array<juce::var> parseHistory (const juce::String& block)
    {
        // The block must be empty or end in a comma because it is spliced straight before the
        // current message. The dummy {} closes the array so it parses, and removeLast drops it
        // again.
        EXPECT_TRUE (block.isEmpty() || block.endsWithChar (','));
        const auto parsed = test::parseBody ("[" + block + "{}]");
        auto items = *parsed.getArray();
        items.removeLast();
        return items;
    }
} // namespace

TEST (ReportRequestBody, StandardBodyMatchesTheWireLayoutByteForByte)
{
    // Embedded quotes and a CRLF. The expected text shows the quotes escaped and "\r\n" reduced to
    // a single "\n".
    const ChatMessages messages { user ("Why is my kick \"thin\"?"), assistant ("Cut 200 Hz.\r\nThen boost 60 Hz.") };
    // Slots are strings joined with +. The stemType slot with an empty value is missing from the
    // expected slots object; the others appear in the order they were added.
    const auto slots = makeSlot (SlotKey::stemName, "Kick") + makeSlot (SlotKey::stemType, {}) + makeFlagSlot (SlotKey::hasDelta, true)
                     + makeSlot (SlotKey::langBlock, "OUTPUT\n");

    const auto body = buildRequestBody (buildHistoryBlock (messages), "Current measurements for Kick:\n\tLUFS -12.0", RequestKind::analyze, slots);

    // Model name, temperature 0 and seed 42 come first, then messages, then "nuvra". The current
    // text is the last user message, with its tab escaped as \t.
    const juce::String expected (
        R"json({"model":"gpt-4o","temperature":0,"seed":42,"messages":[)json"
        R"json({"role":"user","content":"Why is my kick \"thin\"?"},)json"
        R"json({"role":"assistant","content":"Cut 200 Hz.\nThen boost 60 Hz."},)json"
        R"json({"role":"user","content":"Current measurements for Kick:\n\tLUFS -12.0"}],)json"
        R"json("nuvra":{"kind":"analyze","slots":{"stem_name":"Kick","has_delta":true,"lang_block":"OUTPUT\n"}}})json");

    EXPECT_EQ (body, expected);

    const auto parsed = test::parseBody (body);
    EXPECT_EQ (parsed["model"].toString(), "gpt-4o");
    EXPECT_EQ ((int) parsed["seed"], 42);
    ASSERT_EQ (parsed["messages"].size(), 3);
    EXPECT_EQ (parsed["messages"][2]["content"].toString(), "Current measurements for Kick:\n\tLUFS -12.0");
    EXPECT_EQ (parsed["nuvra"]["slots"]["lang_block"].toString(), "OUTPUT\n");
}

TEST (ReportRequestBody, SystemNoteBodyMatchesTheWireLayoutByteForByte)
{
    // The question mixes a backslash with non-ASCII bytes. The expected body doubles the backslash
    // and carries the non-ASCII bytes through unescaped.
    const auto question = juce::String::fromUTF8 ("Is my master too loud \xe2\x80\x94 \\ really?");
    const auto body = buildSystemNoteBody ("No analysis yet.\nAsk for \"Analyze\" first.", question);

    const auto expected = juce::String::fromUTF8 (
        R"json({"model":"gpt-4o","temperature":0,"seed":42,"messages":[)json"
        R"json({"role":"system","content":"No analysis yet.\nAsk for \"Analyze\" first."},)json"
        R"json({"role":"user","content":"Is my master too loud )json" "\xe2\x80\x94" R"json( \\ really?"}]})json");

    EXPECT_EQ (body, expected);

    const auto parsed = test::parseBody (body);
    EXPECT_FALSE (parsed.hasProperty ("nuvra"));
    ASSERT_EQ (parsed["messages"].size(), 2);
    EXPECT_EQ (parsed["messages"][0]["role"].toString(), "system");
    EXPECT_EQ (parsed["messages"][1]["content"].toString(), question);
}

// The advice slot has an empty value and so adds nothing. The "slots" key is still written, as an
// empty object, and the kind is serialised as "master_fallback".
TEST (ReportRequestBody, MasterOnlyRequestCarriesAnEmptySlotsObject)
{
    const auto body = buildRequestBody ({}, "Master readings", RequestKind::masterFallback, makeSlot (SlotKey::advice, {}));

    EXPECT_TRUE (body.endsWith (R"json("}],"nuvra":{"kind":"master_fallback","slots":{}}})json")) << body;
    const auto parsed = test::parseBody (body);
    EXPECT_EQ (parsed["messages"].size(), 1);
    EXPECT_EQ (parsed["nuvra"]["slots"].getDynamicObject()->getProperties().size(), 0);
}

// Only assistant messages beginning with the exact capture-prompt wording are dropped. A user
// message with the same words stays, as do assistant messages that differ in case or start with a
// space.
TEST (ReportRequestBody, HistoryDropsOnlyTheAssistantsCapturePrompts)
{
    const ChatMessages messages {
        assistant ("Recording your mix... 3"),
        assistant ("Keep playing"),
        assistant ("Play your mix and press Analyze"),
        assistant ("No audio signal detected on any channel."),
        user ("Keep playing? why"),
        assistant ("keep playing is lower case, so it stays"),
        assistant (" Recording your mix (leading space) stays"),
    };

    const auto items = parseHistory (buildHistoryBlock (messages));
    ASSERT_EQ (items.size(), 3);
    EXPECT_EQ (items[0]["role"].toString(), "user");
    EXPECT_EQ (items[0]["content"].toString(), "Keep playing? why");
    EXPECT_EQ (items[1]["role"].toString(), "assistant");
    EXPECT_EQ (items[1]["content"].toString(), "keep playing is lower case, so it stays");
    EXPECT_EQ (items[2]["content"].toString(), " Recording your mix (leading space) stays");
}

// Fourteen messages go in. The seven "Keep playing" ones are filtered out, leaving "message 1" to
// "message 7". Keeping the last six then gives "message 2" to "message 7", which shows the cap is
// applied after filtering.
TEST (ReportRequestBody, HistoryKeepsTheLastSixAfterFiltering)
{
    ChatMessages messages;

    for (int i = 1; i <= 7; ++i)
    {
        // The assertions show that odd i yields role "user" and even i yields "assistant", so the
        // roles alternate.
        messages.push_back ({ "message " + juce::String (i), i % 2 == 1 });
        messages.push_back (assistant ("Keep playing " + juce::String (i)));
    }

    const auto items = parseHistory (buildHistoryBlock (messages));
    ASSERT_EQ (items.size(), 6);
    EXPECT_EQ (items[0]["content"].toString(), "message 2");
    EXPECT_EQ (items[0]["role"].toString(), "assistant");
    EXPECT_EQ (items[5]["content"].toString(), "message 7");
    EXPECT_EQ (items[5]["role"].toString(), "user");

    // A history shorter than six messages is kept whole.
    EXPECT_EQ (parseHistory (buildHistoryBlock ({ user ("a"), assistant ("b") })).size(), 2);
}

// A message of exactly 600 characters passes unchanged, while 601 characters become the first 600
// plus "...". The repeated non-ASCII cases follow the same limits, so the limit counts characters,
// not bytes. Quotes are counted before escaping.
TEST (ReportRequestBody, HistoryCutsLongMessagesAtSixHundredCodePoints)
{
    const auto accented = juce::String::fromUTF8 ("\xc3\xa9");

    const struct { juce::String text; juce::String expected; } cases[] {
        { juce::String::repeatedString ("a", 600), juce::String::repeatedString ("a", 600) },
        { juce::String::repeatedString ("a", 601), juce::String::repeatedString ("a", 600) + "..." },
        { juce::String::repeatedString (accented, 600), juce::String::repeatedString (accented, 600) },
        { juce::String::repeatedString (accented, 601), juce::String::repeatedString (accented, 600) + "..." },
        { juce::String::repeatedString ("\"", 601), juce::String::repeatedString ("\"", 600) + "..." },
    };

    for (const auto& c : cases)
    {
        const auto items = parseHistory (buildHistoryBlock ({ user (c.text) }));
        ASSERT_EQ (items.size(), 1);
        EXPECT_EQ (items[0]["content"].toString(), c.expected) << c.text.length();
    }
}

// Once every message is filtered out, the history is "", and the report becomes the only message
// in the body.
TEST (ReportRequestBody, OnlyCapturePromptsGiveAnEmptyHistoryAndTheReportStandsAlone)
{
    const ChatMessages messages { assistant ("Recording your mix"), assistant ("Keep playing..."), assistant ("No audio signal") };
    const auto history = buildHistoryBlock (messages);
    EXPECT_EQ (history, "");

    const auto parsed = test::parseBody (buildRequestBody (history, "report", RequestKind::analyze, {}));
    ASSERT_EQ (parsed["messages"].size(), 1);
    EXPECT_EQ (parsed["messages"][0]["content"].toString(), "report");
}

// The text combines quotes, a backslash, a slash, every control character from 1 to 0x1F, 0x7F and
// a trailing run of raw UTF-8 bytes. It is placed in history, current text and string and array
// slots; the only requirement is that both body kinds still parse as an object.
TEST (ReportRequestBody, HostileTextsAnywhereStillGiveAParsableBody)
{
    juce::String hostile ("\"\\\r\n\t\b\f/");

    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        hostile << juce::String::charToString (c);

    hostile << juce::String::charToString (0x7f) << juce::String (juce::CharPointer_UTF8 ("cut \xe2\x80"));

    const auto slots = makeSlot (SlotKey::stemName, hostile) + makeArraySlot (SlotKey::channels, { hostile, "x" })
                     + makeNumberSlot (SlotKey::readerCount, 2) + makeFlagSlot (SlotKey::targetedQuestion, true);

    for (const auto& body : { buildRequestBody (buildHistoryBlock ({ user (hostile), assistant (hostile) }), hostile, RequestKind::followup, slots),
                              buildSystemNoteBody (hostile, hostile) })
    {
        const auto parsed = test::parseBody (body);
        EXPECT_TRUE (parsed.isObject());
    }
}
} // namespace nuvra
