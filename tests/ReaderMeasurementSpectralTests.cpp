/*
 * Checks the spectral half of the reader measurements: band edges and band shares, pitch and its
 * confidence, spectral flatness, resonances, distortion and the odd/even ratio. Most tests drive
 * ReaderSpectralAnalyser directly with synthetic transformed frames built by spectrumOf, so each
 * magnitude lands exactly on a chosen bin and the smoothed outputs can be predicted frame by
 * frame. Other tests feed real signals through ReaderMeasurementEngine to check the path from
 * audio blocks to analysed frames. Expected values are written as closed forms of one-pole
 * smoothing, so the number of frames analysed can be read off each result.
 */
#include "ReaderMeasurementSignals.h"
#include "reader/ReaderMeasurementEngine.h"
#include "reader/ReaderSpectralAnalyser.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

using namespace nuvra;
using test::SignalFeeder;

namespace
{
constexpr int numBins = ReaderSpectralAnalyser::numBins;

/** A transformed frame with the given magnitudes (all real). */
std::vector<float> spectrumOf (const std::vector<float>& magnitudes)
{
    // Real and imaginary parts are interleaved, numBins + 1 pairs in all. Only real parts are set,
    // so each magnitude becomes the bin's whole amplitude, and bins past the given magnitudes stay
    // zero.
    std::vector<float> bins ((size_t) numBins * 2 + 2, 0.0f);

    for (size_t k = 0; k < magnitudes.size(); ++k)
        bins[2 * k] = magnitudes[k];

    return bins;
}

// One smoothing step per 2048-sample frame with a three-second time constant: at 48000 Hz, 2048 /
// 144000 ≈ 0.0142, giving a step of about 0.0141.
double shareSmoothing (double fs)
{
    return 1.0 - std::exp (-2048.0 / (3.0 * fs));
}

/** The peak height over a flat floor of 1 that stands `prominenceDb` above the 41-bin mean. */
float peakForProminence (double prominenceDb)
{
    // With a floor of 1 and a peak p inside the 41-bin window, the mean is (40 + p) / 41, and
    // solving p / mean = ratio gives p = 40·ratio / (41 - ratio). For 27 dB the ratio is about
    // 22.39 and p about 48.1. The formula only holds for ratios below 41, about 32.3 dB.
    const auto ratio = std::pow (10.0, prominenceDb / 20.0);
    return (float) (40.0 * ratio / (41.0 - ratio));
}
} // namespace

TEST (ReaderMeasurementSpectral, BandEdgesAsBins)
{
    struct Case { double fs; std::array<int, 8> edges; };
    // Expected edge bins per rate. The top edge is bin 1023 at every rate, the lowest edge is bin
    // 1 only at 22050 Hz, and at 192000 Hz the first two edges both fall on bin 0.
    const Case cases[] = { { 44100.0, { 0, 3, 13, 27, 92, 232, 371, 1023 } },
                           { 48000.0, { 0, 3, 12, 25, 85, 213, 341, 1023 } },
                           { 22050.0, { 1, 7, 27, 55, 185, 464, 743, 1023 } },
                           { 192000.0, { 0, 0, 3, 6, 21, 53, 85, 1023 } } };

    for (const auto& c : cases)
    {
        const auto edges = ReaderSpectralAnalyser::bandEdges (c.fs);
        for (size_t i = 0; i < edges.size(); ++i)
            EXPECT_EQ (edges[i], c.edges[i]) << c.fs << " Hz, edge " << i;
    }

    // Negative frequencies and frequencies above Nyquist clamp to the first and last bin.
    EXPECT_EQ (ReaderSpectralAnalyser::frequencyToBin (-5.0, 48000.0), 0);
    EXPECT_EQ (ReaderSpectralAnalyser::frequencyToBin (30000.0, 48000.0), 1023);
}

