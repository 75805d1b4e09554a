/*
 * Tests for the processor's analysis paths: offline analysis of a whole buffer with analyzeBuffer,
 * and the accumulators and master capture that the audio thread fills block by block. Most cases
 * set up a live capture with feed or processInBlocks, close it with finishMasterSnapshot and read
 * the result from masterAnalysis. The offline result is the reference for the live one. A capture
 * starts with beginMasterCapture and resets the master totals. Four cases run prepareToPlay,
 * finalisation, captures or several analyses on other threads at the same time, and check that
 * every result stays whole and matches the single-threaded one.
 */
#include "helpers/AnalysisSignals.h"
#include "helpers/ProcessorTestKit.h"

#include <atomic>
#include <thread>

namespace nuvra
{
namespace
{
    namespace sig = test::signals;

    struct ProcessorAnalysisTest : test::ProcessorFixture
    {
        // Each fixture case starts at 44100 Hz with 512-sample blocks; a test that needs another
        // rate calls prepareToPlay again.
        void SetUp() override { processor.prepareToPlay (44100.0, 512); }
    };
} // namespace

TEST_F (ProcessorAnalysisTest, AnalyzeBufferStampsGenreAndSkill)
{
    processor.setSelectedGenre ("Techno");
    processor.setSkillLevel ("Advanced");

    const auto s = processor.analyzeBuffer (sig::sine (2, 44100, 44100.0, 440.0, 0.5), 44100.0, -1);
    EXPECT_EQ (s.genre, "Techno");
    EXPECT_EQ (s.skillLevel, "Advanced");

    // A zero-length buffer gets the defaults "Unknown" and "Beginner", not the genre and skill
    // level selected above.
    const auto empty = processor.analyzeBuffer (juce::AudioBuffer<float> (2, 0), 44100.0, -1);
    EXPECT_EQ (empty.genre, "Unknown");
    EXPECT_EQ (empty.skillLevel, "Beginner");
}

TEST_F (ProcessorAnalysisTest, RateZeroMeansTheProcessorsRate)
{
    // The processor is re-prepared at 48000 Hz, so a rate of 0.0 passed to analyzeBuffer below
    // falls back to 48000.
    processor.prepareToPlay (48000.0, 512);
    const auto audio = sig::sine (2, 4 * 48000, 48000.0, 1000.0, 0.5);

    const auto fallback = processor.analyzeBuffer (audio, 0.0, 48000);
    const auto given = processor.analyzeBuffer (audio, 48000.0, 48000);
    EXPECT_EQ (fallback.pitchHz, given.pitchHz);
    EXPECT_EQ (fallback.lufsIntegrated, given.lufsIntegrated);
    EXPECT_EQ (fallback.analysisSeconds, 4.0f);
    // The same 192000 samples read at 44100 Hz last about 4.35 s, so the duration depends on the
    // rate argument.
    EXPECT_NE (processor.analyzeBuffer (audio, 44100.0, 48000).analysisSeconds, 4.0f);
}

TEST_F (ProcessorAnalysisTest, ResetKeepsTheMasterAccumulator)
{
    ChannelReading r;
    r.active = true;
    r.loudnessLufs = -20.0f;
    r.bandDb[3] = -25.0f;
    AnalysisSnapshot master;
    master.peakDb = -6.0f;
    master.rmsDb = -18.0f;
    master.bandShare[3] = 1.0f;

    // Channel 4 and the master each get one frame; resetAccumulators clears the channel count but
    // leaves the master count at 1.
    processor.addChannelReading (4, r);
    processor.addMasterSnapshot (master);
    processor.resetAccumulators();

    EXPECT_EQ (processor.getChannelFrameCount (4), 0);
    EXPECT_EQ (processor.getMasterFrameCount(), 1);
}

TEST_F (ProcessorAnalysisTest, ACaptureStartsTheMasterAveragesAfresh)
{
    AnalysisSnapshot master;
    master.peakDb = -6.0f;
    master.rmsDb = -18.0f;
    master.bandShare[3] = 1.0f;
    processor.addMasterSnapshot (master);

    // Starting a capture drops the frame added before it, and later snapshots count from zero.
    processor.beginMasterCapture();
    EXPECT_EQ (processor.getMasterFrameCount(), 0);

    processor.addMasterSnapshot (master);
    EXPECT_EQ (processor.getMasterFrameCount(), 1);
}

TEST_F (ProcessorAnalysisTest, ACaptureMeasuresEveryBlockFromItsOwnStart)
{
    // Before any capture, and right after one starts, nothing is gathered.
    feed (sig::sine (2, 44100, 44100.0, 440.0, 0.9));
    // A 0.9 sine fed before any capture leaves the totals at zero; its louder peak must not show
    // up in the capture below.
    EXPECT_EQ (processor.readCaptureTotals().values, 0.0);
    processor.beginMasterCapture();
    EXPECT_EQ (processor.readCaptureTotals().values, 0.0);

    // 4 s with a ground loop's offset: 60 Hz in phase, 200 Hz a quarter turn apart, 1 kHz in
    // anti-phase and independent noise above 4 kHz; one sample stands out in the middle of a block.
    const double rate = 44100.0;
    const auto noiseL = sig::noise (1, 4 * 44100, 1.0, 3), noiseR = sig::noise (1, 4 * 44100, 1.0, 4);
    // Each channel has its own filter, so each filter's state only ever sees its own channel's
    // noise.
    juce::IIRFilter highL, highR;
    highL.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 6000.0));
    highR.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 6000.0));
    auto audio = sig::make (2, 4 * 44100, [&] (int c, int i)
                            {
                                const double t = i / rate, w = 2.0 * juce::MathConstants<double>::pi;
                                const float high = c == 0 ? highL.processSingleSampleRaw (noiseL.getSample (0, i))
                                                          : highR.processSingleSampleRaw (noiseR.getSample (0, i));
                                return (float) (0.02 + 0.2 * std::sin (w * 60.0 * t) + 0.1 * std::sin (w * 200.0 * t + (c == 0 ? 0.0 : 1.5707963))
                                                + (c == 0 ? 0.1 : -0.1) * std::sin (w * 1000.0 * t)) + 0.2f * high;
                            });
    // The spike lands at sample 88300 of the right channel; with 512-sample blocks that is 236
    // samples into block 172.
    audio.setSample (1, 2 * 44100 + 100, 0.8f);
    const auto reference = processor.analyzeBuffer (audio, rate, -1);
    // ASSERT stops the test if the offline reference does not have the designed correlations, so
    // the live values are never checked against a wrong reference.
    ASSERT_NEAR (reference.correlationSub, 1.0f, 0.05f);
    ASSERT_NEAR (reference.correlationBass, 0.0f, 0.1f);
    ASSERT_NEAR (reference.correlationMid, -1.0f, 0.05f);
    ASSERT_NEAR (reference.correlationHigh, 0.0f, 0.1f);

    feed (audio, 512);
    processor.finishMasterSnapshot();
    const auto m = processor.masterAnalysis.copy();

    EXPECT_FLOAT_EQ (m.peakDb, reference.peakDb) << "the sample of this capture, not the earlier sine";
    EXPECT_FALSE (m.sampleClip);
    EXPECT_NEAR (m.dcOffset, reference.dcOffset, 1e-5);
    EXPECT_NEAR (m.crestDb, reference.crestDb, 0.1);
    EXPECT_NEAR (m.correlationSub, reference.correlationSub, 0.05);
    EXPECT_NEAR (m.correlationBass, reference.correlationBass, 0.1);
    EXPECT_NEAR (m.correlationMid, reference.correlationMid, 0.05);
    EXPECT_NEAR (m.correlationHigh, reference.correlationHigh, 0.1);

    // A mono master is one centred source.
    processor.beginMasterCapture();
    // One channel only: the capture must treat it as fully correlated with itself.
    feed (sig::sine (1, 44100, 44100.0, 1000.0, 0.5));
    processor.finishMasterSnapshot();
    EXPECT_FLOAT_EQ (processor.masterAnalysis.copy().correlationMid, 1.0f);
}

