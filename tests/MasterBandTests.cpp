// The master band analysis, the "Master Bus" reading and the display spectrum.
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace nuvra;

using MasterBand = test::ProcessorFixture;

TEST_F (MasterBand, BandEdgesAt44100And48000)
{
    const std::array<int, 7> at44 { 0, 3, 13, 27, 92, 232, 371 };
    EXPECT_EQ (MasterBandAnalyser::bandEdges (44100.0), at44);

    const std::array<int, 7> at48 { 0, 3, 12, 25, 85, 213, 341 };
    EXPECT_EQ (MasterBandAnalyser::bandEdges (48000.0), at48);
}

TEST_F (MasterBand, SineInOneBandTakesNearlyAllTheShare)
{
    struct Case
    {
        double frequency;
        int band;
    };

    // Centres well inside each band at 44100 Hz (bin width 21.5 Hz).
    const Case cases[] { { 1000.0, 3 }, { 180.0, 1 }, { 450.0, 2 }, { 3500.0, 4 }, { 6500.0, 5 }, { 12000.0, 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        NuvraAudioProcessor p (block.name);
        p.prepareToPlay (44100.0, 512);
        auto audio = test::makeSine (2, 44100 * 12, c.frequency, 44100.0, 0.5f);
        test::processInBlocks (p, audio, 512);

        const auto s = p.getMasterSnapshot();
        EXPECT_GT (s.bandShare[c.band], 0.97f);

        float total = 0.0f;

        for (float share : s.bandShare)
            total += share;

        EXPECT_NEAR (total, 1.0f, 0.02f); // edge bins count twice, leakage adds little

        // The band level follows the block RMS at once: 10·log10(share) + rmsDb.
        const auto r = p.readChannelSlot (0);
        EXPECT_NEAR (r.bandDb[c.band], r.rmsDb, 0.2f);
        EXPECT_EQ (p.getBandAnalyser().getBandLevels()[c.band], r.bandDb[c.band]);
    }
}

TEST_F (MasterBand, SmoothingFollowsAThreeSecondTimeConstant)
{
    processor.prepareToPlay (44100.0, 512);
    feed (test::makeSine (2, 44100 * 4, 180.0, 44100.0, 0.5f)); // Mud
    ASSERT_GT (processor.getBandAnalyser().getSmoothedBandShare (1), 0.95);

    // Switch to 1 kHz: after 3 s the Mid share has come about 1 - 1/e of the way.
    feed (test::makeSine (2, 44100 * 3, 1000.0, 44100.0, 0.5f));
    const double mid = processor.getBandAnalyser().getSmoothedBandShare (3);
    EXPECT_NEAR (mid, 1.0 - std::exp (-1.0), 0.06);

    // A band level does not wait for the smoothing.
    EXPECT_NEAR (processor.readChannelSlot (0).bandDb[3], processor.readChannelSlot (0).rmsDb, 0.3f);
}

TEST_F (MasterBand, SilenceGivesFloorLevelsAndFullFlatness)
{
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    feed (silence);

    const auto r = processor.readChannelSlot (0);
    EXPECT_TRUE (r.active);
    EXPECT_EQ (r.name, "Master Bus");

    for (int b = 0; b < 7; ++b)
    {
        EXPECT_EQ (r.bandShare[b], 0.0f);
        EXPECT_EQ (r.bandDb[b], -70.0f);
    }

    EXPECT_FLOAT_EQ (r.flatness, 1.0f);
    EXPECT_NEAR (r.pitchConfidence, 0.0f, 1e-6f);
    EXPECT_EQ (r.loudnessLufs, -70.0f);
    EXPECT_EQ (r.oddEvenRatio, 1.0f);
    EXPECT_FALSE (r.tailFloorValid);
    EXPECT_EQ (r.updateCount, 0);
}

TEST_F (MasterBand, FramesComplete)
{
    struct Case
    {
        int blockSize;
        int blocks;
        bool expectFrame;
    };

    // 512-sample blocks complete a frame every fourth block; 480-sample blocks in mid-block.
    const Case cases[] { { 512, 3, false }, { 512, 4, true }, { 480, 4, false }, { 480, 5, true }, { 4096, 1, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockSize * 100 + c.blocks);
        NuvraAudioProcessor p (block.name);
        p.prepareToPlay (44100.0, c.blockSize);
        auto audio = test::makeSine (2, c.blockSize * c.blocks, 1000.0, 44100.0, 0.5f);
        test::processInBlocks (p, audio, c.blockSize);
        EXPECT_EQ (p.readChannelSlot (0).active, c.expectFrame);

        float curve[1024];
        p.copyMasterSpectrum (curve);
        EXPECT_EQ (curve[46] > 0.0f, c.expectFrame);
    }
}

TEST_F (MasterBand, MasterBusReadingFields)
{
    processor.prepareToPlay (44100.0, 512);
    processor.masterLoudnessRange = 4.5f;
    feed (test::makeNoise (2, 2048 * 64, 0.3f)); // ends on a frame

    const auto r = processor.readChannelSlot (0);
    const auto s = processor.getMasterSnapshot();
    EXPECT_EQ (r.name, "Master Bus");
    EXPECT_EQ (r.peakDb, processor.getMasterPeakDb());
    EXPECT_GT (processor.getMasterIntegratedLufs(), -69.0f);
    EXPECT_EQ (r.loudnessLufs, processor.getMasterIntegratedLufs()); // integrated once above -69
    EXPECT_FLOAT_EQ (r.crestDb, std::max (r.peakDb - r.rmsDb, 0.0f));
    EXPECT_EQ (r.loudnessRange, 4.5f);
    EXPECT_NEAR (r.secondsAnalysed, (float) processor.getMasterMeters().getLoudnessHistoryCount() * 0.4f, 1e-4f);
    EXPECT_GT (r.flatness, 0.5f); // white noise is flat
    EXPECT_NEAR (r.pitchConfidence, (1.0f - r.flatness) * 0.6f, 1e-6f);
    EXPECT_GT (r.dynVariance, 0.0f);
    EXPECT_LT (r.dynVariance, 1.0f);
    EXPECT_NEAR (r.correlation, s.correlation, 0.2f);

    processor.masterLoudnessRange = -1.0f;
    feed (test::makeNoise (2, 2048, 0.3f));
    EXPECT_EQ (processor.readChannelSlot (0).loudnessLufs, processor.getMasterIntegratedLufs());
    EXPECT_EQ (processor.readChannelSlot (0).loudnessRange, 0.0f);
}

TEST_F (MasterBand, DisplaySpectrumPeaksAtTheSineBin)
{
    processor.prepareToPlay (48000.0, 512);

    float curve[1024];
    processor.copyMasterSpectrum (curve);

    for (float v : curve)
        ASSERT_EQ (v, 0.0f);

    // Bin 64 at 48 kHz is 1500 Hz; a Hann window halves the amplitude: 0.5 × A / 2.
    feed (test::makeSine (2, 8192, 64.0 * 48000.0 / 2048.0, 48000.0, 0.8f));
    processor.copyMasterSpectrum (curve);
    EXPECT_EQ (std::max_element (curve, curve + 1024) - curve, 64);
    EXPECT_NEAR (curve[64], 0.8f * 0.25f, 0.005f);
}

TEST_F (MasterBand, SpectralSlopeFromBandLevels)
{
    // White noise: the wider bands higher up hold more energy, so the levels rise with frequency.
    processor.prepareToPlay (44100.0, 512);
    feed (test::makeNoise (2, 44100 * 2, 0.3f));
    EXPECT_GT (processor.getMasterSnapshot().spectralSlope, 0.5f);

    NuvraAudioProcessor sine (block.name);
    sine.prepareToPlay (44100.0, 512);
    auto audio = test::makeSine (2, 44100, 1000.0, 44100.0, 0.5f);
    test::processInBlocks (sine, audio, 512);
    EXPECT_EQ (sine.getMasterSnapshot().spectralSlope, 0.0f); // fewer than 3 bands above -65
}
