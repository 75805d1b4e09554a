// The Analyze capture of the chat panel with a real processor and Readers published on a test
// block: arming and cancelling, the prompts, the capture starting with playback, its length, the
// end of a Mastering playthrough (stop, silence, the shared count), the refusals that return the
// panel to idle, the level watch, Send held back while a capture runs, Analyze from the analysis
// window, and pictures of every capture state in the four colour schemes.
#include "chat/CaptureFlow.h"
#include "chat/ui/ChatComponent.h"
#include "report/ReferenceSections.h"
#include "report/RequestBody.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Builds a real processor with a chat panel wired to a recording sender, so requests land in
// sender->sent instead of going out. The helpers drive the host one block at a time and read back
// the panel's messages and controls.
struct CapturePanel : EditorFixture
{
    CapturePanel() { panel = makeRecordingPanel (processor, sender, 400); }

    // The panel is destroyed first, and the messages it left posted are then run, so none stay
    // queued after the fixture.
    ~CapturePanel() override
    {
        panel.reset();
        runPostedMessages();
    }

    /** The host plays (or stands) for one block, of a tone while its `masterTone` is set. */
    void processBlock() { host.processBlock(); }

    void setPlaying (bool playing) { host.setPlaying (playing); }

    /** One 30 ms tick of the panel's timer after a block of the host. */
    void tick()
    {
        // The block comes first so that the tick reads levels from audio the host has just
        // produced.
        processBlock();
        panel->getSession().tick();
    }

    // Calls the Analyze button's handler directly, as a click would.
    void click() { panel->getControls().analyze.onClick(); }

    juce::StringArray texts() const { return shownTexts (*panel); }

    // StringArray returns an empty string for an index out of range, so with no messages this
    // gives an empty string rather than failing.
    juce::String lastText() const { return texts()[texts().size() - 1]; }

    // Idle means no arming, capture or request, the button back to its plain text and enabled,
    // Send enabled, and the timer stopped.
    void expectIdle() const
    {
        EXPECT_FALSE (panel->getSession().getAnalyzeRun().isArmed() || panel->getSession().getAnalyzeRun().isCapturing() || panel->getSession().getAnalyzeRun().isAsking() || panel->getSession().isBusy());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (panel->getControls().analyze.isEnabled());
        EXPECT_TRUE (panel->getControls().send.isEnabled());
        EXPECT_FALSE (panel->getSession().isTicking());
    }

    BlockHost host { processor };
    RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel;
};

// The first Analyze in a panel shows this text before its prompt.
const juce::String disclaimer = "In range is correct; where you land inside it is your sound. NUVRA tells you what is "
                                "technically off and by how much. How far you follow it is a creative decision.";
} // namespace

TEST_F (CapturePanel, TwoClicksBeforePlaybackArmAndCancel)
{
    publishReader (1, "Bass");
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // Full Mix needs a live Reader, which is why channel 1 is published above.
    const auto before = texts().size();

    // The first click adds two messages: the disclaimer, then the arming prompt.
    click();
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isArmed());
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "* Analyze");
    EXPECT_TRUE (panel->getSession().isTicking());
    ASSERT_EQ (texts().size(), before + 2);
    EXPECT_EQ (texts()[before], disclaimer);
    EXPECT_EQ (lastText(), CaptureFlow::armingPrompt (AnalysisMode::fullMix));

    // The host is not playing, so these ticks leave it armed.
    tick();
    tick();
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isArmed()) << "waits for playback";

    click();
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isArmed());
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
    EXPECT_FALSE (panel->getSession().isTicking());
    EXPECT_EQ (texts().size(), before + 2) << "cancelling says nothing";

    // The third click arms again and adds only the prompt, one message more than after the cancel.
    click();
    EXPECT_EQ (texts().size(), before + 3) << "the disclaimer is shown once in the panel's life";
}

