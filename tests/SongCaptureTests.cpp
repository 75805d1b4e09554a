// Measurements and reports on a made-up multitrack song played as a host plays it: every stem
// through its own Reader, the mix through the main processor, the capture ticks of the chat panel
// reading the slots over time, the transport stopping while the host keeps processing silence,
// then finalisation and the report builders.
#include "report/FullMixRequest.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/StemReport.h"
#include "report/WordScales.h"

#include "helpers/AnalysisSignals.h"
#include "helpers/AnalyzeTestKit.h"
#include "helpers/Ebur128Reference.h"
#include "helpers/SongCapture.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
/** The number written after `label` on the line that starts with it (NaN when there is none). */
float numberAfter (const juce::String& text, const juce::String& label)
{
    const int at = text.indexOf (label);

    if (at < 0)
        return std::numeric_limits<float>::quiet_NaN();

    return text.substring (at + label.length()).trimStart().getFloatValue();
}

/** The lines of `text` that contain `needle`. */
juce::StringArray linesWith (const juce::String& text, const juce::String& needle)
{
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (needle))
            found.add (line);

    return found;
}

struct SongCapture : ::testing::Test
{
    SongCapture()
    {
        store.setDocument (juce::JSON::parse (analyzeKnowledgeBase));
        builder.state.genre = "Techno";
    }

    /** A Mastering capture of the song as the chat panel runs it: ticks from the first played
        block, the transport stopping at the song's end, finalisation on the first stop tick, the
        host still processing silence afterwards, then the Mastering Analyze. */
    void masterAfterTheStop (const song::Song& song);

    /** The user message of the last recorded request. */
    juce::String lastReport() const
    {
        return sender.sent.empty() ? juce::String() : AnalyzeFixture::userContent (parseBody (sender.sent.back().body));
    }

    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    ToleranceStore store;
    HeadlessChatPanel panel;
    RecordingRequestSender sender;
    ReportBuilder builder { processor, panel, sender, store };
};
} // namespace

TEST_F (SongCapture, MasteringReportDescribesTheSongNotTheSilenceAfterTheStop)
{
    const auto song = song::make();
    masterAfterTheStop (song);
    const auto report = lastReport();

    const auto offline = processor.analyzeBuffer (song::head (song.mix, song.musicSamples), song.options.sampleRate, -1);
    EXPECT_NEAR (numberAfter (report, "  Peak:             "), offline.peakDb, 1.0) << report;
    EXPECT_NEAR (numberAfter (report, "  RMS:              "), offline.rmsDb, 2.0) << report;
    EXPECT_NEAR (numberAfter (report, "  LUFS short-term:  "), offline.lufsIntegrated, 6.0) << report;
    EXPECT_TRUE (linesWith (report, "Silent").isEmpty()) << report;
    EXPECT_FALSE (report.contains ("CLIPPING")) << report;
}

TEST_F (SongCapture, MasteringReportsClippingTheCaptureSaw)
{
    song::Options options;
    options.mixGain = 1.4f;   // the kick drives the unlimited mix over full scale on its hits
    const auto song = song::make (options);
    masterAfterTheStop (song);
    const auto report = lastReport();

    EXPECT_TRUE (linesWith (report, "  Peak:             ")[0].contains ("[!] CLIPPING")) << report;
    EXPECT_TRUE (report.contains ("[!!!] SAMPLE CLIPPING DETECTED")) << report;
}

void SongCapture::masterAfterTheStop (const song::Song& song)
{
    SongHost host (song, block.name, processor);
    CaptureTicks capture (processor, builder.state, true);
    runCapture (host, capture);
    ASSERT_TRUE (capture.masterFinalised);
    ASSERT_FALSE (host.isPlaying());

    // The host keeps processing silence while the analysis is built.
    for (int i = 0; i < 20; ++i)
        host.playTick();

    builder.state.mode = AnalysisMode::mastering;
    ReferenceSections sections (processor);
    analyzeMastering (builder, sections.buildFullMixSection(), "Techno");
    ASSERT_EQ (sender.sent.size(), 1u) << (panel.messages.empty() ? juce::String() : panel.messages.back().text);
}

