// Nothing a user saved is lost: every state NUVRA writes, in any script, reads back whole (a
// conversation too long for the project keeps its newest messages and says so); opening and
// closing the editor changes nothing; slots whose files are offline stay in the project; and a
// state NUVRA cannot read is handed back to the host as it came.
#include "helpers/CraftedFiles.h"
#include "helpers/EditorTestKit.h"
#include "helpers/SavedProjects.h"
#include "helpers/HostedPlugin.h"

#include "processor/SavedChatLines.h"
#include "reader/SafeXml.h"
#include "service/ChatLimits.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
juce::MemoryBlock saveOf (NuvraAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void restoreInto (NuvraAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

bool reloaded (NuvraAudioProcessor& processor)
{
    return test::pumpMessagesUntil ([&processor] { return ! processor.getSlots().isReloading(); });
}

juce::String line (const char* utf8) { return juce::String::fromUTF8 (utf8); }

/** Two state elements hold the same attributes with the same values, in the same order. */
void expectSameAttributes (const juce::XmlElement& expected, const juce::XmlElement& actual)
{
    ASSERT_EQ (expected.getNumAttributes(), actual.getNumAttributes());

    for (int i = 0; i < expected.getNumAttributes(); ++i)
    {
        const auto name = expected.getAttributeName (i);
        ASSERT_EQ (name, actual.getAttributeName (i));

        if (expected.getAttributeValue (i) != actual.getAttributeValue (i))
            ADD_FAILURE() << name << " differs: " << expected.getAttributeValue (i).substring (0, 80) << "... / "
                          << actual.getAttributeValue (i).substring (0, 80) << "...";
    }
}

/** Every conversation of `original` is in `kept` whole, or as the note that older messages were
    not kept followed by its newest messages; and every conversation is there. Returns how many
    were shortened. */
int expectConversationsKeptOrShortenedWithTheNote (const juce::StringArray& original, const juce::StringArray& kept)
{
    const auto before = ChatHistoryLines::read (original).conversations;
    const auto after = ChatHistoryLines::read (kept).conversations;
    EXPECT_EQ (before.size(), after.size());
    int shortened = 0;

    for (const auto& [key, conversation] : before)
    {
        const auto found = after.find (key);

        if (found == after.end())
        {
            ADD_FAILURE() << "conversation " << (int) key.mode << "/" << key.channel << " is gone";
            continue;
        }

        const auto& was = conversation.storedMessages;
        const auto& is = found->second.storedMessages;
        EXPECT_EQ (conversation.messageCounter, found->second.messageCounter);

        const bool whole = is.size() == was.size();
        const auto skip = whole ? 0u : 1u;

        if (! whole)
        {
            ++shortened;
            EXPECT_FALSE (is.empty());

            if (! is.empty())
            {
                EXPECT_EQ (is.front().text, SavedChatLines::shortenedNote());
                EXPECT_FALSE (is.front().fromUser);
            }

            EXPECT_LT (is.size(), was.size() + 1);
        }

        // Whole, or its newest messages: the end of the conversation, in order.
        for (size_t i = skip; i < is.size(); ++i)
        {
            const auto& w = was[was.size() - (is.size() - i)];

            if (is[i].text != w.text || is[i].fromUser != w.fromUser)
            {
                ADD_FAILURE() << "conversation " << (int) key.mode << "/" << key.channel << " differs at " << i;
                break;
            }
        }
    }

    return shortened;
}
} // namespace

//==================================================================================================
TEST (SavedState, TheBytesCountedAreTheBytesTheFrameworkWrites)
{
    const juce::String values[] {
        "", "plain ASCII words 123 .,;:-()_+=?!$#@[]/|*%~{}'\\", "quotes \" & ampersands < > and\nline\rbreaks\ttabs",
        line ("R\xc3\xa9" "duis les graves \xc3\xa0 250 Hz"), line ("\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xb7\xd1\x8c\xd1\x82\xd0\xb5"),
        line ("\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf\xe3\x81\xae\xe4\xbd\x8e\xe5\x9f\x9f"), line ("\xf0\x9f\x8e\xa7\xf0\x9f\x94\xa5 mix"),
        juce::String::charToString (0x1f) + juce::String::charToString (0x7f) + juce::String::charToString (0x10ffff),
    };

    juce::XmlElement element (PluginState::elementTag);

    for (int i = 0; i < (int) std::size (values); ++i)
    {
        SCOPED_TRACE (i);
        juce::MemoryOutputStream written;
        juce::XmlElement alone ("a");
        alone.setAttribute ("v", values[i]);
        alone.writeTo (written, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        EXPECT_EQ (SafeXml::writtenValueBytes (values[i]), written.getDataSize() - std::strlen ("<a v=\"\"/>"));
        element.setAttribute ("value" + juce::String (i), values[i]);
    }

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (element, state);
    EXPECT_EQ (SafeXml::writtenElementBytes (element), state.getSize() - 9);

    // The state is written as the framework writes it, byte for byte.
    juce::MemoryBlock written ("left over", 9);
    PluginState::writeBinary (element, written);
    EXPECT_TRUE (written == state);
}

TEST (SavedChatLines, AConversationTooLongKeepsItsNewestMessagesAndSaysSoOnce)
{
    const auto numbered = [] (const char* prefix, int count, int length)
    {
        juce::StringArray lines;

        for (int i = 0; i < count; ++i)
            lines.add (juce::String (prefix) + juce::String (i) + " " + juce::String::repeatedString ("x", length));

        return lines;
    };

    juce::StringArray lines { "MSG|U|before any header, never read" };
    lines.add ("CTX|1|-1|400");
    lines.addArray (numbered ("MSG|A|long ", 400, 1000));
    lines.add ("DIS|Kick:mud");
    lines.add ("CTX|2|-1|3");
    lines.addArray (numbered ("MSG|U|short ", 3, 100));
    lines.add ("CTX|0|4|200");
    lines.addArray (numbered ("MSG|A|middle ", 200, 1000));
    lines.add ("junk that is no line of ours");

    // Lines that fit come back as they are.
    EXPECT_EQ (SavedChatLines::fitWithin (lines, SavedChatLines::writtenBytes (lines)), lines);

    const size_t budget = 300 * 1024;
    const auto fitted = SavedChatLines::fitWithin (lines, budget);
    EXPECT_LE (SavedChatLines::writtenBytes (fitted), budget);
    EXPECT_GT (SavedChatLines::writtenBytes (fitted), budget * 9 / 10);

    // Headers, topics and other lines stay; the orphan message goes; the short conversation stays
    // whole; the two long ones keep their newest messages behind the note.
    EXPECT_FALSE (fitted.contains ("MSG|U|before any header, never read"));

    for (const auto* kept : { "CTX|1|-1|400", "DIS|Kick:mud", "CTX|2|-1|3", "CTX|0|4|200", "junk that is no line of ours" })
        EXPECT_TRUE (fitted.contains (kept)) << kept;

    const auto read = ChatHistoryLines::read (fitted).conversations;
    const auto& fullMix = read.at ({ AnalysisMode::fullMix, -1 }).storedMessages;
    const auto& mastering = read.at ({ AnalysisMode::mastering, -1 }).storedMessages;
    const auto& stem = read.at ({ AnalysisMode::stem, 4 }).storedMessages;
    EXPECT_EQ (mastering.size(), 3u);

    for (const auto* conversation : { &fullMix, &stem })
    {
        ASSERT_GT (conversation->size(), 2u);
        EXPECT_EQ (conversation->front().text, SavedChatLines::shortenedNote());
        EXPECT_EQ (std::count_if (conversation->begin(), conversation->end(),
                                  [] (const ChatMessage& m) { return m.text == SavedChatLines::shortenedNote(); }), 1);
    }

    EXPECT_TRUE (fullMix.back().text.startsWith ("long 399 "));
    EXPECT_TRUE (stem.back().text.startsWith ("middle 199 "));

    // One share for both: the longer conversation is not cut further than the shorter one.
    EXPECT_LE (std::abs ((int) fullMix.size() - (int) stem.size()), 1);

    // Fitted lines fit; fitted again after more messages, the note is still said once.
    EXPECT_EQ (SavedChatLines::fitWithin (fitted, budget), fitted);
    auto grown = fitted;
    grown.addArray (numbered ("MSG|A|later ", 50, 1000));
    const auto again = ChatHistoryLines::read (SavedChatLines::fitWithin (grown, budget)).conversations.at ({ AnalysisMode::stem, 4 });
    EXPECT_EQ (again.storedMessages.front().text, SavedChatLines::shortenedNote());
    EXPECT_EQ (std::count_if (again.storedMessages.begin(), again.storedMessages.end(),
                              [] (const ChatMessage& m) { return m.text == SavedChatLines::shortenedNote(); }), 1);
    EXPECT_TRUE (again.storedMessages.back().text.startsWith ("later 49 "));
}

TEST (SavedChatLines, FittedLinesStayWithinTheirBudgetWhateverTheyHold)
{
    const auto conversations = [] (int count, int messages, const juce::String& text)
    {
        juce::StringArray lines;

        for (int c = 0; c < count; ++c)
        {
            lines.add ("CTX|0|" + juce::String (c % 32) + "|" + juce::String (messages));

            for (int m = 0; m < messages; ++m)
                lines.add ("MSG|" + juce::String (m % 2 == 0 ? "U|" : "A|") + text + " " + juce::String (c) + "." + juce::String (m));
        }

        return lines;
    };

    const auto repeated = [] (const juce::String& line, int count)
    {
        juce::StringArray lines;

        for (int i = 0; i < count; ++i)
            lines.add (line + juce::String (i));

        return lines;
    };

    const auto japanese = juce::String::fromUTF8 ("\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf\xe3\x81\xae\xe4\xbd\x8e\xe5\x9f\x9f");

    struct Case
    {
        const char* what;
        juce::StringArray lines;
    };

    auto withTopics = conversations (40, 1, "question");
    withTopics.addArray (repeated ("DIS|Kick:mud ", 10));
    auto withJunk = repeated ("junk of no kind of ours ", 100);
    withJunk.addArray (conversations (3, 4, japanese));
    auto earlierNotes = conversations (6, 3, "asked");
    earlierNotes.insert (1, SavedChatLines::shortenedNoteLine());
    earlierNotes.insert (6, SavedChatLines::leftOutConversationsNoteLine());

    const Case cases[] {
        { "forty one-message conversations", conversations (40, 1, "question") },
        { "forty conversations and their topics", withTopics },
        { "topics far beyond the budget", repeated ("DIS|" + juce::String::repeatedString ("x", 200) + ":", 200) },
        { "lines of no kind of ours before conversations in Japanese", withJunk },
        { "conversations that were shortened before", earlierNotes },
        { "long headers", repeated ("CTX|1|-1|" + juce::String::repeatedString ("9", 300) + "|", 30) },
    };

    for (const auto& c : cases)
    {
        for (const size_t budget : { (size_t) 0, (size_t) 60, (size_t) 300, (size_t) 1000, (size_t) 5000 })
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + juce::String ((int) budget) + " bytes");
            const auto fitted = SavedChatLines::fitWithin (c.lines, budget);
            EXPECT_LE (SavedChatLines::writtenBytes (fitted), budget);

            // Fitted again, they stay as they are.
            EXPECT_EQ (SavedChatLines::fitWithin (fitted, budget), fitted);

            // What is kept is read back in order: a conversation kept after others were left out says
            // so once, at its start.
            const auto before = ChatHistoryLines::read (c.lines).conversations;
            const auto after = ChatHistoryLines::read (fitted).conversations;
            EXPECT_LE (after.size(), before.size());

            if (after.size() < before.size() && ! after.empty())
            {
                int notes = 0;

                for (const auto& line : fitted)
                    notes += line == SavedChatLines::leftOutConversationsNoteLine() ? 1 : 0;

                EXPECT_EQ (notes, 1);
            }
        }
    }

    // The case as it was found: forty one-message conversations in 1,000 bytes keep the last ones,
    // whole, the first of them with the note, and the dismissed topics.
    const auto fitted = SavedChatLines::fitWithin (withTopics, 1000);
    const auto read = ChatHistoryLines::read (fitted);
    ASSERT_GT (read.conversations.size(), 3u);
    EXPECT_EQ (read.dismissedTopics.size(), 10);
    EXPECT_TRUE (fitted.contains ("MSG|U|question 39.0"));
    EXPECT_TRUE (fitted[0].startsWith ("CTX|"));
    EXPECT_EQ (fitted[1], SavedChatLines::leftOutConversationsNoteLine());
    EXPECT_EQ (std::count_if (fitted.begin(), fitted.end(), [] (const juce::String& line) { return line.startsWith ("CTX|"); }),
               (int) read.conversations.size());
}

