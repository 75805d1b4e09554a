// A Linux file name is any bytes: names copied from older disks and archives (Latin-1), names with
// control characters, decomposed accents and paths near the system's limit load as stems and
// references, show in the chat, are saved with the project and open again when it is reopened,
// while every line of the chat, note and dismissal comes back whole.
#include "helpers/AudioFileWriters.h"
#include "helpers/EditorTestKit.h"
#include "helpers/HostedPlugin.h"
#include "helpers/HostedSession.h"
#include "helpers/SavedProjects.h"
#include "helpers/TestRelay.h"
#include "helpers/XInput.h"

#include "processor/FilePathText.h"
#include "processor/PluginState.h"
#include "reader/Utf8Text.h"
#include "service/ChatHistoryLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

using namespace nuvra;

namespace
{
/** A file name as the file system holds it, and what the user reads of it. */
struct NameCase
{
    const char* what;
    std::string bytes;     // the last part of the path, with its extension
    bool isUtf8;           // the path needs no escaping
};

std::vector<NameCase> everyKindOfName()
{
    return {
        { "Latin-1", "Voil\xe0.wav", false },
        { "a lone continuation byte", "take \x80 two.wav", false },
        { "an overlong sequence (of '/', right after the folder's)", "\xc0\xaf" "bass sub.wav", false },
        { "a line break, a tab, a bar and a unit separator", "verse\nchorus\tA|B\x1f" "end.wav", true },
        { "accents in decomposed form", "Cafe\xcc\x81 Ame\xcc\x81lie.wav", true },
        { "a path of about 4,000 bytes", "deep.wav", true },
    };
}

using test::pathBytesOf;

/** A short stereo tone in a file of the case's name, inside `folder` (for the long path, below
    folders that bring the path to about 4,000 bytes). */
juce::File writeCase (const juce::File& folder, const NameCase& c)
{
    auto path = pathBytesOf (folder);

    if (c.bytes == "deep.wav")
    {
        // Cyrillic folder names of about 200 bytes each: 100 two-byte characters.
        std::string part;

        for (int i = 0; i < 100; ++i)
            part += "\xd0\xb3";

        while (path.size() + part.size() + 20 < 4000)
            path += "/" + part;

        EXPECT_TRUE (test::fileNamedByBytes (path).createDirectory().wasOk());
    }

    const auto file = test::writeWavNamedByBytes (test::fileNamedByBytes (path), c.bytes, test::makeSine (2, 2 * 44100, 220.0, 44100.0, 0.3f));
    EXPECT_TRUE (file.existsAsFile()) << c.what;
    return file;
}

/** Removes what writeCase made below `folder`, by the bytes of its names (the framework's parent of
    a name that is not UTF-8 can be cut anywhere). */
void removeCase (const juce::File& folder, const juce::File& file)
{
    auto path = pathBytesOf (file);
    ::unlink (path.c_str());

    for (path.resize (path.rfind ('/')); path.size() > pathBytesOf (folder).size(); path.resize (path.rfind ('/')))
        ::rmdir (path.c_str());
}

/** Is `text` well-formed UTF-8 without a NUL, to its last byte? */
bool isSound (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return lengthOfSoundUtf8 (bytes, std::strlen (bytes)) == std::strlen (bytes);
}
} // namespace