namespace
{
/** A capture of the whole song outside Mastering (500 ticks, the song then stops and the host goes
    on processing silence), with a Stem or Full Mix analysis to follow. */
struct SongChannelCapture : SongCapture
{
    SongChannelCapture() : song (song::make()), host (song, block.name, processor)
    {
        CaptureTicks capture (processor, builder.state, false);
        runCapture (host, capture);
    }

    /** The Stem Analyze of the named stem's channel. */
    juce::String analyzeStemOf (const juce::String& name)
    {
        builder.state.mode = AnalysisMode::stem;
        builder.state.selectedChannel = host.channelOf (name);
        analyzeStem (builder, host.channelOf (name), "Techno");
        return lastReport();
    }

    /** The Full Mix Analyze. */
    juce::String analyzeMix()
    {
        builder.state.mode = AnalysisMode::fullMix;
        analyzeFullMix (builder);
        return lastReport();
    }

    /** The detail block of one channel in a Full Mix report. */
    static juce::String detailOf (const juce::String& report, const juce::String& name)
    {
        const auto detail = report.fromFirstOccurrenceOf ("=== FULL CHANNEL DETAIL ===", false, false);
        return detail.fromFirstOccurrenceOf ("\n" + name + ":", false, false).upToFirstOccurrenceOf ("\n\n", false, false);
    }

    /** The offline peak of a stem over the song. */
    float stemPeakDb (const juce::String& name) const
    {
        return processor.analyzeBuffer (song.find (name)->audio, song.options.sampleRate, -1).peakDb;
    }

    song::Song song;
    SongHost host;
};
} // namespace

TEST_F (SongCapture, ClickTrackAndSongAt120BpmRead120)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        song::Options options;
        options.sampleRate = rate;
        const auto s = song::make (options);
        const auto clicks = signals::clicks (2, 16.0, rate, 120.0, (int) (0.002 * rate));
        EXPECT_EQ (NuvraAudioProcessor::detectBpm (s.mix, rate), 120.0f) << rate;
        EXPECT_EQ (NuvraAudioProcessor::detectBpm (clicks, rate), 120.0f) << rate;
        EXPECT_EQ (NuvraAudioProcessor::detectBpm (s.find ("Kick")->audio, rate), 120.0f) << rate;
    }
}

TEST_F (SongCapture, AMinorSongReadsAMinor)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        song::Options options;
        options.sampleRate = rate;
        const auto s = song::make (options);
        EXPECT_EQ (NuvraAudioProcessor::detectKey (s.mix, rate), "A Minor") << rate;
        // Without its bass notes the low bins carry no key at all.
        EXPECT_NE (NuvraAudioProcessor::detectKey (s.find ("Bass")->audio, rate), "F# Major") << rate;
    }
}

TEST_F (SongCapture, DcOffsetOnAPadIsNoSubBass)
{
    song::Options options;
    options.padDcOffset = 0.05f;
    const auto s = song::make (options);
    const auto& pad = s.find ("Pad")->audio;

    // Offline analysis of the stem file.
    EXPECT_LT (processor.analyzeBuffer (pad, s.options.sampleRate, -1).bandShare[0], 0.05f);

    // The master band analyser with the pad alone on the bus.
    auto audio = song::head (pad, (int) (s.options.sampleRate * 4));
    processor.prepareToPlay (s.options.sampleRate, 512);
    processInBlocks (processor, audio, 512);
    EXPECT_LT (processor.getMasterSnapshot().bandShare[0], 0.05f);
}

TEST (SongCaptureReaders, DcOffsetOnAPadIsNoSubBassInItsReader)
{
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    song::Options options;
    options.padDcOffset = 0.05f;
    options.bars = 3;
    const auto s = song::make (options);
    SongHost host (s, block.name, processor);

    while (! host.songEnded())
        host.playTick();

    const auto reading = processor.readChannelSlot (host.channelOf ("Pad"));
    ASSERT_TRUE (reading.active);
    EXPECT_LT (reading.bandShare[0], 0.05f);
    EXPECT_GT (reading.bandShare[1] + reading.bandShare[2], 0.5f);
}