TEST_F (CapturePanel, PromptsPerModeAndTheDisclaimerInTheAnswerLanguage)
{
    publishReader (1, "Bass");
    // With Dutch as the answer language, the disclaimer is shown in Dutch, so the English text
    // must never appear.
    panel->getSession().setLanguage ("Nederlands", true);

    const std::pair<AnalysisMode, const char*> modes[] {
        { AnalysisMode::mastering, "Play your track from start to finish, then press Stop.\n\nNUVRA analyzes immediately when "
                                   "playback stops. Integrated LUFS and LRA require a full playthrough to be accurate." },
        { AnalysisMode::fullMix, "Press play when ready.\n\nNUVRA listens and sends your results automatically when ready." },
        { AnalysisMode::stem, "Press play at the loudest part of your stem.\n\nNUVRA listens and sends your results "
                              "automatically when ready." },
    };

    for (const auto& [mode, prompt] : modes)
    {
        // Stem mode needs a followed channel, given as channel 1; the other modes take -1.
        panel->setAnalysisMode (mode, mode == AnalysisMode::stem ? 1 : -1);
        click();
        EXPECT_EQ (lastText(), prompt);
        EXPECT_EQ (panel->getSession().getAnalyzeRun().captureMode, mode);
        // The second click cancels before the next mode is tried.
        click();
    }

    EXPECT_TRUE (texts().isEmpty() || ! texts().contains (disclaimer));
    // Switching views shows the Mastering conversation, whose stored messages hold the Dutch
    // disclaimer from its first click.
    panel->setAnalysisMode (AnalysisMode::mastering, -1);
    auto all = panel->getControls().history.getMessages();
    EXPECT_TRUE (std::any_of (all.begin(), all.end(), [] (const ChatMessage& m) { return m.text.startsWith ("Binnen het bereik"); }));
}

TEST_F (CapturePanel, StemsOverviewListsTheLiveChannels)
{
    // The fixture's starting view takes the stems path. With no Reader published, the click only
    // explains and does not arm.
    click();
    EXPECT_EQ (texts()[texts().size() - 2], disclaimer);
    EXPECT_EQ (lastText(), "No active Reader channels found. Place NUVRA Reader on each channel strip first, then click Analyze.");

    publishReader (0, "Kick");
    // A Reader with an empty name at index 2 is listed as Ch 3, after Kick.
    publishReader (2, "");
    click();
    EXPECT_EQ (lastText(), "Select your channel (Kick, Ch 3), then click Analyze.");
    // A list of channels to choose from neither arms the capture nor starts the timer.
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isArmed());
    EXPECT_FALSE (panel->getSession().isTicking());
}

TEST_F (CapturePanel, FullMixWithoutReadersAsksForOne)
{
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    click();
    EXPECT_TRUE (lastText().startsWith ("No active Reader channels found. Full Mix compares your stems against each other"));
    EXPECT_TRUE (lastText().endsWith ("switch to the Mastering tab."));
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isArmed());
}

TEST_F (CapturePanel, FullMixCaptureRunsItsWholeWindowThenSends)
{
    publishReader (1, "Bass");
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // Seeds a reading on channel 1, so the reset at the start of the capture can be seen.
    processor.addChannelReading (1, processor.readChannelSlot (1));
    setPlaying (true);

    click();
    tick();
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isCapturing()) << "already playing: the capture starts at the first tick";
    EXPECT_EQ (processor.getChannelFrameCount (1), 0) << "the channel averages start afresh";
    EXPECT_EQ (panel->getSession().getAnalyzeRun().captureTicks, 0);

    // The loop covers ticks 1 to captureTicks - 1. Stopping playback at tick 20 does not end a
    // Full Mix capture, which runs its whole window.
    for (int i = 1; i < CaptureFlow::captureTicks; ++i)
    {
        if (i == 20)
            setPlaying (false);

        tick();
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing()) << i;
    }

    // One band reading is collected per tick after the first, all before the last tick sends.
    EXPECT_EQ (panel->getSession().getReportBuilder().state.captureSummary[1].bandCount, CaptureFlow::captureTicks - 1);
    // The last tick ends the capture and sends exactly one request of kind analyze. Both buttons
    // stay disabled while it is being asked.
    tick();
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isCapturing());
    EXPECT_EQ (panel->getSession().getAnalyzeRun().captureTicks, CaptureFlow::captureTicks);
    ASSERT_EQ (sender->sent.size(), 1u);
    EXPECT_EQ (sender->sent[0].context.kind, "analyze");
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isAsking() && panel->getSession().isBusy());
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Asking...");
    EXPECT_FALSE (panel->getControls().analyze.isEnabled() || panel->getControls().send.isEnabled());
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().dispatched);
}

