/*
 * Checks the time-domain half of the reader measurements: the weighting filter and loudness, peak
 * and RMS, stereo correlation and width, short-term loudness and loudness range, crest spread,
 * attack and decay, and the tail floor between hits. Expected values are derived independently
 * inside the tests: weightingPowerGain rebuilds the filter's response from its defining constants,
 * and closed forms stand for the smoothing and envelope steps. Engine tests feed SignalFeeder
 * signals through ReaderMeasurementEngine, while LoudnessTracker is also driven directly with
 * energies at very low rates, so whole seconds pass in a few hundred calls. The last test checks
 * that prepare resets the time-domain state but leaves the spectral values as published.
 */
#include "ReaderMeasurementSignals.h"
#include "reader/KWeightingFilter.h"
#include "reader/LoudnessTracker.h"
#include "reader/ReaderMeasurementEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <vector>

using namespace nuvra;
using test::SignalFeeder;

namespace
{
/** The weighting's power gain at a frequency, evaluated from the filter's defining constants. */
double weightingPowerGain (double frequency, double fs)
{
    // z = e^{jω} lies on the unit circle; dividing by z and z² gives the z⁻¹ and z⁻² terms of each
    // biquad's transfer function.
    const auto z = std::polar (1.0, juce::MathConstants<double>::twoPi * frequency / fs);
    const auto response = [z] (double b0, double b1, double b2, double a1, double a2)
    { return (b0 + b1 / z + b2 / (z * z)) / (1.0 + a1 / z + a2 / (z * z)); };

    const auto w0 = juce::MathConstants<double>::twoPi * 1681.974450955533 / fs;
    // The shelf gain as an amplitude factor: 10^(gain/40) is the square root of the linear gain of
    // about 4 dB.
    const auto a = std::pow (10.0, 3.99984385397 / 40.0);
    // Cookbook-style high-shelf coefficients with Q = 1/√2 (alpha = sin w0 / √2), each divided by
    // a0 so the denominator starts at 1.
    const auto alpha = std::sin (w0) / std::sqrt (2.0), c = std::cos (w0), s = 2.0 * std::sqrt (a) * alpha;
    const auto a0 = (a + 1) - (a - 1) * c + s;
    const auto shelf = response (a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                                 a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
                                 ((a + 1) - (a - 1) * c - s) / a0);

    const auto v0 = juce::MathConstants<double>::twoPi * 38.13547087602444 / fs;
    // The high-pass uses alpha = sin v0, that is Q = 0.5, again normalised by its own a0.
    const auto hpAlpha = std::sin (v0), hc = std::cos (v0), h0 = 1 + hpAlpha;
    const auto highPass = response ((1 + hc) / 2 / h0, -(1 + hc) / h0, (1 + hc) / 2 / h0, -2 * hc / h0, (1 - hpAlpha) / h0);

    // The two stages run in series, so their responses multiply; std::norm gives |H|², the power
    // gain.
    return std::norm (shelf * highPass);
}

float crestOf (const ReaderMeasures& m)
{
    // Clamped at 0, so silence, where both values floor at -70, gives a crest of exactly 0.
    return std::max (m.peakDb - m.rmsDb, 0.0f);
}
} // namespace