//==================================================================================================
namespace
{
struct SavedProjects : test::EditorFixture
{
    test::ScopedTempFolder temp;

    SavedProjects()
    {
        // The editor takes the user's skill level into the project: this user's is the project's.
        SettingsAccess settings;
        settings.getProperties().setValue ("skill_level", "Intermediate");
        settings.saveIfChanged();
    }

    /** Opens and closes the editor, as a user looking at the plug-in and closing its window. */
    void openAndClose (NuvraAudioProcessor& p)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditor());
        ASSERT_NE (window, nullptr);
        test::pumpMessages (50);

        if (auto* e = dynamic_cast<NuvraPluginEditor*> (window.get()))
            e->timerCallback();
    }
};
} // namespace

TEST_F (SavedProjects, TheLargestStateInEveryScriptComesBackWholeAfterTheEditorOpensAndCloses)
{
    for (const auto& script : test::everyScript())
    {
        // A sanitizer takes minutes over each 60 MB project; the release build reads every script.
#if defined(__SANITIZE_THREAD__)
        // The threads met here are the same in every script: the one of fewest characters.
        if (juce::String (script.name) != "Japanese")
            continue;
#elif defined(__SANITIZE_ADDRESS__)
        // The two that cost the most: the most characters, and the longest ones.
        if (juce::String (script.name) != "English" && juce::String (script.name) != "emoji")
            continue;
#endif
        SCOPED_TRACE (script.name);

        // More conversation than any project keeps, in this script: the state NUVRA writes is the
        // largest it writes.
        const auto project = test::makeProject (script, temp[juce::String ("files ") + script.name], 100,
                                                PluginState::maxWrittenBytes * 11 / 10);
        const auto written = test::stateOf (project);
        EXPECT_LE (written.getSize() - 9, PluginState::maxWrittenBytes);
        EXPECT_GT (written.getSize() - 9, PluginState::maxWrittenBytes * 49 / 50);
        const auto original = test::elementOf (written);
        ASSERT_NE (original, nullptr);

        // Every conversation is there, whole or with its newest messages behind the note.
        const auto keptLines = PluginState::splitList (original->getStringAttribute ("chatHistory"));
        EXPECT_GT (expectConversationsKeptOrShortenedWithTheNote (project.memory.chatHistoryLines, keptLines), 0);

        // Opened, the editor opened and closed, saved; restored elsewhere, saved again.
        NuvraAudioProcessor first (block.name);
        restoreInto (first, written);
        ASSERT_TRUE (reloaded (first));
        openAndClose (first);
        const auto resaved = saveOf (first);

        NuvraAudioProcessor second (block.name);
        restoreInto (second, resaved);
        ASSERT_TRUE (reloaded (second));
        openAndClose (second);

        for (const auto& state : { resaved, saveOf (second) })
        {
            const auto element = test::elementOf (state);
            ASSERT_NE (element, nullptr);
            expectSameAttributes (*original, *element);
        }
    }
}