TEST (ReaderMeasurementSpectral, EdgeBinCountsInBothNeighbouringBands)
{
    for (const auto fs : { 44100.0, 48000.0 })
    {
        const auto edges = ReaderSpectralAnalyser::bandEdges (fs);

        for (size_t edge = 1; edge < 7; ++edge)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, energy in bin " << edges[edge]);
            ReaderSpectralAnalyser analyser;
            analyser.prepare (fs);
            std::vector<float> magnitudes ((size_t) numBins, 0.0f);
            // A single bin exactly on an edge. The magnitude 3 is arbitrary, because shares and
            // levels depend only on how the energy divides between bands.
            magnitudes[(size_t) edges[edge]] = 3.0f;
            ReaderMeasures out;
            analyser.analyseTransform (spectrumOf (magnitudes).data(), -12.0, out);

            for (size_t band = 0; band < 7; ++band)
            {
                const auto inBand = band == edge - 1 || band == edge;
                // The edge bin is split evenly, so each neighbouring band gets half the energy.
                // Its share after one frame from zero is half a smoothing step, and its level is
                // the frame's -12 dB plus 10·log10(0.5) ≈ -3.01 dB, about -15.01 dB. Bands with no
                // energy sit at the -70 dB floor.
                EXPECT_NEAR (out.bandShares[band], inBand ? 0.5 * shareSmoothing (fs) : 0.0, 1e-7) << "band " << band;
                EXPECT_NEAR (out.bandLevelsDb[band], inBand ? 10.0 * std::log10 (0.5) - 12.0 : -70.0, 1e-4) << "band " << band;
            }
        }
    }
}

TEST (ReaderMeasurementSpectral, BandSharesApproachTheirValueByOneStepPerFrame)
{
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        ReaderSpectralAnalyser analyser;
        analyser.prepare (fs);
        std::vector<float> magnitudes ((size_t) numBins, 0.0f);
        magnitudes[(size_t) ReaderSpectralAnalyser::frequencyToBin (1000.0, fs)] = 10.0f;
        const auto bins = spectrumOf (magnitudes);
        ReaderMeasures out;

        for (int frame = 1; frame <= 30; ++frame)
        {
            analyser.analyseTransform (bins.data(), -20.0, out);
            // Starting from zero with a target of 1, the share after n frames is 1 - (1 - a)^n; at
            // 48000 Hz, frame 30 gives about 0.35.
            const auto expected = 1.0 - std::pow (1.0 - shareSmoothing (fs), frame);
            EXPECT_NEAR (out.bandShares[3], expected, 1e-6) << fs << " Hz, frame " << frame;
            // Levels are not smoothed: the band holding all the energy reports the frame level of
            // -20 dB from the first frame on.
            EXPECT_NEAR (out.bandLevelsDb[3], -20.0f, 1e-4f);
        }
    }
}

TEST (ReaderMeasurementSpectral, SineLevelInItsBandMatchesTheBlockRms)
{
    const double fs = 44100.0;
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, fs, 2, 512);
    // 2048 samples make exactly one frame, so the share is one smoothing step from zero.
    feeder.feedSamples (2048, test::sine (1000.0, fs, 0.3));

    const auto& m = engine.getMeasures();
    // With all the energy in band 3, its level must match the block RMS within 0.1 dB.
    EXPECT_NEAR (m.bandLevelsDb[3], m.rmsDb, 0.1f);
    EXPECT_NEAR (m.bandShares[3], shareSmoothing (fs), 1e-3);

    for (const auto band : { 0, 1, 2, 5, 6 })
        EXPECT_LT (m.bandLevelsDb[band], m.rmsDb - 40.0f) << "band " << band;
}

TEST (ReaderMeasurementSpectral, PitchOfAHarmonicToneOnABin)
{
    for (const auto fs : { 44100.0, 48000.0 })
    {
        for (const auto bin : { 5, 20, 93 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, fundamental on bin " << bin);
            // f0 lies exactly on a bin centre; bin 20 at 48000 Hz, for example, is 468.75 Hz.
            const auto f0 = bin * fs / 2048.0;
            ReaderMeasurementEngine engine;
            SignalFeeder feeder (engine, fs, 1, 2048);
            const auto tone = [=] (int, int64_t t)
            {
                const auto phase = juce::MathConstants<double>::twoPi * f0 * (double) t / fs;
                return (float) (0.4 * std::sin (phase) + 0.2 * std::sin (2 * phase) + 0.1 * std::sin (3 * phase) + 0.05 * std::sin (4 * phase));
            };

            // A clear tone gives full confidence at once: the first frame moves the pitch 40 % of
            // the way and the confidence to 0.15.
            feeder.feedSamples (2048, tone);
            EXPECT_NEAR (engine.getMeasures().pitchConfidence, 0.15f, 1e-6f);
            EXPECT_NEAR (engine.getMeasures().pitchHz, 0.4 * f0, 1e-3);

            feeder.feedSamples (2048 * 40, tone);
            // After 41 frames the remaining pitch gap is 0.6^41 of f0, well under 1e-3 Hz, and the
            // confidence is 1 - 0.85^41 ≈ 0.9987.
            EXPECT_NEAR (engine.getMeasures().pitchHz, f0, 1e-3);
            EXPECT_GT (engine.getMeasures().pitchConfidence, 0.99f);
        }
    }
}

TEST (ReaderMeasurementSpectral, NoiseIsFlatterThanATone)
{
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, 48000.0, 2, 512);
    std::minstd_rand random (3);
    // Uniform noise in [-0.5, 0.5]. The generator is captured by reference, so each sample draws a
    // fresh value.
    feeder.feedSeconds (3.0, [&] (int, int64_t) { return (float) random() / (float) std::minstd_rand::max() - 0.5f; });
    EXPECT_GT (engine.getMeasures().spectralFlatness, 0.3f);
    EXPECT_LT (engine.getMeasures().spectralFlatness, 1.0f);
}