TEST (ReaderMeasurementTimeDomain, SilenceGivesFloorsAndNeutralValues)
{
    // Eight combinations of channel count, rate and block size, 7 s each, which is long enough for
    // a loudness range to start if any short-term value were collected.
    for (const auto channels : { 1, 2 })
        for (const auto fs : { 44100.0, 48000.0 })
            for (const auto block : { 64, 512 })
            {
                SCOPED_TRACE (testing::Message() << channels << " ch, " << fs << " Hz, block " << block);
                ReaderMeasurementEngine engine;
                SignalFeeder feeder (engine, fs, channels, block);
                feeder.feedSeconds (7.0, test::silence());

                const auto& m = engine.getMeasures();
                EXPECT_EQ (m.peakDb, -70.0f);
                EXPECT_EQ (m.rmsDb, -70.0f);
                EXPECT_EQ (m.momentaryLufs, -70.0f);
                EXPECT_EQ (crestOf (m), 0.0f);
                // In silence the two channels are identical, so they read as fully correlated with
                // no width, and attack keeps its 5 ms starting value.
                EXPECT_EQ (m.correlation, 1.0f);
                EXPECT_EQ (m.stereoWidth, 0.0f);
                EXPECT_EQ (m.transientIndex, 0.0f);
                EXPECT_EQ (m.dynVariance, 0.0f);
                EXPECT_EQ (m.loudnessRange, 0.0f);
                // Silent seconds add no short-term values, so the loudness range stays 0.
                EXPECT_EQ (engine.getLoudness().getNumShortTermValues(), 0);
                EXPECT_EQ (m.attackMs, 5.0f);
                EXPECT_EQ (m.decayMs, 0.0f);
                EXPECT_EQ (m.delayMs, 0.0f);
                EXPECT_EQ (m.delayWet, 0.0f);
                EXPECT_FALSE (m.tailFloorValid);
                EXPECT_NEAR (m.secondsAnalysed, 7.0f, 1e-4f);
                EXPECT_EQ (engine.getMeterLufs(), -70.0f);
                EXPECT_EQ (engine.getMeterPeakDb(), -70.0f);
            }
}

TEST (ReaderMeasurementTimeDomain, NothingIsMeasuredBeforePrepareOrForAnEmptyBlock)
{
    ReaderMeasurementEngine engine;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // Before prepare there is no rate, so analyseBlock refuses the block and returns false.
    EXPECT_FALSE (engine.analyseBlock (buffer));

    engine.prepare (48000.0, 256);
    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_FALSE (engine.analyseBlock (empty));
    juce::AudioBuffer<float> noChannels (0, 256);
    EXPECT_FALSE (engine.analyseBlock (noChannels));
    // Rejected blocks do not count towards secondsAnalysed.
    EXPECT_EQ (engine.getMeasures().secondsAnalysed, 0.0f);

    EXPECT_TRUE (engine.analyseBlock (buffer));

    // A zero or negative rate leaves the engine unable to measure again, even after it has already
    // measured.
    for (const auto unusableRate : { 0.0, -44100.0 })
    {
        engine.prepare (unusableRate, 256);
        EXPECT_FALSE (engine.analyseBlock (buffer));
    }
}

TEST (ReaderMeasurementTimeDomain, WeightingFilterFollowsItsResponse)
{
    for (const auto fs : { 44100.0, 48000.0, 192000.0 })
        for (const auto hz : { 25.0, 38.0, 100.0, 1000.0, 1682.0, 6000.0, 10000.0 })
        {
            KWeightingFilter filter;
            filter.prepare (fs);
            double energy = 0.0;
            // One second of samples, of which the first half lets the filter's start-up transient
            // die away.
            const auto total = (int) fs, settle = total / 2;

            for (int i = 0; i < total; ++i)
            {
                const auto y = filter.process (std::sin (juce::MathConstants<double>::twoPi * hz * i / fs));
                if (i >= settle)
                    energy += y * y;
            }

            // Half a second of a sine of amplitude 1 has a mean square of 1/2 before the filter.
            const auto measuredDb = 10.0 * std::log10 (2.0 * energy / (total - settle));
            EXPECT_NEAR (measuredDb, 10.0 * std::log10 (weightingPowerGain (hz, fs)), 0.02) << fs << " Hz, " << hz << " Hz";
        }

    // The shelf lifts high frequencies by about 4 dB; the high-pass takes 3 dB... and more below.
    EXPECT_NEAR (10.0 * std::log10 (weightingPowerGain (15000.0, 48000.0)), 4.0, 0.1);
    EXPECT_LT (10.0 * std::log10 (weightingPowerGain (20.0, 48000.0)), -6.0);
}

