// The conversations as lines in the project: what is written, what comes back, that lines kept up to
// date one change at a time are the lines of a whole rewrite, and that lines from a damaged or
// hostile project file restore without a crash or a hang.
#include "processor/PluginState.h"
#include "processor/SharedProjectMemory.h"
#include "reader/Utf8Text.h"
#include "service/ChatHistoryLines.h"
#include "service/ChatLimits.h"

#include "helpers/ChatLinesChecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

using namespace nuvra;

namespace
{
// Channel -1 is the default, the channel of every view that is not one stem.
ConversationKey key (AnalysisMode mode, int channel = -1) { return { mode, channel }; }

// Decodes each literal as UTF-8, so expected lines with accents compare equal to what write
// produces.
juce::StringArray lines (std::initializer_list<const char*> texts)
{
    juce::StringArray result;

    for (auto* t : texts)
        result.add (juce::String::fromUTF8 (t));

    return result;
}
} // namespace

TEST (ChatHistoryLines, WritesStoredConversationsInKeyOrderThenTheShownOneThenTopics)
{
    ConversationMap stored;
    stored[key (AnalysisMode::mastering)] = { { { "master?", true } }, 2 };
    stored[key (AnalysisMode::stem, 3)] = { { { "stale copy", false } }, 9 };
    stored[key (AnalysisMode::fullMix)] = { { { "mix", false } }, 1 };

    // The shown conversation's key, counter and messages are passed apart from the map, which also
    // holds a stale copy under that same key.
    const auto written = ChatHistoryLines::write (stored, key (AnalysisMode::stem, 3), 4,
                                                  { { "a|b|c", true }, { "line one\nline two", false } },
                                                  { "Kick:mud", "Bass:width" });

    // Each conversation is a CTX|mode|channel|counter line followed by its MSG lines, U for user
    // and A for assistant. Full mix (mode 1) comes before mastering (mode 2), the stale stem 3
    // copy is left out in favour of the shown conversation written last, bars are dropped from
    // texts, a line feed stays inside its line, and DIS lines for the topics come at the end.
    EXPECT_EQ (written, lines ({ "CTX|1|-1|1", "MSG|A|mix", "CTX|2|-1|2", "MSG|U|master?",
                                 "CTX|0|3|4", "MSG|U|abc", "MSG|A|line one\nline two",
                                 "DIS|Kick:mud", "DIS|Bass:width" }));
}

TEST (ChatHistoryLines, RoundTripKeepsLineFeedsAndAccentsAndDropsBars)
{
    ConversationMap stored;
    stored[key (AnalysisMode::fullMix)] = { { { juce::String::fromUTF8 ("Größe | Straße\nzweite Zeile"), true },
                                              { juce::String::fromUTF8 ("¿Qué tal? – ñandú"), false } }, 7 };
    const ChatMessages shown { { juce::String::fromUTF8 ("Één | twee\n\ndrie"), false } };

    // The shown conversation is stem channel 31, the highest channel the reader accepts.
    const auto back = ChatHistoryLines::read (ChatHistoryLines::write (stored, key (AnalysisMode::stem, 31), 3, shown, { "Kick:mud" }));

    ASSERT_EQ (back.conversations.size(), 2u);
    const auto& mix = back.conversations.at (key (AnalysisMode::fullMix));
    EXPECT_EQ (mix.messageCounter, 7);
    ASSERT_EQ (mix.storedMessages.size(), 2u);
    // Only the bar is removed; the spaces on either side stay, leaving two spaces.
    EXPECT_EQ (mix.storedMessages[0].text, juce::String::fromUTF8 ("Größe  Straße\nzweite Zeile"));
    EXPECT_TRUE (mix.storedMessages[0].fromUser);
    EXPECT_EQ (mix.storedMessages[1].text, juce::String::fromUTF8 ("¿Qué tal? – ñandú"));
    EXPECT_FALSE (mix.storedMessages[1].fromUser);

    // The shown conversation comes back as a stored one like any other, with the counter that was
    // passed to write.
    const auto& stem = back.conversations.at (key (AnalysisMode::stem, 31));
    EXPECT_EQ (stem.messageCounter, 3);
    ASSERT_EQ (stem.storedMessages.size(), 1u);
    EXPECT_EQ (stem.storedMessages[0].text, juce::String::fromUTF8 ("Één  twee\n\ndrie"));
    EXPECT_EQ (back.dismissedTopics, juce::StringArray ({ "Kick:mud" }));
}