TEST_F (ProcessorAnalysisTest, NoHistoryMeansNoLoudnessRange)
{
    processor.updateLoudnessRange();
    // -1 means no range, which is what all three values read before any audio has been fed.
    EXPECT_EQ (processor.masterLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.fullMixLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.loudnessSpread.load(), -1.0f);

    feed (sig::sine (2, 44100 * 4, 44100.0, 1000.0, 0.5));
    processor.updateLoudnessRange();
    EXPECT_GE (processor.masterLoudnessRange.load(), 0.0f);
    EXPECT_LT (processor.masterLoudnessRange.load(), 1.0f);
    // Only the master was fed, so the full-mix range equals the master range.
    EXPECT_EQ (processor.fullMixLoudnessRange.load(), processor.masterLoudnessRange.load());
}

TEST (ProcessorCaptureTest, CaptureMustHoldThreeSeconds)
{
    struct Case
    {
        int samples;
        bool merged;
    };

    // 2.9 s and 3.0 s at 44100 Hz.
    for (const auto& c : { Case { 127890, false }, Case { 132300, true } })
    {
        // Each case builds its own processor, so the first capture leaves nothing behind for the
        // second.
        test::UniqueBlockName block;
        NuvraAudioProcessor processor (block.name);
        processor.prepareToPlay (44100.0, 2048);
        auto audio = sig::sine (2, c.samples, 44100.0, 1000.0, 0.5);
        test::processInBlocks (processor, audio, 2048);

        processor.updateLoudnessRange();
        processor.finishMasterSnapshot();
        const auto m = processor.masterAnalysis.copy();

        EXPECT_TRUE (processor.masterAnalysisReady());
        EXPECT_EQ (m.pitchHz, c.merged ? 990.52734375f : 0.0f) << c.samples;
        EXPECT_EQ (m.res1Hz > 0.0f, c.merged) << c.samples;
        // The live snapshot had no slope of its own: the smoothed shares give one either way.
        EXPECT_NE (m.spectralSlope, 0.0f) << c.samples;
    }
}