TEST_F (CapturePanel, FullMixWithoutSignalReturnsToIdle)
{
    // A Reader at -70 counts as no signal, so the full window ends in a refusal and nothing is
    // sent.
    publishReader (1, "Bass", -70.0f);
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    setPlaying (true);
    click();

    // captureTicks + 1 ticks: the first tick starts the capture and the rest run it to its end.
    for (int i = 0; i <= CaptureFlow::captureTicks; ++i)
        tick();

    EXPECT_EQ (lastText(), "No audio signal detected. Make sure your stems are playing back and the NUVRA Reader plugin is "
                           "inserted on each channel, then click Analyze again.");
    EXPECT_TRUE (sender->sent.empty());
    expectIdle();
}

TEST_F (CapturePanel, MasteringEndsTenTicksAfterAStopFinalisingOnce)
{
    panel->setAnalysisMode (AnalysisMode::mastering, -1);
    click();
    // The capture is armed first and playback starts after, so the first tick starts a capture
    // that runs to the end of the playthrough.
    setPlaying (true);
    tick();
    ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing() && (panel->getSession().getAnalyzeRun().state == AnalyzeRun::State::capturingToEnd));

    // Playback stops at tick 60, before the minimum. The master analysis is ready only from
    // masteringMinimumTicks on, and the capture lasts until tick 175, as in the first EndWatch
    // case below.
    for (int t = 1; t < 175; ++t)
    {
        if (t == 60)
            setPlaying (false);

        tick();
        ASSERT_EQ (panel->getSession().getAnalyzeRun().captureTicks, t);
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing()) << t;
        EXPECT_EQ (processor.masterAnalysisReady(), t >= CaptureFlow::masteringMinimumTicks) << t;
    }

    // Tick 175 ends the capture.
    tick();
    EXPECT_EQ (panel->getSession().getAnalyzeRun().captureTicks, 175);
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isCapturing() || (panel->getSession().getAnalyzeRun().state == AnalyzeRun::State::capturingToEnd));

    // The master was silent: the Mastering builder refuses and the panel is idle again.
    EXPECT_TRUE (lastText().startsWith ("The master bus snapshot reads near-silence.")) << lastText();
    EXPECT_TRUE (sender->sent.empty());
    expectIdle();
}

TEST_F (CapturePanel, AnalyzeDuringAMasteringCaptureStartsTheAnalysisAtOnce)
{
    panel->setAnalysisMode (AnalysisMode::mastering, -1);
    click();
    setPlaying (true);

    for (int i = 0; i < 40; ++i)
        tick();

    ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
    // When the click finalises at once, the genre set on the processor must replace the stale one
    // in the report state.
    processor.setSelectedGenre ("Pop");
    panel->getSession().getReportBuilder().state.genre = "an earlier analysis's genre";
    // A click during a Mastering capture ends it and analyses what was heard instead of dropping
    // it. The master has no signal here, so the master-bus refusal follows.
    click();
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isCapturing() || (panel->getSession().getAnalyzeRun().state == AnalyzeRun::State::capturingToEnd));
    EXPECT_EQ (panel->getSession().getReportBuilder().state.genre, "Pop");
    EXPECT_EQ (lastText(), "No audio signal detected on the master bus. Make sure your mix is playing back and routed correctly, "
                           "then click Analyze again.");
    expectIdle();
}