TEST (ChatHistoryLines, AListSeparatorInAMessageCannotStartALineOfItsOwn)
{
    // Joined and split again, the separator followed by a header would turn the tail into a CTX
    // line of its own.
    const auto sneaky = "hi" + juce::String::charToString (0x1f) + "CTX|2|-1|0";
    const auto written = ChatHistoryLines::write ({}, key (AnalysisMode::fullMix), 1, { { sneaky, true } }, {});

    // The processor joins the lines with U+001F; a separator kept in a text would split it in two.
    const auto rejoined = juce::StringArray::fromTokens (written.joinIntoString (juce::String::charToString (0x1f)),
                                                         juce::String::charToString (0x1f), {});
    const auto back = ChatHistoryLines::read (rejoined);

    ASSERT_EQ (back.conversations.size(), 1u);
    // Both the separator and the bars are dropped, so the text stays one message and no second
    // conversation appears.
    EXPECT_EQ (back.conversations.at (key (AnalysisMode::fullMix)).storedMessages[0].text, "hiCTX2-10");
}

namespace
{
/** A message line as NUVRA has always written it: the text made whole UTF-8, then copied character
    by character, leaving out "|" and U+001F. What projects already hold. */
juce::String referenceMessageLine (const ChatMessage& message)
{
    // Repair comes before filtering, so the characters tested below are those of the repaired
    // text.
    const auto sound = soundText (message.text);
    juce::String text;

    // getAndAdvance yields whole code points, so multi-byte characters are copied intact and only
    // the two single characters are matched.
    for (auto p = sound.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '|' && c != 0x1f)
            text += juce::String::charToString (c);
    }

    return juce::String ("MSG|") + (message.fromUser ? "U|" : "A|") + text;
}

// Reads the bytes up to the first zero byte as UTF-8 text, so a case can hold sequences that are
// not valid UTF-8.
juce::String fromBytes (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + std::strlen (text)));
}

// Turns the text back into UTF-8 bytes, so comparisons are made byte for byte.
std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}
} // namespace