TEST (ProcessorCaptureTest, FinalisationAndPrepareDoNotTripOverTheRing)
{
    // The host re-prepares at another rate (the ring is resized) while the message thread
    // finalises; each copy sees either the old ring or the new one, never one being replaced.
    test::UniqueBlockName block;
    NuvraAudioProcessor processor (block.name);
    processor.prepareToPlay (44100.0, 4096);
    std::atomic<bool> done { false };

    // Six rounds alternate between 48000 and 44100 Hz, each playing 3.5 s of a 440 Hz sine in
    // 4096-sample blocks.
    std::thread host ([&]
                      {
                          for (int round = 0; round < 6; ++round)
                          {
                              const double rate = round % 2 == 0 ? 48000.0 : 44100.0;
                              processor.prepareToPlay (rate, 4096);
                              auto audio = sig::sine (2, (int) (rate * 3.5), rate, 440.0, 0.3);
                              test::processInBlocks (processor, audio, 4096);
                          }

                          done = true;
                      });

    int finalisations = 0;

    // Finalisation runs again and again while the host thread re-prepares and plays.
    while (! done.load())
    {
        processor.finishMasterSnapshot();
        ++finalisations;
    }

    host.join();
    // The last round ran at 44100 Hz, so this final pass sees 3.5 s of 440 Hz; pitch must fall
    // within 22 Hz of it.
    processor.finishMasterSnapshot();
    EXPECT_GT (finalisations, 0);
    EXPECT_NEAR (processor.masterAnalysis.copy().pitchHz, 440.0f, 22.0f);
}

