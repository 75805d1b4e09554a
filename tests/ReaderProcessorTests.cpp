/*
 * Tests the Reader audio processor as a host sees it. It covers the processor's fixed identity and
 * bit-exact stereo pass-through, the state element it saves, how restores move its slot and name,
 * and how foreign, corrupt or oversized state is rejected. It also covers host track names taking
 * precedence, and the status rows and editor rendering for connected, unmapped and orphaned
 * Readers. Each fixture owns a unique block name, so the readers that make() returns share one
 * fresh block, and the first of them sits on slot 0 as "Channel 1". Tests that need their own slot
 * numbering create a separate UniqueBlockName.
 */
#include "helpers/TestEnvironment.h"
#include "platform/Clock.h"
#include "reader/ReaderAudioProcessor.h"
#include "reader/ReaderAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Builds a state blob the way the processor receives one: an element with the given tag, carrying
// the given attributes, wrapped in the framework's binary form. Passing another tag gives a
// well-formed but foreign state.
juce::MemoryBlock stateWith (const juce::StringPairArray& attributes, const juce::String& tag = "NUVRAReaderState")
{
    juce::XmlElement xml (tag);
    for (const auto& key : attributes.getAllKeys())
        xml.setAttribute (key, attributes[key]);

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

// Turns a brace list into a StringPairArray; because set() is used, a later duplicate key
// overwrites an earlier one.
juce::StringPairArray attrs (std::initializer_list<std::pair<const char*, juce::String>> list)
{
    juce::StringPairArray a;
    for (const auto& [k, v] : list)
        a.set (k, v);
    return a;
}

// Readers from different tests never share slots, because each test gets its own block name;
// make() puts every reader on this test's block, in creation order.
struct ReaderFixture : ::testing::Test
{
    test::UniqueBlockName block;
    std::unique_ptr<ReaderAudioProcessor> make() { return std::make_unique<ReaderAudioProcessor> (block.name); }
};

using ReaderIdentity = ReaderFixture;
using ReaderState = ReaderFixture;
using ReaderNames = ReaderFixture;
using ReaderStatus = ReaderFixture;
} // namespace

TEST_F (ReaderIdentity, StereoPassThroughWithoutMidiOrParameters)
{
    auto reader = make();
    EXPECT_EQ (reader->getName(), "NUVRA Reader");
    EXPECT_FALSE (reader->acceptsMidi());
    EXPECT_FALSE (reader->producesMidi());
    EXPECT_EQ (reader->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (reader->getNumPrograms(), 1);
    EXPECT_EQ (reader->getCurrentProgram(), 0);
    EXPECT_TRUE (reader->getProgramName (0).isEmpty());
    EXPECT_TRUE (reader->getParameters().isEmpty());
    EXPECT_TRUE (reader->hasEditor());
    // The bus names, plus two channels on each side, pin down the stereo-in, stereo-out layout.
    EXPECT_EQ (reader->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (reader->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (reader->getTotalNumInputChannels(), 2);
    EXPECT_EQ (reader->getTotalNumOutputChannels(), 2);
}

// The sizes include lengths that are not powers of two, plus the prepared maximum, so odd tails
// and the largest block are both covered.
TEST_F (ReaderIdentity, AudioPassesBitIdenticalForAnyBlockSize)
{
    auto reader = make();
    reader->prepareToPlay (48000.0, 8192);
    // A fixed seed makes the input the same on every run.
    juce::Random random (7);
    juce::MidiBuffer midi;

    for (const int size : { 1, 17, 64, 511, 8192 })
    {
        juce::AudioBuffer<float> buffer (2, size);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> original (buffer);
        reader->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * (size_t) size), 0)
                << "block size " << size;
    }
}

TEST_F (ReaderState, SavesSlotAndNameAsTheReaderStateElement)
{
    auto reader = make();
    juce::MemoryBlock data;
    reader->getStateInformation (data);

    // The framework's binary form puts a 4-byte header and a 4-byte length before the XML text, so
    // a valid blob has at least 8 bytes.
    ASSERT_GE (data.getSize(), 8u);
    EXPECT_EQ (std::memcmp (data.getData(), "VC2!", 4), 0);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "NUVRAReaderState");
    // Exactly two attributes are expected, in the order slot then name; a fresh reader saves slot
    // 0 and "Channel 1".
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "slot");
    EXPECT_EQ (xml->getAttributeValue (0), "0");
    EXPECT_EQ (xml->getAttributeName (1), "name");
    EXPECT_EQ (xml->getAttributeValue (1), "Channel 1");
}

