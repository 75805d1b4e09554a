// The Full Mix section of a Mastering Analyze with stem files loaded: the stems are summed and the
// sum analysed on a background job, never on the message thread, and so is a reference without its
// analysis (a reopened project's). Through the real processor and chat panel (and the real editor
// for its closing): the tick that ends the capture returns while the stems cannot even be read
// (their lock held by another thread), the panel keeps its asking look and animation meanwhile, and
// the request then goes out with the very body the report builder makes from the section. A change
// of view leaves the finished capture's request going, made and answered in the Mastering
// conversation; a newer Analyze, a restored project, the chat closing and the plug-in unloading
// while the stems are summed send nothing and wait for nothing.
#include "chat/ui/ChatComponent.h"
#include "processor/KeyTempoDetection.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/ReportBuilder.h"

#include "helpers/AllocationCounter.h"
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

TEST_F (MasteringMixJob, AViewLeftWhileTheStemsAreSummedStillGetsItsRequestAndItsAnswer)
{
    struct Case
    {
        const char* name;
        AnalysisMode mode;
        bool backToMastering; // the user comes back before the sum does
    };

    // Whatever the view left for, the panel is idle there at once; the finished capture's request
    // goes out when the sum is back, made of the Mastering conversation, and its answer is filed there.
    const Case cases[] {
        { "the Full Mix tab", AnalysisMode::fullMix, false },
        { "the Stems tab", AnalysisMode::stemsOverview, false },
        { "the analysis window", AnalysisMode::spectrum, false },
        { "the Full Mix tab and back", AnalysisMode::fullMix, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sender->sent.clear();
        processor.fullMixLoudnessRange = -1.0f;
        panel->setAnalysisMode (AnalysisMode::mastering, -1);
        panel->appendAssistantMessage (juce::String ("Earlier Mastering advice: ") + c.name);
        song.play();
        auto held = holdSlotsLock (processor.getSlots(), holdLimitMs);
        song.stop();
        expectSumStillToCome();

        panel->setAnalysisMode (c.mode, -1);
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (panel->getControls().analyze.isEnabled() && panel->getControls().send.isEnabled());

        if (c.backToMastering)
            panel->setAnalysisMode (AnalysisMode::mastering, -1);

        const auto shownBefore = shownTexts (*panel);
        held->release();
        ASSERT_TRUE (pumpUntil ([this] { return ! sender->sent.empty(); }));
        settleJobs();
        EXPECT_TRUE (sumAnalysed());
        ASSERT_EQ (sender->sent.size(), 1u);
        const auto expected = expectedMasteringRequest (processor, *panel, ! c.backToMastering);
        EXPECT_EQ (sender->sent[0].context.kind, "analyze");
        EXPECT_EQ (sender->sent[0].context.context, "mastering");
        EXPECT_TRUE (sender->sent[0].body.contains ("FULL MIX ANALYSIS"));
        EXPECT_TRUE (sender->sent[0].body.contains (juce::String ("Earlier Mastering advice: ") + c.name)) << "the Mastering history";
        EXPECT_EQ (sender->sent[0].body, expected.body);
        EXPECT_TRUE (sender->sent[0].context == expected.context);

        // Back in Mastering, the request is under way there; elsewhere the view shown stays idle.
        EXPECT_EQ (session().getAnalyzeRun().isAsking(), c.backToMastering);
        EXPECT_EQ (session().isBusy(), c.backToMastering);

        sender->sent[0].onComplete ({ true, "The master sits well.", {} });
        runPostedMessages();
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());

        if (c.backToMastering)
        {
            EXPECT_EQ (shownTexts (*panel)[shownTexts (*panel).size() - 1], "The master sits well.");
        }
        else
        {
            EXPECT_EQ (shownTexts (*panel), shownBefore);
            EXPECT_EQ (session().getConversations().at ({ AnalysisMode::mastering, -1 }).storedMessages.back().text,
                       "The master sits well.");
        }

        panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    }
}

