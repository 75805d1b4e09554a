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

    const auto empty = processor.analyzeBuffer (juce::AudioBuffer<float> (2, 0), 44100.0, -1);
    EXPECT_EQ (empty.genre, "Unknown");
    EXPECT_EQ (empty.skillLevel, "Beginner");
}

TEST_F (ProcessorAnalysisTest, RateZeroMeansTheProcessorsRate)
{
    processor.prepareToPlay (48000.0, 512);
    const auto audio = sig::sine (2, 4 * 48000, 48000.0, 1000.0, 0.5);

    const auto fallback = processor.analyzeBuffer (audio, 0.0, 48000);
    const auto given = processor.analyzeBuffer (audio, 48000.0, 48000);
    EXPECT_EQ (fallback.pitchHz, given.pitchHz);
    EXPECT_EQ (fallback.lufsIntegrated, given.lufsIntegrated);
    EXPECT_EQ (fallback.analysisSeconds, 4.0f);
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

    processor.addChannelReading (4, r);
    processor.addMasterSnapshot (master);
    processor.resetAccumulators();

    EXPECT_EQ (processor.getChannelFrameCount (4), 0);
    EXPECT_EQ (processor.getMasterFrameCount(), 1);
}

TEST_F (ProcessorAnalysisTest, NoHistoryMeansNoLoudnessRange)
{
    processor.updateLoudnessRange();
    EXPECT_EQ (processor.masterLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.fullMixLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.loudnessSpread.load(), -1.0f);

    feed (sig::sine (2, 44100 * 4, 44100.0, 1000.0, 0.5));
    processor.updateLoudnessRange();
    EXPECT_GE (processor.masterLoudnessRange.load(), 0.0f);
    EXPECT_LT (processor.masterLoudnessRange.load(), 1.0f);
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

    while (! done.load())
    {
        processor.finishMasterSnapshot();
        ++finalisations;
    }

    host.join();
    processor.finishMasterSnapshot();
    EXPECT_GT (finalisations, 0);
    EXPECT_NEAR (processor.masterAnalysis.copy().pitchHz, 440.0f, 22.0f);
}

TEST_F (ProcessorAnalysisTest, LongCaptureMergesTheOfflineAnalysis)
{
    processor.setSelectedGenre ("Pop");
    feed (sig::sine (2, 44100 * 4, 44100.0, 1000.0, 0.5), 2048);
    processor.updateLoudnessRange();
    processor.finishMasterSnapshot();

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
