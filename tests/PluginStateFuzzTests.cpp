// Damaged and hostile saved states: whatever the host hands back, restoring it neither crashes nor
// hangs, and no file is opened that the state does not name as a stem or reference.
#include "helpers/AudioFileWriters.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include "platform/FileKind.h"
#include "processor/PluginState.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <set>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// Fewer mutations run under AddressSanitizer. The final checks scale with this count: over a
// quarter of the states must be restored, and file opens must exceed a tenth of the count.
constexpr int numMutations = 2000;
#else
constexpr int numMutations = 10000;
#endif

/** The stem and reference paths a state names, when it is a state at all. */
std::set<juce::String> namedPaths (const juce::MemoryBlock& state)
{
    std::set<juce::String> paths;

    // Any attribute whose name begins with stemPath or refPath counts, whatever follows the
    // prefix. A state that PluginState cannot parse names nothing, so any file opened for it is a
    // violation.
    if (const auto xml = PluginState::parseBinary (state.getData(), (int) state.getSize()))
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            if (xml->getAttributeName (i).startsWith ("stemPath") || xml->getAttributeName (i).startsWith ("refPath"))
                paths.insert (xml->getAttributeValue (i));

    return paths;
}

struct StateFuzzer
{
    // A fixed seed makes every run draw the same mutations, so a failure repeats.
    std::mt19937 random { 20261214 };

    // Returns 0 to n - 1, and returns 0 for an empty or negative range instead of dividing by
    // zero. For example, below (4) yields 0, 1, 2 or 3.
    int below (int n) { return n <= 0 ? 0 : (int) (random() % (uint32_t) n); }

    juce::String hugeOrWrongValue()
    {
        // Out-of-range and non-numeric numbers, an empty string, runs of 5000 and 200000
        // characters and 20000 control characters, a device path, a relative path and a path
        // starting with a tilde.
        const juce::String values[] {
            "1e308", "-1e999", "99999999999999999999", "-2147483648", "nan", "inf", "-inf", "", "abc", "0x7fffffff",
            "1e-400", "  -0  ", "true", juce::String::repeatedString ("9", 5000), juce::String::repeatedString ("x", 200000),
            juce::String::repeatedString (juce::String::charToString (0x1f), 20000), "/dev/zero", "relative.wav", "~/x.wav",
            juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5.wav"),
        };
        return values[below ((int) std::size (values))];
    }

    /** Re-parses the state and changes, adds or removes attributes. */
    juce::MemoryBlock editAttributes (const juce::MemoryBlock& state, const juce::StringArray& fixturePaths)
    {
        // Parsed with JUCE's own reader, not PluginState's, and re-encoded at the end. The result
        // therefore has a well-formed header, and only its attributes are wrong.
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return state;

        // Makes one to four edits per call.
        const int edits = 1 + below (4);

        for (int e = 0; e < edits; ++e)
        {
            const juce::String names[] { "stemPath", "refPath", "stemSr", "refBpm", "stemLufsST", "stemSpecFrames", "stemAnalyzed",
                                         "stemName", "refNote", "baselineStem", "stemTypeOverride", "refKey" };
            // One time in three an existing attribute is picked. Otherwise a known name gets an
            // index from -4 to 35, which reaches negative and out-of-range slots.
            const auto name = below (3) == 0 && xml->getNumAttributes() > 0
                                  ? xml->getAttributeName (below (xml->getNumAttributes()))
                                  : names[below ((int) std::size (names))] + juce::String (below (40) - 4);

            switch (below (4))
            {
                case 0: xml->removeAttribute (name); break;
                // Points the attribute at one of the fixture files, which include a pipe, a folder
                // and a missing file.
                case 1: xml->setAttribute (name, fixturePaths[below (fixturePaths.size())]); break;
                // This case always overwrites chatHistory, whatever name was drawn.
                case 2: xml->setAttribute ("chatHistory", hugeOrWrongValue()); break;
                default: xml->setAttribute (name, hugeOrWrongValue()); break;
            }
        }

        // One time in twenty the root tag is renamed.
        if (below (20) == 0)
            xml->setTagName ("NUVRAStat");

        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    juce::MemoryBlock mutate (const juce::MemoryBlock& state, const juce::StringArray& fixturePaths)
    {
        juce::MemoryBlock out (state);
        auto* bytes = static_cast<uint8_t*> (out.getData());
        const int size = (int) out.getSize();

        // Because of this guard, case 2 always has at least seven positions to write to.
        if (size < 16)
            return out; // too little left to damage further

        switch (below (6))
        {
            case 0: // bit flips
                // One to eight flips, each of a single random bit in a random byte.
                for (int i = 1 + below (8); --i >= 0;)
                    bytes[below (size)] ^= (uint8_t) (1u << below (8));
                break;

            case 1: // truncation
                // Keeps 0 to size - 1 bytes, so every truncation removes at least one byte.
                out.setSize ((size_t) below (size), false);
                break;

            case 2: // bytes that are not UTF-8, inside the text
                for (int i = 1 + below (16); --i >= 0;)
                    bytes[8 + below (size - 9)] = (uint8_t) (0x80 + below (128));
                break;

            case 3: // a header that lies about the length
            {
                // The choices are zero, one, the largest signed and unsigned 32-bit values, twice
                // the real size, or a random smaller size.
                const uint32_t lengths[] { 0u, 1u, 0x7fffffffu, 0xffffffffu, (uint32_t) size * 2u, (uint32_t) below (size) };
                const auto length = lengths[below ((int) std::size (lengths))];
                // Overwrites the four bytes at offset 4, which this case treats as the length
                // field, in the machine's byte order.
                std::memcpy (bytes + 4, &length, 4);
                break;
            }

            default: // values of the wrong kind or size, and paths of other files
                // Cases 4 and 5 both land here, so a third of the mutations edit attributes. This
                // path starts from the unmodified input and returns a new block.
                return editAttributes (state, fixturePaths);
        }

        return out;
    }
};
} // namespace