TEST_F (MasteringMixJob, ARestoreWhileARequestWaitsSendsNothingOfTheProjectReplaced)
{
    // What the host restores: the project before its stems were loaded, with its own conversation.
    juce::MemoryBlock earlier;

    {
        UniqueBlockName otherBlock;
        NuvraAudioProcessor other (otherBlock.name);
        other.getStateInformation (earlier);
    }

    const auto restoreEarlier = [&] { processor.setStateInformation (earlier.getData(), (int) earlier.getSize()); };

    struct Case
    {
        const char* name;
        bool question; // a typed Mastering question waiting for a reference's analysis, else the Analyze
    };

    const Case cases[] { { "a Mastering Analyze", false }, { "a Mastering question", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restoreEarlier();
        loadStems (processor);
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeAudioFile (home.folder.getChildFile ("ref.wav"),
                                                                                makeSine (2, 96000, 220.0, 48000.0, 0.3f), 48000.0)));
        settleJobs();
        sender->sent.clear();

        if (c.question)
        {
            panel->setAnalysisMode (AnalysisMode::mastering, -1);
            storeFinishedMasteringAnalysis (processor);
        }
        else
        {
            song.play();
        }

        // The host restores while the request waits: the analyses it waits for finish only after.
        withMemoryHeld ([&]
        {
            if (c.question)
            {
                panel->getControls().input.setText ("Is my master too bright?");
                panel->sendClicked();
                EXPECT_TRUE (session().isBusy());
            }
            else
            {
                song.stop();
                EXPECT_TRUE (session().getAnalyzeRun().isAsking());
            }

            EXPECT_TRUE (sender->sent.empty()) << "sent before the analyses it needs were made";
            restoreEarlier();
        });

        // The restored project's conversation is shown, idle, and nothing of the one replaced is
        // sent or added to it.
        settleJobs();
        EXPECT_TRUE (sender->sent.empty()) << sender->sent[0].body;
        EXPECT_FALSE (session().getAnalyzeRun().isAsking() || session().isBusy());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (shownTexts (*panel).isEmpty()) << shownTexts (*panel).joinIntoString ("\n");
    }
}

TEST_F (MasteringMixJob, AReopenedReferenceIsAnalysedOffTheMessageThreadBeforeTheRequestGoesOut)
{
    // A project saved while its reference was still being analysed, reopened: the reference is back
    // without an analysis.
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeAudioFile (home.folder.getChildFile ("ref.wav"),
                                                                            makeSine (2, 96000, 220.0, 48000.0, 0.3f), 48000.0)));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([this] { return ! processor.getSlots().isReloading(); }));
    ASSERT_TRUE (processor.getSlots().getReferenceSlotState (0).loaded);
    ASSERT_FALSE (processor.getSlots().getReferenceSlotState (0).analysed);

    // Every block of tempo or key detection the message thread runs is counted.
    int messageThreadBlocks = 0;
    const juce::ScopeGuard forgetTheHook { [] { KeyTempoDetection::onBlockDone = nullptr; } };
    KeyTempoDetection::onBlockDone = [&messageThreadBlocks] { ++messageThreadBlocks; };

    song.play();
    song.stop();
    EXPECT_TRUE (sender->sent.empty());
    EXPECT_TRUE (session().getAnalyzeRun().isAsking());
    ASSERT_TRUE (pumpUntil ([this] { return ! sender->sent.empty(); }));
    settleJobs();
    EXPECT_EQ (messageThreadBlocks, 0) << "the reference was analysed on the message thread";
    KeyTempoDetection::onBlockDone = nullptr;

    // The request is the builder's with the analysis stored, the reference's block in it.
    EXPECT_TRUE (processor.getSlots().getReferenceSlotState (0).analysed);
    expectTheMasteringRequest();
    EXPECT_TRUE (sender->sent[0].body.contains ("=== Ref 1 ===")) << sender->sent[0].body;
    EXPECT_TRUE (session().getAnalyzeRun().isAsking()) << "asking until the answer";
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
    runPostedMessages();
    EXPECT_TRUE (relay.requestsTo ("/ai").empty());
}

