// Hostile texts where the framework's recursive JSON parser reads them: the relay's answers, error
// bodies, /rate replies and status document, and downloaded or decoded knowledge bases. Nesting
// hidden behind either quote kind, a text that ends inside a number, floods of keys or values and
// numbers beyond the parser's arithmetic are refused or rewritten before the parser sees them (also
// under AddressSanitizer and UndefinedBehaviorSanitizer); ordinary documents still parse, and the
// JSON that common writers emit (escaped emoji, an escaped NUL, an empty key, a byte-order mark)
// reads as ordinary readers read it.
#include "chat/AnswerText.h"
#include "helpers/BuiltInKnowledgeBase.h"
#include "helpers/JsonFloods.h"
#include "processor/JsonGuard.h"
#include "processor/ToleranceCodec.h"
#include "service/FeedbackPosts.h"
#include "service/RelayProtocol.h"
#include "service/ServiceStatus.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nuvra;

namespace
{
juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (piece, times);
}

struct HostileText
{
    const char* what;
    juce::String text;
};

/** Texts that took a process down (or read past their end) in the framework's parser. */
std::vector<HostileText> hostileTexts()
{
    std::vector<HostileText> texts {
        { "nesting behind a single-quoted double quote", "{\"update\":['\"'," + repeated ("[", 100000) },
        { "an answer of that shape", "{\"choices\":['\"'," + repeated ("[", 48000) },
        { "an escaped single quote inside single quotes", "{\"a\":'\\'\"'," + repeated ("{\"b\":", 50000) },
        { "an escaped double quote inside double quotes", "[\"\\\"'\"," + repeated ("[", 100000) },
        { "plain arrays", repeated ("[", 100000) },
        { "plain objects", repeated ("{\"a\":", 100000) },
        { "closers before the nesting", repeated ("]", 1000) + repeated ("[", 100000) },
        { "a quote read as a digit after a minus", "[-\"," + repeated ("[", 100000) + "\"" },
    };

    // A '-' with nothing after it: the parser's number reader steps over the end of the text. The
    // padding varies the length, so that one of them ends exactly where its allocation does.
    for (int padding = 0; padding < 8; ++padding)
    {
        const auto spaces = juce::String::repeatedString (" ", padding);
        texts.push_back ({ "an array ending in a minus", "[" + spaces + "-" });
        texts.push_back ({ "an object ending in a minus", "{\"a\":" + spaces + "-" });
        texts.push_back ({ "a minus before trailing white space", "[" + spaces + "-" + spaces + "\n" });
    }

    return texts;
}
} // namespace

TEST (HostileJson, EveryReaderRefusesTheHostileTexts)
{
    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE (juce::String (hostile.what) + ": " + hostile.text.substring (0, 40));
        const auto& text = hostile.text;

        EXPECT_FALSE (JsonGuard::isSafeToParse (text, JsonGuard::relayDepth));
        EXPECT_TRUE (parseJsonText (text).isVoid());
        EXPECT_TRUE (readAnswerReply (text).answer.isEmpty());
        EXPECT_TRUE (readErrorReply (text).code.isEmpty());
        EXPECT_FALSE (FeedbackPosts::replySaysStored (text));
        EXPECT_FALSE (parseServiceStatus (text, false).has_value());

        const auto stored = ToleranceCodec::encode (text);
        EXPECT_TRUE (decodeToleranceData (stored.getData(), (int64_t) stored.getSize()).isVoid());
    }
}