TEST_F (SavedProjects, AConversationOfEightHundredMessagesSurvivesOpeningClosingSavingAndRestoring)
{
    // 800 messages of a Full Mix conversation in several scripts: far more than the chat shows at
    // once, far less than a project keeps.
    ConversationMap conversations;
    auto& fullMix = conversations[{ AnalysisMode::fullMix, -1 }];
    const auto scripts = test::everyScript();

    for (int m = 0; m < 800; ++m)
        fullMix.storedMessages.push_back ({ juce::String (m) + " " + test::proseIn (scripts[(size_t) m % scripts.size()], m % 2 == 0 ? 300 : 6000, m),
                                            m % 2 == 0 });

    fullMix.messageCounter = 800;
    test::editProjectMemory (processor, [&] (ProjectMemory& memory)
    {
        memory.chatHistoryLines = ChatHistoryLines::write (conversations, { AnalysisMode::stemsOverview, -1 }, 0, {}, {});
    });

    auto state = saveOf (processor);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        NuvraAudioProcessor next (block.name);
        restoreInto (next, state);

        {
            // The user looks at the Full Mix conversation: the chat shows its newest part.
            auto& e = *dynamic_cast<NuvraPluginEditor*> (next.createEditor());
            std::unique_ptr<NuvraPluginEditor> owner (&e);
            clickTab (e, 1);
            EXPECT_EQ (e.chat.getSession().getMessages().size(), 800u);
            const auto shown = e.chat.getControls().history.getMessages();
            EXPECT_EQ (shown.front().text, ChatLimits::olderMessagesNote());
            EXPECT_EQ (shown.back().text, fullMix.storedMessages.back().text);
            EXPECT_LE ((int) shown.size(), ChatLimits::maxShownMessages + 1);
        }

        state = saveOf (next);
        const auto back = ChatHistoryLines::read (PluginState::readBinary (state.getData(), (int) state.getSize())->memory.chatHistoryLines);
        const auto& kept = back.conversations.at ({ AnalysisMode::fullMix, -1 });
        ASSERT_EQ (kept.storedMessages.size(), 800u);
        EXPECT_EQ (kept.messageCounter, 800);

        for (size_t i = 0; i < kept.storedMessages.size(); ++i)
            ASSERT_EQ (kept.storedMessages[i].text, fullMix.storedMessages[i].text) << i;
    }
}

