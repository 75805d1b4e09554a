// The master-bus meters and the live master snapshot, checked against hand-worked values.
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace nuvra;

using MasterMeter = test::ProcessorFixture;

TEST_F (MasterMeter, DigitalSilence)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    feed (silence);

    EXPECT_EQ (processor.getMasterMomentaryLufs(), -70.0f);
    EXPECT_EQ (processor.getMasterIntegratedLufs(), -70.0f);
    EXPECT_EQ (processor.getMasterPeakDb(), -70.0f);

    const auto s = processor.getMasterSnapshot();
    EXPECT_EQ (s.rmsDb, -70.0f);
    EXPECT_EQ (s.dynamicRange, 0.0f);
    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_EQ (s.width, 0.0f);
    EXPECT_EQ (s.lrImbalance, 0.0f);
    EXPECT_EQ (s.transientRatio, 0.0f);
    EXPECT_EQ (s.truePeakDb, -70.0f);
    EXPECT_EQ (s.lufsShortTermMin, -70.0f);
    EXPECT_EQ (s.lufsShortTermMax, -70.0f);
    EXPECT_EQ (s.monoFoldLoss, 0.0f);
    EXPECT_EQ (s.dcOffset, 0.0f);
    EXPECT_FALSE (s.sampleClip);
    EXPECT_FALSE (s.truePeakOver);
    EXPECT_EQ (s.noiseFloorDb, -96.0f);
}

TEST_F (MasterMeter, ThousandHertzSineReadsItsLoudness)
{
    // A stereo 997 Hz sine at -20 dBFS peak: two channels of mean square 0.005 each, raised by
    // the filter's power gain at 997 Hz (1.11141, from its frequency response), give -20.232 LUFS.
    processor.prepareToPlay (48000.0, 480);
    feed (test::makeSine (2, 48000 * 10, 997.0, 48000.0, 0.1f), 480);

    const float expected = -0.691f + 10.0f * std::log10 (2.0f * 0.005f * 1.1114121f);
    EXPECT_NEAR (processor.getMasterMomentaryLufs(), expected, 0.01f);
    EXPECT_NEAR (processor.getMasterIntegratedLufs(), expected, 0.15f); // the window's ramp counts
    EXPECT_LT (processor.getMasterIntegratedLufs(), processor.getMasterMomentaryLufs());
    EXPECT_NEAR (processor.getMasterPeakDb(), -20.0f, 0.01f);

    const auto s = processor.getMasterSnapshot();
    EXPECT_NEAR (s.rmsDb, -23.01f, 0.1f);
    EXPECT_NEAR (s.dynamicRange, 3.01f, 0.1f);
    EXPECT_NEAR (s.correlation, 1.0f, 1e-5f);
    EXPECT_NEAR (s.width, 0.0f, 1e-5f);
    EXPECT_NEAR (s.monoFoldLoss, 0.0f, 1e-4f);
    EXPECT_NEAR (s.lufsShortTermMax, expected, 0.02f);
    EXPECT_LT (s.lufsShortTermMin, s.lufsShortTermMax - 10.0f); // the window was filling at the start
}

TEST_F (MasterMeter, MonoInput)
{
    processor.prepareToPlay (44100.0, 512);
    feed (test::makeSine (1, 512 * 86, 440.0, 44100.0, 0.5f));

    const auto s = processor.getMasterSnapshot();
    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_EQ (s.width, 0.0f);
    EXPECT_EQ (s.lrImbalance, 0.0f);
    EXPECT_EQ (s.monoFoldLoss, 0.0f);
    EXPECT_EQ (processor.getMasterMidRms(), 0.0f); // mid/side keep their values without a stereo block
    EXPECT_NEAR (s.rmsDb, -9.03f, 0.15f);
}

