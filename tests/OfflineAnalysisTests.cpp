/*
 * Tests the offline analysis of a buffer and the maths beneath it: bin lookup, the analysis
 * window, percentiles, band slope, dB and loudness conversion, K-weighting and interpolated peaks.
 * Each analysis test builds a buffer from the signal helpers, runs analyzeBuffer with a play head
 * (-1 for none) and checks fields of the returned AnalysisSnapshot against values worked out by
 * hand. The play head picks the window for some measures only; whole-buffer measures must not move
 * with it. The final test drives the static onBlockDone hook, which every call shares, so each use
 * sets it back to null before the hook's captures go out of scope.
 */
#include "processor/LoudnessMaths.h"
#include "processor/OfflineAnalysis.h"
#include "reader/LevelMaths.h"

#include "helpers/AnalysisSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace nuvra
{
namespace
{
    // Frame counts and bins below are worked out for this rate; changing it changes 169, 427, the
    // bin cases and the pitch values.
    constexpr double rate = 44100.0;
    namespace sig = test::signals;

    // The snapshot an empty buffer must give: loudness and peak equal a default-constructed
    // snapshot's, and the other fields hold fixed neutral values such as correlation 1 and a -96
    // dB noise floor.
    void expectDefaultMeasures (const AnalysisSnapshot& s)
    {
        const AnalysisSnapshot d;
        EXPECT_EQ (s.lufsIntegrated, d.lufsIntegrated);
        EXPECT_EQ (s.peakDb, d.peakDb);
        EXPECT_EQ (s.correlation, 1.0f);
        EXPECT_EQ (s.noiseFloorDb, -96.0f);
        EXPECT_EQ (s.spectralFrames, 0);
        EXPECT_FALSE (s.lowConfidence);
        EXPECT_TRUE (s.confidenceNote.isEmpty());
        EXPECT_EQ (s.genre, "Unknown");
        EXPECT_EQ (s.skillLevel, "Beginner");
    }
} // namespace

// Every case agrees with truncating hz·2048/rate and keeping it within 0..1023: 80 Hz gives 3.72,
// so bin 3; 8000 Hz gives 371.5, so 371; 30000 Hz is past the top and -5 Hz below zero.
TEST (LoudnessMathsTest, BandEdgesAndWindow)
{
    struct Case
    {
        double hz;
        int bin;
    };

    const Case cases[] { { 20.0, 0 }, { 80.0, 3 }, { 300.0, 13 }, { 600.0, 27 }, { 2000.0, 92 }, { 5000.0, 232 }, { 8000.0, 371 }, { 30000.0, 1023 }, { -5.0, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessMaths::frameBin (c.hz, rate), c.bin) << c.hz;

    // The window has 2048 entries, zero at both ends and 1 at index 1023.
    const auto& w = LoudnessMaths::analysisWindow();
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_EQ (w[2047], 0.0f);
    EXPECT_NEAR (w[1023], 1.0f, 1e-6f);
    EXPECT_EQ (&w, &LoudnessMaths::analysisWindow()); // one table for every caller
}

// For two values the percentile interpolates along their span: 0.95 lands at -20 + 0.95·10 =
// -10.5, and 0.1 at -19. The index form picks a stored value instead, and a fraction of 1.0 would
// reach past the end, so it is held at the last.
TEST (LoudnessMathsTest, PercentilesSlopeAndGain)
{
    const std::vector<float> two { -20.0f, -10.0f };
    EXPECT_FLOAT_EQ (LoudnessMaths::interpolatedPercentile (two, 0.95f), -10.5f);
    EXPECT_FLOAT_EQ (LoudnessMaths::interpolatedPercentile (two, 0.1f), -19.0f);

    const std::vector<float> ten { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    EXPECT_EQ (LoudnessMaths::indexPercentile (ten, 0.1f), 1.0f);
    EXPECT_EQ (LoudnessMaths::indexPercentile (ten, 0.95f), 9.0f);
    EXPECT_EQ (LoudnessMaths::indexPercentile (ten, 1.0f), 9.0f); // clamped to the last

    // Energies falling 3 dB per octave of the band centres give a slope of -3.
    double energies[numBands];

    // An energy of 10^(-0.3·log2 f) is -3·log2 f dB, so each octave up loses exactly 3 dB and the
    // slope must come out -3.
    for (int b = 0; b < numBands; ++b)
        energies[b] = std::pow (10.0, -0.3 * std::log2 (LoudnessMaths::bandCentresHz[(size_t) b]));

    float slope = 0.0f;
    ASSERT_TRUE (LoudnessMaths::bandSlope (energies, slope));
    EXPECT_NEAR (slope, -3.0f, 1e-4f);

    // With only two bands holding energy no slope is given: the call returns false and slope is
    // left at 0.
    const double twoBands[numBands] { 1.0, 1.0, 0, 0, 0, 0, 0 };
    slope = 0.0f;
    EXPECT_FALSE (LoudnessMaths::bandSlope (twoBands, slope));
    EXPECT_EQ (slope, 0.0f);

    // 1e-6 is -120 dB, below the -70 floor, so the floor is returned; 0.5 is 20·log10 0.5 =
    // -6.0206 dB.
    EXPECT_EQ (LevelMaths::gainToDbKeepingNaN (0.0, -70.0f), -70.0f);
    EXPECT_EQ (LevelMaths::gainToDbKeepingNaN (1e-6, -70.0f), -70.0f);
    EXPECT_NEAR (LevelMaths::gainToDbKeepingNaN (0.5, -70.0f), -6.0206f, 1e-4f);
}

TEST (LevelMathsTest, TheLiveAndTheOfflineConversionsDifferOnlyWhereTheirMetersNeedIt)
{
    // The two conversions part only on NaN: the live one turns it into the floor, the offline one
    // passes it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The live meters always read a number; the offline analysis keeps a NaN to mark it unmeasured.
    EXPECT_EQ (LevelMaths::gainToDb (nan, -70.0), -70.0);
    EXPECT_TRUE (std::isnan (LevelMaths::gainToDbKeepingNaN (nan, -70.0f)));

    for (const double gain : { 0.0, -1.0, 1e-6, 0.001, 0.5, 1.0, 4.0 })
    {
        // The reference: positive gains take 20·log10 with the floor below, zero and negative
        // gains take the floor; 4.0 gives +12.04 dB, with no ceiling.
        EXPECT_DOUBLE_EQ (LevelMaths::gainToDb (gain, -70.0), gain > 0.0 ? std::max (20.0 * std::log10 (gain), -70.0) : -70.0) << gain;
        EXPECT_NEAR (LevelMaths::gainToDbKeepingNaN (gain, -70.0f), (float) LevelMaths::gainToDb (gain, -70.0), 1e-4f) << gain;
    }

    // A full-scale sine's mean square of 0.5 reads 0.691 + 3.01 below 0 LUFS.
    EXPECT_NEAR (LevelMaths::loudnessOfMeanSquare (0.5), -3.7013, 1e-4);
    // Both cases fit 10·log10(ms) - 0.691: a mean square of 1 reads -0.691, and 0.5 reads -3.0103
    // - 0.691 = -3.7013.
    EXPECT_NEAR (LevelMaths::loudnessOfMeanSquare (1.0), -0.691, 1e-12);
    EXPECT_FLOAT_EQ (clipThresholdDb, -0.3f);
}

TEST (LoudnessMathsTest, KWeightingResponse)
{
    // The two stages are built separately and their dB responses summed below, which is the dB of
    // the cascade.
    MasterMeters::Biquad shelf, highPass;
    LoudnessMaths::makeKWeighting (rate, shelf, highPass);

    const auto gainDb = [] (const MasterMeters::Biquad& q, double hz)
    {
        // z is e^(-jω) standing for z⁻¹, with ω = 2π·hz/rate, so the ratio below is each biquad's
        // response with a0 taken as 1.
        const std::complex<double> z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
        return 20.0 * std::log10 (std::abs ((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z)));
    };

    struct Case
    {
        double hz, lowDb, highDb;
    };

    // A +4 dB shelf above about 1.7 kHz on a high-pass of Q 0.5 at about 38 Hz (-6 dB there).
    const Case cases[] { { 10.0, -40.0, -15.0 }, { 38.0, -6.5, -5.5 }, { 1000.0, 0.4, 0.8 }, { 10000.0, 3.8, 4.1 }, { 20000.0, 3.9, 4.1 } };

    for (const auto& c : cases)
    {
        const double g = gainDb (shelf, c.hz) + gainDb (highPass, c.hz);
        EXPECT_GT (g, c.lowDb) << c.hz;
        EXPECT_LT (g, c.highDb) << c.hz;
    }
}

// The reference takes the largest |x| and the largest |value| of a cubic through each four
// neighbours at seven points between the middle two samples. Results are compared for exact
// equality, so the order of its float arithmetic must match.
TEST (LoudnessMathsTest, InterpolatedPeakMatchesTheScalarCubic)
{
    const auto reference = [] (const std::vector<float>& x)
    {
        float m = 0.0f;

        for (float v : x)
            m = std::max (m, std::abs (v));

        // The last segment ends at i + 2 = size - 1; with fewer than four samples no cubic is
        // fitted and only the sample peak counts.
        for (int i = 1; i <= (int) x.size() - 3; ++i)
        {
            const float p0 = x[(size_t) i - 1], p1 = x[(size_t) i], p2 = x[(size_t) i + 1], p3 = x[(size_t) i + 2];
            const float a = (3 * p1 - p0 - 3 * p2 + p3) / 2, b = (2 * p0 - 5 * p1 + 4 * p2 - p3) / 2, d = (p2 - p0) / 2;

            for (int k = 1; k < 8; ++k)
            {
                const float t = (float) k / 8.0f;
                m = std::max (m, std::abs (((a * t + b) * t + d) * t + p1));
            }
        }

        return m;
    };

    // A fixed seed keeps the random inputs, and so a failure, repeatable; sizes 0 to 11 cover
    // inputs too short for a cubic and every tail length around a block of samples.
    juce::Random random (3);

    for (int n : { 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1001 })
    {
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = random.nextFloat() * 2.0f - 1.0f;

        EXPECT_EQ (LoudnessMaths::interpolatedPeak (x.data(), n, 0.0f), reference (x)) << n;
    }
}

// The expected value is the mean square of the whole mono buffer through the live meters' scalar
// chain, with nothing gated away, as 10·log10(mean) - 0.691.
TEST (OfflineAnalysisTest, WholeBufferLoudnessIsTheKWeightedMeanSquare)
{
    // A mono buffer through one scalar chain of the live meters' K-weighting.
    const auto b = test::signals::music (3.0, rate);
    MasterMeters::Biquad shelf, highPass;
    MasterMeters::computeKWeighting (rate, shelf, highPass);
    double sum = 0.0;

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double y = highPass.process (shelf.process (b.getSample (0, i)));
        sum += y * y;
    }

    // Only the first channel is copied, so the mono analysis is compared with a one-channel sum.
    juce::AudioBuffer<float> mono (1, b.getNumSamples());
    mono.copyFrom (0, 0, b, 0, 0, b.getNumSamples());
    EXPECT_FLOAT_EQ (OfflineAnalysis::analyzeBuffer (mono, rate, -1).lufsIntegrated,
                     (float) (10.0 * std::log10 (sum / b.getNumSamples()) - 0.691));
}

TEST (OfflineAnalysisTest, EmptyBuffersGiveTheDefaultSnapshot)
{
    // One buffer has channels but no samples, the other samples but no channels; both must give
    // the default snapshot.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 1000);
    expectDefaultMeasures (OfflineAnalysis::analyzeBuffer (noSamples, rate, -1));
    expectDefaultMeasures (OfflineAnalysis::analyzeBuffer (noChannels, rate, -1));
}

TEST (OfflineAnalysisTest, DigitalSilence)
{
    // Five seconds of zeros: levels sit at the -70 floor, the noise floor at -96, band shares at 0
    // and every block counts as silent.
    juce::AudioBuffer<float> b (2, (int) rate * 5);
    b.clear();
    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);

    EXPECT_EQ (s.peakDb, -70.0f);
    EXPECT_EQ (s.rmsDb, -70.0f);
    EXPECT_EQ (s.truePeakDb, -70.0f);
    EXPECT_EQ (s.lufsIntegrated, -70.0f);
    EXPECT_EQ (s.dynamicRange, 0.0f);
    EXPECT_EQ (s.noiseFloorDb, -96.0f);
    EXPECT_EQ (s.transientRatio, 0.0f);
    EXPECT_EQ (s.silentFraction, 1.0f);
    EXPECT_EQ (s.spectralSlope, 0.0f);
    EXPECT_EQ (s.pitchHz, 0.0f);
    EXPECT_EQ (s.resonance1Hz, 0.0f);

    for (int band = 0; band < numBands; ++band)
    {
        EXPECT_EQ (s.bandShare[band], 0.0f);
        EXPECT_EQ (s.bandDb[band], -70.0f);
    }

    EXPECT_EQ (s.confidenceNote, "Low confidence: 100% of the window is silent -- spectral balance reflects noise floor.");
}

TEST (OfflineAnalysisTest, ShortQuietBufferNote)
{
    // RMS of -58 dBFS: a sine of amplitude rms·√2.
    const double amplitude = std::pow (10.0, -58.0 / 20.0) * std::sqrt (2.0);
    // 10^(-58/20) ≈ 0.00126 RMS, times √2 ≈ 0.00178 peak. Two seconds trip the too-short note and
    // -58 dBFS the too-quiet one, both in the same sentence.
    const auto b = sig::sine (2, (int) (2 * rate), rate, 440.0, amplitude);
    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);

    EXPECT_NEAR (s.rmsDb, -58.0f, 0.01f);
    // 88200 - 2048 = 86152, over 512 is 168.27, truncated to 168, plus the first frame gives 169.
    EXPECT_EQ (s.spectralFrames, 169); // (88200 - 2048) / 512 + 1: frames a quarter frame apart
    EXPECT_EQ (s.silentFraction, 0.0f);
    EXPECT_TRUE (s.lowConfidence);
    EXPECT_EQ (s.confidenceNote,
               "Low confidence: only 2.0s analyzed (need 3s+ for reliable LUFS/LRA); signal is very quiet (-58.0 dBFS RMS) "
               "-- may be a tail, FX bus, or empty stem.");
}

