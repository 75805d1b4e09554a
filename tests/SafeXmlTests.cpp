// The one-pass reader of saved states against the framework's XML parser itself: on every text the
// reader calls safe, both give the same answer (no element, or the same tag, attribute names and
// values, the parser's values made sound as every text from outside is), for hand-made texts with
// every construct the parser knows and for thousands of random ones built from its special
// characters.
#include "helpers/CraftedFiles.h"
#include "processor/PluginState.h"
#include "reader/SafeXml.h"
#include "reader/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

using namespace nuvra;

namespace
{
constexpr int anyDepth = 1000, anyNodes = 1000000;

/** Why the reader's element differs from the parser's; empty when they are the same. The parser
    keeps whatever bytes a character reference makes (a surrogate, a number past U+10FFFF), which
    the reader repairs as soundText does. */
juce::String differenceFromTheParser (const juce::String& text)
{
    const auto parsed = juce::parseXML (text);
    const auto read = SafeXml::readDocumentElement (text, anyDepth, anyNodes);

    if ((parsed == nullptr) != (read == nullptr))
        return parsed == nullptr ? "the parser gives no element" : "the reader gives no element";

    if (parsed == nullptr)
        return {};

    if (parsed->getTagName() != read->getTagName())
        return "tag " + parsed->getTagName() + " / " + read->getTagName();

    juce::StringArray names;

    for (int i = 0; i < parsed->getNumAttributes(); ++i)
        names.addIfNotAlreadyThere (parsed->getAttributeName (i));

    if (names.size() != read->getNumAttributes())
        return juce::String (names.size()) + " / " + juce::String (read->getNumAttributes()) + " attributes";

    for (const auto& name : names)
        if (! read->hasAttribute (name) || read->getStringAttribute (name) != soundText (parsed->getStringAttribute (name)))
            return "attribute " + name + ": [" + parsed->getStringAttribute (name) + "] / [" + read->getStringAttribute (name) + "]";

    return {};
}
} // namespace

TEST (SafeXml, ReadsWhatTheParserReads)
{
    const char* const texts[] {
        "",
        "   ",
        "<NUVRAState/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<NUVRAState genre=\"Techno\" skillLevel=\"Beginner\"/>\n",
        "<!-- c --><?p x?>  <NUVRAState a='1' b = \"2\" />",
        "<NUVRAState a=\"&amp;&lt;&gt;&quot;&apos;&AMP;&#65;&#x42;&#X43;&#10;&#31;&#0;&#1114112;&#xFFFFFFFF;\"/>",
        "<NUVRAState a=\"&unknown;&#;&#x;&#xZ1;&#12345678901234;&#123456789012;&#\"/>",
        "<NUVRAState a=\"&noSemicolon\"/>",
        "<NUVRAState a=\"x\" a=\"y\" b=\"&amp;\"/>",
        "<NUVRAState a=\"x\"",
        "<NUVRAState a=\"x",
        "<NUVRAState a=x/>",
        "<NUVRAState a b=\"1\"/>",
        "<NUVRAState a=\"1\" %/>",
        "<NUVRAState a=\"1\"></NUVRAState>",
        "<NUVRAState a=\"1\">",
        "<NUVRAState a=\"1\"><b c=\"2\"/><![CDATA[ </x> ]]>text &amp; more<!-- </y> --></NUVRAState>",
        "<NUVRAState a=\"1\"><![CDATA[ never ends",
        "<NUVRAState a=\"1\">text <!-- never ends",
        "<NUVRAState a=\"1\">&<b x='1'>&amp;</b>;</NUVRAState>",
        "<NUVRAState a=\"1\">&<b>;</NUVRAState>",
        "<NUVRAState a=\"1\">&#1<!--aaaaaaab<b/>--></NUVRAState>",
        "<NUVRAState a=\"1\">&unknown; text</NUVRAState>",
        "<NUVRAState a=\"1\"><b></NUVRAState>",
        "<NUVRAState <!-- x --> a=\"1\" <?p?> b='>'/>",
        "< NUVRAState a=\"1\"/>",
        "<>",
        "text<NUVRAState/>",
        "<NUVRAState a=\"multi\nline\r\nvalue\ttab\" b='single \"double\" inside'/>",
        "<NUVRAState a=\"x\" b=\"&q\"';\"/>",
        "<Other a=\"1\"/>",
        "<NUVRAState a=\"caf\xc3\xa9 \xe2\x86\x92\" \xc3\xa9t\xc3\xa9=\"1\"/>",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto string = juce::String::fromUTF8 (text);
        ASSERT_TRUE (SafeXml::judge (string, anyDepth, anyNodes).safe);
        EXPECT_EQ (differenceFromTheParser (string), juce::String());
    }

    // A state as the plug-in writes it.
    ProjectMemory memory;
    memory.chatHistoryLines = { "CTX|1|-1|4", "MSG|U|what about the \"kick\" & <bass>?", "MSG|A|Cut 250 Hz.\nThen 'listen'." };
    memory.dismissedTopics = { "Kick:mud" };
    SavedSlots slots;
    slots.stems[3].entry = { "/music/a & b.wav", "Stem 4", true, true, 44100.0 };
    slots.stems[3].hasMeasures = true;
    const auto written = PluginState::createElement (memory, slots)->toString();
    EXPECT_EQ (differenceFromTheParser (written), juce::String());
}