TEST (ReaderMeasurementSpectral, ResonanceNeedsOneFrameOfStrongProminence)
{
    const double fs = 48000.0;
    const auto binHz = fs / 2048.0;
    const int peakBin = 60;

    // Sequences of prominences (dB) of a one-bin peak over a flat floor, one per frame.
    struct Case { const char* name; std::vector<double> prominences; bool reported; };
    // Each case lists one prominence per frame fed; a prominence of 0 means the frame has no peak
    // at all.
    const Case cases[] = {
        { "27 dB once", { 27.0 }, true },
        { "26 dB once", { 26.0 }, false },
        { "steady 10 dB", std::vector<double> (60, 10.0), false },
        { "27 dB then 10 dB", { 27.0, 10.0, 10.0, 10.0, 10.0, 10.0 }, true },
        { "27 dB then nothing", { 27.0, 0.0 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReaderSpectralAnalyser analyser;
        analyser.prepare (fs);
        ReaderMeasures out;
        float hz = 0.0f, db = 0.0f;

        for (const auto p : c.prominences)
        {
            std::vector<float> magnitudes ((size_t) numBins, 1.0f);
            if (p > 0.0)
                magnitudes[(size_t) peakBin] = peakForProminence (p);

            analyser.analyseTransform (spectrumOf (magnitudes).data(), -20.0, out);

            // The same smoothing the analyser is expected to apply, including the reset below 4
            // dB. 27 dB once gives 0.15 × 27 = 4.05, which is kept; 26 dB gives 3.9, which is
            // cleared. A steady 10 dB gives 1.5 on its first frame and is cleared, so it never
            // builds up. 27 dB then nothing gives 4.05 × 0.85 ≈ 3.44, which is cleared.
            hz = 0.85f * hz + 0.15f * (p >= 8.0 ? (float) (peakBin * binHz) : 0.0f);
            db = 0.85f * db + 0.15f * (p >= 8.0 ? (float) p : 0.0f);
            if (db < 4.0f)
                hz = db = 0.0f;
        }

        EXPECT_EQ (out.resonance1Hz > 0.0f, c.reported);
        EXPECT_NEAR (out.resonance1Hz, hz, 1e-2f);
        EXPECT_NEAR (out.resonance1Db, db, 1e-3f);
        // Only one peak is ever present, so the second resonance stays empty.
        EXPECT_EQ (out.resonance2Hz, 0.0f);
    }
}

TEST (ReaderMeasurementSpectral, TwoResonancesByProminence)
{
    const double fs = 48000.0;
    ReaderSpectralAnalyser analyser;
    analyser.prepare (fs);
    std::vector<float> magnitudes ((size_t) numBins, 1.0f);
    // The two scanned peaks, at bins 50 and 120 (about 1172 and 2813 Hz), are ranked by prominence
    // rather than by frequency.
    magnitudes[50] = peakForProminence (28.0);
    magnitudes[120] = peakForProminence (31.0);
    magnitudes[5] = peakForProminence (31.0); // below 150 Hz: not scanned
    ReaderMeasures out;
    analyser.analyseTransform (spectrumOf (magnitudes).data(), -20.0, out);

    // After a single frame, each pair holds 0.15 of its target.
    EXPECT_NEAR (out.resonance1Hz, 0.15 * 120 * fs / 2048.0, 1e-2);
    EXPECT_NEAR (out.resonance1Db, 0.15 * 31.0, 1e-3);
    EXPECT_NEAR (out.resonance2Hz, 0.15 * 50 * fs / 2048.0, 1e-2);
    EXPECT_NEAR (out.resonance2Db, 0.15 * 28.0, 1e-3);
}

TEST (ReaderMeasurementSpectral, WideCandidatesAreNotResonances)
{
    const double fs = 48000.0;
    const int firstBin = 100;

    // After one strong narrow frame, a plateau of equal bins: 11 bins wide is still a resonance
    // (and keeps the pair above 4 dB); 12 bins is too wide, so the pair falls back to 0.
    for (const auto& [width, accepted] : { std::pair { 11, true }, std::pair { 12, false }, std::pair { 20, false } })
    {
        SCOPED_TRACE (testing::Message() << "plateau of " << width << " bins");
        ReaderSpectralAnalyser analyser;
        analyser.prepare (fs);
        ReaderMeasures out;

        std::vector<float> narrow ((size_t) numBins, 1.0f);
        narrow[(size_t) firstBin] = peakForProminence (30.0);
        analyser.analyseTransform (spectrumOf (narrow).data(), -20.0, out);
        ASSERT_GT (out.resonance1Hz, 0.0f);

        std::vector<float> plateau ((size_t) numBins, 1.0f);
        // A plateau of equal bins has no single peak; its width decides whether it still counts as
        // a candidate.
        std::fill_n (plateau.begin() + firstBin, width, 100.0f);
        analyser.analyseTransform (spectrumOf (plateau).data(), -20.0, out);

        // After the 30 dB frame the smoothed level is 0.15 × 30 = 4.5. If the plateau is rejected
        // it decays to 0.85 × 4.5 ≈ 3.83, which is under 4, so the pair is cleared.
        EXPECT_EQ (out.resonance1Hz > 0.0f, accepted);
        if (accepted)
        {
            // Both frames smooth towards the same bin.
            EXPECT_NEAR (out.resonance1Hz, (0.85 * 0.15 + 0.15) * firstBin * fs / 2048.0, 1e-2);
        }
    }
}

TEST (ReaderMeasurementSpectral, DistortionAndOddEvenRatioAtThePitch)
{
    const double fs = 48000.0;

    // Fundamental on bin 20 and four harmonics over a floor. The high floor leaves the pitch less
    // than fully confident, so the smoothed pitch settles just short of the bin's centre: the
    // harmonics must still be taken around 40, 60, 80 and 100.
    struct Case { float floor; std::array<float, 5> levels; };
    // In the first case THD = 100·√(0.1² + 0.05² + 0.02² + 0.01²) / 1 ≈ 11.40 % and odd/even =
    // √(0.05² + 0.01²) / √(0.1² + 0.02²) = 0.5. The second case has harmonics much closer to the
    // floor.
    const Case cases[] = { { 1e-4f, { 1.0f, 0.1f, 0.05f, 0.02f, 0.01f } },
                           { 0.3f, { 1.0f, 0.6f, 0.5f, 0.4f, 0.35f } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "floor " << c.floor);
        ReaderSpectralAnalyser analyser;
        analyser.prepare (fs);
        ReaderMeasures out;

        std::vector<float> magnitudes ((size_t) numBins, c.floor);
        for (size_t n = 1; n <= 5; ++n)
            magnitudes[20 * n] = c.levels[n - 1];

        for (int frame = 0; frame < 80; ++frame)
            analyser.analyseTransform (spectrumOf (magnitudes).data(), -20.0, out);

        const auto h = [&] (size_t n) { return (double) c.levels[n - 1]; };
        ASSERT_GT (out.pitchConfidence, 0.5f);
        EXPECT_NEAR (out.pitchHz, 20 * fs / 2048.0, 1e-3);
        // The floor is not subtracted: the expected figures use the raw harmonic magnitudes.
        EXPECT_NEAR (out.thdPercent, 100.0 * std::sqrt (h (2) * h (2) + h (3) * h (3) + h (4) * h (4) + h (5) * h (5)) / h (1), 1e-3);
        EXPECT_NEAR (out.oddEvenRatio, std::sqrt (h (3) * h (3) + h (5) * h (5)) / std::sqrt (h (2) * h (2) + h (4) * h (4)), 1e-4);
    }
}

TEST (ReaderMeasurementSpectral, DistortionDecaysWhenConfidenceDrops)
{
    const double fs = 48000.0;
    ReaderSpectralAnalyser analyser;
    analyser.prepare (fs);
    ReaderMeasures out;

    std::vector<float> harmonic ((size_t) numBins, 1e-4f);
    const float levels[] = { 1.0f, 0.1f, 0.05f, 0.02f, 0.01f };
    for (int n = 1; n <= 5; ++n)
        harmonic[(size_t) (20 * n)] = levels[n - 1];

    // 60 frames bring the confidence to 1 - 0.85^60, practically 1, and the THD near its steady
    // value of about 11.4 %.
    for (int frame = 0; frame < 60; ++frame)
        analyser.analyseTransform (spectrumOf (harmonic).data(), -20.0, out);

    ASSERT_GT (out.thdPercent, 10.0f);

    // A flat spectrum: no pitch. While the confidence is still above 0.5 the distortion is taken
    // at the old pitch (and rises); from then on it decays by 0.8 and odd/even drifts to 1.
    const auto flat = spectrumOf (std::vector<float> ((size_t) numBins, 1.0f));
    float confidence = out.pitchConfidence;
    int decayingFrames = 0;

    for (int frame = 0; frame < 20; ++frame)
    {
        const auto thdBefore = out.thdPercent, oddEvenBefore = out.oddEvenRatio;
        analyser.analyseTransform (flat.data(), -20.0, out);
        // On a flat spectrum the confidence only decays, by a factor of 0.85 per frame.
        confidence *= 0.85f;
        EXPECT_NEAR (out.pitchConfidence, confidence, 1e-6f);

        // From near 1 the confidence stays above 0.5 for four frames (0.85^4 ≈ 0.52) and drops
        // below on the fifth (≈ 0.44), which leaves 16 decaying frames.
        if (confidence > 0.5f)
        {
            EXPECT_GT (out.thdPercent, thdBefore);
        }
        else
        {
            ++decayingFrames;
            EXPECT_FLOAT_EQ (out.thdPercent, 0.8f * thdBefore);
            // Repeated 0.8x + 0.2 steps converge on 1, the neutral odd/even ratio.
            EXPECT_FLOAT_EQ (out.oddEvenRatio, 0.8f * oddEvenBefore + 0.2f);
        }
    }

    EXPECT_GT (decayingFrames, 10);
}

TEST (ReaderMeasurementSpectral, FlatnessOfAnImpulseFrame)
{
    for (const auto fs : { 44100.0, 48000.0 })
    {
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, fs, 2, 2048);

        // An impulse in the middle of every frame has the same magnitude in every bin.
        for (int frame = 1; frame <= 4; ++frame)
        {
            // The impulse sits at sample 1024 of each 2048-sample stretch of input.
            feeder.feedSamples (2048, [] (int, int64_t t) { return t % 2048 == 1024 ? 0.5f : 0.0f; });
            // The flatness target is 1 and the value moves 10 % of the way per frame: 0.1, 0.19,
            // 0.271 and 0.3439 over four frames.
            EXPECT_NEAR (engine.getMeasures().spectralFlatness, 1.0 - std::pow (0.9, frame), 1e-5) << fs << " Hz, frame " << frame;
        }
    }

    // A pure tone is anything but flat.
    ReaderMeasurementEngine engine;
    SignalFeeder feeder (engine, 48000.0, 2, 2048);
    feeder.feedSamples (2048 * 30, test::sine (1000.0, 48000.0, 0.5));
    // Thirty frames of a pure tone must pull the flatness under 0.01.
    EXPECT_LT (engine.getMeasures().spectralFlatness, 0.01f);
}

TEST (ReaderMeasurementSpectral, FramesOfOddBlockSizesAreAnalysedOncePerBlock)
{
    // 3000-sample blocks complete a frame in every block; 1000-sample blocks in two of three.
    for (const auto& [block, blocks, frames] : { std::tuple { 3000, 5, 5 }, std::tuple { 1000, 6, 2 } })
    {
        ReaderMeasurementEngine engine;
        SignalFeeder feeder (engine, 48000.0, 2, block);
        feeder.feedSamples ((int64_t) block * blocks, [] (int, int64_t t) { return t % 2048 == 1024 ? 0.5f : 0.0f; });
        // 15000 samples would hold seven 2048-sample frames, yet 3000-sample blocks give five, one
        // per block. 6000 samples in 1000-sample blocks complete frames only at samples 2048 and
        // 4096, two in all.
        EXPECT_NEAR (engine.getMeasures().spectralFlatness, 1.0 - std::pow (0.9, frames), 1e-5) << block;
    }
}