TEST (FilePathText, EveryNameIsSoundTextAndGivesTheSameFileBack)
{
    test::ScopedTempFolder temp;

    for (const auto& c : everyKindOfName())
    {
        SCOPED_TRACE (c.what);
        const auto file = writeCase (temp.folder, c);
        const auto text = FilePathText::of (file);
        EXPECT_TRUE (isSound (text));
        EXPECT_EQ (text.startsWith (FilePathText::escapedPrefix), ! c.isUtf8);

        // A path that is UTF-8 is kept as it always was: projects saved before read the same.
        if (c.isUtf8)
            EXPECT_EQ (text, file.getFullPathName());

        const auto back = FilePathText::fileOf (text);
        EXPECT_EQ (pathBytesOf (back), pathBytesOf (file));
        EXPECT_TRUE (back.existsAsFile());
        EXPECT_EQ (back.getSize(), file.getSize());

        // What the user reads: the name with U+FFFD for each byte that is not UTF-8.
        const auto readable = FilePathText::readable (text);
        EXPECT_TRUE (isSound (readable));
        EXPECT_EQ (readable.containsChar (0xfffd), ! c.isUtf8);

        removeCase (temp.folder, file);
    }

    // An escape form is read back byte for byte, its own '%' included; a plain path keeps its '%'.
    const auto percent = test::fileNamedByBytes (pathBytesOf (temp.folder) + "/100% \xe9t\xe9.wav");
    EXPECT_TRUE (FilePathText::of (percent).endsWith ("/100%25 %E9t%E9.wav")) << FilePathText::of (percent);
    EXPECT_EQ (pathBytesOf (FilePathText::fileOf (FilePathText::of (percent))), pathBytesOf (percent));
    EXPECT_EQ (FilePathText::readable (FilePathText::of (percent)), temp.folder.getFullPathName() + juce::String::fromUTF8 ("/100% \xef\xbf\xbdt\xef\xbf\xbd.wav"));
    EXPECT_EQ (FilePathText::of (temp["100% sure.wav"]), temp["100% sure.wav"].getFullPathName());

    // An escape form that names no absolute path, or holds a NUL, names no file.
    for (const auto* text : { "file://relative/x.wav", "file:///a%00b.wav", "file://", "relative.wav" })
        EXPECT_EQ (FilePathText::fileOf (text), juce::File()) << text;
}