TEST (ChatHistoryLines, MessageLinesKeepTheirFormatByteForByte)
{
    struct Case
    {
        const char* text;
        bool fromUser;
        const char* line;
    };

    // Each case gives the text as bytes, the role, and the exact message line write must produce
    // after its CTX header.
    const Case cases[] {
        { "a|b|c", true, "MSG|U|abc" },
        { "| Band | Now |\n|---|---|\n| Sub | -18 dBFS |", false, "MSG|A| Band  Now \n------\n Sub  -18 dBFS " },
        { "|", true, "MSG|U|" },
        { "", false, "MSG|A|" },
        { "hi\x1f" "CTX|2|-1|0", true, "MSG|U|hiCTX2-10" },
        { "a\tb\r\nc", false, "MSG|A|a\tb\r\nc" },
        { "Gr\xc3\xb6\xc3\x9f" "e | \xf0\x9f\x8e\xb8 |\xe2\x82\xac", false, "MSG|A|Gr\xc3\xb6\xc3\x9f" "e  \xf0\x9f\x8e\xb8 \xe2\x82\xac" },
        { "fr\xe9|q", true, "MSG|U|fr\xef\xbf\xbdq" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto written = ChatHistoryLines::write ({}, key (AnalysisMode::fullMix), 1, { { fromBytes (c.text), c.fromUser } }, {});
        // One header line and one message line, so written[1] is the message.
        ASSERT_EQ (written.size(), 2);
        EXPECT_EQ (bytesOf (written[1]), std::string (c.line));
    }

    // Any mix of bars, separators, other controls, characters of every UTF-8 length and broken
    // bytes gives the line NUVRA has always written.
    const char* pieces[] { "a", "|", "||", "\x1f", "\n", "\t", " ", "-3 dB", "\xc3\xb6", "\xe2\x82\xac", "\xf0\x9f\x8e\xb8",
                           "\xe9", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xe3\x82" };
    // A fixed seed gives every run the same 2000 texts, so a failure repeats.
    std::mt19937 random { 5 };

    for (int round = 0; round < 2000; ++round)
    {
        std::string text;

        // From 0 to 39 pieces, so some texts are empty.
        for (int n = (int) (random() % 40); --n >= 0;)
            text += pieces[random() % std::size (pieces)];

        // Roles alternate, so both the U and the A prefix are checked.
        const ChatMessage message { fromBytes (text.c_str()), round % 2 == 0 };
        const auto written = ChatHistoryLines::write ({}, key (AnalysisMode::stem, 2), 1, { message }, {});
        // The text's bytes go into the failure message, so the failing input can be rebuilt.
        ASSERT_EQ (bytesOf (written[1]), bytesOf (referenceMessageLine (message))) << text;
    }
}

namespace
{
/** The chat as the session holds it: what ChatHistoryLines::write is given. */
struct ChatModel
{
    // Conversations not shown, by key; after switchTo it also holds an out-of-date copy under the
    // shown key, which write must leave out.
    ConversationMap stored;
    ConversationKey shownKey;
    // Messages added to the shown conversation; add raises it by one with each message.
    int counter = 0;
    ChatMessages shown;
    juce::StringArray topics;

    juce::StringArray wholeRewrite() const { return ChatHistoryLines::write (stored, shownKey, counter, shown, topics); }

    void add (const juce::String& text, bool fromUser)
    {
        shown.push_back ({ text, fromUser });
        ++counter;
    }

    // Files the shown conversation under its key before loading the new one; operator[] creates a
    // default conversation for a key never seen, and the new key's entry stays in the map.
    void switchTo (ConversationKey newKey)
    {
        stored[shownKey] = { shown, counter };
        shownKey = newKey;
        shown = stored[newKey].storedMessages;
        counter = stored[newKey].messageCounter;
    }
};
} // namespace

TEST (ChatLinesWriter, EveryApplyGivesTheLinesOfAWholeRewrite)
{
    // A text with bars on every line and several line feeds, so each write must filter it.
    const auto table = "LOW END\n| Band | Now |\n|---|---|\n| Sub | -18 dBFS |";
    const auto sep = juce::String::charToString (0x1f);

    struct Step
    {
        const char* what;
        std::function<void (ChatModel&, juce::StringArray& lines, ChatLinesWriter&)> change;
        // Passed to apply: true tells the writer the lines are as its last apply left them; the
        // steps that pass false are the first write, a changed topic list and lines replaced from
        // outside.
        bool asLeft = true;
    };

    const std::vector<Step> steps {
        { "the first write", [] (auto&, auto&, auto&) {}, false },
        { "a question with a bar", [] (ChatModel& m, auto&, auto&) { m.add ("how|loud is it?", true); } },
        { "an answer with a table", [&] (ChatModel& m, auto&, auto&) { m.add (table, false); } },
        { "nothing changed", [] (auto&, auto&, auto&) {} },
        { "another view", [] (ChatModel& m, auto&, auto&) { m.switchTo ({ AnalysisMode::fullMix, -1 }); m.add ("Full Mix mode.", false); } },
        { "an answer filed to the view left",
          [&] (ChatModel& m, auto&, auto&)
          {
              // A conversation other than the shown one grows, which the writer can only notice
              // from the map given to prepare.
              auto& left = m.stored[{ AnalysisMode::stemsOverview, -1 }];
              left.storedMessages.push_back ({ table, false });
              ++left.messageCounter;
          } },
        { "two messages at once", [&] (ChatModel& m, auto&, auto&) { m.add (juce::String::fromUTF8 ("Größe|") + sep + "CTX|9", true); m.add (table, false); } },
        { "a dismissed topic", [] (ChatModel& m, auto&, auto&) { m.topics.add ("Kick:mud"); }, false },
        { "a message after the topic", [] (ChatModel& m, auto&, auto&) { m.add (juce::String::fromUTF8 ("¿Qué tal? | ñandú"), true); } },
        { "a stem channel", [] (ChatModel& m, auto&, auto&) { m.switchTo ({ AnalysisMode::stem, 3 }); m.add ("Kick|advice", false); } },
        { "back to the overview", [] (ChatModel& m, auto&, auto&) { m.switchTo ({ AnalysisMode::stemsOverview, -1 }); m.add ("again?", true); } },
        { "lines written by someone else", [] (auto&, juce::StringArray& lines, auto&) { lines = { "CTX|2|-1|1", "MSG|A|other" }; }, false },
        { "a message after them", [] (ChatModel& m, auto&, auto&) { m.add ("mine|again", true); } },
        { "a restored project",
          [] (ChatModel& m, juce::StringArray& lines, ChatLinesWriter& writer)
          {
              lines = { "CTX|1|-1|2", "MSG|U|restored", "MSG|A|restored answer", "CTX|5|-1|1", "MSG|A|overview", "DIS|Bass:width" };
              auto contents = ChatHistoryLines::read (lines);
              m.stored = contents.conversations;
              m.topics = contents.dismissedTopics;
              m.shownKey = { AnalysisMode::stemsOverview, -1 };
              m.shown = m.stored[m.shownKey].storedMessages;
              m.counter = m.stored[m.shownKey].messageCounter;
              // The model is rebuilt from read lines as a restore does, and forget() is called as
              // the chat calls it then, together with asLeft false.
              writer.forget();
          }, false },
        { "a message after the restore", [&] (ChatModel& m, auto&, auto&) { m.add (table, false); } },
        // What the chat never does without forget(): the writer sees it all the same.
        { "a stored conversation grown shorter", [] (ChatModel& m, auto&, auto&) { m.stored[{ AnalysisMode::fullMix, -1 }].storedMessages.pop_back(); } },
        { "the shown conversation's last message replaced",
          [] (ChatModel& m, auto&, auto&) { m.shown.back() = { "replaced|text", true }; } },
        { "the shown conversation emptied", [] (ChatModel& m, auto&, auto&) { m.shown.clear(); m.counter = 0; } },
    };

    ChatModel model;
    ChatLinesWriter writer;
    juce::StringArray lines;

    // Each step changes the model and possibly the lines, then the writer brings the lines up to
    // date; they must equal a whole rewrite byte for byte.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change (model, lines, writer);
        // prepare and apply run on every step, including steps where nothing changed.
        writer.prepare (model.stored, model.shownKey, model.counter, model.shown);
        writer.apply (lines, model.topics, step.asLeft);

        const auto expected = model.wholeRewrite();
        ASSERT_EQ (lines.size(), expected.size());

        for (int i = 0; i < lines.size(); ++i)
            ASSERT_EQ (bytesOf (lines[i]), bytesOf (expected[i])) << "line " << i;

        // And they read back whole: every conversation with every message, in order.
        auto conversations = model.stored;
        // The shown conversation replaces any stale stored copy under its key, as write does.
        conversations[model.shownKey] = { model.shown, model.counter };
        nuvra::test::expectReadBackWhole (lines, conversations);
        EXPECT_EQ (ChatHistoryLines::read (lines).dismissedTopics, model.topics);
    }
}

TEST (ChatLinesWriter, TheProjectTellsWhetherItsLinesAreAsTheWritersLastUpdateLeftThem)
{
    SharedProjectMemory memory;
    // The version is kept by this writer from one update to the next and passed by reference;
    // another writer brings its own, as the last case shows.
    juce::uint64 version = 0;

    struct Case
    {
        const char* what;
        std::function<void()> between;
        bool asLeft;
    };

    // The cases run in order on one memory, each depending on the updates before it: a topic
    // already held changes nothing, while new lines, a new or replaced topic list, or another
    // writer's update each make the next update report false.
    const Case cases[] {
        { "the first update", [] {}, false },
        { "the next one", [] {}, true },
        { "after another writer's lines", [&] { memory.writeChatLines (memory.getChatRestoreCount(), [] (auto&) { return juce::StringArray ("CTX|2|-1|0"); }); }, false },
        { "after a new dismissed topic", [&] { memory.addDismissedTopic ("Kick:mud"); }, false },
        { "after a topic it has already", [&] { memory.addDismissedTopic ("Kick:mud"); }, true },
        { "after the topics were replaced", [&] { memory.setDismissedTopics ({ "Bass:sub" }, memory.getChatRestoreCount()); }, false },
        { "after another writer's update", [&] { juce::uint64 other = 0; memory.updateChatLines (memory.getChatRestoreCount(), other, [] (auto&, auto&, bool) {}); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.between();
        std::optional<bool> told;
        // The restore count read now is current, so each update is accepted and the callback
        // learns whether the lines are as left.
        EXPECT_TRUE (memory.updateChatLines (memory.getChatRestoreCount(), version, [&] (auto&, auto&, bool asLeft) { told = asLeft; }));
        EXPECT_EQ (told, std::optional<bool> (c.asLeft));
    }

    // A project restored since the writer last read the lines wins: the writer is not even asked.
    const auto seen = memory.getChatRestoreCount();
    ProjectMemory restored;
    restored.chatHistoryLines = { "CTX|1|-1|0" };
    memory.restore (restored);
    bool asked = false;
    // A stale restore count makes updateChatLines return false and leaves the restored lines in
    // place.
    EXPECT_FALSE (memory.updateChatLines (seen, version, [&] (auto&, auto&, bool) { asked = true; }));
    EXPECT_FALSE (asked);
    EXPECT_EQ (memory.getChatLines().lines, restored.chatHistoryLines);
}

TEST (ChatHistoryLines, AMessageThatIsNotUtf8IsSavedWholeAndEveryLineAfterItComesBack)
{
    // Text another program handed over (a pasted question, a name read from a file system) is any
    // bytes; the framework's XML writer ends a value at the first broken sequence.
    const auto bytes = [] (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + std::strlen (text)));
    };

    struct Case
    {
        const char* what;
        const char* sent;
        const char* keptPrefix;
        const char* keptSuffix;
    };

    // Each case names what must survive on either side of the broken bytes; an empty part asks
    // nothing of that side.
    const Case cases[] {
        { "Latin-1", "Basse fr\xe9quence trop forte ?", "Basse fr", "quence trop forte ?" },
        { "a lone continuation byte", "take \x80 two", "take ", " two" },
        { "an overlong '/'", "\xc0\xaf" "bass sub", "", "bass sub" },
        { "a sequence cut at the end", "kick \xe3\x82", "kick ", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ConversationMap stored;
        // The same broken text sits in a stored and in the shown conversation, each followed by an
        // answer, so the lines after it are checked too.
        stored[key (AnalysisMode::fullMix)] = { { { bytes (c.sent), true }, { "stored answer", false } }, 2 };
        const ChatMessages shown { { bytes (c.sent), true }, { "shown answer", false } };

        // Saved in a project as NUVRA writes one, and read back.
        juce::XmlElement state (PluginState::elementTag);
        // Saved as a project is: lines joined by PluginState, written as binary XML, then parsed
        // and split back.
        state.setAttribute ("chatHistory", PluginState::joinList (ChatHistoryLines::write (stored, key (AnalysisMode::mastering), 2, shown, { "Kick:mud" })));
        juce::MemoryBlock saved;
        PluginState::writeBinary (state, saved);
        const auto element = PluginState::parseBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (element, nullptr);
        const auto back = ChatHistoryLines::read (PluginState::splitList (element->getStringAttribute ("chatHistory")));

        // Two conversations and the topic coming back means nothing after the broken text was
        // lost.
        ASSERT_EQ (back.conversations.size(), 2u);
        EXPECT_EQ (back.dismissedTopics, juce::StringArray ({ "Kick:mud" }));

        // Mastering is the view that was shown when written, full mix a stored one.
        for (const auto& [view, answer] : { std::pair { AnalysisMode::fullMix, "stored answer" }, std::pair { AnalysisMode::mastering, "shown answer" } })
        {
            const auto& messages = back.conversations.at (key (view)).storedMessages;
            ASSERT_EQ (messages.size(), 2u);
            EXPECT_EQ (messages[1].text, answer);

            // The broken bytes read as U+FFFD, the rest of the text as it was.
            const auto& text = messages[0].text;
            EXPECT_TRUE (text.startsWith (c.keptPrefix) && text.endsWith (c.keptSuffix)) << text;
            EXPECT_TRUE (text.containsChar (0xfffd)) << text;
            // No zero character: a replaced sequence must not end the text early.
            EXPECT_FALSE (text.containsChar (0)) << text;
        }
    }
}

// A line set to read and what must come back: conversations by key and topics in order.
struct ReadCase
{
    const char* name;
    juce::StringArray lines;
    std::vector<std::pair<ConversationKey, Conversation>> expected;
    juce::StringArray topics;
};

// Numbers are read as parseInteger reads them, so in " 2abc|-1x|  7 tail" the mode is 2
// (mastering), the channel -1 and the counter 7.
TEST (ChatHistoryLines, ReadsTheLinesAsTheyCome)
{
    const auto fm = key (AnalysisMode::fullMix);

    // A mode outside 0..5 or a channel outside -1..31 opens nothing and its messages are dropped
    // until the next good header; a header with fewer than four fields keeps adding to the
    // conversation before it; a later header for a view replaces it; counters are clamped to
    // 0..maxMessageCounter; any role but U is the assistant; DIS topics are kept once, from
    // anywhere; a lowercase ctx is ignored.
    const std::vector<ReadCase> cases {
        { "nothing", {}, {}, {} },
        { "one conversation and a topic", lines ({ "CTX|1|-1|4", "MSG|U|hi", "MSG|A|hello", "DIS|Kick:mud" }),
          { { fm, { { { "hi", true }, { "hello", false } }, 4 } } }, { "Kick:mud" } },
        { "messages before any header are dropped", lines ({ "MSG|U|lost", "CTX|1|-1|1", "MSG|A|kept" }),
          { { fm, { { { "kept", false } }, 1 } } }, {} },
        { "a role other than U is the assistant", lines ({ "CTX|1|-1|1", "MSG|X|who", "MSG|u|lower" }),
          { { fm, { { { "who", false }, { "lower", false } }, 1 } } }, {} },
        { "a message without a second bar is dropped", lines ({ "CTX|1|-1|1", "MSG|U", "MSG|U|" }),
          { { fm, { { { "", true } }, 1 } } }, {} },
        { "a repeated topic is kept once, empty ones never", lines ({ "DIS|Kick:mud", "DIS|", "DIS|Kick:mud", "DIS|Bass:sub" }),
          {}, { "Kick:mud", "Bass:sub" } },
        { "a short header keeps adding to the conversation before it",
          lines ({ "CTX|1|-1|2", "MSG|U|one", "CTX|2|-1", "MSG|A|two" }),
          { { fm, { { { "one", true }, { "two", false } }, 2 } } }, {} },
        { "a later header for the same view replaces the earlier one",
          lines ({ "CTX|1|-1|2", "MSG|U|old", "CTX|1|-1|5", "MSG|U|new" }),
          { { fm, { { { "new", true } }, 5 } } }, {} },
        { "numbers are read like the C library reads them",
          lines ({ "CTX| 2abc|-1x|  7 tail", "MSG|A|m" }),
          { { key (AnalysisMode::mastering), { { { "m", false } }, 7 } } }, {} },
        { "a header without numbers is the stem view of channel 0 with counter 0", lines ({ "CTX|||", "MSG|U|x" }),
          { { key (AnalysisMode::stem, 0), { { { "x", true } }, 0 } } }, {} },
        { "a mode outside 0..5 opens nothing and its messages are dropped",
          lines ({ "CTX|1|-1|1", "MSG|U|kept", "CTX|6|-1|1", "MSG|U|lost", "CTX|-1|-1|1", "MSG|U|lost too" }),
          { { fm, { { { "kept", true } }, 1 } } }, {} },
        { "a channel outside -1..31 opens nothing",
          lines ({ "CTX|0|32|1", "MSG|U|lost", "CTX|0|-2|1", "MSG|U|lost", "CTX|0|31|1", "MSG|U|kept" }),
          { { key (AnalysisMode::stem, 31), { { { "kept", true } }, 1 } } }, {} },
        { "numbers far out of range neither overflow nor open a view",
          lines ({ "CTX|99999999999999999999|-1|1", "MSG|U|lost", "CTX|5|-99999999999999999999|1", "MSG|U|lost" }),
          {}, {} },
        { "a counter is kept within what can be counted on from",
          lines ({ "CTX|1|-1|99999999999999999999", "CTX|2|-1|-5" }),
          { { fm, { {}, ChatHistoryLines::maxMessageCounter } }, { key (AnalysisMode::mastering), { {}, 0 } } }, {} },
        { "topics are accepted anywhere, other lines ignored",
          lines ({ "CTX|1|-1|1", "DIS|Kick:mud", "MSG|A|a", "junk", "ctx|2|-1|1", "MSG|U|b" }),
          { { fm, { { { "a", false }, { "b", true } }, 1 } } }, { "Kick:mud" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto back = ChatHistoryLines::read (c.lines);
        // Sizes are compared first, so a key read back but not expected fails here; each expected
        // key must then match counter and messages in order.
        ASSERT_EQ (back.conversations.size(), c.expected.size());

        for (const auto& [k, conversation] : c.expected)
        {
            ASSERT_EQ (back.conversations.count (k), 1u) << (int) k.mode << " " << k.channel;
            const auto& got = back.conversations.at (k);
            EXPECT_EQ (got.messageCounter, conversation.messageCounter);
            ASSERT_EQ (got.storedMessages.size(), conversation.storedMessages.size());

            for (size_t i = 0; i < got.storedMessages.size(); ++i)
            {
                EXPECT_EQ (got.storedMessages[i].text, conversation.storedMessages[i].text);
                EXPECT_EQ (got.storedMessages[i].fromUser, conversation.storedMessages[i].fromUser);
            }
        }

        EXPECT_EQ (back.dismissedTopics, c.topics);
    }
}

TEST (ChatHistoryLines, ARestoredConversationComesBackWholeEachMessageFittedToTheChat)
{
    // 500 more messages than the chat shows, to prove read keeps them all.
    const auto many = ChatLimits::maxShownMessages + 500;
    // One unbroken word of a million characters, and markup repeated 20000 times, both longer than
    // a message may be.
    const auto hugeWord = juce::String::repeatedString ("A", 1000000);
    const auto markup = juce::String::repeatedString ("## LOW END\n- Kick: -14 dBFS RMS\n**cut 3 dB** at 300 Hz\n---\n", 20000);

    // The overview's header counter equals the number of messages added after it.
    juce::StringArray saved { "CTX|1|-1|3", "MSG|U|How is my mix?", "MSG|A|" + hugeWord, "MSG|U|thanks",
                              "CTX|2|-1|1", "MSG|A|" + markup, "CTX|5|-1|" + juce::String (many) };

    for (int i = 0; i < many; ++i)
        saved.add ((i % 2 == 0 ? "MSG|U|Question " : "MSG|A|Answer ") + juce::String (i));

    saved.add ("DIS|Kick:mud");

    const auto back = ChatHistoryLines::read (saved);
    ASSERT_EQ (back.conversations.size(), 3u);

    // A message longer than the chat keeps is cut with a note, as it was when it was added; the
    // messages around it are whole.
    const auto& fullMix = back.conversations.at (key (AnalysisMode::fullMix)).storedMessages;
    ASSERT_EQ (fullMix.size(), 3u);
    EXPECT_EQ (fullMix[0].text, "How is my mix?");
    // Read cuts the way fitMessage does, so the restored text is exactly what fitMessage gives the
    // same input.
    EXPECT_EQ (fullMix[1].text, ChatLimits::fitMessage (hugeWord));
    EXPECT_TRUE (fullMix[1].text.endsWith (ChatLimits::cutNote()));
    EXPECT_LE (fullMix[1].text.length(), ChatLimits::maxMessageLength);
    EXPECT_EQ (fullMix[2].text, "thanks");

    const auto& mastering = back.conversations.at (key (AnalysisMode::mastering)).storedMessages;
    ASSERT_EQ (mastering.size(), 1u);
    // The cut text, up to the note's ellipsis, is the start of the markup.
    EXPECT_TRUE (markup.startsWith (mastering[0].text.upToFirstOccurrenceOf ("...", false, false)));
    EXPECT_LE (mastering[0].text.length(), ChatLimits::maxMessageLength);

    // The longest conversation comes back with every message, in order, and its counter: how much
    // of it the chat lays out is the view's business.
    const auto& overview = back.conversations.at (key (AnalysisMode::stemsOverview));
    ASSERT_EQ ((int) overview.storedMessages.size(), many);
    EXPECT_EQ (overview.messageCounter, many);
    EXPECT_EQ (overview.storedMessages.front().text, "Question 0");
    EXPECT_TRUE (overview.storedMessages.front().fromUser);
    EXPECT_EQ (overview.storedMessages.back().text, "Answer " + juce::String (many - 1));
    EXPECT_EQ (back.dismissedTopics, juce::StringArray ("Kick:mud"));

    // Written and read again, it is the same.
    const auto again = ChatHistoryLines::read (ChatHistoryLines::write ({}, key (AnalysisMode::stemsOverview), many,
                                                                        overview.storedMessages, {}));
    const auto& reread = again.conversations.at (key (AnalysisMode::stemsOverview)).storedMessages;
    ASSERT_EQ (reread.size(), overview.storedMessages.size());

    for (size_t i = 0; i < reread.size(); ++i)
        EXPECT_EQ (reread[i].text, overview.storedMessages[i].text);
}

TEST (ChatLimits, TheChatShowsTheNewestMessagesWithinItsBoundsAndSaysSo)
{
    // Each text starts with its index, so all messages differ, and roles alternate.
    const auto numbered = [] (int count, int length)
    {
        ChatMessages messages;

        for (int i = 0; i < count; ++i)
            messages.push_back ({ juce::String (i) + " " + juce::String::repeatedString ("x", length), i % 2 == 0 });

        return messages;
    };

    struct Case
    {
        const char* what;
        ChatMessages messages;
        size_t expectedShown; // not counting the note
    };

    // In the last case indices 100 to 299 have three digits, so those texts are 6005 characters
    // long (index, space, 6000 x's); since the newest messages are all of that length, the count
    // shown is maxShownLength / 6005.
    const Case cases[] {
        { "a short conversation", numbered (20, 100), 20 },
        { "exactly the most messages", numbered (ChatLimits::maxShownMessages, 10), (size_t) ChatLimits::maxShownMessages },
        { "more messages than shown", numbered (800, 10), (size_t) ChatLimits::maxShownMessages },
        { "more characters than shown", numbered (300, 6000), (size_t) (ChatLimits::maxShownLength / 6005) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto shown = ChatLimits::messagesToShow (c.messages);
        // A cut conversation gets one extra message in front, the note.
        const bool cut = c.expectedShown < c.messages.size();
        ASSERT_EQ (shown.size(), c.expectedShown + (cut ? 1u : 0u));

        if (cut)
        {
            EXPECT_EQ (shown.front().text, ChatLimits::olderMessagesNote());
            EXPECT_FALSE (shown.front().fromUser);
        }

        // The newest messages, in order, ending with the last.
        EXPECT_EQ (shown.back().text, c.messages.back().text);

        for (size_t i = 1; i <= c.expectedShown; ++i)
            EXPECT_EQ (shown[shown.size() - i].text, c.messages[c.messages.size() - i].text);

        int length = 0;

        // The note is not counted against the length bound.
        for (size_t i = cut ? 1 : 0; i < shown.size(); ++i)
            length += shown[i].text.length();

        EXPECT_LE (length, ChatLimits::maxShownLength);
    }
}

// parseInteger takes leading spaces and one sign, then ASCII digits until any other character,
// saturating at the int limits; no digits gives 0.
TEST (ChatHistoryLines, ParsesIntegersWithoutOverflow)
{
    EXPECT_EQ (ChatHistoryLines::parseInteger ("42"), 42);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("  -7x"), -7);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("+3"), 3);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("x3"), 0);
    EXPECT_EQ (ChatHistoryLines::parseInteger (""), 0);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("--3"), 0);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("2147483647"), 2147483647);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("2147483648"), 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    EXPECT_EQ (ChatHistoryLines::parseInteger ("-2147483648"), -2147483647 - 1);
    EXPECT_EQ (ChatHistoryLines::parseInteger ("-" + juce::String::repeatedString ("9", 5000)), -2147483647 - 1);
    EXPECT_EQ (ChatHistoryLines::parseInteger (juce::String::fromUTF8 ("\xd9\xa3")), 0); // an Arabic-Indic three
}

