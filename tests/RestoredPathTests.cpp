// A project names its files by path texts, and a damaged or crafted project can name them in any
// way a path can be written. Restored, each opens the file that its bytes name for the file system,
// or none: never the file that tidying the text as a string would name (".." through a link, a
// trailing '/', a path starting "/..", which the framework reads as relative to the host's working
// folder), and a text longer than any path is a missing file at once. A project saves what it read.
#include "helpers/AudioFileWriters.h"
#include "helpers/TestEnvironment.h"

#include "processor/FilePathText.h"
#include "processor/NuvraAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace nuvra;

namespace
{
struct RestoredPaths : ::testing::Test
{
    test::ScopedTempFolder temp;
    test::UniqueBlockName block;
    std::string root = temp.folder.getFullPathName().toStdString();

    // Files of different lengths, so the samples decoded tell which one was opened.
    static constexpr int real = 1000, besideTheLink = 2000, percentName = 3000, decodedName = 4000;

    RestoredPaths()
    {
        const auto write = [] (const juce::File& file, int samples)
        {
            EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            test::writeAudioFile (file, test::makeSine (2, samples, 220.0, 44100.0, 0.3f));
        };

        write (temp["real/take.wav"], real);
        EXPECT_TRUE (temp["real/sub"].createDirectory().wasOk());

        // "linked/link/.." is "real" for the file system, "linked" for a tidied string.
        write (temp["linked/take.wav"], besideTheLink);
        EXPECT_EQ (::symlink ((root + "/real/sub").c_str(), (root + "/linked/link").c_str()), 0);

        write (temp["real/take%41.wav"], percentName);
        write (temp["real/takeA.wav"], decodedName);
    }

    /** A project naming `text` for reference 1 and stem 6. */
    static juce::MemoryBlock projectNaming (const juce::String& text)
    {
        juce::XmlElement project ("NUVRAState");
        project.setAttribute ("refPath0", text);
        project.setAttribute ("refNote0", "warm");
        project.setAttribute ("stemPath5", text);
        project.setAttribute ("stemName5", "Take");
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (project, state);
        return state;
    }

    /** Restores `state`, waits for its reloads, and returns the project saved then. */
    static juce::MemoryBlock restore (NuvraAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (test::pumpMessagesUntil ([&processor] { return ! processor.getSlots().isReloading(); }));

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return saved;
    }
};
} // namespace

TEST_F (RestoredPaths, EachPathTextOpensTheFileItsBytesNameOrNone)
{
    const auto escaped = juce::String (FilePathText::escapedPrefix);
    const auto padded = [this] (size_t bytes)
    {
        // "real/././.../take.wav" of exactly `bytes` bytes.
        std::string path = root + "/real";

        while (path.size() + std::strlen ("/take.wav") < bytes)
            path += path.size() + std::strlen ("/take.wav") + 2 <= bytes ? "/." : "/";

        return juce::String (path + "/take.wav");
    };
    const auto oneMegabyte = [] (const juce::String& start) { return start + juce::String::repeatedString ("./", 500000) + "take.wav"; };
    const auto r = juce::String (root);

    struct Case
    {
        const char* what;
        juce::String text;
        int samples; // of the file opened; 0 when none is
    };

    const Case cases[] {
        { "a plain path", r + "/real/take.wav", real },
        { "'..' after a link", r + "/linked/link/../take.wav", real },
        { "'//'", r + "//real//take.wav", real },
        { "'/./'", r + "/real/./take.wav", real },
        { "a trailing '/'", r + "/real/take.wav/", 0 },
        { "starting with '/..'", "/.." + r + "/real/take.wav", real },
        { "starting with '/../..'", "/../.." + r + "/real/take.wav", real },
        { "a '%' in a plain path", r + "/real/take%41.wav", percentName },
        { "an escaped '%'", escaped + r + "/real/take%2541.wav", percentName },
        { "an escaped letter", escaped + r + "/real/take%41.wav", decodedName },
        { "an escaped form with '..' after a link", escaped + r + "/linked/link/../take.wav", real },
        { "an escaped form with '//' and '/./'", escaped + r + "//real/./take.wav", real },
        { "a path at the system's limit", padded (4095), real },
        { "a path past the system's limit", padded (4096), 0 },
        { "1 MB of path", oneMegabyte (r + "/"), 0 },
        { "1 MB of escaped path", oneMegabyte (escaped + r + "/"), 0 },
        { "a relative path", "real/take.wav", 0 },
        { "a home-relative path", "~/take.wav", 0 },
        { "an escaped relative path", escaped + "real/take.wav", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NuvraAudioProcessor processor (block.name);
        auto& slots = processor.getSlots();

        std::mutex openedLock;
        std::vector<std::string> opened;
        slots.onFileOpening = [&] (const juce::File& file)
        {
            const std::lock_guard lock (openedLock);
            opened.push_back (file.getFullPathName().toStdString());
        };

        const auto saved = restore (processor, projectNaming (c.text));

        // The file the bytes name is opened, and only by those bytes.
        const auto reference = slots.getReferenceSlotState (0);
        const auto stem = slots.getStemSlotState (5);
        EXPECT_EQ (reference.loaded, c.samples > 0);
        EXPECT_EQ (stem.loaded, c.samples > 0);
        EXPECT_EQ (reference.savedFile, c.samples > 0 ? SavedFile::none : SavedFile::missing);
        EXPECT_EQ (stem.savedFile, c.samples > 0 ? SavedFile::none : SavedFile::missing);
        EXPECT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::reference, 0).audio.getNumSamples(), c.samples);
        EXPECT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::stem, 5).audio.getNumSamples(), c.samples);

        const auto bytes = test::pathBytesOf (FilePathText::fileOf (c.text));

        for (const auto& path : opened)
            EXPECT_EQ (path, bytes);

        // The project saves the text it read, and reads it again as the same project.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->getStringAttribute ("refPath0") == c.text);
        EXPECT_TRUE (xml->getStringAttribute ("stemPath5") == c.text);
        EXPECT_EQ (xml->getStringAttribute ("refNote0"), "warm");
        EXPECT_EQ (xml->getStringAttribute ("stemName5"), "Take");

        NuvraAudioProcessor reopened (block.name);
        EXPECT_EQ (restore (reopened, saved), saved);
    }
}