//==================================================================================================
namespace
{
/** The project the user opens before loading the files: conversations in every script, dismissed
    topics, and a stem and a reference (with its note) whose files are no longer there. */
juce::MemoryBlock projectBeforeTheLoad()
{
    ConversationMap conversations;
    const auto scripts = test::everyScript();

    for (const auto& [mode, channel] : { std::pair { AnalysisMode::fullMix, -1 }, std::pair { AnalysisMode::stem, 3 } })
    {
        auto& conversation = conversations[{ mode, channel }];

        for (int m = 0; m < 10; ++m)
            conversation.storedMessages.push_back ({ test::proseIn (scripts[(size_t) m % scripts.size()], 120, m + channel), m % 2 == 0 });

        conversation.messageCounter = 10;
    }

    ChatMessages shown;

    for (int m = 0; m < 4; ++m)
        shown.push_back ({ test::proseIn (scripts[(size_t) (m + 2) % scripts.size()], 80, m), m % 2 == 0 });

    const juce::StringArray topics { "Kick:mud", juce::String::fromUTF8 ("\xd0\x91\xd0\xb0\xd1\x81:width"), juce::String::fromUTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab:sibilance") };

    juce::XmlElement state (PluginState::elementTag);
    state.setAttribute ("genre", "Techno");
    state.setAttribute ("chatHistory", PluginState::joinList (ChatHistoryLines::write (conversations, { AnalysisMode::stemsOverview, -1 }, 4, shown, topics)));
    state.setAttribute ("dismissedAdvice", PluginState::joinList (topics));
    state.setAttribute ("refPath0", "/nonexistent/old reference.wav");
    state.setAttribute ("refNote0", juce::String::fromUTF8 ("\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf\xe3\x81\xae\xe4\xbd\x8e\xe5\x9f\x9f, punchy"));
    state.setAttribute ("stemPath0", "/nonexistent/old kick.wav");
    state.setAttribute ("stemName0", "Kick");
    state.setAttribute ("stemLoaded0", "1");
    state.setAttribute ("stemSr0", 44100.0);

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (state, bytes);
    return bytes;
}

/** Every conversation of `before` is in `after` with every message it had, in order, at its start;
    and the same dismissed topics. */
void expectChatKept (const juce::StringArray& before, const juce::StringArray& after)
{
    const auto was = ChatHistoryLines::read (before), is = ChatHistoryLines::read (after);

    for (const auto& [key, conversation] : was.conversations)
    {
        const auto found = is.conversations.find (key);

        if (found == is.conversations.end())
        {
            ADD_FAILURE() << "lost the conversation " << (int) key.mode << "/" << key.channel;
            continue;
        }

        const auto& kept = found->second.storedMessages;
        ASSERT_GE (kept.size(), conversation.storedMessages.size());

        for (size_t m = 0; m < conversation.storedMessages.size(); ++m)
            EXPECT_EQ (kept[m].text, conversation.storedMessages[m].text) << (int) key.mode << "/" << key.channel << " #" << m;
    }

    EXPECT_EQ (is.dismissedTopics, was.dismissedTopics);
}

/** What a project saved after `file` was loaded as stem 1 and reference 1 holds: its path exactly,
    the reference's loaded message with the name as the user reads it, `laterLine` after that
    message, the reference's note, and everything else the project held before. */
void expectProjectAfterTheLoad (const juce::XmlElement& saved, const juce::File& file, const juce::String& laterLine,
                                const juce::String& note)
{
    const auto before = test::elementOf (projectBeforeTheLoad());
    ASSERT_NE (before, nullptr);

    for (const auto* path : { "refPath0", "stemPath0" })
    {
        const auto text = saved.getStringAttribute (path);
        EXPECT_EQ (text, FilePathText::of (file)) << path;
        EXPECT_EQ (pathBytesOf (FilePathText::fileOf (text)), pathBytesOf (file)) << path;
    }

    EXPECT_EQ (saved.getStringAttribute ("refNote0"), note);

    for (const auto* unchanged : { "dismissedAdvice", "stemName0", "genre" })
        EXPECT_EQ (saved.getStringAttribute (unchanged), before->getStringAttribute (unchanged)) << unchanged;

    const auto lines = PluginState::splitList (saved.getStringAttribute ("chatHistory"));
    expectChatKept (PluginState::splitList (before->getStringAttribute ("chatHistory")), lines);

    // The name shown for the reference, as the chat keeps a message (without "|" and U+001F).
    const auto shown = FilePathText::readable (FilePathText::of (file)).fromLastOccurrenceOf ("/", false, false)
                           .upToLastOccurrenceOf (".", false, false).removeCharacters (juce::String ("|") + juce::String::charToString (0x1f));
    const auto loaded = lines.indexOf ("MSG|A|Reference 1 loaded - " + shown + ".\n\nWhat do you like about this track? A quick note helps "
                                       "me give targeted advice.\n(e.g. 'the wide stereo image', 'punchy kick', 'warm low end')\n\n"
                                       "Type a note and press Send, or click Analyze to skip.");
    EXPECT_GE (loaded, 0) << lines.joinIntoString ("\n").getLastCharacters (800);
    EXPECT_GT (lines.indexOf (laterLine), loaded) << "the chat after the load";
    EXPECT_EQ (ChatHistoryLines::read (lines).dismissedTopics, PluginState::splitList (before->getStringAttribute ("dismissedAdvice")));
}

/** Restores `state` into a new processor, checks that both files opened again, and saves. */
juce::MemoryBlock reopenAndSave (const std::string& blockName, const juce::MemoryBlock& state)
{
    NuvraAudioProcessor reopened (blockName);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (test::pumpMessagesUntil ([&reopened] { return ! reopened.getSlots().isReloading(); }));
    EXPECT_TRUE (reopened.getSlots().getStemSlotState (0).loaded) << "the stem's file did not open again";
    EXPECT_TRUE (reopened.getSlots().getReferenceSlotState (0).loaded) << "the reference's file did not open again";

    juce::MemoryBlock saved;
    reopened.getStateInformation (saved);
    return saved;
}

/** Two saved projects hold the same attributes with the same values. */
void expectSameProject (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    const auto a = test::elementOf (expected), b = test::elementOf (actual);
    ASSERT_TRUE (a != nullptr && b != nullptr);
    ASSERT_EQ (a->getNumAttributes(), b->getNumAttributes());

    for (int i = 0; i < a->getNumAttributes(); ++i)
        EXPECT_EQ (a->getAttributeValue (i), b->getStringAttribute (a->getAttributeName (i))) << a->getAttributeName (i);
}

struct FileNamesInProjects : test::EditorFixture
{
    test::TestRelay relay;
    test::ScopedRelayAddress relayAddress { relay.baseUrl() };
    test::ScopedTempFolder files;
};
} // namespace

TEST_F (FileNamesInProjects, EveryNameLoadsIsSavedWithTheChatAndOpensAgain)
{
    relay.on ("/ai", test::RelayResponse::answer ("Noted: the low end it is.", "rec-1"));
    for (const auto& c : everyKindOfName())
    {
        SCOPED_TRACE (c.what);
        const auto file = writeCase (files.folder, c);
        const auto project = projectBeforeTheLoad();
        processor.setStateInformation (project.getData(), (int) project.getSize());
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! processor.getSlots().isReloading(); }));

        // The user drops the file on the stem's chip (its old file is missing) and on reference 1's,
        // as a file manager hands it over.
        auto& e = openEditor();
        e.timerCallback();
        ASSERT_TRUE (e.channelChips[0]->isVisible());
        e.channelChips[0]->filesDropped ({ file.getFullPathName() }, 10, 10);
        e.refChips[0]->filesDropped ({ file.getFullPathName() }, 10, 10);
        ASSERT_TRUE (test::pumpMessagesUntil ([this]
        {
            return processor.getSlots().getStemSlotState (0).loaded && processor.getSlots().getReferenceSlotState (0).analysed;
        })) << "the file did not load";

        // Then answers the note prompt; the relay answers the question.
        auto controls = e.chat.getControls();
        controls.input.setText ("warm low end");
        controls.send.onClick();
        ASSERT_TRUE (test::pumpMessagesUntil ([&e] { return ! e.chat.getSession().isBusy(); }));
        editor.reset();

        // Saved; reopened in a new instance and saved, twice.
        juce::MemoryBlock first;
        processor.getStateInformation (first);
        const auto element = test::elementOf (first);
        ASSERT_NE (element, nullptr);
        expectProjectAfterTheLoad (*element, file, "MSG|U|warm low end", "warm low end");

        const auto second = reopenAndSave (block.name, first);
        expectSameProject (first, second);
        expectSameProject (first, reopenAndSave (block.name, second));
        removeCase (files.folder, file);
    }
}