//==================================================================================================
TEST_F (SavedProjects, AProjectWhoseAudioFolderIsOfflineKeepsEverySlotAndLoadsThemWhenItIsBack)
{
    const auto scripts = test::everyScript();
    const auto folder = temp["Audio " + juce::String::fromUTF8 ("\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb8\xe3\x82\xa7\xe3\x82\xaf\xe3\x83\x88")];
    const auto project = test::makeProject (scripts[3], folder, 2);
    const auto written = test::stateOf (project);
    const auto original = test::elementOf (written);

    // The drive is not mounted when the host opens the project.
    const auto away = temp["unmounted"];
    ASSERT_TRUE (folder.moveFileTo (away));

    NuvraAudioProcessor reopened (block.name);
    restoreInto (reopened, written);
    ASSERT_TRUE (reloaded (reopened));

    const auto states = reopened.getSlots().getSlotStates();

    for (const auto& stem : states.stems)
    {
        EXPECT_FALSE (stem.loaded);
        EXPECT_EQ (stem.savedFile, SavedFile::missing);
        EXPECT_TRUE (stem.analysed);
    }

    for (const auto& reference : states.references)
        EXPECT_EQ (reference.savedFile, SavedFile::missing);

    // The chips say so.
    {
        std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
        e->timerCallback();
        EXPECT_TRUE (e->channelChips[5]->isVisible());
        EXPECT_TRUE (e->channelChips[5]->statusText().startsWith ("file missing  -  "));
        EXPECT_EQ (e->refChips[1]->fileNote, "file missing");
        EXPECT_TRUE (e->refChips[1]->name.isNotEmpty());
    }

    // Saved meanwhile, the project keeps every slot with its name, note and analysis.
    const auto savedOffline = saveOf (reopened);
    const auto offline = test::elementOf (savedOffline);
    ASSERT_NE (offline, nullptr);

    for (int i = 0; i < original->getNumAttributes(); ++i)
    {
        const auto name = original->getAttributeName (i);
        const auto expected = name.startsWith ("stemLoaded") ? juce::String ("0") : original->getAttributeValue (i);
        EXPECT_EQ (offline->getStringAttribute (name), expected) << name;
    }

    // The drive is back: the next time the project is opened, every file loads again.
    ASSERT_TRUE (away.moveFileTo (folder));
    NuvraAudioProcessor later (block.name);
    restoreInto (later, savedOffline);
    ASSERT_TRUE (reloaded (later));

    for (const auto& stem : later.getSlots().getSlotStates().stems)
        EXPECT_TRUE (stem.loaded && stem.analysed && stem.savedFile == SavedFile::none);

    for (const auto& reference : later.getSlots().getSlotStates().references)
        EXPECT_TRUE (reference.loaded && reference.analysed);

    expectSameAttributes (*original, *test::elementOf (saveOf (later)));
}