TEST (PluginStateFuzz, MutatedStatesNeitherCrashNorOpenUnnamedFiles)
{
    test::ScopedTempFolder temp;
    const auto wav = test::writeAudioFile (temp["a.wav"], test::makeSine (2, 256, 440.0, 44100.0, 0.3f));
    const auto flac = test::writeAudioFile (temp["b.flac"], test::makeSine (1, 128, 440.0, 44100.0, 0.3f));
    // A named pipe with an audio extension, which blocks when opened for reading until a writer
    // appears. The folder, the text file and the missing file also end in .wav, but none is an
    // audio file.
    const auto fifo = temp["pipe.wav"];
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    temp["folder.wav"].createDirectory();
    temp["text.wav"].replaceWithText ("not audio");
    const juce::StringArray fixturePaths { wav.getFullPathName(), flac.getFullPathName(), fifo.getFullPathName(),
                                           temp["folder.wav"].getFullPathName(), temp["text.wav"].getFullPathName(),
                                           temp["missing.wav"].getFullPathName() };

    // Real saved states to start from: a full project, one naming every awkward path, an empty one.
    std::vector<juce::MemoryBlock> seeds;
    {
        // A full project: references in slots 0 and 2, and stems in slots 0, 5, 17 and 31 that
        // alternate between the two files. It also has chat history and a stem type override.
        StemReferenceSlots source;
        ProjectMemory memory;
        memory.sessionId = PluginState::makeSessionId();
        memory.chatHistoryLines = { "CTX|0|-1", "MSG|U|hello", "MSG|A|" + juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 vu") };
        memory.stemTypeOverrides[1] = "kick";
        ASSERT_TRUE (source.loadReferenceFile (0, wav));
        ASSERT_TRUE (source.loadReferenceFile (2, flac));
        ASSERT_TRUE (test::changeReference (source, 0, [] (ReferenceSlot& ref) { ref.analysed = true; }));
        for (int l : { 0, 5, 17, 31 })
        {
            ASSERT_TRUE (source.loadStemFile (l, l % 2 == 0 ? wav : flac));
            // Every stem except 17 is marked analysed, so the seed holds both kinds.
            ASSERT_TRUE (test::changeStem (source, l, [l] (StemSlot& stem) { stem.analysed = l != 17; }));
        }

        for (const bool awkward : { false, true })
        {
            auto element = PluginState::createElement (memory, source);

            if (awkward)
                for (int i = 0; i < fixturePaths.size(); ++i)
                    element->setAttribute ("stemPath" + juce::String (i + 6), fixturePaths[i]);

            seeds.emplace_back();
            juce::AudioProcessor::copyXmlToBinary (*element, seeds.back());
        }

        seeds.emplace_back();
        // The third seed is the state of an empty project.
        juce::AudioProcessor::copyXmlToBinary (*PluginState::createElement (ProjectMemory(), StemReferenceSlots()), seeds.back());
    }

    StemReferenceSlots slots;
    std::set<juce::String> allowed;
    juce::StringArray violations;
    int opened = 0;
    // An open is a violation when the current state does not name the path or the path is not a
    // regular file.
    slots.onFileOpening = [&] (const juce::File& file)
    {
        ++opened;

        if (allowed.count (file.getFullPathName()) == 0 || ! platform::isRegularFile (file))
            violations.add (file.getFullPathName());
    };

    test::UniqueBlockName block;
    NuvraAudioProcessor processor (block.name);
    // Never cleared: an open by the processor passes if any state handed to it so far named the
    // path.
    std::set<juce::String> everyNamedPath;
    // The processor opens its files on a background job.
    std::mutex processorOpens;
    juce::StringArray processorViolations;
    processor.getSlots().onFileOpening = [&] (const juce::File& file)
    {
        // The lock guards everyNamedPath and processorViolations, which this callback reads and
        // writes from the background job.
        const std::lock_guard lock (processorOpens);

        if (everyNamedPath.count (file.getFullPathName()) == 0 || ! platform::isRegularFile (file))
            processorViolations.add (file.getFullPathName());
    };

    StateFuzzer fuzzer;
    int restoredStates = 0;

    for (int i = 0; i < numMutations; ++i)
    {
        // Each iteration picks a seed at random, and one iteration in four mutates it twice.
        auto state = fuzzer.mutate (seeds[(size_t) fuzzer.below ((int) seeds.size())], fixturePaths);

        // Now and then a mutation of a mutation.
        if (fuzzer.below (4) == 0)
            state = fuzzer.mutate (state, fixturePaths);

        // Recomputed for each state, so a path named only by an earlier state counts as unnamed
        // for the slots.
        allowed = namedPaths (state);

        // States that readBinary rejects skip this part. The others go through the restore and
        // then the reference and stem reloads.
        if (const auto restored = PluginState::readBinary (state.getData(), (int) state.getSize()))
        {
            ++restoredStates;
            slots.restoreSavedSlots (restored->references, restored->stems);
            slots.reloadSavedReferences (restored->getReferenceReloadList());
            slots.reloadSavedStems (restored->getStemReloadList());
        }

        // Every tenth state also goes to the processor. Its allowed paths are widened first, so an
        // open on the background job finds them.
        if (i % 10 == 0)
        {
            {
                const std::lock_guard lock (processorOpens);
                everyNamedPath.insert (allowed.begin(), allowed.end());
            }

            processor.setStateInformation (state.getData(), (int) state.getSize());

            // Every 500th iteration pumps queued messages, so the processor's pending work runs
            // during the loop.
            if (i % 500 == 0)
                test::pumpMessages (5);

            // A state it could not read is handed back as it was; any other save is one it reads.
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            // A refused state is handed back byte for byte; otherwise the processor's own save
            // must read back.
            if (processor.isKeepingRefusedState())
                ASSERT_EQ (saved, state);
            else
                ASSERT_TRUE (PluginState::readBinary (saved.getData(), (int) saved.getSize()).has_value());
        }
    }

    // Waits for the processor's reloads to end, so no opens arrive after the violation checks.
    ASSERT_TRUE (test::pumpMessagesUntil ([&processor] { return ! processor.getSlots().isReloading(); }));
    EXPECT_TRUE (violations.isEmpty()) << violations.joinIntoString ("\n");
    EXPECT_TRUE (processorViolations.isEmpty()) << processorViolations.joinIntoString ("\n");
    // The mutations must leave enough states readable to reach the restore and the loaders.
    EXPECT_GT (restoredStates, numMutations / 4);
    EXPECT_GT (opened, numMutations / 10);
}
