// The Full Mix section of a Mastering Analyze with stem files loaded: the stems are summed and the
// sum analysed on a background job, never on the message thread. Through the real processor and
// chat panel (and the real editor for its closing): the tick that ends the capture returns while
// the stems cannot even be read (their lock held by another thread), the panel keeps its asking
// look and animation meanwhile, and the request then goes out with the very body the report
// builder makes from the section; a change of view, a newer Analyze, the chat closing and the
// plug-in unloading while the stems are summed send nothing and wait for nothing.
#include "chat/ui/ChatComponent.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/ReportBuilder.h"

#include "helpers/LockHolder.h"
#include "helpers/MasteringPanelFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// How long a held lock waits at most: the code before the job waited for it on the message thread,
// and such a test must then fail rather than hang.
constexpr int holdLimitMs = 20000;

/** Two stem files loaded in the processor, the chat panel recording its requests, and a relay on
    loopback for the panel's service reads. */
struct MasteringMixJob : MasteringPanelFixture
{
    MasteringMixJob()
    {
        loadStems (processor);
        sumRange = sumLoudnessRange (processor);
    }

    void loadStems (NuvraAudioProcessor& target)
    {
        const auto bass = writeAudioFile (home.folder.getChildFile ("bass.wav"), makeSine (2, 288000, 110.0, 48000.0, 0.4f), 48000.0);
        const auto pad = writeAudioFile (home.folder.getChildFile ("pad.wav"), makeSine (2, 240000, 440.0, 48000.0, 0.2f), 48000.0);
        ASSERT_TRUE (target.getSlots().loadStemFile (3, bass));
        ASSERT_TRUE (target.getSlots().loadStemFile (5, pad));
    }

    /** The loudness range of the loaded stems' sum, as its analysis leaves it in `target` (the
        master's finalisation writes there too): what tells whether the sum was analysed. */
    static float sumLoudnessRange (NuvraAudioProcessor& target)
    {
        ReferenceSections (target).buildFullMixSection();
        return target.fullMixLoudnessRange.load();
    }

    bool sumAnalysed() const { return processor.fullMixLoudnessRange.load() == sumRange; }

    /** The tick that ends the capture returns with the stems still to be summed: nothing sent, the
        sum not analysed, the panel asking with both buttons off and its timer running. */
    void expectSumStillToCome() const
    {
        EXPECT_TRUE (sender->sent.empty()) << "the request went out before the tick returned";
        EXPECT_FALSE (sumAnalysed()) << "the sum was analysed before the tick returned";
        EXPECT_TRUE (session().getAnalyzeRun().isAsking());
        EXPECT_TRUE (session().isBusy());
        EXPECT_TRUE (session().isTicking());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Asking...");
        EXPECT_FALSE (panel->getControls().analyze.isEnabled() || panel->getControls().send.isEnabled());
    }

    /** The one request sent is the Mastering analysis of these stems, exactly as expected. */
    void expectTheMasteringRequest()
    {
        ASSERT_EQ (sender->sent.size(), 1u);
        const auto expected = expectedMasteringRequest (processor, *panel);
        EXPECT_EQ (sender->sent[0].context.kind, "analyze");
        EXPECT_EQ (sender->sent[0].context.context, "mastering");
        EXPECT_TRUE (sender->sent[0].body.contains ("FULL MIX ANALYSIS")) << sender->sent[0].body;
        EXPECT_EQ (sender->sent[0].body, expected.body);
        EXPECT_TRUE (sender->sent[0].context == expected.context);
    }

    float sumRange = -1.0f;
};
} // namespace

TEST_F (MasteringMixJob, TheSumIsAnalysedOffTheMessageThreadAndTheRequestFollowsUnchanged)
{
    song.play();
    auto held = holdSlotsLock (processor.getSlots(), holdLimitMs);
    song.stop();
    expectSumStillToCome();

    // The progress strip keeps moving, and Analyze waits as it does for any request under way.
    const auto phase = session().getAnalyzeRun().animationPhase;
    song.tick();
    EXPECT_NE (session().getAnalyzeRun().animationPhase, phase);
    panel->getControls().analyze.onClick();
    EXPECT_TRUE (session().getAnalyzeRun().isAsking());

    held->release();
    ASSERT_TRUE (pumpUntil ([this] { return ! sender->sent.empty(); }));
    EXPECT_TRUE (sumAnalysed());
    EXPECT_TRUE (session().getAnalyzeRun().isAsking()) << "asking until the answer";
    settleJobs();
    expectTheMasteringRequest();

    sender->sent[0].onComplete ({ true, "The master sits well.", {} });
    ASSERT_TRUE (pumpUntil ([this] { return ! session().isBusy(); }));
    EXPECT_EQ (shownTexts (*panel)[shownTexts (*panel).size() - 1], "The master sits well.");
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
    EXPECT_FALSE (session().isTicking());
}