TEST (ReaderMeasurementTimeDomain, FullScaleSineLoudnessFollowsTheWeighting)
{
    struct Case { double fs; double hz; double amplitude; };
    // Four rates at 1 kHz, most at full scale, plus low, high and quiet tones whose expected
    // loudness lies below 0.
    const Case cases[] = { { 44100.0, 1000.0, 1.0 }, { 48000.0, 1000.0, 1.0 }, { 96000.0, 1000.0, 1.0 },
                           { 48000.0, 100.0, 0.5 }, { 48000.0, 8000.0, 0.25 }, { 22050.0, 1000.0, 0.1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.hz << " Hz sine at " << c.amplitude);
        ReaderMeasurementEngine engine;
        // Blocks of 20 ms hold whole periods, so the block RMS is the sine's.
        SignalFeeder feeder (engine, c.fs, 2, (int) (c.fs / 50.0));
        feeder.feedSeconds (1.0, test::sine (c.hz, c.fs, c.amplitude));

        // Two channels of a sine: energy 2 × amplitude² / 2 × |H|².
        const auto expected = 10.0 * std::log10 (c.amplitude * c.amplitude * weightingPowerGain (c.hz, c.fs)) - 0.691;
        const auto& m = engine.getMeasures();
        // Momentary loudness is capped at 0, so the expectation is clamped the same way.
        EXPECT_NEAR (m.momentaryLufs, std::min (expected, 0.0), 0.01);
        EXPECT_LE (m.momentaryLufs, 0.0f);
        EXPECT_EQ (engine.getMeterLufs(), m.momentaryLufs);
        // The sampled sine may miss its crest, so the peak is only bounded above by the amplitude.
        EXPECT_LE (m.peakDb, 20.0 * std::log10 (c.amplitude) + 1e-4);
        EXPECT_EQ (engine.getMeterPeakDb(), m.peakDb);
        // The RMS of one channel's sine is amplitude / √2; 0.1 gives about -23.01 dB.
        EXPECT_NEAR (m.rmsDb, 20.0 * std::log10 (c.amplitude / std::sqrt (2.0)), 0.01);
    }
}

TEST (ReaderMeasurementTimeDomain, StereoCorrelationAndWidth)
{
    const double fs = 48000.0;
    const auto twoPi = juce::MathConstants<double>::twoPi;

    struct Case { const char* name; int channels; SignalFeeder::Signal signal; float correlation; float width; };
    // The mono track has a single channel and must read as fully correlated with no width.
    const Case cases[] = {
        { "same on both", 2, test::sine (1000.0, fs), 1.0f, 0.0f },
        { "channel 2 inverted", 2, test::sine (1000.0, fs, 1.0, true), -1.0f, 0.0f },
        { "left only", 2, [&] (int ch, int64_t t) { return ch == 0 ? (float) std::sin (twoPi * 1000.0 * (double) t / fs) : 0.0f; }, 1.0f, 1.0f },
        { "quarter period apart", 2, [&] (int ch, int64_t t) { return (float) std::sin (twoPi * 1000.0 * (double) t / fs + ch * twoPi / 4.0); }, 0.0f, 1.0f },
        { "half level on the right", 2, [&] (int ch, int64_t t) { return (float) ((ch == 0 ? 1.0 : 0.5) * std::sin (twoPi * 1000.0 * (double) t / fs)); }, 1.0f, 1.0f / 3.0f },
        { "mono track", 1, test::musicalSignal (fs), 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, fs, c.channels, 480); // ten whole periods per block
        feeder.feedSeconds (0.5, c.signal);
        EXPECT_NEAR (engine.getMeasures().correlation, c.correlation, 1e-4f);
        EXPECT_NEAR (engine.getMeasures().stereoWidth, c.width, 1e-4f);
    }
}

