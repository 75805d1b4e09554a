/*
 * Exercises the reader measurement engine and its audio processor under conditions a real-time
 * host can produce: every pairing of seven sample rates and seven block sizes, blocks holding NaN
 * or infinity, finite samples whose squares overflow, and processing under an allocation counter.
 * Signals come from SignalFeeder, which prepares the engine and feeds it generated audio block by
 * block while tracking the sample position. allValues flattens every published float and
 * expectPublishedRanges bounds each one, so a test can range-check or compare a whole result at
 * once. The last test reads the processor's published slot back through ReaderLink and checks it
 * against the engine's measures.
 */
#include "ReaderMeasurementSignals.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TestEnvironment.h"
#include "reader/ReaderAudioProcessor.h"
#include "reader/ReaderLink.h"
#include "reader/ReaderMeasurementEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace nuvra;
using test::SignalFeeder;

namespace
{
/** Every published float, in slot order, for comparisons and range checks. */
std::vector<float> allValues (const ReaderMeasures& m)
{
    // The boolean tailFloorValid is mapped to 1 or 0 so that it takes part both in the finiteness
    // checks and in the exact comparison between two engines.
    std::vector<float> v { m.momentaryLufs, m.peakDb, m.rmsDb, m.correlation, m.stereoWidth, m.transientIndex,
                           m.attackMs, m.decayMs, m.pitchHz, m.pitchConfidence, m.dynVariance, m.thdPercent,
                           m.oddEvenRatio, m.spectralFlatness, m.delayMs, m.delayWet, m.loudnessRange,
                           m.secondsAnalysed, m.resonance1Hz, m.resonance1Db, m.resonance2Hz, m.resonance2Db,
                           m.tailFloorDb, m.tailFloorValid ? 1.0f : 0.0f };
    // Both band arrays are appended whole, so the vector follows the arrays' length without
    // changes here.
    v.insert (v.end(), std::begin (m.bandShares), std::end (m.bandShares));
    v.insert (v.end(), std::begin (m.bandLevelsDb), std::end (m.bandLevelsDb));
    return v;
}

// ASSERT_TRUE inside this void helper returns only from the helper, so a non-finite value skips
// the range checks while the calling test goes on.
void expectPublishedRanges (const ReaderMeasures& m, double fs)
{
    for (const auto value : allValues (m))
        ASSERT_TRUE (std::isfinite (value));

    EXPECT_GE (m.momentaryLufs, -70.0f);
    EXPECT_LE (m.momentaryLufs, 0.0f);
    EXPECT_GE (m.peakDb, -70.0f);
    EXPECT_GE (m.rmsDb, -70.0f);
    // RMS cannot exceed the peak of the same samples; the 1e-4 dB margin absorbs rounding when the
    // two are equal, as for a constant signal.
    EXPECT_LE (m.rmsDb, m.peakDb + 1e-4f);

    for (int b = 0; b < numReaderBands; ++b)
    {
        EXPECT_GE (m.bandShares[b], 0.0f);
        EXPECT_LE (m.bandShares[b], 1.0f);
    }

    EXPECT_GE (m.correlation, -1.0f);
    EXPECT_LE (m.correlation, 1.0f);
    EXPECT_GE (m.stereoWidth, 0.0f);
    EXPECT_LE (m.stereoWidth, 2.0f);
    EXPECT_GE (m.transientIndex, 0.0f);
    EXPECT_LE (m.transientIndex, 30.0f);
    EXPECT_GT (m.attackMs, 0.0f);
    EXPECT_GE (m.decayMs, 0.0f);
    EXPECT_LE (m.decayMs, 3000.0f);
    EXPECT_GE (m.pitchHz, 0.0f);
    // A detected pitch must lie below Nyquist, for example under 11025 Hz at 22050 Hz.
    EXPECT_LT (m.pitchHz, fs / 2.0);
    EXPECT_GE (m.pitchConfidence, 0.0f);
    EXPECT_LE (m.pitchConfidence, 1.0f);
    EXPECT_GE (m.dynVariance, 0.0f);
    EXPECT_GE (m.thdPercent, 0.0f);
    EXPECT_LE (m.thdPercent, 100.0f);
    EXPECT_GE (m.oddEvenRatio, 0.0f);
    EXPECT_GE (m.spectralFlatness, 0.0f);
    EXPECT_LE (m.spectralFlatness, 1.0f);
    // The published delay time is expected to equal the decay time exactly, bit for bit.
    EXPECT_EQ (m.delayMs, m.decayMs);
    EXPECT_GE (m.delayWet, 0.0f);
    EXPECT_LE (m.delayWet, 1.0f);
    EXPECT_GE (m.loudnessRange, 0.0f);
    EXPECT_LE (m.loudnessRange, 30.0f);
    EXPECT_GE (m.resonance1Hz, 0.0f);
    EXPECT_GE (m.resonance2Hz, 0.0f);
    EXPECT_GE (m.tailFloorDb, -80.0f);
    EXPECT_LE (m.tailFloorDb, 0.0f);
}
} // namespace

