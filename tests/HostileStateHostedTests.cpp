// Crafted project states handed to the built NUVRA.vst3 through the framework's VST3 hosting, as a
// DAW opening a project would: the plug-in survives a state nested thousands of levels deep, and a
// state naming a tiny file that declares hours of audio in every slot costs only the real audio.
#include "helpers/ChildProcessModes.h"
#include "helpers/CraftedFiles.h"
#include "helpers/HostedPlugin.h"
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
    return report;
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

    // Still alive and still itself: it saves its state and passes audio.
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto own = test::componentStateOf (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName (PluginState::elementTag));
    EXPECT_EQ (xml->getStringAttribute ("genre"), "Unknown");

    auto audio = test::makeSine (2, 2048, 440.0, 48000.0, 0.25f);
    const auto original = audio;
    test::processInBlocks (*plugin, audio, 512);
    EXPECT_EQ (audio.getSample (1, 1000), original.getSample (1, 1000));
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