TEST (ReaderMeasurementTimeDomain, ShortTermValuesAndLoudnessRangeFromWholeSeconds)
{
    // A low "sample rate" keeps this fast: one-second means are taken every 100 energies.
    const std::vector<double> secondEnergies { 0.01, 0.02, 0.05, 0.1, 0.01, 0.2, 0.03, 0.07, 0.01, 0.5, 0.02, 0.04 };
    LoudnessTracker tracker;
    tracker.prepare (100.0);

    std::vector<float> expected;

    for (size_t second = 0; second < secondEnergies.size(); ++second)
    {
        for (int i = 0; i < 100; ++i)
            tracker.addEnergy (secondEnergies[second]);

        if (second >= 2)
        {
            // A short-term value is the mean energy of the last three whole seconds, in LUFS, so
            // the first one appears after the third second.
            const auto mean = (secondEnergies[second - 2] + secondEnergies[second - 1] + secondEnergies[second]) / 3.0;
            expected.push_back ((float) (10.0 * std::log10 (mean) - 0.691));
        }

        ASSERT_EQ (tracker.getNumShortTermValues(), (int) expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (tracker.getShortTermValue ((int) i), expected[i], 1e-4f);

        // Three values or fewer give no range yet.
        if (expected.size() <= 3)
        {
            EXPECT_EQ (tracker.getLoudnessRange(), 0.0f) << "after second " << second;
            continue;
        }

        auto sorted = expected;
        std::sort (sorted.begin(), sorted.end());
        const auto n = (float) sorted.size();
        // The range runs from the 10 % to the 95 % position of the sorted values, taken by
        // truncated index. With 4 values, 3.8 → index 3 and 0.4 → index 0, which is max minus min;
        // with 10 values the indices are 9 and 1.
        const auto range = sorted[(size_t) (n * 0.95f)] - sorted[(size_t) (n * 0.1f)];
        EXPECT_NEAR (tracker.getLoudnessRange(), std::clamp (range, 0.0f, 30.0f), 1e-4f) << "after second " << second;
    }
}

TEST (ReaderMeasurementTimeDomain, LoudnessRangeCoversOnlyTheLast600Values)
{
    LoudnessTracker tracker;
    // At a rate of 10, ten energies make one second.
    tracker.prepare (10.0);

    // 100 s switching every 10 s between two levels 20 dB apart, then steady.
    for (int second = 0; second < 100; ++second)
        for (int i = 0; i < 10; ++i)
            tracker.addEnergy ((second / 10) % 2 == 0 ? 0.001 : 0.1);

    // The two levels are 20 dB apart (0.1 / 0.001 = 100), so the spread of short-term values is
    // wide.
    EXPECT_GT (tracker.getLoudnessRange(), 3.0f);

    // The first two steady values still reach back into the switching part.
    for (int second = 0; second < 602; ++second)
        for (int i = 0; i < 10; ++i)
            tracker.addEnergy (0.01);

    // 602 steady seconds yield 602 values, but only the newest are kept. A range of 0 shows that
    // the two values whose windows reached back into the switching part have been dropped.
    EXPECT_EQ (tracker.getNumShortTermValues(), LoudnessTracker::maxShortTermValues);
    // The oldest kept value is already steady: 10·log10(0.01) - 0.691 ≈ -20.69 LUFS.
    EXPECT_NEAR (tracker.getShortTermValue (0), (float) (10.0 * std::log10 (0.01) - 0.691), 1e-4f);
    EXPECT_NEAR (tracker.getLoudnessRange(), 0.0f, 1e-4f);
}

TEST (ReaderMeasurementTimeDomain, SilentSecondsAddNoShortTermValue)
{
    LoudnessTracker tracker;
    tracker.prepare (10.0);

    for (int i = 0; i < 10 * 10; ++i)
        tracker.addEnergy (1e-11);

    EXPECT_EQ (tracker.getNumShortTermValues(), 0);

    // -70 LUFS and below do not count either: 10^(-6.9309) is just under it.
    for (int i = 0; i < 10 * 10; ++i)
        tracker.addEnergy (std::pow (10.0, -6.9309 - 0.0001));

    EXPECT_EQ (tracker.getNumShortTermValues(), 0);
}

TEST (ReaderMeasurementTimeDomain, LoudnessRangeStartsAfterSixSecondsOfSound)
{
    const double fs = 48000.0;
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, fs, 2, 512);
    // One level per second, stepping between -6 and -26 dBFS.
    const auto levels = [fs] (int, int64_t t)
    {
        // A seven-second pattern of levels that repeats.
        const double levelsDb[] = { -6.0, -6.0, -6.0, -26.0, -26.0, -26.0, -16.0 };
        const auto second = (int) ((double) t / fs);
        const auto amplitude = std::pow (10.0, levelsDb[second % 7] / 20.0);
        return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) t / fs));
    };

    feeder.feedSeconds (5.99, levels);
    EXPECT_EQ (engine.getMeasures().loudnessRange, 0.0f);
    // Values arrive at 3, 4 and 5 s, so 5.99 s gives three, which is not enough for a range.
    EXPECT_EQ (engine.getLoudness().getNumShortTermValues(), 3);

    feeder.feedSeconds (0.02, levels);
    // Crossing 6 s adds the fourth value, so the range starts, as max minus min of four values.
    EXPECT_EQ (engine.getLoudness().getNumShortTermValues(), 4);
    EXPECT_GT (engine.getMeasures().loudnessRange, 1.0f);
    EXPECT_LE (engine.getMeasures().loudnessRange, 30.0f);
}

