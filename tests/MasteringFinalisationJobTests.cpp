// The end of a Mastering capture finalises the master analysis: what depends on the moment (the
// capture ring's copy, the frozen snapshot, the meters' histories, the capture's totals) is read on
// the message thread, and the analysis of the captured audio runs on a background job. Through the
// real processor and chat panel: the step that finalises returns with that analysis still to come
// (held up by the project memory's lock, which the message thread may take again but a job may
// not), the request waits for it (also when the user has left the view meanwhile), and the stored
// analysis and the request are those of the finalisation done the old way, at once on the message
// thread.
#include "helpers/MasteringPanelFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
/** The same bits in every number of the two snapshots (the padding between them left out) and the
    same texts. */
bool sameBits (const AnalysisSnapshot& a, const AnalysisSnapshot& b)
{
    const auto* x = reinterpret_cast<const char*> (static_cast<const AnalysisValues*> (&a));
    const auto* y = reinterpret_cast<const char*> (static_cast<const AnalysisValues*> (&b));
    const auto same = [x, y] (size_t from, size_t count) { return std::memcmp (x + from, y + from, count) == 0; };

    return same (0, offsetof (AnalysisValues, sampleClip)) && same (offsetof (AnalysisValues, sampleClip), 1)
           && same (offsetof (AnalysisValues, truePeakOver), 1)
           && same (offsetof (AnalysisValues, noiseFloorDb), offsetof (AnalysisValues, lowConfidence) - offsetof (AnalysisValues, noiseFloorDb))
           && same (offsetof (AnalysisValues, lowConfidence), 1) && a.confidenceNote == b.confidenceNote && a.genre == b.genre
           && a.skillLevel == b.skillLevel;
}

/** A master playthrough long enough (3.5 s) for the capture's own analysis. */
struct MasteringFinalisationJob : MasteringPanelFixture
{
    void loadStems()
    {
        const auto bass = writeAudioFile (home.folder.getChildFile ("bass.wav"), makeSine (2, 96000, 110.0, 48000.0, 0.4f), 48000.0);
        ASSERT_TRUE (processor.getSlots().loadStemFile (3, bass));
    }

    void play()
    {
        song.play();

        for (int i = 0; i < 150; ++i)
            song.tick();
    }
};
} // namespace

TEST_F (MasteringFinalisationJob, TheCaptureIsAnalysedOffTheMessageThreadAndTheRequestIsTheSame)
{
    struct Case
    {
        const char* name;
        bool stems;
        bool cutShort; // Analyze pressed again during the playthrough instead of the transport stopping
    };

    const Case cases[] {
        { "the transport stops", false, false },
        { "Analyze is pressed during the playthrough", false, true },
        { "the transport stops with a stem loaded", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.stems)
            loadStems();

        sender->sent.clear();
        play();
        settleJobs();

        if (! c.cutShort)
        {
            host.masterTone = false;
            host.setPlaying (false);
        }

        // The step that finalises: the transport's first stopped tick, or the click.
        AnalysisSnapshot storedByTheStep;

        withMemoryHeld ([&]
        {
            if (c.cutShort)
                panel->getControls().analyze.onClick();
            else
                song.tick();

            ASSERT_TRUE (c.cutShort || session().getAnalyzeRun().masterFinalised);
            EXPECT_GE (processor.countRunningBackgroundJobs(), 1) << "the capture was analysed on the message thread";
            EXPECT_TRUE (sender->sent.empty());
            storedByTheStep = processor.masterAnalysis.copy();
        });

        // The rest of the end watch reads the master on the message thread only: the audio stays as
        // the finalisation found it, for the comparison below.
        for (int i = 0; i < 20 && session().getAnalyzeRun().isCapturing(); ++i)
            panel->getSession().tick();

        ASSERT_FALSE (session().getAnalyzeRun().isCapturing());
        ASSERT_TRUE (pumpUntil ([this] { return ! sender->sent.empty(); }));
        settleJobs();
        ASSERT_EQ (sender->sent.size(), 1u);
        const auto finalised = processor.masterAnalysis.copy();
        EXPECT_FALSE (sameBits (storedByTheStep, finalised)) << "the step stored the capture's analysis itself";

        // The same capture finalised at once on the message thread.
        processor.updateLoudnessRange();
        processor.finishMasterSnapshot();
        EXPECT_TRUE (sameBits (processor.masterAnalysis.copy(), finalised));

        const auto expected = expectedMasteringRequest (processor, *panel);
        EXPECT_EQ (sender->sent[0].context.kind, "analyze");
        EXPECT_EQ (sender->sent[0].context.context, "mastering");
        EXPECT_EQ (sender->sent[0].body, expected.body);
        EXPECT_TRUE (sender->sent[0].context == expected.context);
        EXPECT_EQ (sender->sent[0].body.contains ("FULL MIX ANALYSIS"), c.stems);

        sender->sent[0].onComplete ({ true, "The master sits well.", {} });
        ASSERT_TRUE (pumpUntil ([this] { return ! session().isBusy(); }));
    }
}