TEST_F (SavedProjects, ASaveWhileTheFilesAreStillLoadingKeepsEverySlot)
{
    const auto project = test::makeProject (test::everyScript()[1], temp["files"], 2);
    const auto written = test::stateOf (project);
    const auto original = test::elementOf (written);

    // The host saves at once after opening the project, before a file has loaded.
    NuvraAudioProcessor reopened (block.name);
    restoreInto (reopened, written);
    ASSERT_TRUE (reopened.getSlots().isReloading());
    EXPECT_EQ (reopened.getSlots().getStemSlotState (0).savedFile, SavedFile::reloading);
    const auto early = test::elementOf (saveOf (reopened));
    ASSERT_NE (early, nullptr);

    for (int i = 0; i < original->getNumAttributes(); ++i)
    {
        const auto name = original->getAttributeName (i);

        if (! name.startsWith ("stemLoaded"))
        {
            EXPECT_EQ (early->getStringAttribute (name), original->getAttributeValue (i)) << name;
        }
    }

    // Once loaded, the project is as it was saved.
    ASSERT_TRUE (reloaded (reopened));
    expectSameAttributes (*original, *test::elementOf (saveOf (reopened)));
}

//==================================================================================================
TEST_F (SavedProjects, AStateItCannotReadIsHandedBackUnchangedAndTheEditorSaysWhy)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        const char* reason;
    };

    juce::MemoryBlock tooLarge (8 + PluginState::maxStateBytes + 2, true);
    {
        const auto start = test::binaryState ("<NUVRAState genre=\"House\" a=\"");
        tooLarge.copyFrom (start.getData(), 0, start.getSize() - 1);
        const auto length = (juce::uint32) (PluginState::maxStateBytes + 1);
        tooLarge.copyFrom (&length, 4, 4);
    }

    const Case cases[] {
        { "not a state", juce::MemoryBlock ("a project of another plug-in", 28), "It is damaged, or it was not saved by NUVRA." },
        { "another element", test::binaryState ("<OtherState genre=\"House\"/>"), "It is damaged, or it was not saved by NUVRA." },
        { "nested", test::binaryState (test::nestedStateText (5000)), "It is built unlike anything NUVRA saves" },
        { "too large", std::move (tooLarge), "It is larger than the 512 MB NUVRA reads." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NuvraAudioProcessor reopened (block.name);
        restoreInto (reopened, c.state);

        // The user opens the plug-in: the notice says the data was not read, why, and that it is kept.
        {
            std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
            e->setSize (1020, 680);
            e->timerCallback();
            EXPECT_TRUE (e->noticeOverlay.isVisible());
            EXPECT_EQ (e->noticeOverlay.title, NoticeOverlay::unreadProjectTitle);
            EXPECT_TRUE (e->noticeOverlay.body.contains (c.reason)) << e->noticeOverlay.body;
            e->noticeOverlay.gotItButton.triggerClick();
            test::pumpMessages (20);
            e->timerCallback();
            EXPECT_FALSE (e->noticeOverlay.isVisible());
        }

        // Opened and closed again, it says nothing more; the host's saves get the bytes it gave.
        {
            std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
            e->timerCallback();
            EXPECT_FALSE (e->noticeOverlay.isVisible());
        }

        EXPECT_TRUE (saveOf (reopened) == c.state);
        EXPECT_TRUE (saveOf (reopened) == c.state);

        // A change of the user's in NUVRA makes the project NUVRA's own from then on.
        reopened.setSelectedGenre ("Techno");
        const auto own = test::elementOf (saveOf (reopened));
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getStringAttribute ("genre"), "Techno");
    }
}