TEST (ReaderMeasurementTimeDomain, CrestSpreadOverFiftyBlocks)
{
    // A block of 100 samples with a single full-scale sample: peak 0 dB, RMS -20 dB, crest 20 dB.
    const auto pulseBlock = [] (int, int64_t t) { return t % 100 == 0 ? 1.0f : 0.0f; };
    // A constant block has its peak equal to its RMS, so its crest is 0.
    const auto squareBlock = [] (int, int64_t) { return 0.5f; };

    for (const auto blocks : { 1, 10, 25, 49, 50, 75 })
    {
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, 48000.0, 2, 100);
        feeder.feedSamples (100 * blocks, pulseBlock);
        ASSERT_NEAR (crestOf (engine.getMeasures()), 20.0f, 1e-4f);

        // The ring always holds 50 entries, zeros included until it is full.
        const auto share = std::min (blocks, 50) / 50.0;
        const auto expected = 20.0 * std::sqrt (share - share * share);
        EXPECT_NEAR (engine.getMeasures().dynVariance, expected, 1e-3) << blocks << " blocks";
    }

    // Alternating 20 dB and 0 dB over a full ring: mean 10, spread 10.
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, 48000.0, 2, 100);

    for (int block = 0; block < 100; ++block)
        feeder.feedSamples (100, block % 2 == 0 ? SignalFeeder::Signal (pulseBlock) : SignalFeeder::Signal (squareBlock));

    EXPECT_NEAR (engine.getMeasures().dynVariance, 10.0f, 1e-3f);
}

TEST (ReaderMeasurementTimeDomain, AttackAndDecayOfAClickAndOfASwell)
{
    const double fs = 48000.0;

    // A 5 ms full-scale click over silence: the attack phase counts its 240 rising samples and
    // the first falling one; the decay ends when the 20 ms release has fallen by 20 dB.
    {
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, fs, 2, 480);
        feeder.feedSeconds (0.5, [] (int, int64_t t) { return t >= 4800 && t < 4800 + 240 ? 1.0f : 0.0f; });

        const auto& m = engine.getMeasures();
        // The 241-sample attack lasts about 5.021 ms; it is weighted 0.7 against the starting 5 ms
        // weighted 0.3, for about 5.015 ms.
        EXPECT_NEAR (m.attackMs, 0.7f * (241.0f * 1000.0f / 48000.0f) + 0.3f * 5.0f, 1e-4f);

        // Per-sample factor of a 20 ms release: e^(-1/960) at 48000 Hz.
        const auto releaseStep = std::exp (-1.0 / (20.0 * fs * 0.001));
        // Samples needed to fall by 20 dB: ln 0.1 / ln step ≈ 2210.5, rounded up to 2211, plus
        // one, gives 2212.
        const auto decaySamples = std::ceil (std::log (0.1) / std::log (releaseStep)) + 1.0;
        // The decay moves halfway from 0, so 0.5 × 2212 / 48 ≈ 23.04 ms.
        const auto expectedDecay = 0.5 * decaySamples * 1000.0 / fs;
        EXPECT_NEAR (m.decayMs, expectedDecay, 0.03);
        EXPECT_EQ (m.delayMs, m.decayMs);
        // The wet amount is the part of the decay beyond 20 ms, divided by 200 ms: about 0.0152.
        EXPECT_NEAR (m.delayWet, (expectedDecay - 20.0) / 200.0, 2e-4);
        EXPECT_GT (m.transientIndex, 5.0f);
        EXPECT_LE (m.transientIndex, 30.0f);
    }

    // A sudden start that keeps rising for 0.6 s is abandoned after 0.5 s: no attack time.
    {
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, fs, 2, 480);
        // Silence until 0.1 s, then a jump to 0.5 followed by a ramp to 0.9 over 0.6 s.
        feeder.feedSeconds (1.0, [fs] (int, int64_t t)
        {
            const auto seconds = (double) t / fs - 0.1;
            return seconds < 0.0 ? 0.0f : (float) (0.5 + 0.4 * std::min (seconds / 0.6, 1.0));
        });
        // Both measures keep their starting values, 5 ms and 0.
        EXPECT_EQ (engine.getMeasures().attackMs, 5.0f);
        EXPECT_EQ (engine.getMeasures().decayMs, 0.0f);
    }
}

