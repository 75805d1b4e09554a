/*
 * Tests the JSON helpers that build request bodies. escapeJsonString is checked character by
 * character, on text that must parse back, and on malformed UTF-8. The slot builders return either
 * a comma-led fragment or nothing, and wrapSlots folds those fragments into a nuvra object. The
 * slot key wire names and formatPercent's two display modes are also checked. roundTrip ties
 * escaping to a real parse: it embeds the escaped text in a one-field document and reads the value
 * back.
 */
#include "report/JsonHelpers.h"

#include "helpers/ReportTestDoubles.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    /** A JSON document holding `text` as its one string value, read back. */
    juce::String roundTrip (const juce::String& text)
    {
        // The escaped text sits between quotes unchanged, so any character that JSON forbids raw
        // inside a string would break this parse.
        const auto parsed = test::parseBody ("{\"v\":\"" + escapeJsonString (text) + "\"}");
        return parsed.getProperty ("v", juce::var()).toString();
    }
} // namespace

TEST (JsonHelpers, EscapeJsonStringWritesEachCodePointAsTheProtocolWants)
{
    struct Case
    {
        juce::String input;
        juce::String expected;
    };

    const Case cases[] {
        { "plain text", "plain text" },
        { "say \"hi\"", "say \\\"hi\\\"" },
        { "back\\slash", "back\\\\slash" },
        { "a\nb", "a\\nb" },
        { "a\r\nb", "a\\nb" },
        { "a\rb", "ab" },
        { "a\tb", "a\\tb" },
        { "a\bb", "a\\bb" },
        { "a\fb", "a\\fb" },
        { juce::String::charToString (1), "\\u0001" },
        { juce::String::charToString (0x1b), "\\u001B" },
        { juce::String::charToString (0x1f), "\\u001F" },
        { juce::String::charToString (0x7f), "\\u007F" },
        { "a/b", "a/b" },
        { utf8 ("caf\xc3\xa9 \xe2\x80\x94 \xe2\x86\x92 \xf0\x9f\x8e\xb5"), utf8 ("caf\xc3\xa9 \xe2\x80\x94 \xe2\x86\x92 \xf0\x9f\x8e\xb5") },
        { {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (escapeJsonString (c.input), c.expected) << c.input;
}

TEST (JsonHelpers, EscapedTextsParseBackToTheOriginal)
{
    juce::String everyControl;

    // Collects every control character from 1 to 0x1f except CR, which escaping drops, so these
    // texts can compare equal after the round trip.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        if (c != '\r')
            everyControl << juce::String::charToString (c);

    const juce::String texts[] {
        "Kick \"Main\" \\ bus",
        everyControl + juce::String::charToString (0x7f),
        utf8 ("Gesangsspur \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x80\x94 \xc2\xb1 3 dB \xe2\x80\xa2 \xf0\x9f\x8e\xb5"),
        "</script> and \\u0041 literally",
    };

    for (const auto& text : texts)
        EXPECT_EQ (roundTrip (text), text);

    // CR LF comes back as a lone newline, the one expected difference.
    EXPECT_EQ (roundTrip ("line\r\nend"), "line\nend");
}

TEST (JsonHelpers, MalformedUtf8FromACutNameStillGivesValidJson)
{
    // A multi-byte character cut by a fixed-size name buffer, a stray continuation byte, an
    // overlong slash and an encoded surrogate.
    const char* const names[] { "Voc\xc3", "Lead \xe2\x80", "x\x80y", "\xc0\xafz", "\xed\xa0\x80 s" };

    for (const auto* raw : names)
    {
        // Builds the string from the raw bytes between start and end, so the malformed sequences
        // reach escapeJsonString as JUCE holds them.
        const auto name = juce::String (juce::CharPointer_UTF8 (raw), juce::CharPointer_UTF8 (raw + strlen (raw)));
        const auto escaped = escapeJsonString (name);
        // The byte count passed includes the terminating null.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (escaped.toRawUTF8(), escaped.getNumBytesAsUTF8() + 1)) << raw;
        const auto back = roundTrip (name);
        // Only a non-empty result is required, not equality, because malformed bytes may come back
        // replaced.
        EXPECT_FALSE (back.isEmpty()) << raw;
    }

    // A multi-byte sequence cut off at the end of the text comes out as exactly the bytes expected
    // here.
    EXPECT_EQ (escapeJsonString (juce::String (juce::CharPointer_UTF8 ("ab\xc3"))), utf8 ("ab\xef\xbf\xbd"));
}

TEST (JsonHelpers, MakeSlotLeavesEmptyValuesOutAndEscapesTheRest)
{
    // Empty text slots and false flags produce nothing. Number slots are emitted even for 0, and
    // array slots even when empty. Every emitted fragment starts with a comma, so fragments can
    // simply be concatenated.
    EXPECT_EQ (makeSlot (SlotKey::advice, {}), "");
    EXPECT_EQ (makeSlot (SlotKey::stemName, "Lead \"A\""), ",\"stem_name\":\"Lead \\\"A\\\"\"");
    EXPECT_EQ (makeSlot (SlotKey::langDirective, "x\ny"), ",\"lang_directive\":\"x\\ny\"");
    EXPECT_EQ (makeFlagSlot (SlotKey::hasDelta, true), ",\"has_delta\":true");
    EXPECT_EQ (makeFlagSlot (SlotKey::targetedQuestion, false), "");
    EXPECT_EQ (makeNumberSlot (SlotKey::readerCount, 0), ",\"reader_count\":0");
    EXPECT_EQ (makeNumberSlot (SlotKey::readerCount, 12), ",\"reader_count\":12");
    EXPECT_EQ (makeArraySlot (SlotKey::channels, {}), ",\"channels\":[]");
    EXPECT_EQ (makeArraySlot (SlotKey::channelTypes, { "kick", "", "Sn\"are" }), ",\"channel_types\":[\"kick\",\"\",\"Sn\\\"are\"]");
}

TEST (JsonHelpers, WrapSlotsDropsExactlyOneLeadingComma)
{
    // wrapSlots removes one leading comma only when there is one: ",,x" keeps its second comma,
    // and "\"a\":1" is used as is.
    EXPECT_EQ (wrapSlots (RequestKind::masterFallback, {}), ",\"nuvra\":{\"kind\":\"master_fallback\",\"slots\":{}}");
    EXPECT_EQ (wrapSlots (RequestKind::followup, ",\"a\":1,\"b\":2"), ",\"nuvra\":{\"kind\":\"followup\",\"slots\":{\"a\":1,\"b\":2}}");
    EXPECT_EQ (wrapSlots (RequestKind::stems, "\"a\":1"), ",\"nuvra\":{\"kind\":\"stems\",\"slots\":{\"a\":1}}");
    EXPECT_EQ (wrapSlots (RequestKind::refcompare, ",,x"), ",\"nuvra\":{\"kind\":\"refcompare\",\"slots\":{,x}}");

    const struct { RequestKind kind; const char* name; } kinds[] {
        { RequestKind::analyze, "analyze" }, { RequestKind::followup, "followup" }, { RequestKind::refcompare, "refcompare" },
        { RequestKind::masterFallback, "master_fallback" }, { RequestKind::stems, "stems" },
    };

    for (const auto& k : kinds)
    {
        // substring (1) drops the comma that wrapSlots puts before "nuvra", so the braces make a
        // complete document that parses for every kind.
        const auto parsed = test::parseBody ("{" + wrapSlots (k.kind, makeSlot (SlotKey::advice, "x") + makeFlagSlot (SlotKey::hasDelta, true)).substring (1) + "}");
        EXPECT_EQ (parsed["nuvra"]["kind"].toString(), k.name);
        EXPECT_EQ (parsed["nuvra"]["slots"]["advice"].toString(), "x");
        EXPECT_TRUE ((bool) parsed["nuvra"]["slots"]["has_delta"]);
    }
}

TEST (JsonHelpers, SlotKeysAreTheWireNames)
{
    const struct { SlotKey key; const char* name; } keys[] {
        { SlotKey::stemName, "stem_name" }, { SlotKey::stemType, "stem_type" }, { SlotKey::hasDelta, "has_delta" },
        { SlotKey::dismissed, "dismissed" }, { SlotKey::advice, "advice" }, { SlotKey::baseline, "baseline" },
        { SlotKey::clipping, "clipping" }, { SlotKey::channels, "channels" }, { SlotKey::channelTypes, "channel_types" },
        { SlotKey::active, "active" }, { SlotKey::prev, "prev" }, { SlotKey::delta, "delta" },
        { SlotKey::crosstab, "crosstab" }, { SlotKey::readerCount, "reader_count" },
        { SlotKey::targetedQuestion, "targeted_question" }, { SlotKey::langDirective, "lang_directive" },
        { SlotKey::langBlock, "lang_block" },
    };

    for (const auto& k : keys)
        EXPECT_STREQ (slotKeyName (k.key), k.name);
}

TEST (JsonHelpers, FormatPercentSwitchesToWholeNumbersAtTen)
{
    // Below a share of 0.1 one decimal is shown, so 0.0996 and 0.0999 show "10.0". From 0.1 up,
    // whole numbers are shown, and 0.125 gives "12".
    const struct { float share; const char* expected; } cases[] {
        { 0.0f, "0.0" }, { 0.0953f, "9.5" }, { 0.075f, "7.5" }, { 0.0996f, "10.0" }, { 0.0999f, "10.0" },
        { 0.1f, "10" }, { 0.12345f, "12" }, { 0.125f, "12" }, { 0.5f, "50" }, { 1.0f, "100" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatPercent (c.share), c.expected) << c.share;
}
} // namespace nuvra