TEST_F (CapturePanel, AnalyzeDuringAnotherCaptureDropsIt)
{
    publishReader (1, "Bass");
    // A Stem capture on channel 1. Unlike Mastering, a second click drops it without analysing.
    panel->setAnalysisMode (AnalysisMode::stem, 1);
    setPlaying (true);
    click();

    for (int i = 0; i < 10; ++i)
        tick();

    const auto count = texts().size();
    click();
    EXPECT_FALSE (panel->getSession().getAnalyzeRun().isCapturing() || panel->getSession().getAnalyzeRun().isAsking());
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
    // Dropping the capture adds no message.
    EXPECT_EQ (texts().size(), count);
    tick();
    EXPECT_FALSE (panel->getSession().isTicking()) << "the timer stops itself at its next tick";
    EXPECT_TRUE (sender->sent.empty());
}

TEST_F (CapturePanel, AnAnswerFromAnEarlierViewLeavesANewCaptureRunning)
{
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // Starts a Full Mix request that stays open until its onComplete is called below.
    panel->sendStemsList ("STEMS", {}, {});
    ASSERT_TRUE (panel->getSession().isBusy());

    // The user moves on while the request runs and arms a Mastering capture there.
    panel->setAnalysisMode (AnalysisMode::mastering, -1);
    click();
    ASSERT_TRUE (panel->getSession().getAnalyzeRun().isArmed());

    // The answer is kept with the Full Mix conversation it was asked from; Mastering stays shown.
    const auto masteringBefore = texts();
    // Answers the Full Mix request while the Mastering view is shown.
    sender->sent[0].onComplete ({ true, "Stems look fine." });
    // The answer arrives through posted messages, so they are pumped until it is stored in the
    // Full Mix conversation, keyed by mode and channel -1.
    ASSERT_TRUE (pumpUntil ([this]
    {
        const auto& fullMix = panel->getSession().getConversations().at ({ AnalysisMode::fullMix, -1 }).storedMessages;
        return ! fullMix.empty() && fullMix.back().text == "Stems look fine.";
    }));
    EXPECT_EQ (texts(), masteringBefore);
    EXPECT_EQ (panel->getSession().getMode(), AnalysisMode::mastering);
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isArmed());
    EXPECT_TRUE (panel->getSession().isTicking());
    EXPECT_EQ (panel->getControls().analyze.getButtonText(), "* Analyze");

    setPlaying (true);
    tick();
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
}

TEST_F (CapturePanel, LevelWatchIgnoresChannelsAtOrBelowMinus55Lufs)
{
    panel->setAnalysisMode (AnalysisMode::stem, 1);

    // Each pair is a Reader's LUFS and the capture peak the test expects. -55 is ignored and
    // leaves the -70 floor, while -54.9 gives 8 dB above itself, -46.9.
    const std::pair<float, float> cases[] { { -55.0f, -70.0f }, { -54.9f, -54.9f + 8.0f } };

    for (const auto& [lufs, expected] : cases)
    {
        publishReader (1, "Bass", lufs);
        click();
        // Arming resets the peak to the -70 floor.
        EXPECT_EQ (panel->getSession().getAnalyzeRun().capturePeakDb, -70.0f);

        // The note quotes the capture: nothing heard while waiting for playback counts.
        tick();
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isArmed());
        EXPECT_EQ (panel->getSession().getAnalyzeRun().capturePeakDb, -70.0f);

        setPlaying (true);
        tick();
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
        // The peak is read after a tick of the capture itself.
        tick();
        EXPECT_FLOAT_EQ (panel->getSession().getAnalyzeRun().capturePeakDb, expected) << lufs;

        // Cancels and stops playback, so the next case arms from idle.
        click();
        setPlaying (false);
    }
}