TEST (ReaderMeasurementRealTime, SampleRatesAndBlockSizesKeepTheMeasuresInRange)
{
    // 49 combinations, with block sizes from 1 to 8192 that include non-powers of two such as 7
    // and 4097.
    for (const auto fs : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto block : { 1, 7, 64, 512, 2048, 4097, 8192 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, block " << block);
            ReaderMeasurementEngine engine;
            SignalFeeder feeder (engine, fs, 2, block);
            // Block size 1 at high rates is slow to feed: a shorter stretch there.
            const auto seconds = block < 64 ? 0.6 : 1.5;
            feeder.feedSeconds (seconds, test::musicalSignal (fs));

            const auto& m = engine.getMeasures();
            expectPublishedRanges (m, fs);
            // feedSeconds rounds seconds × rate to whole samples, so the expected time is computed
            // the same way; 0.6 s at 22050 Hz is 13230 samples, exactly 0.6 s.
            EXPECT_NEAR (m.secondsAnalysed, (float) (std::llround (seconds * fs) / fs), 1e-4f);
            // musicalSignal is expected to sit well above -30 LUFS, and its 110 Hz bass to leave a
            // non-zero share in band 1 at every rate.
            EXPECT_GT (m.momentaryLufs, -30.0f);
            EXPECT_GT (m.bandShares[1], 0.0f);
        }
}

TEST (ReaderMeasurementRealTime, NonFiniteBlocksAreLeftUnmeasured)
{
    const double fs = 48000.0;
    // Two separate generators are needed: musicalSignal keeps its noise source behind a shared
    // pointer, so one Signal fed to both engines would interleave the random draws and the two
    // engines would hear different noise.
    const auto signal = test::musicalSignal (fs);
    const auto signalCopy = test::musicalSignal (fs);

    ReaderMeasurementEngine engine, reference;
    SignalFeeder feeder (engine, fs, 2, 512), referenceFeeder (reference, fs, 2, 512);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Round r puts poison[r] on channel r % 2 at sample 100 + r: NaN on the left, +inf on the
    // right, then -inf on the left.
    const float poison[] = { nan, inf, -inf };

    for (int round = 0; round < 3; ++round)
    {
        feeder.feedSeconds (1.0, signal);
        referenceFeeder.feedSeconds (1.0, signalCopy);

        // One bad sample somewhere in an otherwise ordinary block.
        juce::AudioBuffer<float> bad (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (bad.getWritePointer (ch), 0.25f, 512);
        bad.setSample (round % 2, 100 + round, poison[round]);
        // analyseBlock still returns true for a poisoned block; only the measures must stay
        // untouched.
        EXPECT_TRUE (engine.analyseBlock (bad));

        for (const auto value : allValues (engine.getMeasures()))
            ASSERT_TRUE (std::isfinite (value));
    }

    // The bad blocks changed nothing: both engines agree to the last bit.
    feeder.feedSeconds (2.0, signal);
    referenceFeeder.feedSeconds (2.0, signalCopy);
    // Exact equality also covers secondsAnalysed, so the three rejected 512-sample blocks must not
    // have been counted.
    EXPECT_EQ (allValues (engine.getMeasures()), allValues (reference.getMeasures()));
}

TEST (ReaderMeasurementRealTime, RecoversFromAnOverloadOfFiniteSamples)
{
    const double fs = 48000.0;
    ReaderMeasurementEngine engine, reference;
    SignalFeeder feeder (engine, fs, 2, 512), referenceFeeder (reference, fs, 2, 512);

    // 1e30 is a finite float, but its square lies far beyond the float range, so a power sum kept
    // in float would overflow to infinity.
    feeder.feedSeconds (0.5, test::sine (1000.0, fs, 1e30));
    for (const auto value : allValues (engine.getMeasures()))
        ASSERT_TRUE (std::isfinite (value));

    feeder.feedSeconds (1.0, test::sine (1000.0, fs, 0.1));
    referenceFeeder.feedSeconds (1.0, test::sine (1000.0, fs, 0.1));

    // The 0.4 s window holds only the quiet sine again.
    EXPECT_NEAR (engine.getMeasures().momentaryLufs, reference.getMeasures().momentaryLufs, 1e-3f);
    // The peak of the 0.1-amplitude sine is 20·log10(0.1) = -20 dB; reaching it shows that the
    // overload left no held peak behind.
    EXPECT_NEAR (engine.getMeasures().peakDb, -20.0f, 0.01f);
    expectPublishedRanges (engine.getMeasures(), fs);
}

TEST (ReaderMeasurementRealTime, ProcessBlockAllocatesNothingAfterPrepare)
{
    // Where counting is unavailable the test is skipped rather than passing with a count of zero.
    if (! test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    struct Case { double fs; int block; double seconds; };
    // Block 1 at 22050 Hz calls processBlock once per sample, so that case runs for only one
    // second.
    const Case cases[] = { { 48000.0, 512, 8.0 }, { 44100.0, 64, 8.0 }, { 96000.0, 8192, 8.0 }, { 22050.0, 1, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, block " << c.block);
        test::UniqueBlockName block;
        ReaderAudioProcessor processor (block.name);
        processor.prepareToPlay (c.fs, c.block);

        // Render the whole signal first, so that only the processor runs under the counter.
        const auto total = (int) (c.seconds * c.fs);
        juce::AudioBuffer<float> audio (2, total);
        const auto signal = test::musicalSignal (c.fs);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                audio.setSample (ch, i, signal (ch, i));

        juce::AudioBuffer<float> view;
        juce::MidiBuffer midi;
        size_t allocations = 0;

        {
            const test::ScopedAllocationCounter counter;

            // Only whole blocks are processed and any remainder is dropped: 8 s at 96000 Hz is
            // 768000 samples, which makes 93 blocks of 8192, or 761856 samples (about 7.94 s),
            // still above the 0.9 × 8 s bound below.
            for (int start = 0; start + c.block <= total; start += c.block)
            {
                float* channels[] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
                // The view points into the pre-rendered buffer at each block's start, so
                // processBlock works on that slice in place without a copy.
                view.setDataToReferTo (channels, 2, c.block);
                processor.processBlock (view, midi);
            }

            allocations = counter.getCount();
        }

        EXPECT_EQ (allocations, 0u);
        // Six seconds of sound give the loudness range its first value: the sort ran too.
        if (c.seconds > 6.0)
        {
            // Short-term values start after three seconds of sound and come once per second after
            // that, so 8 s yield about six.
            EXPECT_GT (processor.getEngine().getLoudness().getNumShortTermValues(), 3);
        }
        EXPECT_GT (processor.getEngine().getMeasures().secondsAnalysed, 0.9f * (float) c.seconds);
    }
}

TEST (ReaderMeasurementRealTime, ProcessorPublishesTheMeasuresAndPassesAudioThrough)
{
    test::UniqueBlockName block;
    ReaderAudioProcessor processor (block.name);
    // A negative slot index would mean the processor has no slot in the shared block, and every
    // later read depends on having one.
    ASSERT_GE (processor.getSlotIndex(), 0);

    ReaderLink reading (block.name);
    ASSERT_TRUE (reading.open());
    const auto slot = processor.getSlotIndex();

    // Before the first prepareToPlay nothing is measured or published.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    ReaderSlotCopy copy {};
    ASSERT_TRUE (reading.readSlot (slot, copy));
    // updateCount stays 0 because nothing is published before prepareToPlay.
    EXPECT_EQ (copy.updateCount, 0);

    const double fs = 48000.0;
    processor.prepareToPlay (fs, 512);
    const auto signal = test::sine (1000.0, fs, 0.5);

    for (int b = 0; b < 200; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, signal (ch, b * 512 + i));

        // A copy of the input is kept so the output can be compared byte for byte: the processor
        // must pass the audio through unchanged.
        juce::AudioBuffer<float> original (buffer);
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 512 * sizeof (float)), 0);
    }

    ASSERT_TRUE (reading.readSlot (slot, copy));
    const auto& m = processor.getEngine().getMeasures();
    // There is one publish per processed block: 200 blocks after prepare give 200 updates, and 200
    // × 512 / 48000 ≈ 2.133 s analysed.
    EXPECT_EQ (copy.updateCount, 200);
    EXPECT_EQ (copy.momentaryLufs, m.momentaryLufs);
    // The sine's amplitude of 0.5 gives a peak of 20·log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR (copy.peakDb, 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_EQ (copy.bandShares[3], m.bandShares[3]);
    EXPECT_EQ (copy.bandLevelsDb[3], m.bandLevelsDb[3]);
    EXPECT_EQ (copy.pitchConfidence, m.pitchConfidence);
    EXPECT_EQ (copy.attackMs, m.attackMs);
    EXPECT_EQ (copy.spectralFlatness, m.spectralFlatness);
    EXPECT_NEAR (copy.secondsAnalysed, 200 * 512 / fs, 1e-4);
    // The processor's meter getters report the engine's own published values.
    EXPECT_EQ (processor.getMeterLufs(), m.momentaryLufs);
    EXPECT_EQ (processor.getMeterPeakDb(), m.peakDb);
}