TEST (OfflineAnalysisTest, TwoAndAHalfSecondsMakeOneShortTermBlock)
{
    // Too short for a second short-term block, so the range measures are 0 and short-term maximum
    // and minimum meet.
    const auto b = sig::sine (1, (int) (2.5 * rate), rate, 440.0, 0.5);
    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);

    EXPECT_FLOAT_EQ (s.analysisSeconds, 2.5f);
    EXPECT_EQ (s.loudnessRange, 0.0f);
    EXPECT_EQ (s.shortRange, 0.0f);
    EXPECT_NEAR (s.lufsShortTermMax, s.lufsShortTermMin, 1e-6f);
    EXPECT_EQ (s.confidenceNote, "Low confidence: only 2.5s analyzed (need 3s+ for reliable LUFS/LRA).");
}

TEST (OfflineAnalysisTest, WindowFollowsThePlayHead)
{
    // One hundred seconds at 48 kHz, so the window lengths below are seconds times 48000.
    const double r = 48000.0;
    const int N = (int) (100 * r);

    struct Case
    {
        juce::int64 playhead;
        int start, length;
    };

    // No play head takes the whole buffer. At 90 s a 30 s window would run past the end, so it is
    // pulled back to 70..100 s; at 10 s it runs 10..40 s; a play head at or past the end falls
    // back to the first 30 s.
    const Case cases[] {
        { -1, 0, N },
        { (juce::int64) (90 * r), (int) (70 * r), (int) (30 * r) },
        { (juce::int64) (10 * r), (int) (10 * r), (int) (30 * r) },
        { (juce::int64) N, 0, (int) (30 * r) },
        { (juce::int64) N + 5, 0, (int) (30 * r) },
    };

    for (const auto& c : cases)
    {
        const auto [start, length] = OfflineAnalysis::chooseWindow (N, r, c.playhead);
        EXPECT_EQ (start, c.start) << c.playhead;
        EXPECT_EQ (length, c.length) << c.playhead;
    }

    // The first 70 s quiet, the last 30 s loud: the windowed measures see only their part.
    auto b = sig::make (1, N, [r] (int, int i)
                        {
                            const double amplitude = i < 70 * r ? 0.01 : 0.5;
                            return (float) (amplitude * std::sin (sig::twoPi * 1000.0 * i / r));
                        });

    // Windowed measures: the window at 90 s holds only the loud part, so its short-term minimum
    // stays above -10; a play head at 2N falls back to the quiet first 30 s, keeping its maximum
    // below -30.
    const auto whole = OfflineAnalysis::analyzeBuffer (b, r, -1);
    const auto end = OfflineAnalysis::analyzeBuffer (b, r, (juce::int64) (90 * r));
    const auto beyond = OfflineAnalysis::analyzeBuffer (b, r, (juce::int64) N * 2);

    EXPECT_FLOAT_EQ (whole.analysisSeconds, 100.0f);
    EXPECT_FLOAT_EQ (end.analysisSeconds, 30.0f);
    EXPECT_GT (end.lufsShortTermMin, -10.0f);
    EXPECT_LT (beyond.lufsShortTermMax, -30.0f);
    EXPECT_NEAR (whole.lufsShortTermMax, end.lufsShortTermMax, 0.01f);
    // Whole-buffer measures do not depend on the window.
    EXPECT_EQ (end.lufsIntegrated, whole.lufsIntegrated);
    EXPECT_EQ (beyond.peakDb, whole.peakDb);
}