TEST_F (MasterMeter, LeftRightImbalance)
{
    struct Case
    {
        const char* what;
        float left, right, expected;
    };

    const Case cases[] {
        { "left 6 dB louder", 0.5f, 0.25f, 6.0206f },
        { "right 6 dB louder", 0.25f, 0.5f, -6.0206f },
        { "left only", 0.5f, 0.0f, 0.0f },
        { "right only", 0.0f, 0.5f, 0.0f },
        { "clamped", 0.5f, 0.5e-3f, 24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NuvraAudioProcessor p (block.name);
        p.prepareToPlay (48000.0, 512);
        auto audio = test::makeSine (2, 4800, 1000.0, 48000.0, 1.0f);
        audio.applyGain (0, 0, 4800, c.left);
        audio.applyGain (1, 0, 4800, c.right);
        test::processInBlocks (p, audio, 480);
        EXPECT_NEAR (p.getMasterSnapshot().lrImbalance, c.expected, 0.01f);
    }
}

TEST_F (MasterMeter, OppositePolarityReadsAsSideOnly)
{
    processor.prepareToPlay (48000.0, 512);
    auto audio = test::makeSine (2, 4800, 1000.0, 48000.0, 0.5f);
    audio.applyGain (1, 0, 4800, -1.0f);
    feed (audio);

    const auto s = processor.getMasterSnapshot();
    EXPECT_NEAR (s.correlation, -1.0f, 1e-5f);
    EXPECT_EQ (s.width, 0.0f); // mid is 0: no ratio
    EXPECT_EQ (s.monoFoldLoss, 0.0f); // F is 0
    EXPECT_NEAR (processor.getMasterSideRms(), 0.5f / std::sqrt (2.0f), 1e-3f);
    EXPECT_NEAR (processor.getMasterMidRms(), 0.0f, 1e-6f);
}

TEST_F (MasterMeter, TruePeakOfAQuarterRateSine)
{
    // fs/4 at 45 degrees: every sample is ±0.7071, the waveform peaks at 1.0 between them. The
    // cubic through four neighbours reaches 0.7071 × 1.25 half-way between two equal samples.
    processor.prepareToPlay (48000.0, 512);
    feed (test::makeSine (2, 4096, 12000.0, 48000.0, 1.0f, juce::MathConstants<double>::pi / 4.0));

    const auto s = processor.getMasterSnapshot();
    EXPECT_NEAR (s.peakDb, -3.0103f, 0.001f);
    EXPECT_NEAR (s.truePeakDb, 20.0f * std::log10 (0.70710678f * 1.25f), 0.001f);
    EXPECT_FALSE (s.truePeakOver); // -1.07 dBTP stays under -1
    EXPECT_FALSE (s.sampleClip);

    // A little louder and the true peak is over, the sample peak still not clipping.
    NuvraAudioProcessor louder (block.name);
    louder.prepareToPlay (48000.0, 512);
    auto audio = test::makeSine (2, 4096, 12000.0, 48000.0, 1.05f, juce::MathConstants<double>::pi / 4.0);
    test::processInBlocks (louder, audio, 512);
    EXPECT_TRUE (louder.getMasterSnapshot().truePeakOver);
    EXPECT_FALSE (louder.getMasterSnapshot().sampleClip);
}

TEST_F (MasterMeter, OneSampleBlocksUseTheSampleMagnitude)
{
    processor.prepareToPlay (48000.0, 1);
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.5f);
    one.setSample (1, 0, -0.25f);
    processor.processBlock (one, midi);

    const auto s = processor.getMasterSnapshot();
    EXPECT_NEAR (s.truePeakDb, -6.0206f, 1e-3f);
    EXPECT_NEAR (s.peakDb, -6.0206f, 1e-3f);
}

TEST_F (MasterMeter, IntegratedLoudnessGatesLoudThenQuiet)
{
    // 10 s at about -20 LUFS, then 10 s at about -40 LUFS: the quiet blocks fall under the
    // relative gate (10 LU below the running mean) and leave the value near the loud part's.
    processor.prepareToPlay (48000.0, 480);
    feed (test::makeSine (2, 480000, 997.0, 48000.0, 0.1f), 480);
    const float afterLoud = processor.getMasterIntegratedLufs();
    EXPECT_NEAR (afterLoud, -20.23f, 0.15f);

    feed (test::makeSine (2, 480000, 997.0, 48000.0, 0.01f), 480);
    EXPECT_NEAR (processor.getMasterIntegratedLufs(), afterLoud, 0.5f);
    EXPECT_NEAR (processor.getMasterMomentaryLufs(), -40.23f, 0.02f);

    // Quiet-only material is gated against itself and reads its own level.
    NuvraAudioProcessor quiet (block.name);
    quiet.prepareToPlay (48000.0, 480);
    auto q = test::makeSine (2, 480000, 997.0, 48000.0, 0.01f);
    test::processInBlocks (quiet, q, 480);
    EXPECT_NEAR (quiet.getMasterIntegratedLufs(), -40.23f, 0.15f);
}

TEST_F (MasterMeter, LoudnessHistoryStepsCarryTheRemainder)
{
    // 4096-sample blocks at 44100 Hz against a step of 17640: entries after block 5, 9, 13, 18...
    processor.prepareToPlay (44100.0, 4096);
    const auto& meters = processor.getMasterMeters();
    std::vector<int> blocksWithEntry;
    int previous = 0;

    for (int b = 1; b <= 22; ++b)
    {
        auto audio = test::makeSine (2, 4096, 440.0, 44100.0, 0.2f);
        processor.processBlock (audio, midi);

        if (meters.getLoudnessHistoryCount() != previous)
            blocksWithEntry.push_back (b);

        previous = meters.getLoudnessHistoryCount();
    }

    const std::vector<int> expected { 5, 9, 13, 18, 22 };
    EXPECT_EQ (blocksWithEntry, expected);
}