TEST_F (SavedProjects, EveryChangeOfTheUsersEndsTheKeepingOfARefusedState)
{
    const auto refused = test::binaryState ("<OtherState/>");
    const auto file = writeSine (temp["kick.wav"]);

    const std::pair<const char*, std::function<void (NuvraAudioProcessor&)>> changes[] {
        { "a genre picked", [] (NuvraAudioProcessor& p) { p.setSelectedGenre ("House"); } },
        { "a stem type chosen", [] (NuvraAudioProcessor& p) { p.setStemTypeOverride (3, "kick"); } },
        { "a stem loaded", [&file] (NuvraAudioProcessor& p) { p.getSlots().loadStemFile (2, file); } },
        { "a reference loaded", [&file] (NuvraAudioProcessor& p) { p.getSlots().loadReferenceFile (0, file); } },
        { "a topic dismissed", [] (NuvraAudioProcessor& p) { p.projectMemory.addDismissedTopic ("Kick:mud"); } },
        { "a first analysis", [] (NuvraAudioProcessor& p) { p.projectMemory.keepFirstFullMixBaseline ("FULL MIX"); } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        NuvraAudioProcessor reopened (block.name);
        restoreInto (reopened, refused);

        // What the editor writes by itself when it opens and closes is no change of the user's.
        {
            std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
            e->timerCallback();
            clickTab (*e, 1);
            clickTab (*e, 0);
        }

        ASSERT_TRUE (saveOf (reopened) == refused);
        change (reopened);
        EXPECT_NE (test::elementOf (saveOf (reopened)), nullptr);
        EXPECT_FALSE (reopened.isKeepingRefusedState());
    }
}

//==================================================================================================
#ifdef NUVRA_MAIN_VST3_PATH

namespace
{
/** Opens a project in the built NUVRA.vst3 as a DAW does, waits until its files are loaded (its
    save names every stem as loaded), opens and closes the plug-in's window, and saves. */
juce::MemoryBlock reopenInHostAndSave (const juce::MemoryBlock& state, int stems)
{
    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << "no plug-in";
        return {};
    }

    const auto hostState = test::hostStateWithComponentState (state);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());

    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        EXPECT_NE (window, nullptr);

        if (window != nullptr)
        {
            // The plug-in builds its editor when the host's window is shown.
            window->setVisible (true);
            window->addToDesktop (0);
            EXPECT_TRUE (test::pumpUntil ([&window] { return window->getWidth() == 1020; }));
        }
    }

    for (int attempt = 0;; ++attempt)
    {
        test::pumpMessages (200);
        auto saved = test::savedOwnBytes (*plugin);
        const auto element = test::elementOf (saved);
        int loaded = 0;

        for (int l = 0; element != nullptr && l < 32; ++l)
            loaded += element->getStringAttribute ("stemLoaded" + juce::String (l)) == "1" ? 1 : 0;

        if (loaded == stems || attempt == 20)
            return saved;
    }
}
} // namespace