TEST (OfflineAnalysisTest, FullScaleSineClipsWithCrestOfThreeDb)
{
    // At 441 Hz a period is 100 samples, so sample 25 lands on sin(π/2) and reaches exactly 1.0; a
    // sine's peak is √2 times its RMS, hence a crest of 3.01 dB and RMS of -3.01 dB.
    const auto b = sig::sine (2, (int) (5 * rate), rate, 441.0, 1.0); // 100 samples a period: ±1.0 reached
    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);

    EXPECT_TRUE (s.sampleClip);
    EXPECT_TRUE (s.truePeakOver);
    EXPECT_NEAR (s.peakDb, 0.0f, 1e-4f);
    EXPECT_NEAR (s.crestDb, 3.01f, 0.02f);
    EXPECT_NEAR (s.rmsDb, -3.01f, 0.01f);
    EXPECT_NEAR (s.dcOffset, 0.0f, 1e-4f);
    EXPECT_FALSE (s.lowConfidence);
}

TEST (OfflineAnalysisTest, LoudHalfThenSilenceIsNotGated)
{
    const int N = (int) (20 * rate);
    // Ten seconds of a 0.5 sine at 1 kHz, then ten of zeros.
    auto b = sig::make (2, N, [N] (int, int i) { return i < N / 2 ? (float) (0.5 * std::sin (sig::twoPi * 1000.0 * i / rate)) : 0.0f; });
    const auto loudHalfOnly = sig::sine (2, N / 2, rate, 1000.0, 0.5);

    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);
    const auto loud = OfflineAnalysis::analyzeBuffer (loudHalfOnly, rate, -1);

    // Silence is not gated out: the mean square over 20 s is half that of the loud 10 s, and
    // 10·log10 0.5 = -3.01.
    EXPECT_NEAR (s.lufsIntegrated, loud.lufsIntegrated - 3.01f, 0.05f);
    EXPECT_NEAR (s.lufsShortTermMax, loud.lufsIntegrated, 0.1f);
    // Eighteen starts one second apart in 20 s with the last at 17 s mean three-second blocks; the
    // eight that start at 10..17 s hold no loud sample.
    EXPECT_NEAR (s.silentFraction, 8.0f / 18.0f, 1e-6f); // blocks start at 0..17 s; those from 10 s on are silent
}

