// Hostile texts where the framework's recursive JSON parser reads them: the relay's answers, error
// bodies, /rate replies and status document, and downloaded or decoded knowledge bases. Nesting
// hidden behind either quote kind and a text that ends inside a number are refused before the
// parser sees them (also under AddressSanitizer); ordinary documents still parse.
#include "processor/JsonGuard.h"
#include "processor/ToleranceCodec.h"
#include "service/FeedbackPosts.h"
#include "service/RelayProtocol.h"
#include "service/ServiceStatus.h"

#include <gtest/gtest.h>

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