TEST_F (CapturePanel, TheFollowedChannelsNameRenamesItsAdvice)
{
    publishReader (1, "Bass");
    panel->setAnalysisMode (AnalysisMode::stem, 1);
    // Each advice entry carries the channel index it came from: index 1 is the followed channel
    // and index 0 is not.
    panel->getSession().getReportBuilder().state.adviceLog = { { "Bass", "less mud", 1 }, { "Kick", "more click", 0 } };
    click();

    // Renaming the followed Reader while armed renames the input's hint, and only the advice
    // entries of channel 1.
    publishReader (1, "Bass DI");
    tick();
    EXPECT_EQ (panel->getControls().input.getTextToShowWhenEmpty(), "Ask about Bass DI...");
    EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[0].topic, "Bass DI");
    EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[1].topic, "Kick");
}

TEST_F (CapturePanel, SendWaitsWhileACaptureIsUnderWay)
{
    publishReader (1, "Bass");
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    click();

    const auto count = texts().size();
    panel->getControls().input.setText ("Is my kick too loud?");
    // Both Send and Return are tried while armed; neither one sends or clears the input.
    panel->getControls().send.onClick();
    panel->getControls().input.onReturnKey();
    EXPECT_EQ (panel->getControls().input.getText(), "Is my kick too loud?");
    EXPECT_EQ (texts().size(), count);

    setPlaying (true);
    tick();
    ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
    panel->getControls().send.onClick();
    EXPECT_EQ (panel->getControls().input.getText(), "Is my kick too loud?");
    EXPECT_EQ (texts().size(), count);
    EXPECT_TRUE (sender->sent.empty());

    // The click cancels the capture, after which Send goes through and clears the input.
    click();
    panel->getControls().send.onClick();
    EXPECT_TRUE (panel->getControls().input.getText().isEmpty()) << "sent once the capture is over";
}

TEST_F (CapturePanel, AnalyzeFromTheAnalysisWindowGoesBackToTheLastMainView)
{
    publishReader (1, "Bass");

    for (const auto main : { AnalysisMode::mastering, AnalysisMode::fullMix })
    {
        panel->setAnalysisMode (main, -1);
        click();
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isArmed());

        // The spectrum view is the analysis window, and switching to it keeps the armed capture.
        panel->setAnalysisMode (AnalysisMode::spectrum, -1);
        EXPECT_TRUE (panel->getSession().getAnalyzeRun().isArmed()) << "the analysis window keeps the capture";

        // Analyze there switches back to the last main view, which cancels the capture, and then
        // arms a new one there.
        click();
        EXPECT_EQ (panel->getSession().getMode(), main);
        EXPECT_TRUE (panel->getSession().getAnalyzeRun().isArmed()) << "switched back (cancelling) and armed anew";
        EXPECT_EQ (lastText(), CaptureFlow::armingPrompt (main));
        // Cancels, so the next mode starts from idle.
        click();
    }
}