TEST (OfflineAnalysisTest, LateTransientOutweighsEarlyOne)
{
    const int N = (int) (12 * rate);
    // A 20-sample burst at 0.9 over a quiet 200 Hz tone, placed the given number of seconds before
    // the end.
    const auto withClickAt = [N] (double secondsBeforeEnd)
    {
        const int click = N - (int) (secondsBeforeEnd * rate);
        return sig::make (1, N, [click] (int, int i)
                          {
                              const float tone = (float) (0.05 * std::sin (sig::twoPi * 200.0 * i / rate));
                              return i >= click && i < click + 20 ? 0.9f : tone;
                          });
    };

    const auto late = OfflineAnalysis::analyzeBuffer (withClickAt (0.5), rate, -1);
    const auto early = OfflineAnalysis::analyzeBuffer (withClickAt (10.0), rate, -1);
    EXPECT_GT (late.transientRatio, early.transientRatio + 3.0f);
}

TEST (OfflineAnalysisTest, MonoAntiPhaseAndIdenticalStereo)
{
    const int N = (int) (4 * rate);
    const auto mono = OfflineAnalysis::analyzeBuffer (sig::sine (1, N, rate, 300.0, 0.5), rate, -1);
    const auto same = OfflineAnalysis::analyzeBuffer (sig::sine (2, N, rate, 300.0, 0.5), rate, -1);
    // The right channel is the left negated: correlation -1, and no mid signal remains.
    const auto anti = OfflineAnalysis::analyzeBuffer (sig::make (2, N, [] (int c, int i)
                                                                 {
                                                                     const float v = (float) (0.5 * std::sin (sig::twoPi * 300.0 * i / rate));
                                                                     return c == 0 ? v : -v;
                                                                 }),
                                                      rate, -1);

    EXPECT_EQ (mono.correlation, 1.0f);
    EXPECT_EQ (mono.width, 0.0f);
    EXPECT_EQ (mono.lrImbalance, 0.0f);
    EXPECT_EQ (mono.monoFoldLoss, 0.0f);

    EXPECT_NEAR (same.correlation, 1.0f, 1e-6f);
    EXPECT_EQ (same.width, 0.0f);
    EXPECT_NEAR (same.monoFoldLoss, 0.0f, 1e-5f);
    // A mono buffer is measured like the same signal on both sides, stereo fields aside.
    EXPECT_NEAR (mono.lufsIntegrated, same.lufsIntegrated - 3.0103f, 0.001f);
    EXPECT_EQ (mono.truePeakDb, same.truePeakDb);
    EXPECT_EQ (mono.pitchHz, same.pitchHz);

    EXPECT_NEAR (anti.correlation, -1.0f, 1e-6f);
    EXPECT_EQ (anti.width, 0.0f); // no mid signal to compare the side with
    EXPECT_EQ (anti.monoFoldLoss, 0.0f);

    for (const auto* s : { &mono, &same })
        for (float c : { s->correlationSub, s->correlationBass, s->correlationMid, s->correlationHigh })
            EXPECT_NEAR (c, 1.0f, 1e-5f);

    for (float c : { anti.correlationSub, anti.correlationBass, anti.correlationMid, anti.correlationHigh })
        EXPECT_NEAR (c, -1.0f, 1e-5f);
}