TEST_F (MasteringMixJob, AStemsListAnsweredMeanwhileLeavesTheAnalysisWaitingForItsSum)
{
    song.play();
    auto held = holdSlotsLock (processor.getSlots(), holdLimitMs);
    song.stop();
    expectSumStillToCome();

    // The stems list takes its turn at the relay and is answered while the stems are summed.
    panel->sendStemsList ("STEMS ANALYSIS", {}, "Techno");
    ASSERT_EQ (sender->sent.size(), 1u);
    EXPECT_EQ (sender->sent[0].context.kind, "stems");
    sender->sent[0].onComplete ({ true, "The stems sit well together.", {} });
    ASSERT_TRUE (pumpUntil ([this] { return shownTexts (*panel).contains ("The stems sit well together."); }));
    EXPECT_TRUE (session().getAnalyzeRun().isAsking());
    EXPECT_TRUE (session().isBusy());
    EXPECT_TRUE (session().isTicking());

    held->release();
    ASSERT_TRUE (pumpUntil ([this] { return sender->sent.size() == 2; }));
    EXPECT_EQ (sender->sent[1].context.kind, "analyze");
    EXPECT_EQ (sender->sent[1].context.context, "mastering");
    EXPECT_TRUE (sender->sent[1].body.contains ("FULL MIX ANALYSIS"));
}

TEST_F (MasteringMixJob, LeavingTheViewWhileTheStemsAreSummedSendsNothing)
{
    struct Case
    {
        const char* name;
        AnalysisMode mode;
        int channel;
    };

    // Whatever the view left for, the panel is idle there at once, and the sum (stopped) sends nothing.
    const Case cases[] {
        { "the Full Mix tab", AnalysisMode::fullMix, -1 },
        { "the Stems tab", AnalysisMode::stemsOverview, -1 },
        { "the analysis window", AnalysisMode::spectrum, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        song.play();
        auto held = holdSlotsLock (processor.getSlots(), holdLimitMs);
        song.stop();
        expectSumStillToCome();
        const auto mastering = session().getMessages();

        panel->setAnalysisMode (c.mode, c.channel);
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (panel->getControls().analyze.isEnabled() && panel->getControls().send.isEnabled());

        held->release();
        settleJobs();
        EXPECT_TRUE (sender->sent.empty());
        EXPECT_FALSE (sumAnalysed()) << "the job went on with a sum nobody waits for";
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());
        EXPECT_EQ (session().getConversations().at ({ AnalysisMode::mastering, -1 }).storedMessages.size(), mastering.size());
    }
}

TEST_F (MasteringMixJob, ANewerAnalyzeTakesThePlaceOfTheOneBeingSummed)
{
    song.play();
    auto held = holdSlotsLock (processor.getSlots(), holdLimitMs);
    song.stop();
    expectSumStillToCome();

    // Away and back, and a new playthrough while the first sum still waits for the stems.
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    song.play();
    song.stop();
    expectSumStillToCome();

    held->release();
    ASSERT_TRUE (pumpUntil ([this] { return ! sender->sent.empty(); }));
    settleJobs();
    expectTheMasteringRequest();
    EXPECT_TRUE (session().getAnalyzeRun().isAsking());
}

TEST_F (MasteringMixJob, ClosingTheEditorAndUnloadingThePlugInWaitForNoSum)
{
    // A plug-in of its own, so that it can be unloaded in the middle of the sum.
    UniqueBlockName pluginBlock;
    auto plugin = std::make_unique<NuvraAudioProcessor> (pluginBlock.name);
    auto pluginHost = std::make_unique<BlockHost> (*plugin);
    loadStems (*plugin);
    const auto pluginSumRange = sumLoudnessRange (*plugin);
    std::unique_ptr<NuvraPluginEditor> pluginEditor (dynamic_cast<NuvraPluginEditor*> (plugin->createEditor()));
    pluginEditor->stopTimer();
    MasteringPlaythrough pluginSong { *plugin, *pluginHost, pluginEditor->chat };

    pluginSong.play();
    auto held = holdSlotsLock (plugin->getSlots(), holdLimitMs);
    pluginSong.stop();
    EXPECT_TRUE (pluginEditor->chat.getSession().getAnalyzeRun().isAsking());
    EXPECT_NE (plugin->fullMixLoudnessRange.load(), pluginSumRange) << "the sum was analysed before the tick returned";

    // The editor goes while the job waits for the stems: nothing waits for the job.
    pluginEditor.reset();
    EXPECT_GE (plugin->countRunningBackgroundJobs(), 1);

    // The plug-in is unloaded while the job still waits; the stems are free once it has begun to stop.
    ASSERT_TRUE (plugin->startBackgroundJob ([] (const BackgroundJobs::StopFlag& stop)
                                             {
                                                 while (! stop)
                                                     std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                             },
                                             [&held] { held->release(); }));
    pluginHost.reset();
    plugin.reset();
    pumpUntil ([] { return true; }, 50);
    EXPECT_TRUE (relay.requestsTo ("/ai").empty());
}
