// Crafted project states handed to the built NUVRA.vst3 through the framework's VST3 hosting, as a
// DAW opening a project would: the plug-in survives a state nested thousands of levels deep (also
// behind comments and the other constructs its parser skips), refuses a 100 MB state before parsing
// it, and a state naming a tiny file that declares hours of audio in every slot costs only the real
// audio.
#include "helpers/ChildProcessModes.h"
#include "helpers/CraftedFiles.h"
#include "helpers/HostedPlugin.h"
#include "helpers/LargeStates.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include "processor/PluginState.h"

#include <gtest/gtest.h>

using namespace nuvra;

#ifdef NUVRA_MAIN_VST3_PATH

namespace
{
struct RestoreReport
{
    int files = -1;
    long peakKb = -1;
    double restoreMs = -1.0;
    juce::String genre;
};

/** Restores `componentState` in a hosted NUVRA.vst3 in a child process (so that its peak memory is
    its own) and reads what it printed. */
RestoreReport restoreInChildProcess (const juce::MemoryBlock& componentState, const juce::File& stateFile, int expectedFiles)
{
    test::UniqueBlockName block;
    stateFile.replaceWithData (componentState.getData(), componentState.getSize());

    juce::ChildProcess child;
    RestoreReport report;

    if (! test::startChild (child, { "restore-state", block.name, stateFile.getFullPathName(), "60000", juce::String (expectedFiles) },
                            juce::ChildProcess::wantStdOut))
        return report;

    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    const auto line = output.fromFirstOccurrenceOf ("restored ", false, false);
    report.files = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    report.peakKb = line.fromFirstOccurrenceOf ("peak_kb ", false, false).getLargeIntValue();
    report.restoreMs = line.fromFirstOccurrenceOf ("restore_ms ", false, false).getDoubleValue();
    report.genre = line.fromFirstOccurrenceOf ("genre ", false, false).trim();
    return report;
}

/** What a hosted plug-in saves after a hostile restore, once it has shown that it still passes its
    audio through unchanged. */
std::unique_ptr<juce::XmlElement> savedAfterPassingAudio (juce::AudioPluginInstance& plugin)
{
    auto audio = test::makeSine (2, 2048, 440.0, 48000.0, 0.25f);
    const auto original = audio;
    test::processInBlocks (plugin, audio, 512);
    EXPECT_EQ (audio.getSample (1, 1000), original.getSample (1, 1000));
    return test::savedOwnState (plugin);
}
} // namespace

TEST (HostileStateHosted, ADeeplyNestedStateDoesNotTakeTheHostDown)
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment (block.name);
    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // 30,000 levels in 210 KB overflowed the stack of a recursive parser in a host; 100,000 here.
    const auto nested = test::hostStateWithComponentState (test::binaryState (test::nestedStateText (100000)));
    plugin->setStateInformation (nested.getData(), (int) nested.getSize());

    // Still alive and still itself: it passes audio and saves its state.
    const auto xml = savedAfterPassingAudio (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName (PluginState::elementTag));
    EXPECT_EQ (xml->getStringAttribute ("genre"), "Unknown");
}

TEST (HostileStateHosted, NestingBehindACommentDoesNotTakeTheHostDown)
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment (block.name);
    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // The hostile project: 25,819 closing tags in a comment, then 25,819 nested elements (284 KB).
    const auto text = test::commentHiddenNestingText (25819);
    ASSERT_NEAR ((double) text.getNumBytesAsUTF8(), 284000.0, 1000.0);
    const auto crafted = test::hostStateWithComponentState (test::binaryState (text));
    plugin->setStateInformation (crafted.getData(), (int) crafted.getSize());

    // Every other shape of hidden nesting, in the same host.
    for (const auto& hidden : test::hiddenNestingTexts (30000))
    {
        SCOPED_TRACE (hidden.hiddenBy);
        const auto state = test::hostStateWithComponentState (test::binaryState (hidden.text));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    const auto xml = savedAfterPassingAudio (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName (PluginState::elementTag));
}