TEST (OfflineAnalysisTest, OneSilentChannelAndImbalance)
{
    const int N = (int) (4 * rate);
    // The right channel is all zeros, so correlation and imbalance fall back to 1 and 0 rather
    // than comparing with nothing.
    const auto leftOnly = sig::make (2, N, [] (int c, int i) { return c == 0 ? (float) (0.3 * std::sin (sig::twoPi * 700.0 * i / rate)) : 0.0f; });
    const auto s = OfflineAnalysis::analyzeBuffer (leftOnly, rate, -1);

    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_EQ (s.lrImbalance, 0.0f); // the right side has no level to compare with

    for (float c : { s.correlationSub, s.correlationBass, s.correlationMid, s.correlationHigh })
        EXPECT_EQ (c, 1.0f);

    // Left at 0.5 against right at 0.25 is 20·log10 2 = 6.02 dB.
    const auto louder = sig::make (2, N, [] (int c, int i) { return (float) ((c == 0 ? 0.5 : 0.25) * std::sin (sig::twoPi * 700.0 * i / rate)); });
    EXPECT_NEAR (OfflineAnalysis::analyzeBuffer (louder, rate, -1).lrImbalance, 6.02f, 0.01f);
}

TEST (OfflineAnalysisTest, OnlyTheFirstTwoChannelsCount)
{
    const int N = (int) (4 * rate);
    const auto stereo = sig::music (4.0, rate);
    juce::AudioBuffer<float> four (4, N);

    for (int c = 0; c < 4; ++c)
    {
        // Channels 2 and 3 alternate ±1 each sample: full scale at Nyquist, which would raise the
        // peak and the top band's share if they were read.
        if (c < 2)
            four.copyFrom (c, 0, stereo, c, 0, N);
        else
            for (int i = 0; i < N; ++i)
                four.setSample (c, i, (i % 2 == 0 ? 1.0f : -1.0f));
    }

    const auto a = OfflineAnalysis::analyzeBuffer (stereo, rate, -1);
    const auto b = OfflineAnalysis::analyzeBuffer (four, rate, -1);
    EXPECT_EQ (a.peakDb, b.peakDb);
    EXPECT_EQ (a.lufsIntegrated, b.lufsIntegrated);
    EXPECT_EQ (a.correlation, b.correlation);
    EXPECT_EQ (a.bandShare[6], b.bandShare[6]);
    EXPECT_EQ (a.resonance1Hz, b.resonance1Hz);
}