TEST_F (MasteringFinalisationJob, LeavingTheViewWhileTheCaptureIsAnalysedStillSendsItsRequestAndTheAnalysisIsStored)
{
    play();
    settleJobs();
    host.masterTone = false;
    host.setPlaying (false);

    withMemoryHeld ([&]
    {
        // The capture ends while its analysis waits; the request waits for the analysis.
        for (int i = 0; i < 20 && session().getAnalyzeRun().isCapturing(); ++i)
            panel->getSession().tick();

        ASSERT_TRUE (session().getAnalyzeRun().isAsking());
        EXPECT_TRUE (session().isBusy() && session().isTicking());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Asking...");

        panel->setAnalysisMode (AnalysisMode::fullMix, -1);
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
    });

    // The finished capture is the user's: its request goes out for the Mastering view, whose
    // conversation it carries, while the Full Mix view stays idle.
    settleJobs();
    ASSERT_EQ (sender->sent.size(), 1u);
    const auto expected = expectedMasteringRequest (processor, *panel, true);
    EXPECT_EQ (sender->sent[0].context.context, "mastering");
    EXPECT_EQ (sender->sent[0].body, expected.body);
    EXPECT_TRUE (sender->sent[0].context == expected.context);
    EXPECT_EQ (session().getMode(), AnalysisMode::fullMix);
    EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());

    // The master analysis a later question reads is the whole one.
    const auto finalised = processor.masterAnalysis.copy();
    processor.updateLoudnessRange();
    processor.finishMasterSnapshot();
    EXPECT_TRUE (sameBits (processor.masterAnalysis.copy(), finalised));
}

TEST_F (MasteringFinalisationJob, ClosingTheEditorAndUnloadingThePlugInWhileTheCaptureIsAnalysed)
{
    UniqueBlockName pluginBlock;
    auto plugin = std::make_unique<NuvraAudioProcessor> (pluginBlock.name);
    auto pluginHost = std::make_unique<BlockHost> (*plugin);
    std::unique_ptr<NuvraPluginEditor> pluginEditor (dynamic_cast<NuvraPluginEditor*> (plugin->createEditor()));
    pluginEditor->stopTimer();
    MasteringPlaythrough pluginSong { *plugin, *pluginHost, pluginEditor->chat };

    pluginSong.play();

    for (int i = 0; i < 150; ++i)
        pluginSong.tick();

    pluginSong.stop();
    EXPECT_TRUE (pluginEditor->chat.getSession().getAnalyzeRun().isAsking());

    // Neither waits for the analysis, wherever it has got to; nothing it posts reaches the relay.
    pluginEditor.reset();
    pluginHost.reset();
    plugin.reset();
    runPostedMessages();
    EXPECT_TRUE (relay.requestsTo ("/ai").empty());
}