TEST_F (SongChannelCapture, ClippingLeadIsReportedAsClippingInStemAndFullMix)
{
    ASSERT_GT (stemPeakDb ("Lead Synth"), -0.3f);

    // The live flag describes the silence after the stop.
    EXPECT_FALSE (processor.readChannelSlot (host.channelOf ("Lead Synth")).clipping);

    const auto stem = analyzeStemOf ("Lead Synth");
    EXPECT_TRUE (stem.contains ("Channel 'Lead Synth' is CLIPPING.")) << stem;

    const auto mix = analyzeMix();
    EXPECT_TRUE (SongChannelCapture::detailOf (mix, "Lead Synth").contains ("*** CLIPPING ***")) << mix;
    EXPECT_FALSE (SongChannelCapture::detailOf (mix, "Kick").contains ("CLIPPING")) << mix;
}

TEST_F (SongChannelCapture, FullMixPeakIsTheHighestPeakOfTheCapture)
{
    const auto mix = analyzeMix();

    for (const char* name : { "Kick", "Snare", "Bass", "Pad" })
    {
        const auto detail = SongChannelCapture::detailOf (mix, name);
        EXPECT_NEAR (numberAfter (detail, "| Peak "), stemPeakDb (name), 1.5) << name << "\n" << detail;
    }
}

TEST_F (SongChannelCapture, KickBandLevelsAgreeBetweenReportsAndRaiseNoHpfFlag)
{
    const auto stem = analyzeStemOf ("Kick");
    const auto mix = analyzeMix();

    EXPECT_FALSE (stem.contains ("Kick HPF too aggressive")) << stem;

    const float stemSub = builder.state.bandLineAverages[0];
    const float mixSub = numberAfter (SongChannelCapture::detailOf (mix, "Kick"), "% (");
    EXPECT_NEAR (stemSub, mixSub, 3.0) << mix;

    // And it is the stem's own sub level, as the analysis of its file measures it.
    const auto file = processor.analyzeBuffer (song.find ("Kick")->audio, song.options.sampleRate, -1);
    EXPECT_NEAR (stemSub, file.bandDb[0], 3.0);
}

namespace
{
/** The finished song as a session meets it: a Stem capture and a Full Mix capture of its loud
    middle (15 s each, the host playing from there), then the Mastering capture from the top to the
    song's end, the transport stopping and the host processing silence while the analysis is
    built. Beside it, the same audio (the song up to its end) analysed as a reference is. */
struct WholeSongMastering : SongCapture
{
    WholeSongMastering() : song (song::make (song::finishedSong())), host (song, block.name, processor)
    {
        for (const double from : { 8.0, 12.0 })
        {
            host.moveTo (from);
            host.play();
            CaptureTicks earlier (processor, builder.state, false);
            runCapture (host, earlier);
            host.stop();
            host.playTick();
        }

        host.rewind();
        host.play();
        CaptureTicks mastering (processor, builder.state, true);
        runCapture (host, mastering);
        masteringFramesFed = mastering.masterFramesFed;
        EXPECT_TRUE (mastering.masterFinalised);

        for (int i = 0; i < 20; ++i)
            host.playTick();

        builder.state.mode = AnalysisMode::mastering;
        analyzeMastering (builder, ReferenceSections (processor).buildFullMixSection(), "Techno");
        EXPECT_EQ (sender.sent.size(), 1u) << (panel.messages.empty() ? juce::String() : panel.messages.back().text);
        report = lastReport();
        reference = processor.analyzeBuffer (song::head (song.mix, song.musicSamples), song.options.sampleRate, -1);
    }

    /** The number after `label` in the "Per-band corr:" lines. */
    float bandCorrelation (const char* label) const
    {
        return numberAfter (report.fromFirstOccurrenceOf ("  Per-band corr:\n", false, false), label);
    }