TEST (OfflineAnalysisTest, ThousandHertzSineSpectrum)
{
    const auto s = OfflineAnalysis::analyzeBuffer (sig::sine (1, (int) (5 * rate), rate, 1000.0, 0.5), rate, -1);

    // The pitch is reported on the bin grid: 1000 Hz lies in bin 46, and 46 × 44100 / 2048 =
    // 990.52734375.
    EXPECT_EQ (s.pitchHz, 990.52734375f);
    EXPECT_GT (s.bandShare[3], 0.99f);
    EXPECT_NEAR (s.bandDb[3], s.rmsDb, 0.05f);
    EXPECT_LT (s.thdPercent, 1.0f);
    EXPECT_NEAR (s.resonance1Hz, 990.5f, 0.1f);
    EXPECT_GT (s.resonance1Db, 20.0f);
    EXPECT_EQ (s.pitchStability, 0.0f);
    // 220500 - 2048 = 218452, over 512 is 426.66, truncated to 426, plus one gives 427.
    EXPECT_EQ (s.spectralFrames, 427); // (220500 - 2048) / 512 + 1
}

TEST (OfflineAnalysisTest, DistortedToneHasHarmonics)
{
    // A clipped sine: odd harmonics only.
    const auto b = sig::make (1, (int) (3 * rate), [] (int, int i) { return juce::jlimit (-0.3f, 0.3f, (float) std::sin (sig::twoPi * 215.33203125 * i / rate)); });
    const auto s = OfflineAnalysis::analyzeBuffer (b, rate, -1);

    EXPECT_NEAR (s.pitchHz, 215.33f, 0.01f);
    EXPECT_GT (s.thdPercent, 10.0f);
    EXPECT_GT (s.oddEvenRatio, 10.0f);
}