TEST_F (ReaderState, RestoreMovesSlotAndNameAsSaved)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        int expectedSlot;
        juce::String expectedName;
    };

    // Worked slots: 6 moves to 6, and 99 clamps to 31. A saved -1, a missing slot and "abc" all
    // land on 0, which is why every case starts away from 0.
    const Case cases[] = {
        { "slot and name", stateWith (attrs ({ { "slot", "6" }, { "name", "Snare" } })), 6, "Snare" },
        { "empty name", stateWith (attrs ({ { "slot", "2" }, { "name", "" } })), 2, "Channel" },
        { "no name", stateWith (attrs ({ { "slot", "3" } })), 3, "Channel 1" },
        { "orphan saved", stateWith (attrs ({ { "slot", "-1" }, { "name", "Pad" } })), 0, "Pad" },
        { "no slot", stateWith (attrs ({ { "name", "Pad" } })), 0, "Pad" },
        { "slot not a number", stateWith (attrs ({ { "slot", "abc" } })), 0, "Channel 1" },
        { "slot too high", stateWith (attrs ({ { "slot", "99" } })), 31, "Channel 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A block per case keeps the fillers and readers of earlier cases from holding slots here.
        test::UniqueBlockName own;
        ReaderAudioProcessor filler (own.name); // holds slot 0, so the reader under test claims 1
        ReaderAudioProcessor reader (own.name);
        ASSERT_EQ (reader.getSlotIndex(), 1);
        reader.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (reader.getSlotIndex(), c.expectedSlot);
        EXPECT_EQ (reader.getChannelName(), c.expectedName);
    }
}

TEST_F (ReaderState, ForeignOrCorruptDataChangesNothing)
{
    auto reader = make();
    const auto otherTag = stateWith (attrs ({ { "slot", "9" }, { "name", "X" } }), "SomethingElse");
    const char garbage[] = "not a state at all";
    auto truncated = stateWith (attrs ({ { "slot", "9" } }));
    // Cutting the blob to 6 bytes keeps the header but only half of the length field.
    truncated.setSize (6);

    // Each of the four inputs is rejected on its own: a foreign tag, plain text, a truncated blob,
    // and a null pointer with zero size.
    reader->setStateInformation (otherTag.getData(), (int) otherTag.getSize());
    reader->setStateInformation (garbage, (int) sizeof (garbage));
    reader->setStateInformation (truncated.getData(), (int) truncated.getSize());
    reader->setStateInformation (nullptr, 0);

    EXPECT_EQ (reader->getSlotIndex(), 0);
    EXPECT_EQ (reader->getChannelName(), "Channel 1");
}