TEST (ChatHistoryLines, TenThousandMutatedLineSetsRestoreWithoutCrashOrHang)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int rounds = 10000;
#else
    constexpr int rounds = 10000;
#endif
    // A fixed seed makes every run mutate the same way, so a failure repeats.
    std::mt19937 random { 20261214 };
    // A number in 0..n-1, or 0 when n is not positive.
    const auto below = [&] (int n) { return n <= 0 ? 0 : (int) (random() % (uint32_t) n); };

    ConversationMap stored;
    stored[key (AnalysisMode::fullMix)] = { { { "How is my mix?", true }, { "LOW END\n- Cut 3 dB at 300 Hz\nRMS: -14 dBFS", false } }, 2 };
    stored[key (AnalysisMode::stem, 4)] = { { { juce::String::fromUTF8 ("Schön"), false } }, 1 };
    // A valid saved set to start from: two stored views, the shown mastering view and one topic.
    const auto seed = ChatHistoryLines::write (stored, key (AnalysisMode::mastering), 1, { { "-1 dBTP?", true } }, { "Kick:mud" });

    // Pieces that build headers, roles, numbers at and past the accepted bounds, huge numbers,
    // separators and long runs of bars.
    const juce::String fragments[] { "CTX|", "MSG|", "DIS|", "|", "||", "U", "A", "-1", "31", "32", "6", "-2",
                                     "99999999999999999999", "-99999999999999999999", "\n", " ", "",
                                     juce::String::charToString (0x1f), juce::String::fromUTF8 ("\xe2\x80\xa2"),
                                     juce::String::repeatedString ("|", 3000), juce::String::repeatedString ("9", 400) };
    const auto fragment = [&] { return fragments[below ((int) std::size (fragments))]; };

    const auto started = std::chrono::steady_clock::now();

    for (int round = 0; round < rounds; ++round)
    {
        // Every round starts again from the valid lines and applies one to six random edits.
        auto mutated = seed;

        for (int edits = 1 + below (6); --edits >= 0;)
        {
            const auto at = below (mutated.size() + 1);

            // Insert a line of four fragments, remove a line, splice a fragment into a line,
            // duplicate a line, append up to 1999 topic lines, or insert a header with mode -3..6
            // and channel -5..34.
            switch (below (6))
            {
                case 0: mutated.insert (at, fragment() + fragment() + fragment() + fragment()); break;
                case 1: if (! mutated.isEmpty()) mutated.remove (below (mutated.size())); break;
                case 2: if (! mutated.isEmpty()) { auto& l = mutated.getReference (below (mutated.size())); l = l.substring (0, below (l.length() + 1)) + fragment() + l.substring (below (l.length() + 1)); } break;
                case 3: if (! mutated.isEmpty()) mutated.insert (at, mutated[below (mutated.size())]); break;
                case 4: for (int n = below (2000); --n >= 0;) mutated.add (juce::String ("DIS|t") + juce::String (below (500))); break;
                default: mutated.insert (at, "CTX|" + juce::String (below (10) - 3) + "|" + juce::String (below (40) - 5) + "|" + fragment()); break;
            }
        }

        const auto back = ChatHistoryLines::read (mutated);

        // Whatever the input, every key read back must be in range and every counter clamped.
        for (const auto& [k, conversation] : back.conversations)
        {
            ASSERT_GE ((int) k.mode, 0);
            ASSERT_LE ((int) k.mode, 5);
            ASSERT_GE (k.channel, -1);
            ASSERT_LE (k.channel, 31);
            ASSERT_GE (conversation.messageCounter, 0);
            ASSERT_LE (conversation.messageCounter, ChatHistoryLines::maxMessageCounter);
        }

        // What comes back writes and reads again to the same thing.
        const auto again = ChatHistoryLines::read (ChatHistoryLines::write (back.conversations, key (AnalysisMode::stemsOverview), 0, {}, back.dismissedTopics));
        ASSERT_EQ (again.dismissedTopics, back.dismissedTopics);
    }

    // The whole run must finish within two minutes, so a read that slows badly on some input
    // fails.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (120));
}