    song::Song song;
    SongHost host;
    int masteringFramesFed = 0;
    juce::String report;
    AnalysisSnapshot reference;
};
} // namespace

TEST_F (WholeSongMastering, PerBandCorrelationIsMeasuredOnTheMaster)
{
    // The lead cancels in the mid and high ranges; the drums, bass and pad below are centred.
    ASSERT_LT (reference.correlationMid, -0.4f);
    ASSERT_LT (reference.correlationHigh, -0.4f);
    ASSERT_GT (reference.correlationSub, 0.9f);

    // Tolerance 0.1: the capture takes every frame, the reference a frame every 0.2 s.
    EXPECT_NEAR (bandCorrelation ("    Sub  "), reference.correlationSub, 0.1) << report;
    EXPECT_NEAR (bandCorrelation ("    Bass "), reference.correlationBass, 0.1) << report;
    EXPECT_NEAR (bandCorrelation ("    Mid  "), reference.correlationMid, 0.1) << report;
    EXPECT_NEAR (bandCorrelation ("    High "), reference.correlationHigh, 0.1) << report;
}

TEST_F (WholeSongMastering, DcOffsetIsTheMeanOfTheWholeCapture)
{
    const auto line = linesWith (report, "  DC offset:        ")[0];
    const auto expected = dcOffsetVerdict (reference.dcOffset);

    // Tolerance 0.05 % (the printed decimals): the capture misses the song's first 30 ms.
    EXPECT_NEAR (numberAfter (line, "  DC offset:        "), reference.dcOffset * 100.0f, 0.05) << report;
    EXPECT_TRUE (line.contains (juce::String ("Status: ") + expected.status + "  Action: " + expected.action)) << line;
}

TEST_F (WholeSongMastering, PeakIsTheHighestSampleOfTheCapture)
{
    // Within the rounding of the printed decimal.
    EXPECT_NEAR (numberAfter (report, "  Peak:             "), reference.peakDb, 0.06) << report;
}

TEST_F (WholeSongMastering, CrestFactorIsThePeakToRmsOfTheCapture)
{
    ASSERT_GT (reference.crestDb, 10.0f);
    EXPECT_NEAR (numberAfter (report, "  Crest factor:     "), reference.crestDb, 0.5) << report;
}

TEST_F (WholeSongMastering, DynamicRangeLeavesOutTheFadeAndTheSilence)
{
    // The spread of the 400 ms loudness over what the loudness gate keeps: above -70 LUFS and at
    // most 10 LU below the mean energy of those, measured by libebur128 on the same audio.
    const auto rate = song.options.sampleRate;
    const auto series = Ebur128Reference::momentarySeries (song::head (song.mix, song.musicSamples), rate, (int) std::floor (0.4 * rate));
    std::vector<double> kept;
    double energy = 0.0;

    for (double m : series)
        if (m > -70.0)
            kept.push_back (m), energy += std::pow (10.0, m / 10.0);

    ASSERT_GT (kept.size(), 50u);
    const double gate = 10.0 * std::log10 (energy / (double) kept.size()) - 10.0;
    double loudest = -70.0, quietest = 0.0;

    for (double m : kept)
    {
        if (m < gate)
            continue;

        loudest = std::max (loudest, m);
        quietest = std::min (quietest, m);
    }

    EXPECT_NEAR (numberAfter (report, "  Dynamic range:    "), loudest - quietest, 1.5) << report;
}

TEST_F (WholeSongMastering, MasterAveragesStartWithTheMasteringPlay)
{
    // Every frame of the master averages is one the spectrum view fed during this capture: none of
    // the earlier Stem and Full Mix captures' frames is left.
    // (A frame whose bands are all silent is fed but not counted.)
    ASSERT_GE (masteringFramesFed, AccumulatorBank::minimumFrames);
    EXPECT_LE (processor.getMasterFrameCount(), masteringFramesFed);
    EXPECT_GE (processor.getMasterFrameCount(), masteringFramesFed - 3);
}