TEST_F (ReaderState, CraftedProjectsRestoreNothingAndKeepTheHostUp)
{
    // The bytes a crafted project hands back: the framework's binary form around any text.
    const auto binaryText = [] (const juce::String& text)
    {
        // Writes a header word, then the length, then the text and its terminating zero. The
        // length counts the UTF-8 bytes plus that zero.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // For example, nested (2) gives "<a><a></a></a>".
    const auto nested = [] (int levels) { return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels); };
    // The root carries slot 9 and the name "Forged", so any partial acceptance would show up as a
    // changed name.
    const juce::String root = "<NUVRAReaderState slot=\"9\" name=\"Forged\">";

    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        // The framework's parser recursed once per level until the host's stack ran out.
        { "elements nested 200,000 deep", root + nested (200000) + "</NUVRAReaderState>" },
        // ... and expanded an entity that names itself without end.
        { "an entity that names itself", "<!DOCTYPE NUVRAReaderState [<!ENTITY a \"&a;\">]>" + root.replace ("Forged", "&a;") + "</NUVRAReaderState>" },
        { "a state far longer than any of ours", root + juce::String::repeatedString (" ", 1 << 20) + "</NUVRAReaderState>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto reader = make();
        // Each case gets a fresh reader, and the rejection must leave it at the default slot 0 and
        // "Channel 1".
        const auto data = binaryText (c.text);
        reader->setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (reader->getSlotIndex(), 0);
        EXPECT_EQ (reader->getChannelName(), "Channel 1");
    }

    // A state as NUVRA writes it, in the same form, still restores.
    auto reader = make();
    // The same framing around a short, well-formed root restores, so the rejections above come
    // from the content and not from the wrapper.
    const auto saved = binaryText (root + "</NUVRAReaderState>");
    reader->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reader->getChannelName(), "Forged");
}

TEST_F (ReaderNames, TheHostsTrackNameWinsOverSavedAndSlotNames)
{
    auto reader = make();
    const auto snare = stateWith (attrs ({ { "slot", "0" }, { "name", "Snare" } }));

    // Before any host name a restore names the channel...
    reader->setStateInformation (snare.getData(), (int) snare.getSize());
    EXPECT_EQ (reader->getChannelName(), "Snare");

    // ...a host name replaces it, and from then on restores leave it.
    reader->updateTrackProperties ({ juce::String ("Kick"), {} });
    EXPECT_EQ (reader->getChannelName(), "Kick");
    reader->setStateInformation (snare.getData(), (int) snare.getSize());
    EXPECT_EQ (reader->getChannelName(), "Kick");

    // An empty or missing host name changes nothing.
    reader->updateTrackProperties ({ juce::String(), {} });
    // An empty String and an absent name are both covered: the first passes a name that is empty,
    // the second passes no name at all.
    reader->updateTrackProperties ({});
    EXPECT_EQ (reader->getChannelName(), "Kick");

    // Seventy ASCII characters come back as 63, which here is also 63 bytes.
    reader->updateTrackProperties ({ juce::String::repeatedString ("x", 70), {} });
    EXPECT_EQ (reader->getChannelName().length(), 63);
}

TEST_F (ReaderNames, AHostsNameThatIsNotUtf8IsSavedWholeAsTheUserReadsIt)
{
    // A host hands over whatever bytes it holds: here a Latin-1 "é" inside the name.
    const char bytes[] = "Basse fr\xe9quence 808";
    // The String is built from the raw bytes up to, but not including, the terminator, so the
    // invalid byte reaches the reader as given.
    const juce::String name (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + sizeof (bytes) - 1));
    // This is the form getChannelName is expected to return, and it is also what the save and
    // restore below must round-trip.
    const auto shown = juce::String::fromUTF8 ("Basse fr\xef\xbf\xbdquence 808");

    auto reader = make();
    reader->updateTrackProperties ({ name, {} });
    EXPECT_EQ (reader->getChannelName(), shown);

    // The project keeps the whole name, and gives it back.
    juce::MemoryBlock data;
    reader->getStateInformation (data);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), shown);

    auto reopened = make();
    reopened->setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (reopened->getChannelName(), shown);
}

TEST_F (ReaderNames, TheThirtySecondReaderIsChannel32OnSlot32)
{
    std::vector<std::unique_ptr<ReaderAudioProcessor>> others;
    // The 31 other readers take slots 0 to 30, so the last one gets index 31. The status shows
    // slot indices one-based, as slot 32 and Channel 32.
    for (int i = 0; i < 31; ++i)
        others.push_back (make());

    auto last = make();
    const auto status = ReaderStatusText::make (*last, platform::Clock::nowMs());
    EXPECT_EQ (status.status, "Connected");
    EXPECT_EQ (status.slot, "Sending on slot 32");
    EXPECT_EQ (last->getChannelName(), "Channel 32");
}