TEST (HostileJson, OrdinaryDocumentsStillParse)
{
    const auto answer = readAnswerReply (R"({"choices":[{"message":{"content":"Cut 250 Hz [a] {b} 'c' -"}}],"nuvra_record":"r-1"})");
    EXPECT_EQ (answer.answer, "Cut 250 Hz [a] {b} 'c' -");
    EXPECT_EQ (answer.recordId, "r-1");

    // The parser takes single-quoted strings too; brackets inside either kind are text, not nesting.
    const auto quoted = parseJsonText ("{\"a\":'" + repeated ("[", 2000) + "\"',\"b\":\"" + repeated ("{", 2000) + "'\"}");
    ASSERT_TRUE (quoted.isObject());
    EXPECT_EQ (quoted["a"].toString().length(), 2001);
    EXPECT_EQ (quoted["b"].toString().length(), 2001);

    EXPECT_TRUE (parseJsonText ("[-1, -2.5e3, -0]").isArray());
    EXPECT_TRUE (parseJsonText ("{\"a\":-1}\n").isObject());
    EXPECT_TRUE (FeedbackPosts::replySaysStored (R"({"stored":true})"));

    // The relay's replies may nest 512 levels, a knowledge base 64.
    EXPECT_TRUE (parseJsonText (repeated ("[", 512) + repeated ("]", 512)).isArray());
    EXPECT_TRUE (parseJsonText (repeated ("[", 513) + repeated ("]", 513)).isVoid());

    const auto nestedTable = [] (int levels)
    {
        const auto stored = ToleranceCodec::encode ("{\"a\":" + repeated ("[", levels - 1) + repeated ("]", levels - 1) + "}");
        return decodeToleranceData (stored.getData(), (int64_t) stored.getSize());
    };

    EXPECT_TRUE (nestedTable (64).isObject());
    EXPECT_TRUE (nestedTable (65).isVoid());
}

TEST (HostileJson, TheGuardCountsWhatTheParserCounts)
{
    struct Case
    {
        juce::String text;
        int depth;
        bool safe;
    };

    const Case cases[] {
        { "{}", 1, true },
        { "[[],[[]]]", 3, true },
        { "{\"a\":[{\"b\":[]}]}", 4, true },
        { "[\"[[[\",'[[[',\"\\\"[[\"]", 1, true },
        { "['\\'[[',\"'\",[]]", 2, true },
        { "[\"\\\\\",[]]", 2, true },          // an escaped backslash ends before the quote
        { "['\"',[[]]]", 3, true },            // a double quote inside single quotes is text
        { "[]]]][[", 2, true },                // closers below the top level count for nothing
        { "[-1]", 1, true },
        { "[-", 1, false },
        { "{\"a\":-\t\r\n ", 1, false },
        { "[\"-", 1, true },                   // inside a string: the parser stops at the end
        { "[- \"[]]", 2, true },               // after a minus a quote is a digit to the parser
        { "[1,'\\", 1, false },                // an escape with nothing after it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (JsonGuard::isSafeToParse (c.text, c.depth), c.safe);

        if (c.safe)
        {
            EXPECT_FALSE (JsonGuard::isSafeToParse (c.text, c.depth - 1));
        }
    }
}

