#include "helpers/AnalysisSignals.h"
#include "helpers/ProcessorTestKit.h"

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

TEST_F (ProcessorAnalysisTest, ShortCaptureKeepsTheLiveValues)
{
    // 2.9 s of capture: below the 3 s the offline part needs.
    feed (sig::sine (2, 127890, 44100.0, 1000.0, 0.5), 2048);
    processor.updateLoudnessRange();
    processor.finishMasterSnapshot();

    EXPECT_TRUE (processor.masterAnalysisReady);
    EXPECT_EQ (processor.masterAnalysis.pitchHz, 0.0f);
    EXPECT_EQ (processor.masterAnalysis.res1Hz, 0.0f);
    EXPECT_EQ (processor.masterAnalysis.sibilance, 0.0f);
    // The live snapshot had no slope of its own: the smoothed shares give one.
    EXPECT_NE (processor.masterAnalysis.spectralSlope, 0.0f);
}

TEST_F (ProcessorAnalysisTest, LongCaptureMergesTheOfflineAnalysis)
{
    processor.setSelectedGenre ("Pop");
    feed (sig::sine (2, 44100 * 4, 44100.0, 1000.0, 0.5), 2048);
    processor.updateLoudnessRange();
    processor.finishMasterSnapshot();

    const auto live = processor.getMasterSnapshot();
    const auto& m = processor.masterAnalysis;
    EXPECT_TRUE (processor.masterAnalysisReady);
    EXPECT_EQ (m.pitchHz, 990.52734375f);
    EXPECT_NEAR (m.res1Hz, 990.5f, 0.1f);
    EXPECT_EQ (m.genre, "Pop");
    // Live fields stay live.
    EXPECT_EQ (m.lufsIntegrated, live.lufsIntegrated);
    EXPECT_EQ (m.peakDb, live.peakDb);
}
} // namespace nuvra