TEST (CaptureFlowMastering, EndWatch)
{
    struct Tick
    {
        bool playing;
        float peak;
    };

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, Tick>> from; // from this tick on (1-based), until the next entry
        int endsAt;                             // -1: still running at tick 600
        std::vector<int> finalisedAt;
    };

    // loud is playing at -10, silent is playing at -70, and stopped is not playing at -70.
    const Tick loud { true, -10.0f }, silent { true, -70.0f }, stopped { false, -70.0f };

    // A stop at tick 300 finalises then and ends at 309, ten ticks counting the stop's own; a stop
    // before the minimum finalises at 166 and ends at 175. Silence while playing finalises at once
    // but ends only at 265. Thirty silent ticks followed by sound run on past 600, while a stop
    // after fifty silent ticks ends at once.
    const Case cases[] {
        { "stop before the minimum", { { 1, loud }, { 60, stopped } }, 175, { 166 } },
        { "stop after the minimum", { { 1, loud }, { 300, stopped } }, 309, { 300 } },
        { "silence while playing", { { 1, loud }, { 200, silent } }, 265, { 200 } },
        { "silence that ends keeps it running", { { 1, loud }, { 200, silent }, { 230, loud } }, -1, { 200 } },
        { "a second silence finalises again", { { 1, loud }, { 200, silent }, { 230, loud }, { 400, silent } }, 465, { 200, 400 } },
        { "a stop during a long silence ends at once", { { 1, loud }, { 200, silent }, { 250, stopped } }, 250, { 200 } },
        { "a silence after a stop counts on", { { 1, loud }, { 200, stopped }, { 205, silent } }, 265, { 200 } },
        { "quiet from the start", { { 1, silent } }, 231, { 166 } },
    };

    for (const auto& c : cases)
    {
        // The caller owns the stop counter and the finalised flag and passes them back each tick,
        // so they carry state from one tick to the next.
        int stopCounter = 0;
        bool masterFinalised = false;
        int endedAt = -1;
        std::vector<int> finalised;

        for (int t = 1; t <= 600 && endedAt < 0; ++t)
        {
            // The entries are in order of their start, so the last one whose start has been
            // reached gives this tick's state.
            Tick now = c.from.front().second;

            for (const auto& [start, tick] : c.from)
                if (t >= start)
                    now = tick;

            const auto step = CaptureFlow::watchMasteringEnd (t, now.playing, now.peak, stopCounter, masterFinalised);

            if (step.finaliseMaster)
                finalised.push_back (t);

            if (step.ended)
                endedAt = t;
        }

        EXPECT_EQ (endedAt, c.endsAt) << c.what;
        EXPECT_EQ (finalised, c.finalisedAt) << c.what;
    }
}

TEST (CaptureFlowHistory, TheCaptureFlowsOwnMessagesNeverReachTheModel)
{
    // These are messages not from the user whose text is one of the capture flow's prompts or
    // refusals.
    ChatMessages messages;

    for (const auto mode : { AnalysisMode::mastering, AnalysisMode::fullMix, AnalysisMode::stem })
        messages.push_back ({ CaptureFlow::armingPrompt (mode), false });

    messages.push_back ({ "Select your channel (Kick, Ch 3), then click Analyze.", false });
    messages.push_back ({ "No active Reader channels found. Place NUVRA Reader on each channel strip first, then click Analyze.", false });
    // All of them are dropped, so the history block is empty.
    EXPECT_EQ (buildHistoryBlock (messages), "");

    // The same kind of text from the user is kept, as one JSON object followed by a comma.
    messages.push_back ({ "Press play when ready.", true });
    EXPECT_EQ (buildHistoryBlock (messages), "{\"role\":\"user\",\"content\":\"Press play when ready.\"},")
        << "the user's own words are kept";
}