TEST (HostileJson, FloodsOfKeysOrValuesAreRefusedBeforeTheParser)
{
    using test::keyFlood;

    // Every reader with a flood within its reply limit; the parser alone took seconds to minutes
    // over these (its time grows with the square of the number of keys).
    EXPECT_TRUE (readAnswerReply (keyFlood (1 << 20, R"("choices":[{"message":{"content":"Cut 2 dB"}}],)")).answer.isEmpty());
    EXPECT_TRUE (readErrorReply (keyFlood (1 << 20, R"("error":"update_required","message":"m",)")).code.isEmpty());
    EXPECT_FALSE (FeedbackPosts::replySaysStored (keyFlood (60000, R"("stored":true,)")));
    EXPECT_FALSE (parseServiceStatus (keyFlood (250000, R"("update":{"version":"9.9"},)"), false).has_value());
    const auto table = ToleranceCodec::encode (keyFlood (1 << 20, R"("stem_type_aliases":{"bells":["kick"]},)"));
    EXPECT_TRUE (decodeToleranceData (table.getData(), (int64_t) table.getSize()).isVoid());

    // The bounds, exactly: different key names in one object or spread over many, and values of
    // every kind (the outer array or object is a value too).
    const auto object = [] (int keys)
    {
        juce::StringArray members;

        for (int i = 0; i < keys; ++i)
            members.add ("\"k" + juce::String (i) + "\":0");

        return "{" + members.joinIntoString (",") + "}";
    };

    const auto spread = [] (int keys)
    {
        juce::StringArray objects;

        for (int i = 0; i < keys; ++i)
            objects.add ("{\"k" + juce::String (i) + "\":0}");

        return "[" + objects.joinIntoString (",") + "]";
    };

    const auto sameKey = [] (int members) { return "{" + juce::String::repeatedString ("\"a\":0,", members - 1) + "\"a\":0}"; };

    const struct
    {
        const char* what;
        juce::String within, beyond;
    } bounds[] = {
        { "key names in one object", object (JsonGuard::maxKeyNames), object (JsonGuard::maxKeyNames + 1) },
        { "key names spread over objects", spread (JsonGuard::maxKeyNames), spread (JsonGuard::maxKeyNames + 1) },
        { "numbers", test::arrayOf ("0", JsonGuard::maxValues - 1), test::arrayOf ("0", JsonGuard::maxValues) },
        { "texts", test::arrayOf ("\"\"", JsonGuard::maxValues - 1), test::arrayOf ("\"\"", JsonGuard::maxValues) },
        { "empty objects", test::arrayOf ("{}", JsonGuard::maxValues - 1), test::arrayOf ("{}", JsonGuard::maxValues) },
        { "empty arrays", test::arrayOf ("[]", JsonGuard::maxValues - 1), test::arrayOf ("[]", JsonGuard::maxValues) },
        { "literals", test::arrayOf ("null", JsonGuard::maxValues - 1), test::arrayOf ("true", JsonGuard::maxValues) },
        { "members of one name", sameKey (JsonGuard::maxValues - 1), sameKey (JsonGuard::maxValues) },
    };

    for (const auto& bound : bounds)
    {
        SCOPED_TRACE (bound.what);
        EXPECT_FALSE (parseJsonText (bound.within).isVoid());
        EXPECT_TRUE (parseJsonText (bound.beyond).isVoid());
    }

    // Real documents stay far inside: four copies of the built-in knowledge base in one text, and
    // 10,000 objects that use the same ten names.
    const auto builtIn = juce::JSON::toString (test::builtInKnowledgeBase(), true);
    EXPECT_TRUE (JsonGuard::parse ("[" + juce::StringArray { builtIn, builtIn, builtIn, builtIn }.joinIntoString (",") + "]",
                                   ToleranceCodec::maxNesting).isArray());
    EXPECT_TRUE (parseJsonText (test::arrayOf (object (10), 10000)).isArray());
}