TEST (OfflineAnalysisTest, WindowShorterThanOneFrame)
{
    // A thousand samples are shorter than the 2048-sample frame, yet one frame is still analyzed
    // and the note says so.
    const auto s = OfflineAnalysis::analyzeBuffer (sig::sine (2, 1000, rate, 1000.0, 0.5), rate, -1);

    EXPECT_EQ (s.spectralFrames, 1);
    EXPECT_GT (s.bandShare[3], 0.5f);
    EXPECT_EQ (s.pitchStability, 0.0f);
    EXPECT_TRUE (s.confidenceNote.contains ("only 1 FFT frame(s) -- spectral data is a single snapshot"));
}

TEST (OfflineAnalysisTest, NoiseHasSpreadDynamicsAndAirBand)
{
    const auto s = OfflineAnalysis::analyzeBuffer (test::signals::noise (2, (int) (6 * rate), 0.5), rate, -1);

    EXPECT_GT (s.dynamicRange, 0.0f);
    EXPECT_GT (s.noiseFloorDb, -96.0f);
    EXPECT_LT (s.noiseFloorDb, s.rmsDb);
    // Equal energy per hertz puts the widest band ahead; the band slope comes out near +3, since
    // each octave holds twice the hertz of the one below.
    EXPECT_GT (s.bandShare[6], 0.5f); // white noise: most energy above 8 kHz
    EXPECT_NEAR (s.correlation, 0.0f, 0.02f);
    EXPECT_NEAR (s.width, 1.0f, 0.02f);
    EXPECT_NEAR (s.spectralSlope, 3.0f, 1.0f);
}

