/*
 * Tests key and tempo detection on synthetic signals: profile correlation, triads recognised as
 * keys, inputs that give "Unknown", key taken from the first two channels only, tempo from click
 * tracks and music, signals with no beat, audio too short for a tempo, and a stop flag that ends a
 * detection between blocks of work. The last test sets the onBlockDone hook, which outlives each
 * call and captures local counters, so it is reset after every use.
 */
#include "processor/KeyTempoDetection.h"

#include "helpers/AnalysisSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace nuvra
{
namespace
{
    constexpr double rate = 44100.0;
    namespace sig = test::signals;
    using namespace KeyTempoDetection;
} // namespace

TEST (KeyTempoTest, ProfileCorrelation)
{
    // -2a + 5 is an exact decreasing linear function of a, so the correlation is -1. A constant
    // profile has no variance, and the function returns exactly 0 in either argument order.
    const std::array<double, 12> a { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    std::array<double, 12> negated {}, constant {};
    negated.fill (0.0);
    constant.fill (3.0);

    for (int i = 0; i < 12; ++i)
        negated[(size_t) i] = -2.0 * a[(size_t) i] + 5.0;

    EXPECT_NEAR (keyProfileCorrelation (a, a), 1.0, 1e-12);
    EXPECT_NEAR (keyProfileCorrelation (a, negated), -1.0, 1e-12);
    EXPECT_EQ (keyProfileCorrelation (a, constant), 0.0);
    EXPECT_EQ (keyProfileCorrelation (constant, a), 0.0);
}

TEST (KeyTempoTest, TriadsGiveTheirKeys)
{
    struct Case
    {
        std::initializer_list<double> tones;
        const char* key;
    };

    const Case cases[] {
        { { 220.0, 261.63, 329.63 }, "A Minor" },
        { { 261.63, 329.63, 392.0 }, "C Major" },
    };

    for (const auto& c : cases)
    {
        // Each triad is checked twice: 4096 samples in mono, and 3 seconds in stereo.
        EXPECT_EQ (detectKey (sig::chord (1, 4096, rate, c.tones, 0.2), rate), c.key);
        EXPECT_EQ (detectKey (sig::chord (2, (int) (3 * rate), rate, c.tones, 0.2), rate), c.key);
    }
}

TEST (KeyTempoTest, UnknownKeyCases)
{
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    // Unlike silence, this buffer is zeroed sample by sample rather than with clear(); both must
    // give Unknown.
    juce::AudioBuffer<float> zeros (2, 44100);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < zeros.getNumSamples(); ++i)
            zeros.setSample (c, i, 0.0f);

    const auto triad = std::initializer_list<double> { 220.0, 261.63, 329.63 };
    // 4095 samples (one fewer than the 4096 that succeed above), a sample rate of 0, silence,
    // explicit zeros and a buffer with no channels all give Unknown.
    EXPECT_EQ (detectKey (sig::chord (1, 4095, rate, triad, 0.2), rate), "Unknown");
    EXPECT_EQ (detectKey (sig::chord (1, 4096, rate, triad, 0.2), 0.0), "Unknown");
    EXPECT_EQ (detectKey (silence, rate), "Unknown");
    EXPECT_EQ (detectKey (zeros, rate), "Unknown");
    EXPECT_EQ (detectKey (juce::AudioBuffer<float> (0, 8192), rate), "Unknown");
}

TEST (KeyTempoTest, KeyUsesTheFirstTwoChannelsOnly)
{
    // A minor sits on channels 0 and 1 and a louder, different triad on channels 2 and 3. The
    // result is still A Minor, so channels past the second do not count.
    const auto aMinor = sig::chord (2, 8192, rate, { 220.0, 261.63, 329.63 }, 0.2);
    const auto other = sig::chord (1, 8192, rate, { 277.18, 349.23, 415.3 }, 0.9);
    juce::AudioBuffer<float> four (4, 8192);
    four.copyFrom (0, 0, aMinor, 0, 0, 8192);
    four.copyFrom (1, 0, aMinor, 1, 0, 8192);
    four.copyFrom (2, 0, other, 0, 0, 8192);
    four.copyFrom (3, 0, other, 0, 0, 8192);
    EXPECT_EQ (detectKey (four, rate), "A Minor");
}

TEST (KeyTempoTest, TempoOfClickTracks)
{
    struct Case
    {
        double bpm;
        int channels;
        float expected;
    };

    // Clicks of 2 ms; 70 BPM stays 70 because its half-period lag pairs clicks with silence.
    const Case cases[] { { 120.0, 2, 120.0f }, { 70.0, 1, 70.0f }, { 120.0, 4, 120.0f }, { 100.0, 2, 100.0f } };

    // Results are compared with EXPECT_EQ on float, so each detected tempo must come out as
    // exactly the click rate.
    for (const auto& c : cases)
        EXPECT_EQ (detectBpm (sig::clicks (c.channels, 20.0, rate, c.bpm, 88), rate), c.expected) << c.bpm;

    // The music's beat is 120 BPM, whose lag (50 frames) 118 BPM shares: of the two, 120 BPM has
    // the period that lag measures.
    EXPECT_EQ (detectBpm (sig::music (20.0, rate), rate), 120.0f);
}

TEST (KeyTempoTest, NoTempoWithoutABeat)
{
    juce::AudioBuffer<float> silence (2, (int) (10 * rate));
    silence.clear();

    // Silence, steady sines, noise (including 60 seconds of it) and a sustained chord have no beat
    // and give 0.
    EXPECT_EQ (detectBpm (silence, rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::sine (2, (int) (10 * rate), rate, 440.0, 0.5), rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::sine (2, (int) (10 * rate), rate, 1000.0, 0.5), rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::noise (2, (int) (10 * rate), 0.5), rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::noise (1, (int) (60 * rate), 0.5, 3), rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::chord (2, (int) (10 * rate), rate, { 220.0, 261.63, 329.63 }, 0.2), rate), 0.0f);
}

TEST (KeyTempoTest, TooShortForATempo)
{
    // One second: 100 frames, the 60 BPM lag of 100 frames does not fit.
    EXPECT_EQ (detectBpm (sig::clicks (2, 1.0, rate, 120.0, 88), rate), 0.0f);
    EXPECT_EQ (detectBpm (sig::clicks (2, 0.5, rate, 120.0, 88), rate), 0.0f);
    // Five seconds of clicks at a sample rate of 50 also give 0.
    EXPECT_EQ (detectBpm (sig::clicks (2, 5.0, rate, 120.0, 88), 50.0), 0.0f);
}

TEST (KeyTempoTest, AStopRaisedInsideABufferEndsTheDetectionAtOnce)
{
    using Stop = const std::atomic<bool>*;

    struct Detection
    {
        const char* name;
        std::function<juce::String (const juce::AudioBuffer<float>&, Stop)> run;
        juce::String nothing; ///< what a detection that found nothing (or was stopped) returns
    };

    // Each detection is wrapped to return a string so tempo and key share the same checks. For
    // tempo, a printed 0 is the "nothing" value.
    const Detection detections[] {
        { "tempo", [] (const juce::AudioBuffer<float>& audio, Stop stop) { return juce::String (detectBpm (audio, rate, stop)); },
          juce::String (0.0f) },
        { "key", [] (const juce::AudioBuffer<float>& audio, Stop stop) { return detectKey (audio, rate, stop); }, "Unknown" },
    };

    const auto audio = sig::music (60.0, rate);
    // Clears onBlockDone even if an ASSERT leaves the test early, since the hook refers to
    // counters on this stack.
    const juce::ScopeGuard forgetTheHook { [] { onBlockDone = nullptr; } };

    for (const auto& detection : detections)
    {
        // Unstopped, a flag changes nothing; the blocks of work are counted.
        const auto whole = detection.run (audio, nullptr);
        const std::atomic<bool> neverRaised { false };
        int allBlocks = 0;
        onBlockDone = [&allBlocks] { ++allBlocks; };
        // A flag that is never raised must give the same result as passing no flag.
        EXPECT_EQ (detection.run (audio, &neverRaised), whole) << detection.name;
        onBlockDone = nullptr;
        EXPECT_NE (whole, detection.nothing) << detection.name;
        ASSERT_GT (allBlocks, 100) << detection.name << ": a minute of audio is many blocks of work";

        // The owner asks after the first block, in the middle and before the last: no block of
        // work follows, and what comes back is no result.
        for (const int raisedAfter : { 1, allBlocks / 2, allBlocks - 1 })
        {
            std::atomic<bool> stop { false };
            int blocksDone = 0;
            // The hook raises the flag right after block raisedAfter completes. The detection must
            // check the flag before starting another block.
            onBlockDone = [&stop, &blocksDone, raisedAfter]
            {
                if (++blocksDone == raisedAfter)
                    stop = true;
            };

            EXPECT_EQ (detection.run (audio, &stop), detection.nothing) << detection.name << " raised after block " << raisedAfter;
            // blocksDone must equal raisedAfter exactly: no block begins after the flag is raised,
            // and the partial work yields the "nothing" value.
            EXPECT_EQ (blocksDone - raisedAfter, 0) << detection.name << ": blocks of work after the stop, raised after block "
                                                     << raisedAfter << " of " << allBlocks;
            onBlockDone = nullptr; // it names this round's counters
        }
    }
}
} // namespace nuvra