TEST (ReaderMeasurementTimeDomain, TailFloorAfterSpacedHits)
{
    const double fs = 48000.0;
    // 14400 samples between the starts of successive hits.
    const int hitSpacing = (int) (0.3 * fs);

    for (const auto background : { 0.01, 0.1 })
    {
        SCOPED_TRACE (testing::Message() << "background " << background);
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, fs, 2, 480);
        // 5 ms full-scale clicks every 0.3 s over a steady background level.
        const auto hits = [=] (int, int64_t t) { return t % hitSpacing < 240 ? 1.0f : (float) background; };

        // Each hit ends 241 samples after it begins; the tail floor needs three gaps, so four hits.
        for (int hit = 1; hit <= 4; ++hit)
        {
            // Feeds up to 480 samples past the start of the next hit: its 240-sample click and 240
            // samples after it.
            feeder.feedSamples ((int64_t) hitSpacing * (hit - 1) + 480 - feeder.position, hits);
            EXPECT_EQ (engine.getTransients().getNumGapLevels(), hit - 1);
            EXPECT_EQ (engine.getMeasures().tailFloorValid, hit >= 4) << "after hit " << hit;
        }

        // The expected envelope rises from the background towards 1 with a 1 ms time constant for
        // 240 samples: 1 - (1 - bg)·e^-5. For bg 0.01 that is ≈ 0.9933, giving a floor of ≈ -39.94
        // dB.
        const auto peakOfHit = 1.0 - (1.0 - background) * std::exp (-240.0 / (fs * 0.001));
        EXPECT_NEAR (engine.getMeasures().tailFloorDb, 20.0 * std::log10 (background / peakOfHit), 0.2);

        // Without hits the transient hold decays below 5 dB and the floor is no longer current.
        const auto floor = engine.getMeasures().tailFloorDb;
        feeder.feedSeconds (6.0, [=] (int, int64_t) { return (float) background; });
        EXPECT_FALSE (engine.getMeasures().tailFloorValid);
        EXPECT_LT (engine.getMeasures().transientIndex, 5.0f);
        // The stale floor keeps its last value and is only marked invalid.
        EXPECT_EQ (engine.getMeasures().tailFloorDb, floor);
    }
}

TEST (ReaderMeasurementTimeDomain, PrepareStartsEveryMeasurementAgain)
{
    const double fs = 44100.0;
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, fs, 2, 441);
    // Eight seconds collect short-term values, which prepare must then discard.
    feeder.feedSeconds (8.0, test::musicalSignal (fs));
    ASSERT_GT (engine.getLoudness().getNumShortTermValues(), 0);
    const auto bandsBefore = engine.getMeasures().bandLevelsDb[1];

    // Prepares again at a new rate and block size.
    engine.prepare (48000.0, 512);
    const auto& m = engine.getMeasures();
    EXPECT_EQ (m.loudnessRange, 0.0f);
    EXPECT_EQ (m.secondsAnalysed, 0.0f);
    EXPECT_EQ (m.attackMs, 5.0f);
    EXPECT_EQ (m.decayMs, 0.0f);
    EXPECT_EQ (m.momentaryLufs, -70.0f);
    EXPECT_EQ (engine.getLoudness().getNumShortTermValues(), 0);
    // The auto gain returns to unity.
    EXPECT_EQ (engine.getAutoGain(), 1.0);
    // The spectral values stay as published until the next frame.
    EXPECT_EQ (m.bandLevelsDb[1], bandsBefore);
}