TEST (HostileJson, NumbersBeyondTheParsersArithmeticAreReadAsDoubles)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // Integers past 64 bits and exponents past 32 bits read as ordinary JSON readers without big
    // integers read them: as the nearest double, or infinity, or zero.
    const struct
    {
        juce::String text;
        double value;
    } doubles[] = {
        { "99999999999999999999", 1.0e20 },
        { "-99999999999999999999", -1.0e20 },
        { "- \t99999999999999999999", -1.0e20 },
        { "9223372036854775808", 9223372036854775808.0 },
        { "-9223372036854775808", -9223372036854775808.0 },
        { "12345678901234567890.5e-3", 12345678901234567.8905 },
        { "000000000000000000000123456789012345678901", 1.23456789012345678901e20 },
        { "1" + juce::String::repeatedString ("0", 100000), infinity },
        { "1e99999999999", infinity },
        { "-1E+99999999999", -infinity },
        { "1.5e-99999999999", 0.0 },
        { "99999999999999999999e-99999999999", 0.0 },
        { "2.5e0000000000000000000003", 2500.0 }, // leading zeros are not counted
        { "1e999999999", infinity },              // nine exponent digits are read as they stand
    };

    for (const auto& d : doubles)
    {
        SCOPED_TRACE (d.text.substring (0, 40));

        for (const auto& document : { "[" + d.text + "]", "{\"n\":" + d.text + "}" })
        {
            const auto parsed = parseJsonText (document);
            const auto value = parsed.isArray() ? parsed[0] : parsed.getProperty ("n", {});
            ASSERT_TRUE (value.isDouble()) << value.toString();
            EXPECT_DOUBLE_EQ ((double) value, d.value);
        }
    }

    // Integers within 64 bits stay integers.
    EXPECT_EQ ((juce::int64) parseJsonText ("[9223372036854775807]")[0], std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (parseJsonText ("[-9223372036854775807]")[0].isInt64());
    EXPECT_TRUE (parseJsonText ("[2147483648]")[0].isInt64());
    EXPECT_TRUE (parseJsonText ("[123]")[0].isInt());

    // A minus before a character that is no digit and then digits (the parser would add the digits
    // onto that character's code) or a point (it would read a number from a sign on).
    for (const char* text : { "[-a5]", "[-\"1]", "[-.5]", "[- x12345678901234567890123]", "{\"a\":-+1}", "[-+.5e9999999999]" })
        EXPECT_FALSE (JsonGuard::isSafeToParse (text, JsonGuard::relayDepth)) << text;

    // The status: a size of 10^20 is no size (0, unknown), a layout of 10^20 no layout.
    const auto status = parseServiceStatus (
        R"({"tolerances":{"version":"v9","schema_version":99999999999999999999,"bytes":99999999999999999999}})", false);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (status->tolerances.bytes, 0);
    EXPECT_EQ (status->tolerances.schemaVersion, 0);
    EXPECT_EQ (parseServiceStatus (R"({"tolerances":{"bytes":-1e99999999999}})", false)->tolerances.bytes, 0);
    EXPECT_EQ (parseServiceStatus (R"({"tolerances":{"bytes":12345}})", false)->tolerances.bytes, 12345);

    // An answer, its record id (an identifier: every digit as written) and an error reply.
    const auto answer = readAnswerReply (R"({"choices":[{"message":{"content":"Cut 2 dB"}}],"nuvra_record":99999999999999999999})");
    EXPECT_EQ (answer.answer, "Cut 2 dB");
    EXPECT_EQ (answer.recordId, "99999999999999999999");
    EXPECT_EQ (readErrorReply (R"({"error":"update_required","code":1e99999999999})").code, "update_required");
    EXPECT_TRUE (FeedbackPosts::replySaysStored (R"({"stored":true,"id":99999999999999999999})"));

    // A text read as a number (a range element of a knowledge base) is read only when the
    // framework's conversion can add up its digits.
    const std::pair<const char*, std::optional<double>> texts[] = {
        { " 12.5 dB", 12.5 }, { "808 kick", 808.0 }, { "kick", 0.0 }, { "-1e400", -infinity },
        { "1e99999999999", std::nullopt }, { "-.5e99999999999", std::nullopt }, { "12345678901234567890123", std::nullopt },
        { "1234567890123456789", 1234567890123456789.0 }, { "1e-999999999", 0.0 },
    };

    for (const auto& [text, value] : texts)
    {
        const auto read = JsonGuard::numberInText (text);
        ASSERT_EQ (read.has_value(), value.has_value()) << text;

        if (value.has_value())
        {
            EXPECT_DOUBLE_EQ (*read, *value) << text;
        }
    }
}