TEST (ProcessorCaptureTest, CapturesStartWhileTheAudioThreadGathers)
{
    // The message thread starts captures and reads their totals while the host plays: every read
    // is whole and belongs to the capture it was asked about.
    test::UniqueBlockName block;
    NuvraAudioProcessor processor (block.name);
    processor.prepareToPlay (48000.0, 480);
    std::atomic<bool> done { false };

    std::thread host ([&]
                      {
                          auto audio = sig::sine (2, 48000 * 2, 48000.0, 440.0, 0.5);

                          for (int round = 0; round < 8; ++round)
                              test::processInBlocks (processor, audio, 480);

                          done = true;
                      });

    int reads = 0;

    while (! done.load())
    {
        // A new capture starts on every 50th read, so reads fall both just before and just after a
        // reset.
        if (++reads % 50 == 0)
            processor.beginMasterCapture();

        const auto totals = processor.readCaptureTotals();
        ASSERT_GE (totals.values, 0.0);
        // The sine's amplitude is 0.5, so the peak, the sum of samples and the sum of squares are
        // bounded by 0.5, values times 0.5 and values times 0.25.
        ASSERT_LE (totals.peak, 0.5001f);
        ASSERT_LE (std::abs (totals.sampleSum), totals.values * 0.5 + 1e-6);
        ASSERT_LE (totals.squareSum, totals.values * 0.25 + 1e-6);
        // A read must never mix a reset count with the old peak or frames.
        ASSERT_TRUE (totals.values > 0.0 || (totals.frames == 0 && totals.peak == 0.0f)) << "an empty capture is all empty";
    }

    host.join();
    EXPECT_GT (reads, 0);

    // A capture started now counts from the next block on.
    processor.beginMasterCapture();
    // The new capture reads empty until the next block runs.
    EXPECT_EQ (processor.readCaptureTotals().values, 0.0);
    auto next = sig::sine (2, 480, 48000.0, 440.0, 0.5);
    test::processInBlocks (processor, next, 480);
    // One 480-frame block of two channels adds 2 × 480 = 960 values.
    EXPECT_EQ (processor.readCaptureTotals().values, 960.0);
}

TEST_F (ProcessorAnalysisTest, LongCaptureMergesTheOfflineAnalysis)
{
    processor.setSelectedGenre ("Pop");
    feed (sig::sine (2, 44100 * 4, 44100.0, 1000.0, 0.5), 2048);
    processor.updateLoudnessRange();
    processor.finishMasterSnapshot();

    // getMasterSnapshot gives the live snapshot, the baseline for the fields that must not be
    // overwritten by the merge.
    const auto live = processor.getMasterSnapshot();
    const auto m = processor.masterAnalysis.copy();
    EXPECT_TRUE (processor.masterAnalysisReady());
    EXPECT_EQ (m.pitchHz, 990.52734375f);
    EXPECT_NEAR (m.res1Hz, 990.5f, 0.1f);
    EXPECT_EQ (m.genre, "Pop");
    // Live fields stay live.
    EXPECT_EQ (m.lufsIntegrated, live.lufsIntegrated);
    EXPECT_EQ (m.peakDb, live.peakDb);
}
TEST_F (ProcessorAnalysisTest, AnalysesRunSideBySideWhileTheHostPrepares)
{
    const auto audio = sig::music (6.0, 44100.0);
    // The single-threaded result is the reference; analyzeBuffer takes its rate as an argument, so
    // the host's rate changes must not affect it.
    const auto expected = processor.analyzeBuffer (audio, 44100.0, -1);
    std::atomic<bool> stop { false };

    std::thread host ([&]
                      {
                          for (int round = 0; ! stop.load(); ++round)
                              processor.prepareToPlay (round % 2 == 0 ? 48000.0 : 44100.0, 512);
                      });

    std::vector<AnalysisSnapshot> results (3);
    std::vector<std::thread> workers;

    for (auto& result : results)
        workers.emplace_back ([&] { result = processor.analyzeBuffer (audio, 44100.0, -1); });

    for (auto& w : workers)
        w.join();

    stop = true;
    host.join();

    for (const auto& r : results)
    {
        EXPECT_EQ (r.lufsIntegrated, expected.lufsIntegrated);
        EXPECT_EQ (r.truePeakDb, expected.truePeakDb);
        EXPECT_EQ (r.spectralSlope, expected.spectralSlope);
        EXPECT_EQ (r.res1Hz, expected.res1Hz);
        EXPECT_EQ (r.pitchStability, expected.pitchStability);
    }
}
} // namespace nuvra