namespace
{
/** The processor without stems, a finished Mastering analysis and a loaded reference; the chat
    panel in the Mastering view. */
struct FailingReferenceAnalysis : MasteringPanelFixture
{
    FailingReferenceAnalysis()
    {
        storeFinishedMasteringAnalysis (processor);
        panel->setAnalysisMode (AnalysisMode::mastering, -1);
        EXPECT_TRUE (processor.getSlots().loadReferenceFile (0, reference));
    }

    /** Types a question and presses Send; true when its request went out before Send returned. */
    bool askAndSeeItGoOutAtOnce (const juce::String& text)
    {
        sentBefore = sender->sent.size();
        panel->getControls().input.setText (text);
        panel->sendClicked();
        return sender->sent.size() > sentBefore;
    }

    /** Waits for the request asked for last, answers it and returns its body. */
    juce::String answered()
    {
        EXPECT_TRUE (pumpUntil ([&] { return sender->sent.size() > sentBefore; }));
        settleJobs();

        if (sender->sent.size() <= sentBefore)
            return {};

        const auto& request = sender->sent.back();
        request.onComplete ({ true, "OK", {} });
        runPostedMessages();
        EXPECT_FALSE (session().isBusy());
        sentBefore = sender->sent.size();
        return request.body;
    }

    size_t sentBefore = 0;

    const juce::File reference = writeAudioFile (home.folder.getChildFile ("long ref.wav"), makeSine (2, 20 * 48000, 220.0, 48000.0, 0.3f), 48000.0);
};
} // namespace

TEST_F (FailingReferenceAnalysis, ItIsLeftOutOfEveryRequestUntilItsSlotHoldsAnotherFileInsteadOfTriedBeforeEachOne)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocations are made to fail by the counting allocator, which sanitizer builds lack";

    {
        // Memory runs out for anything as large as the analysis' 3-second working block (1.1 MB
        // here); the reference's own audio is already decoded.
        const ScopedLargeAllocationFailure outOfMemory (1 << 19);

        // The first question waits for the reference's analysis, which fails: it goes out without
        // the reference, and the slot remembers the failure.
        EXPECT_FALSE (askAndSeeItGoOutAtOnce ("Is my master too bright?"));
        EXPECT_FALSE (answered().contains ("=== Ref 1")) << sender->sent.back().body;
        EXPECT_GT (outOfMemory.getFailures(), 0u);
        EXPECT_TRUE (processor.getSlots().getReferenceSlotState (0).analysisFailed);

        // The next one is not kept waiting for another try.
        const auto failures = outOfMemory.getFailures();
        EXPECT_TRUE (askAndSeeItGoOutAtOnce ("Is the low end too heavy?")) << "the question waited for the failed analysis again";
        EXPECT_FALSE (answered().contains ("=== Ref 1"));
        EXPECT_EQ (outOfMemory.getFailures(), failures) << "the failed analysis was tried again";
    }

    // With memory back, the same file stays left out of questions and of a Mastering Analyze
    // alike...
    EXPECT_TRUE (askAndSeeItGoOutAtOnce ("Is my master loud enough?"));
    EXPECT_FALSE (answered().contains ("=== Ref 1"));
    sentBefore = sender->sent.size();
    song.play();
    song.stop();
    ASSERT_GT (sender->sent.size(), sentBefore);
    EXPECT_EQ (sender->sent.back().context.kind, "analyze");
    EXPECT_FALSE (answered().contains ("=== Ref 1"));

    // ... until the user drops it again: it is analysed before the next question goes out.
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, reference));
    EXPECT_FALSE (processor.getSlots().getReferenceSlotState (0).analysisFailed);
    EXPECT_FALSE (askAndSeeItGoOutAtOnce ("Is my master too bright now?"));
    EXPECT_TRUE (answered().contains ("=== Ref 1")) << sender->sent.back().body;
}