TEST (SafeXml, RandomTextsReadAsTheParserReadsThem)
{
    // Pieces the parser treats specially, and plain ones, strung together at random inside and
    // around a state element.
    const char* const pieces[] { "<", ">", "/>", "</", "<a>", "</a>", "<b c='1'>", "&", "&amp;", "&lt;", "&#", "&#x", "&#x41;", "&#65;",
                                 ";", "\"", "'", "=", " ", "\n", "\r\n", "<!--", "-->", "<?", "?>", "<?p?>", "<![CDATA[", "]]>",
                                 "x", "name", "v=\"1\"", "&<b/>;", "&<", "\xc3\xa9", "\t", "-", "!" };
    std::mt19937 random (20240611);
    int compared = 0, withElement = 0;

    for (int round = 0; round < 20000; ++round)
    {
        juce::String text (round % 3 == 0 ? "" : "<NUVRAState a=\"");
        const int count = 1 + (int) (random() % 24);

        for (int i = 0; i < count; ++i)
            text << juce::String::fromUTF8 (pieces[random() % std::size (pieces)]);

        if (round % 3 == 1)
            text << "\" b='2'>";

        if (round % 2 == 0)
            text << "</NUVRAState>";

        // Texts the reader refuses are never handed to the parser: it would loop or read past them.
        if (! SafeXml::judge (text, anyDepth, anyNodes).safe)
            continue;

        ++compared;
        withElement += juce::parseXML (text) != nullptr ? 1 : 0;
        const auto difference = differenceFromTheParser (text);
        ASSERT_EQ (difference, juce::String()) << text;
    }

    EXPECT_GT (compared, 15000);
    EXPECT_GT (withElement, 3000);
}

TEST (SafeXml, AReferenceToNoCharacterReadsAsItsBytesRepaired)
{
    // What the parser makes of a reference is the UTF-8 form of its number, whatever the number:
    // a surrogate, a number past U+10FFFF or one that wraps around gives bytes no string code may
    // trust. They are repaired as the same bytes written into the state are (one U+FFFD per byte),
    // and the character 0 appends nothing, as the parser appends it.
    for (const auto& c : test::characterReferences())
    {
        SCOPED_TRACE (c.reference);
        const auto expected = "x" + c.text + "y";
        const auto text = juce::String ("<NUVRAState v=\"x") + c.reference + "y\" w='" + c.reference + c.reference + "'/>";

        for (const auto& element : { SafeXml::readDocumentElement (text, anyDepth, anyNodes),
                                     [&text]
                                     {
                                         const auto state = test::binaryState (text);
                                         return SafeXml::readBinaryDocumentElement (state.getData(), (int) state.getSize(), 1 << 20,
                                                                                    anyDepth, anyNodes);
                                     }() })
        {
            ASSERT_NE (element, nullptr);

            for (const auto& [name, value] : { std::pair<const char*, juce::String> { "v", expected }, { "w", c.text + c.text } })
            {
                const auto read = element->getStringAttribute (name);
                const auto* bytes = read.toRawUTF8();
                EXPECT_EQ (lengthOfSoundUtf8 (bytes, std::strlen (bytes)), std::strlen (bytes)) << name;
                EXPECT_EQ (std::strlen (bytes), read.getNumBytesAsUTF8()) << name;
                EXPECT_EQ (read, value) << name;
            }
        }

        // The bytes the parser makes of the reference, written into a state as they are, read alike.
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr);
        const std::string raw = std::string ("<NUVRAState v=\"") + parsed->getStringAttribute ("v").toRawUTF8() + "\"/>";
        const auto rawState = test::binaryState (raw.data(), raw.size());
        const auto fromRaw = SafeXml::readBinaryDocumentElement (rawState.getData(), (int) rawState.getSize(), 1 << 20, anyDepth, anyNodes);
        ASSERT_NE (fromRaw, nullptr);
        EXPECT_EQ (fromRaw->getStringAttribute ("v"), expected);
    }
}