TEST_F (CapturePanel, PicturesOfTheCaptureStates)
{
    publishReader (1, "Bass");
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    panel->getSession().addMessage ("Is the low end too heavy?", true);

    struct State
    {
        const char* name;
        std::function<void()> enter;
    };

    // Stops playback so the click arms rather than starts, then plays and ticks ticks + 1 times
    // into the capture.
    const auto toCapture = [this] (AnalysisMode mode, int ticks)
    {
        if (panel->getSession().getMode() != mode)
            panel->setAnalysisMode (mode, -1);

        setPlaying (false);
        click();
        setPlaying (true);

        for (int i = 0; i <= ticks; ++i)
            tick();
    };

    // The states run in order on the same panel. "asking" runs the whole Full Mix window plus two
    // ticks, so the request has gone out.
    const State states[] {
        { "armed", [this] { click(); tick(); } },
        { "capturing", [&] { toCapture (AnalysisMode::fullMix, 200); } },
        { "mastering", [&] { toCapture (AnalysisMode::mastering, 25); } },
        { "asking", [&] { toCapture (AnalysisMode::fullMix, CaptureFlow::captureTicks); tick(); tick(); } },
    };

    for (const auto& state : states)
    {
        state.enter();
        // Pumps messages for a bounded while, with a condition that never holds, so the scroll the
        // panel posted to its newest message gets drawn.
        pumpUntil ([] { return false; }, 60); // the posted scrolls to the newest message

        for (auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light, NuvraColourScheme::colourBlind })
        {
            applySchemePalette (scheme);
            panel->sendLookAndFeelChange();
            // Spaces in the scheme name become hyphens in the picture's name.
            const auto image = snapshot (*panel, juce::String ("CaptureFlow-") + state.name + "-"
                                                     + getColourSchemeNames()[(int) scheme].replaceCharacter (' ', '-'));

            // The strip under the top row shows the state; the history and the input are drawn.
            EXPECT_GT (countPixelsUnlike (image, panel->getProgressStripBounds(), ThemePalette::inset, 12), 20) << state.name;
            EXPECT_GT (countPixelsUnlike (image, panel->getControls().historyViewport.getBounds(), ThemePalette::inset), 500) << state.name;
            EXPECT_FALSE (panel->getControls().analyze.getBounds().isEmpty());
        }

        // Returns to the dark scheme so the next state starts from the same palette.
        applySchemePalette (NuvraColourScheme::dark);
        panel->sendLookAndFeelChange();

        // Back to idle for the next state.
        if (panel->getSession().isBusy())
            sender->sent.back().onComplete ({ false, "The request timed out." });
        else if (panel->getSession().getAnalyzeRun().isArmed() || panel->getSession().getAnalyzeRun().isCapturing())
            panel->setAnalysisMode (panel->getSession().getMode() == AnalysisMode::fullMix ? AnalysisMode::mastering : AnalysisMode::fullMix, -1);
    }
}

namespace
{
// A fixture of its own for the threaded test, with the same setup.
struct CapturePanelThreads : CapturePanel
{
};
} // namespace

TEST_F (CapturePanelThreads, MasteringAnalyzeDoesNotWaitForARunningStemAnalysis)
{
    // One second of a stereo 110 Hz sine at 48 kHz, loaded into slot 3 for the stems job to
    // analyse.
    const auto stem = writeAudioFile (home.folder.getChildFile ("bass.wav"), makeSine (2, 48000, 110.0, 48000.0, 0.4f), 48000.0);
    ASSERT_TRUE (processor.getSlots().loadStemFile (3, stem));

    // A stems job on a worker thread, held in the middle of its analysis until the panel is done.
    std::atomic<bool> analysing { false }, release { false };
    ReferenceSections sections (processor);
    // The hook holds the worker in its analysis for up to 3000 × 10 ms, which is 30 s, unless it
    // is released first.
    sections.onBeforeStore = [&] (char, int)
    {
        analysing = true;

        for (int i = 0; i < 3000 && ! release; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };

    // buildStemsSection runs on this thread and blocks in the hook until it is released.
    std::thread job ([&] { sections.buildStemsSection(); });
    ASSERT_TRUE (pumpUntil ([&] { return analysing.load(); }));

    // Plays and stops a Mastering run through the panel, which must send its request while the
    // stems job is still held.
    MasteringPlaythrough song { processor, host, *panel };
    song.play();
    song.stop();

    // The stems are summed for the request on a job of their own, which does not wait either.
    pumpUntil ([this] { return ! sender->sent.empty(); });
    // Read before the release, so it shows the request went out while the worker was still held.
    const bool stillAnalysing = ! release;
    release = true;
    job.join();

    EXPECT_TRUE (stillAnalysing);
    ASSERT_EQ (sender->sent.size(), 1u) << lastText();
    const auto body = parseBody (sender->sent[0].body);
    // The report is the content of the last message in the request body.
    const auto report = body["messages"][body["messages"].size() - 1]["content"].toString();
    EXPECT_TRUE (report.contains ("FULL MIX ANALYSIS")) << report;
}