TEST_F (ReaderStatus, RowsForEachConnectionState)
{
    // Connected, with the meters as the audio thread left them.
    auto connected = make();
    auto status = ReaderStatusText::make (*connected, platform::Clock::nowMs());
    EXPECT_TRUE (status.connected);
    // With no audio processed yet, both meters read the -70.0 floor.
    EXPECT_EQ (status.level, "-70.0 LUFS");
    EXPECT_EQ (status.peak, "-70.0 dBFS");
    EXPECT_EQ (status.footer, "Leave this here. Your channel now appears in the Stems list of NUVRA on your master bus.");

    // No shared memory: a name the platform refuses stands in for a failed mapping.
    ReaderAudioProcessor unmapped ("not/a valid name");
    status = ReaderStatusText::make (unmapped, platform::Clock::nowMs());
    EXPECT_EQ (status.status, "Not connected");
    EXPECT_EQ (status.slot, "Shared memory unavailable");
    EXPECT_EQ (status.level, "n/a");
    EXPECT_EQ (status.peak, "n/a");
    EXPECT_EQ (status.footer, "Open NUVRA on your master bus, then reload this plugin.");

    // Orphaned: 31 slots beat (the connected Reader above holds one), none abandoned...
    ReaderLink raw (block.name);
    raw.create();
    const double now = 1.0e9;
    // The clock is pinned at 1e9 ms, so heartbeats stamped with now count as fresh for the status
    // check.
    const platform::ScopedFakeClock clock (now);
    juce::AudioBuffer<float> silence (2, 16);
    silence.clear();
    juce::MidiBuffer midi;
    connected->prepareToPlay (48000.0, 16);
    // Processing one block under the fake clock gives the connected reader's slot 0 a heartbeat at
    // now as well.
    connected->processBlock (silence, midi);
    for (int i = 1; i < numReaderSlots; ++i)
    {
        ASSERT_TRUE (raw.tryClaim (i));
        raw.publish (i, "x", 1, {}, 1, 48000, (uint64_t) now);
    }

    auto orphan = make();
    // All 32 slots are live, so the new reader holds no slot and reports -1.
    ASSERT_EQ (orphan->getSlotIndex(), -1);
    status = ReaderStatusText::make (*orphan, now);
    EXPECT_EQ (status.slot, "No free slot. Close another Reader.");

    // ...then two of them fall silent for more than 5 s.
    raw.publish (4, "x", 1, {}, 1, 48000, (uint64_t) (now - 5001.0));
    raw.publish (9, "x", 1, {}, 1, 48000, 0);
    status = ReaderStatusText::make (*orphan, now);
    EXPECT_EQ (status.slot, "2 slot(s) look abandoned. Save, close and reopen the project.");
}

TEST_F (ReaderStatus, StatusWindowRendersForScreenshots)
{
    auto connected = make();
    ReaderAudioProcessor unmapped ("not/a valid name");

    for (auto* reader : { connected.get(), &unmapped })
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (reader->createEditor());
        ASSERT_EQ (editor->getWidth(), 360);
        ASSERT_EQ (editor->getHeight(), 200);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());

        // The title's red and the status colour both appear.
        bool sawAlertRed = false, sawGreen = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sawAlertRed |= c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 110;
                sawGreen |= c.getGreen() > 170 && c.getRed() < 110;
            }

        EXPECT_TRUE (sawAlertRed);
        // Green must appear only in the connected reader's window.
        EXPECT_EQ (sawGreen, reader == connected.get());

        const auto file = test::artefactDirectory().getChildFile (reader == connected.get() ? "reader-status-connected.png"
                                                                                            : "reader-status-unavailable.png");
        // The old file is deleted first, because FileOutputStream appends to an existing file
        // rather than replacing it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