TEST_F (MasterMeter, LoudnessHistoryRingSaturatesAt1200)
{
    processor.prepareToPlay (1000.0, 400); // one history entry per 400-sample block
    juce::AudioBuffer<float> audio (2, 400);

    for (int b = 0; b < 1300; ++b)
    {
        audio.clear();
        audio.setSample (0, 0, 0.5f);
        processor.processBlock (audio, midi);
    }

    EXPECT_EQ (processor.getMasterMeters().getLoudnessHistoryCount(), 1200);
    EXPECT_EQ (processor.getMasterMeters().getLoudnessHistoryPos(), 100);
}

TEST_F (MasterMeter, LevelHistoryTakesOneValuePerThreeSeconds)
{
    processor.prepareToPlay (1000.0, 500);
    feed (test::makeSine (2, 3000 * 2 + 500, 50.0, 1000.0, 0.1f), 500);
    const auto& meters = processor.getMasterMeters();
    ASSERT_EQ (meters.getLevelHistoryCount(), 2);
    EXPECT_NEAR (meters.getLevelHistoryValue (0), 10.0f * std::log10 (0.005f), 0.05f);
}

TEST_F (MasterMeter, KWeightingStagesAtTheirEnds)
{
    // The shelf passes DC unchanged and lifts Nyquist by 4 dB; the high-pass blocks DC and
    // passes Nyquist. Gains read from the coefficients: H(1) and H(-1).
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        MasterMeters::Biquad shelf, highPass;
        MasterMeters::computeKWeighting (rate, shelf, highPass);

        const auto atDc = [] (const MasterMeters::Biquad& f) { return (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2); };
        const auto atNyquist = [] (const MasterMeters::Biquad& f) { return (f.b0 - f.b1 + f.b2) / (1.0 - f.a1 + f.a2); };

        EXPECT_NEAR (atDc (shelf), 1.0, 1e-9);
        EXPECT_NEAR (atNyquist (shelf), std::pow (10.0, 0.2), 1e-9);
        EXPECT_NEAR (atDc (highPass), 0.0, 1e-12);
        EXPECT_NEAR (atNyquist (highPass), 1.0, 1e-9);
        EXPECT_EQ (shelf.x1 + shelf.y1 + highPass.x2 + highPass.y2, 0.0);
    }
}

TEST_F (MasterMeter, DcOffsetAndTransientRatio)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> dc (2, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            dc.setSample (c, i, 0.1f);

    processor.processBlock (dc, midi);
    auto s = processor.getMasterSnapshot();
    EXPECT_NEAR (s.dcOffset, 0.1f, 1e-6f);
    EXPECT_NEAR (s.transientRatio, 0.0f, 1e-4f); // the first 5 ms are as loud as the block

    // A click at the start of an otherwise quiet block stands out.
    juce::AudioBuffer<float> click (2, 512);
    click.clear();

    for (int c = 0; c < 2; ++c)
    {
        click.setSample (c, 0, 1.0f);
        for (int i = 1; i < 512; ++i)
            click.setSample (c, i, 0.01f);
    }

    processor.processBlock (click, midi);
    EXPECT_GT (processor.getMasterSnapshot().transientRatio, 20.0f);
}

TEST_F (MasterMeter, DefaultRecords)
{
    const AnalysisSnapshot s;
    EXPECT_EQ (s.lufsShortTerm, -70.0f);
    EXPECT_EQ (s.truePeakDb, -70.0f);

    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_EQ (s.bandShare[b], 0.0f);
        EXPECT_EQ (s.bandDb[b], -70.0f);
    }

    for (float c : { s.correlation, s.correlationSub, s.correlationBass, s.correlationMid, s.correlationHigh, s.oddEvenRatio })
        EXPECT_EQ (c, 1.0f);

    EXPECT_EQ (s.noiseFloorDb, -96.0f);
    EXPECT_EQ (s.spectralFrames, 0);
    EXPECT_FALSE (s.lowConfidence);
    EXPECT_TRUE (s.confidenceNote.isEmpty());

    AnalysisSnapshot copy (s);
    copy.genre = "Pop";
    copy.confidenceNote = "note";
    EXPECT_EQ (s.genre, "Unknown");
    EXPECT_EQ (s.skillLevel, "Beginner");
    EXPECT_TRUE (s.confidenceNote.isEmpty());

    static_assert (std::is_trivially_copyable_v<AnalysisValues>);
    static_assert (std::is_trivially_copyable_v<ChannelMeasures>);

    const StemSlot stem;
    EXPECT_EQ (stem.audio.getNumChannels(), 0);
    EXPECT_EQ (stem.sampleRate, 44100.0);
    const ReferenceSlot reference;
    EXPECT_EQ (reference.number, 0);
    EXPECT_FALSE (reference.spectrumValid);
    EXPECT_EQ (reference.spectrum[1023], 0.0f);
}