TEST (HostileJson, OrdinaryJsonReadsAsOrdinaryReadersReadIt)
{
    const auto headphones = juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7");
    const auto replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");
    const auto answerWith = [] (const juce::String& content, const juce::String& more = {})
    {
        return R"({)" + more + R"("choices":[{"message":{"content":")" + content + R"("}}],"nuvra_record":"r-1"})";
    };

    const struct
    {
        const char* what;
        juce::String reply, answer;
    } cases[] = {
        { "an escaped surrogate pair", answerWith (R"(\ud83c\udfa7 Listen)"), headphones + " Listen" },
        { "in capitals", answerWith (R"(\uD83C\uDFA7 Listen)"), headphones + " Listen" },
        { "two in a row", answerWith (R"(\ud83c\udfa7\ud83c\udfa7)"), headphones + headphones },
        { "in single quotes", R"({"choices":[{"message":{"content":'\ud83c\udfa7 \'ok\''}}]})", headphones + " 'ok'" },
        { "a high surrogate alone", answerWith (R"(a\ud83cb)"), "a" + replacement + "b" },
        { "a low surrogate alone", answerWith (R"(a\udfa7b)"), "a" + replacement + "b" },
        { "a high surrogate before another escape", answerWith (R"(\ud83c\u0041)"), replacement + "A" },
        { "other escapes as ever", answerWith (R"(\u00e9\n\"\\\/\t)"), juce::String::fromUTF8 ("\xc3\xa9\n\"\\/\t") },
        { "an escaped NUL", answerWith (R"(a\u0000b\u0000)"), "ab" },
        { "an empty key", answerWith ("Listen", R"("":1,)"), "Listen" },
        { "an empty key inside the message",
          R"({"choices":[{"message":{"":"x","content":"Listen"}}]})", "Listen" },
        { "a key of escaped NULs", answerWith ("Listen", R"("\u0000\u0000":{"":[]},)"), "Listen" },
        { "an escaped pair in a key", answerWith ("Listen", R"("\ud83c\udfa7":1,)"), "Listen" },
        { "a byte-order mark", juce::String::fromUTF8 ("\xef\xbb\xbf") + answerWith ("Listen"), "Listen" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readAnswerReply (c.reply).answer, c.answer) << c.what;

    // The keys themselves, as the framework's objects can hold them.
    const auto keys = parseJsonText (R"({"":1,"\u0000":2,"\ud83c\udfa7":3,"a\u0000b":4})");
    ASSERT_TRUE (keys.isObject());
    EXPECT_EQ (keys.getProperty (JsonGuard::emptyKeyName, {}), juce::var (2));
    EXPECT_EQ (keys.getProperty (juce::Identifier (headphones), {}), juce::var (3));
    EXPECT_EQ (keys.getProperty ("ab", {}), juce::var (4));
    EXPECT_EQ (keys.getDynamicObject()->getProperties().size(), 3);

    // Error replies, the /rate reply and the status read the same way.
    const auto mark = juce::String::fromUTF8 ("\xef\xbb\xbf");
    const auto error = readErrorReply (mark + R"({"":0,"error":"update_required","message":"\ud83c\udfa7 Update\u0000 now"})");
    EXPECT_EQ (error.code, "update_required");
    EXPECT_EQ (error.message, headphones + " Update now");
    EXPECT_TRUE (FeedbackPosts::replySaysStored (mark + R"({"":null,"stored":true})"));
    const auto status = parseServiceStatus (mark + R"({"update_notice":{"":1,"message":"New \ud83c\udfa7 tips"}})", false);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (status->notice.message, "New " + headphones + " tips");

    // A knowledge base too.
    const auto table = ToleranceCodec::encode (R"({"stem_type_aliases":{"":["x"],"vocal":["\ud83c\udfa4 vox"]}})");
    ToleranceStore store;
    store.setDocument (decodeToleranceData (table.getData(), (int64_t) table.getSize()));
    EXPECT_EQ (store.classifyStemName (juce::String::fromUTF8 ("Lead \xf0\x9f\x8e\xa4 VOX")), "vocal");

    // The chat reads an emoji-led line as it was meant: the emoji and its label go.
    EXPECT_EQ (cleanResponseText (readAnswerReply (answerWith (R"(\ud83c\udfa7 Listen: cut 2 dB at 300 Hz)")).answer),
               "cut 2 dB at 300 Hz");
}