TEST_F (SavedProjects, TheLargestStateInEveryScriptComesBackWholeThroughTheHostedPlugIn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The test host's own XML and Base64 handling of each 80 MB host state takes minutes under a
    // sanitizer; TheLargestStateInEveryScriptComesBackWholeAfterTheEditorOpensAndCloses checks the
    // same project in every build, in the processor the bundle is built from.
    GTEST_SKIP() << "the release build hosts the bundle";
#endif
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    test::ScopedBlockEnvironment environment (block.name);

    for (const auto& script : test::everyScript())
    {
        SCOPED_TRACE (script.name);
        const auto project = test::makeProject (script, temp[juce::String ("hosted ") + script.name], 100,
                                                PluginState::maxWrittenBytes * 11 / 10);
        const auto written = test::stateOf (project);
        const auto original = test::elementOf (written);
        ASSERT_NE (original, nullptr);

        // Opened in the DAW, looked at, saved; that project opened again and saved once more.
        const auto once = reopenInHostAndSave (written, 32);
        NuvraAudioProcessor again (block.name);
        restoreInto (again, once);
        ASSERT_TRUE (reloaded (again));
        const auto twice = saveOf (again);

        for (const auto* state : { &once, &twice })
        {
            const auto element = test::elementOf (*state);
            ASSERT_NE (element, nullptr);
            expectSameAttributes (*original, *element);
        }
    }
}

#endif
