// The measures that a Reader loaded through the framework's VST3 hosting publishes into its slot.
#include "helpers/HostedPlugin.h"
#include "helpers/TestEnvironment.h"
#include "reader/ReaderLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace nuvra;

namespace
{
struct HostedReaderMeasures : ::testing::Test
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    ReaderLink observer { block.name };

    /** Loads the bundle, runs `seconds` of audio through it and copies its slot. */
    ReaderSlotCopy run (double seconds, const std::function<float (int, int)>& signal)
    {
        auto plugin = test::loadPlugin (NUVRA_READER_VST3_PATH, sampleRate, blockSize);
        EXPECT_NE (plugin, nullptr) << NUVRA_READER_VST3_PATH;
        EXPECT_TRUE (observer.open());
        ReaderSlotCopy copy {};

        if (plugin == nullptr || ! observer.isOpen())
            return copy;

        juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, signal (ch, i));

        test::processInBlocks (*plugin, audio, blockSize);

        // The first Reader on a fresh block holds slot 0.
        EXPECT_TRUE (observer.readSlot (0, copy));
        EXPECT_EQ (copy.activeFlag, 1);
        EXPECT_EQ (copy.updateCount, audio.getNumSamples() / blockSize);
        EXPECT_EQ (copy.sampleRate, 48000);
        EXPECT_NEAR (copy.secondsAnalysed, seconds, 1e-3);
        return copy;
    }
};
} // namespace

TEST_F (HostedReaderMeasures, SineReachesTheSlot)
{
    // -6 dBFS 1 kHz on both channels, eight seconds.
    const auto copy = run (8.0, [] (int, int i)
                           { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate)); });

    EXPECT_NEAR (copy.peakDb, -6.02f, 0.05f);
    EXPECT_NEAR (copy.rmsDb, -9.03f, 0.1f);
    EXPECT_NEAR (copy.crestDb, 3.01f, 0.15f);
    EXPECT_EQ (copy.clipFlag, 0);
    EXPECT_NEAR (copy.momentaryLufs, -6.0f, 0.5f);
    EXPECT_NEAR (copy.correlation, 1.0f, 1e-4f);
    EXPECT_NEAR (copy.stereoWidth, 0.0f, 1e-4f);
    EXPECT_NEAR (copy.loudnessRange, 0.0f, 0.1f);

    // Nearly all the energy in Mid: its share well on the way to 1, its level at the block RMS.
    EXPECT_GT (copy.bandShares[3], 0.85f);
    for (const auto band : { 0, 1, 2, 5, 6 })
        EXPECT_LT (copy.bandShares[band], 0.01f) << "band " << band;
    EXPECT_NEAR (copy.bandLevelsDb[3], copy.rmsDb, 0.2f);
    EXPECT_LT (copy.spectralFlatness, 0.05f);
    // The sudden start is the only hit: short attacks, a transient hold long decayed.
    EXPECT_GT (copy.attackMs, 0.0f);
    EXPECT_LT (copy.attackMs, 5.0f);
    EXPECT_LT (copy.transientIndex, 1.0f);
}

TEST_F (HostedReaderMeasures, NoiseReachesTheSlot)
{
    // Independent white noise on the two channels, uniform in ±0.5.
    std::minstd_rand random (9);
    const auto copy = run (4.0, [&] (int, int) { return (float) random() / (float) std::minstd_rand::max() - 0.5f; });

    EXPECT_LE (copy.peakDb, -6.0f);
    EXPECT_NEAR (copy.rmsDb, 20.0f * std::log10 (0.5f / std::sqrt (3.0f)), 0.2f);
    EXPECT_GT (copy.momentaryLufs, -15.0f);
    EXPECT_LT (copy.momentaryLufs, -3.0f);
    EXPECT_NEAR (copy.correlation, 0.0f, 0.15f);
    EXPECT_NEAR (copy.stereoWidth, 1.0f, 0.15f);

    // White noise spreads by bandwidth: Air (8 kHz up to 24 kHz) takes about two thirds.
    EXPECT_GT (copy.bandShares[6], 0.45f);
    for (int band = 0; band < 6; ++band)
        EXPECT_LT (copy.bandShares[band], copy.bandShares[6]) << "band " << band;
    EXPECT_GT (copy.spectralFlatness, 0.3f);
    EXPECT_LE (copy.spectralFlatness, 1.0f);
    EXPECT_GE (copy.transientIndex, 0.0f);
    EXPECT_LE (copy.transientIndex, 30.0f);
}