//==================================================================================================
// The same through the built NUVRA.vst3 in a host: the files are dropped on the chips of its window
// as a file manager drops them (the X drag-and-drop protocol, the names as their escaped bytes),
// the Stems tab sends the stems to the relay, and the project is opened again in a new hosted
// instance and in a new processor.
namespace
{
using FileNamesHosted = test::HostedSession;

/** Where the first channel chip and the first reference chip are in the editor of the project
    before the load: the editor's own layout at its opening size. */
std::pair<juce::Point<int>, juce::Point<int>> chipCentres (const std::string& blockName)
{
    NuvraAudioProcessor local { blockName };
    const auto project = projectBeforeTheLoad();
    local.setStateInformation (project.getData(), (int) project.getSize());
    test::pumpMessagesUntil ([&local] { return ! local.getSlots().isReloading(); });

    std::unique_ptr<juce::AudioProcessorEditor> editor (local.createEditorIfNeeded());
    auto& e = dynamic_cast<NuvraPluginEditor&> (*editor);
    e.timerCallback();
    EXPECT_TRUE (e.channelChips[0]->isVisible());
    const auto stem = e.getLocalArea (e.channelChips[0].get(), e.channelChips[0]->getLocalBounds()).getCentre();
    const auto reference = e.getLocalArea (e.refChips[0].get(), e.refChips[0]->getLocalBounds()).getCentre();
    return { stem, reference };
}
} // namespace

