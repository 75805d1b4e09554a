// The built NUVRA Reader.vst3, loaded through the framework's VST3 hosting as a DAW loads it.
#include "helpers/HostedPlugin.h"
#include "helpers/TestEnvironment.h"
#include "platform/Clock.h"
#include "reader/ReaderLink.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Each test gets its own block name, an environment scoped to it, and an observer on the same
// block. Tests therefore never see slots left behind by another test.
struct HostedReader : ::testing::Test
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    ReaderLink observer { block.name };

    // The observer opens the block only after the bundle has loaded, so it reads the block the
    // plug-in is publishing into.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto plugin = test::loadPlugin (NUVRA_READER_VST3_PATH, 48000.0, 512);
        observer.open();
        return plugin;
    }

    juce::String slotName (int slot) const
    {
        // Fixed buffer of readerNameBytes filled by readSlotName, then decoded as UTF-8.
        char name[readerNameBytes];
        observer.readSlotName (slot, name);
        return juce::String::fromUTF8 (name);
    }

    // Four 512-sample stereo blocks of silence, enough process calls for the plug-in to publish
    // again.
    static void runSilence (juce::AudioPluginInstance& plugin, int blocks = 4)
    {
        juce::AudioBuffer<float> buffer (2, 512 * blocks);
        buffer.clear();
        test::processInBlocks (plugin, buffer, 512);
    }
};
} // namespace

TEST_F (HostedReader, IdentityAsTheHostSeesIt)
{
    const auto description = test::describePlugin (NUVRA_READER_VST3_PATH);
    ASSERT_NE (description, nullptr) << NUVRA_READER_VST3_PATH;
    EXPECT_EQ (description->name, "NUVRA Reader");
    EXPECT_EQ (description->manufacturerName, "NUVRAMusic");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Fx|Analyzer");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "NUVRA Reader");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // The only parameter a host sees is the bypass switch that the VST3 wrapper adds itself.
    for (auto* parameter : plugin->getParameters())
        EXPECT_EQ (parameter->getName (64), "Bypass");
    // Zero parameters also passes, since the wrapper's bypass may not be exposed.
    EXPECT_LE (plugin->getParameters().size(), 1);
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (HostedReader, PassesAudioUnchangedAndPublishesIntoItsSlot)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // One second at 48 kHz: a sine with a little seeded noise, so every run feeds the same
    // samples.
    juce::AudioBuffer<float> buffer (2, 48000);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i) + 0.01f * random.nextFloat());

    const juce::AudioBuffer<float> original (buffer);
    test::processInBlocks (*plugin, buffer, 512);

    // Bitwise comparison: any gain, dither or denormal handling on the path would fail here.
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * 48000u), 0);

    ASSERT_TRUE (observer.isOpen());
    EXPECT_TRUE (observer.isSlotAlive (0, platform::Clock::nowMs()));
    ReaderSlotCopy copy;
    ASSERT_TRUE (observer.readSlot (0, copy));
    // 48000 / 512 = 93.75, so the last block is partial and the count rounds up to 94.
    EXPECT_EQ (copy.updateCount, 94); // ceil (48000 / 512) publishes since prepareToPlay
    EXPECT_EQ (copy.sampleRate, 48000);
    EXPECT_EQ (slotName (0), "Channel 1");
}

TEST_F (HostedReader, TheHostsTrackNameReachesTheSlot)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->updateTrackProperties ({ juce::String ("Lead Vox"), {} });

    // The name may travel through the message loop before the plug-in sees it.
    test::pumpMessagesUntil ([&]
    {
        // Audio keeps flowing on every poll so a name that has arrived gets published into the
        // slot.
        runSilence (*plugin);
        return slotName (0) == "Lead Vox";
    });
    EXPECT_EQ (slotName (0), "Lead Vox");
}

TEST_F (HostedReader, AStateSavedByOneInstanceMovesAnotherToThatSlot)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::MemoryBlock state;
    first->getStateInformation (state);   // slot 0, "Channel 1"
    first.reset();                         // the project's old Reader goes away

    // With the first instance gone, the second holds slot 1 under the default name "Channel 2".
    runSilence (*second);
    EXPECT_EQ (slotName (1), "Channel 2");

    // Restoring the first instance's state must move this instance back to slot 0. Slot 1 is then
    // marked inactive and slot 0 is alive again under "Channel 1".
    second->setStateInformation (state.getData(), (int) state.getSize());
    runSilence (*second);

    EXPECT_EQ (observer.getActiveFlag (1), 0);
    EXPECT_TRUE (observer.isSlotAlive (0, platform::Clock::nowMs()));
    EXPECT_EQ (slotName (0), "Channel 1");
}