TEST (OfflineAnalysisTest, AStopRaisedInsideAStageEndsTheAnalysisAtOnce)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        juce::int64 playhead;
        // The check below expects at least two blocks of work from each of these.
        std::vector<std::string> longStages; ///< those whose work grows with the buffer's length
    };

    const auto music = sig::music (12.0, rate);
    juce::AudioBuffer<float> mono (1, music.getNumSamples());
    mono.copyFrom (0, 0, music, 0, 0, music.getNumSamples());

    // Silent where the play head is, music after the window: the window moves to the music.
    juce::AudioBuffer<float> lateEntry (2, (int) (42.0 * rate));
    lateEntry.clear();

    for (int c = 0; c < 2; ++c)
        lateEntry.copyFrom (c, lateEntry.getNumSamples() - music.getNumSamples(), music, c, 0, music.getNumSamples());

    const std::vector<std::string> common { "levels", "dynamics", "loudness", "true peak", "transients", "short-term", "spectrum" };
    // Appends the stages every case runs to the case's own.
    const auto with = [&common] (std::vector<std::string> more)
    {
        more.insert (more.end(), common.begin(), common.end());
        return more;
    };

    const Case cases[] {
        { "stereo", music, -1, with ({ "stereo" }) },
        { "mono", mono, -1, common },
        { "window moved to the music", lateEntry, 0, with ({ "stereo", "music search" }) },
    };

    // Clears the shared hook even when a failed ASSERT leaves the test early, so later tests never
    // call into this test's dead lambdas.
    const juce::ScopeGuard forgetTheHook { [] { OfflineAnalysis::onBlockDone = nullptr; } };

    for (const auto& c : cases)
    {
        // Unstopped, a flag changes nothing; the blocks of work of every stage are counted.
        const auto whole = OfflineAnalysis::analyzeBuffer (c.audio, rate, c.playhead);
        // Passing a flag that never rises must change no result, so the counted run below stands
        // for the unflagged one.
        const std::atomic<bool> neverRaised { false };
        std::vector<std::string> blockStages;
        OfflineAnalysis::onBlockDone = [&blockStages] (const char* stage) { blockStages.emplace_back (stage); };
        const auto flagged = OfflineAnalysis::analyzeBuffer (c.audio, rate, c.playhead, &neverRaised);
        OfflineAnalysis::onBlockDone = nullptr;

        EXPECT_EQ (flagged.lufsIntegrated, whole.lufsIntegrated) << c.name;
        EXPECT_EQ (flagged.truePeakDb, whole.truePeakDb) << c.name;
        EXPECT_EQ (flagged.dynamicRange, whole.dynamicRange) << c.name;
        EXPECT_EQ (flagged.transientRatio, whole.transientRatio) << c.name;
        EXPECT_EQ (flagged.width, whole.width) << c.name;
        EXPECT_EQ (flagged.lufsShortTermMax, whole.lufsShortTermMax) << c.name;
        EXPECT_EQ (flagged.analysisSeconds, whole.analysisSeconds) << c.name;
        EXPECT_EQ (flagged.spectralFrames, whole.spectralFrames) << c.name;
        EXPECT_EQ (flagged.bandDb[2], whole.bandDb[2]) << c.name;
        EXPECT_EQ (flagged.pitchStability, whole.pitchStability) << c.name;

        // Block numbers count across every stage in order, so they can be compared with the hook's
        // running total.
        std::map<std::string, std::vector<int>> blocksOf; // the 1-based numbers of each stage's blocks

        for (size_t b = 0; b < blockStages.size(); ++b)
            blocksOf[blockStages[b]].push_back ((int) b + 1);

        for (const auto& stage : c.longStages)
            EXPECT_GE (blocksOf[stage].size(), 2u) << c.name << ": " << stage << " is a few blocks of work";

        // The owner asks after the first, a middle and the last block of each stage: no block of
        // work follows.
        for (const auto& [stage, blocks] : blocksOf)
        {
            // For a stage whose blocks are numbered 40..60, the flag rises after block 40, 50 and
            // 60; the analysis must stop without starting block 41, 51 or 61.
            for (const int raisedAfter : { blocks.front(), blocks[blocks.size() / 2], blocks.back() })
            {
                std::atomic<bool> stop { false };
                int blocksDone = 0;
                OfflineAnalysis::onBlockDone = [&stop, &blocksDone, raisedAfter] (const char*)
                {
                    if (++blocksDone == raisedAfter)
                        stop = true;
                };

                OfflineAnalysis::analyzeBuffer (c.audio, rate, c.playhead, &stop);
                EXPECT_EQ (blocksDone - raisedAfter, 0) << c.name << ": blocks of work after the stop, raised after block "
                                                         << raisedAfter << " of " << blockStages.size() << " (" << stage << ")";
                // The hook holds references to stop and blocksDone, which end with this round, so
                // it is cleared before they go.
                OfflineAnalysis::onBlockDone = nullptr; // it names this round's counters
            }
        }
    }
}
} // namespace nuvra