TEST (HostileStateHosted, AHundredMegabyteStateIsRefusedBeforeParsing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Nearly all the time goes to the test host's own XML and Base64 handling of the 133 MB host
    // state, many times slower under a sanitizer; the refusal itself is checked in every build by
    // HostileState.AStateFarLargerThanAnyWeWriteIsRefusedBeforeParsing.
    GTEST_SKIP() << "a figure of the release build";
#endif
    test::ScopedTempFolder temp;

    // 10^6 attributes in 100 MB: the parser's work and memory grow with every one of them.
    const auto oversized = test::binaryState (test::oversizedStateText (1000000, 100));
    const auto baseline = restoreInChildProcess (test::binaryState ("<NUVRAState genre=\"Techno\"/>"), temp["small.state"], 0);
    const auto restored = restoreInChildProcess (oversized, temp["oversized.state"], 0);

    // The host's own share: the same number of bytes that are no state at all, which the plug-in
    // drops at their first four bytes (the host still wraps them in its XML and Base64).
    juce::MemoryBlock noState (oversized.getSize(), true);
    const auto control = restoreInChildProcess (noState, temp["nostate.state"], 0);

    std::printf ("[ figures  ] 100 MB state in setStateInformation: %.0f ms, peak resident %.1f MB; the host's share "
                 "(100 MB that are no state): %.0f ms, %.1f MB; a small state: %.0f ms, %.1f MB\n",
                 restored.restoreMs, (double) restored.peakKb / 1024.0, control.restoreMs, (double) control.peakKb / 1024.0,
                 baseline.restoreMs, (double) baseline.peakKb / 1024.0);
    EXPECT_EQ (baseline.genre, "Techno");
    EXPECT_EQ (restored.genre, "Unknown");
    EXPECT_EQ (control.genre, "Unknown");
}

TEST (HostileStateHosted, CraftedFilesInEverySlotCostOnlyTheirRealAudio)
{
    test::ScopedTempFolder temp;
    const auto audio = test::makeSine (2, 3 * 44100, 440.0, 44100.0, 0.5f);
    const auto flac = test::writeAudioFileDeclaring (temp["crafted.flac"], audio, 345600000);
    const auto ogg = test::writeAudioFileDeclaring (temp["crafted.ogg"], audio, 345600000);

    juce::XmlElement state (PluginState::elementTag);

    for (int k = 0; k < 3; ++k)
        state.setAttribute ("refPath" + juce::String (k), ogg.getFullPathName());

    for (int l = 0; l < 32; ++l)
        state.setAttribute ("stemPath" + juce::String (l), (l % 2 == 0 ? flac : ogg).getFullPathName());

    juce::MemoryBlock crafted;
    juce::AudioProcessor::copyXmlToBinary (state, crafted);

    const auto baseline = restoreInChildProcess (test::binaryState ("<NUVRAState/>"), temp["empty.state"], 0);
    const auto restored = restoreInChildProcess (crafted, temp["crafted.state"], 35);

    // Every slot reloaded its file: the state written afterwards names all 35 of them.
    EXPECT_EQ (baseline.files, 0);
    EXPECT_EQ (restored.files, 35);

    // 35 files of three seconds of stereo audio are 37 MB of samples; the headers claimed 2.76 GB each.
    const auto extraMb = (double) (restored.peakKb - baseline.peakKb) / 1024.0;
    std::printf ("[ figures  ] peak resident memory: %.1f MB without files, %.1f MB with 35 crafted files (+%.1f MB)\n",
                 (double) baseline.peakKb / 1024.0, (double) restored.peakKb / 1024.0, extraMb);
    EXPECT_GT (baseline.peakKb, 0);
    EXPECT_LT (extraMb, 200.0);
}

#endif