TEST_F (FileNamesHosted, EveryNameDroppedOnTheHostedPlugInIsSavedWithTheChatAndOpensAgain)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    relay.on ("/ai", test::RelayResponse::answer ("The stems sit well together.", "rec-2"));
    const auto [stemChip, referenceChip] = chipCentres (block.name);
    const auto project = projectBeforeTheLoad();
    const auto noteBefore = test::elementOf (project)->getStringAttribute ("refNote0");

    for (const auto& c : everyKindOfName())
    {
        SCOPED_TRACE (c.what);
        const auto file = writeCase (files.folder, c);
        juce::MemoryBlock first;

        {
            auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
            ASSERT_NE (plugin, nullptr);
            const auto hostState = test::hostStateWithComponentState (project);
            plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
            auto window = showEditor (*plugin);
            ASSERT_NE (window, nullptr);

            // The stem's chip shows once the project's missing file has been looked for (at the
            // editor's next tick); until then nothing takes a drop there.
            ASSERT_TRUE (test::pumpUntil ([&]
            {
                const auto state = test::savedOwnState (*plugin);
                return state != nullptr && state->getStringAttribute ("stemLoaded0") == "0";
            })) << "the project's stem was not found missing";

            // A shared display at its busiest: the pointer rests on the stem's chip, and another
            // program's window opens beside the editor.
            ASSERT_TRUE (test::movePointerTo (window->getScreenPosition() + stemChip));
            const test::ForeignWindow beside (test::ForeignWindow::besideOf (window->getScreenBounds()));
            ASSERT_TRUE (beside.isShown());

            const auto pump = [] { test::pumpMessages (5); };
            const auto drop = [&] (juce::Point<int> chip)
            {
                return test::pumpUntil ([&] { return test::dropFilesAt (window->getScreenPosition() + chip, { file.getFullPathName() }, pump, 30000); }, 90000);
            };

            ASSERT_TRUE (drop (stemChip));
            ASSERT_TRUE (drop (referenceChip));

            // Loaded as the stem and the reference, and the reference analysed.
            ASSERT_TRUE (test::pumpUntil ([&]
            {
                const auto state = test::savedOwnState (*plugin);
                return state != nullptr && state->getStringAttribute ("stemLoaded0") == "1"
                       && state->getStringAttribute ("stemPath0") == FilePathText::of (file)
                       && state->getStringAttribute ("refPath0") == FilePathText::of (file) && state->hasAttribute ("refBpm0");
            }, 60000)) << "the file was not dropped, loaded and analysed";

            // The Stems tab (the left third of the tab bar under the 64-pixel header) sends the stems;
            // the relay's answer comes into the chat after the load's message.
            ASSERT_TRUE (test::clickAt (window->getScreenPosition() + juce::Point<int> (170, 84)));
            ASSERT_TRUE (test::pumpUntil ([&]
            {
                const auto state = test::savedOwnState (*plugin);
                return state != nullptr && state->getStringAttribute ("chatHistory").contains ("MSG|A|The stems sit well together.");
            }, 60000)) << "the stems were not answered";

            window.reset();
            first = test::savedOwnBytes (*plugin);
        }

        const auto element = test::elementOf (first);
        ASSERT_NE (element, nullptr);
        expectProjectAfterTheLoad (*element, file, "MSG|A|The stems sit well together.", noteBefore);

        // Opened again in a new hosted instance (its files load again), then in a new processor.
        juce::MemoryBlock second;

        {
            auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
            ASSERT_NE (plugin, nullptr);
            const auto hostState = test::hostStateWithComponentState (first);
            plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
            ASSERT_TRUE (test::pumpUntil ([&]
            {
                const auto state = test::savedOwnState (*plugin);
                return state != nullptr && state->getStringAttribute ("stemLoaded0") == "1";
            }, 60000)) << "the stem's file did not open again";
            second = test::savedOwnBytes (*plugin);
        }

        expectSameProject (first, second);
        expectSameProject (first, reopenAndSave (block.name, second));
        removeCase (files.folder, file);
    }
}
