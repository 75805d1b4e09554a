// Where the editor, the chat panel and the relay client meet, driven together as a user meets them:
// the real processor with a scripted host, its editor and chat panel (button clicks, timer callbacks
// by hand) and the relay over real HTTP on loopback. Every Analyze attempt, answered or refused, ends
// with the panel idle and its timer stopped; the timer never runs for a typed question; the analysis
// window's popdowns hand the chat back to the tab's conversation; posted work whose panel is gone
// does nothing; and the views' timers never hold two of the processor's locks at once.
#include "chat/CaptureFlow.h"
#include "editor/NuvraPluginEditor.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
const juce::String modelAnswer = "Cut 250 Hz on the bass by 2 dB.";

/** The editor of a processor that a scripted host plays (a 440 Hz tone on the master while
    `masterTone` is set), with the chat panel's requests going to a test relay. */
struct SeamsEditor : EditorFixture
{
    SeamsEditor()
    {
        relay.on ("/ai", RelayResponse::answer (modelAnswer, "rec-7"));
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 480);
    }

    ~SeamsEditor() override
    {
        editor.reset();
        processor.setPlayHead (nullptr);
        runPostedMessages();
    }

    ChatComponent& chat() { return editor->chat; }

    void processBlock()
    {
        juce::AudioBuffer<float> audio (2, 480);
        audio.clear();

        if (masterTone)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                    audio.setSample (c, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) (phase + i) / 48000.0f));

        phase += 480;
        playHead.timeInSamples += playHead.playing ? 480 : 0;
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    void setPlaying (bool playing)
    {
        playHead.playing = playing;
        processBlock();
    }

    /** One 30 ms tick: a host block, the spectrum view's 66 ms timer every other tick while
        `feedSpectrum` is set, then the chat panel's timer. */
    void tick()
    {
        processBlock();

        if (feedSpectrum && ++ticks % 2 == 0)
            editor->spectrumPopdown.timerCallback();

        chat().getSession().tick();
    }

    /** Ticks while a capture waits or runs; false when it did not end within `limit` ticks. */
    bool tickUntilTheCaptureEnds (int limit = 2000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (! chat().getSession().getAnalyzeRun().isArmed() && ! chat().getSession().getAnalyzeRun().isCapturing())
                return true;

            tick();
        }

        return false;
    }

    int modelRequests() const
    {
        int count = 0;

        for (const auto& request : relay.requests())
            if (request.path == "/ai")
                ++count;

        return count;
    }

    juce::String lastMessage()
    {
        const auto texts = shownTexts (chat());
        return texts.isEmpty() ? juce::String() : texts[texts.size() - 1];
    }

    void expectIdle()
    {
        auto& c = chat();
        EXPECT_FALSE (c.getSession().getAnalyzeRun().isArmed() || c.getSession().getAnalyzeRun().isCapturing() || (c.getSession().getAnalyzeRun().state == AnalyzeRun::State::capturingToEnd) || c.getSession().getAnalyzeRun().isAsking() || c.getSession().isBusy());
        EXPECT_FALSE (c.getSession().isTicking()) << "the 30 ms timer stops when the attempt ends";
        EXPECT_EQ (c.getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (c.getControls().analyze.isEnabled());
        EXPECT_TRUE (c.getControls().send.isEnabled());
    }

    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    ScriptedPlayHead playHead;
    bool masterTone = false, feedSpectrum = false;
    juce::int64 phase = 0;
    int ticks = 0;
};

//==================================================================================================
struct AttemptCase
{
    const char* name;
    /** What the user has and does: Readers, view, playback; ends with the capture under way. */
    std::function<void (SeamsEditor&)> drive;
    /** The start of the message the attempt ends with in the chat. */
    const char* lastMessageStart;
    /** Whether the attempt reaches the relay (and so ends in the answer handler). */
    bool asksTheModel;
};

/** Names the case in test listings (the default prints its raw bytes, addresses included). */
void PrintTo (const AttemptCase& c, std::ostream* os) { *os << c.name; }

void analyzeWhilePlaying (SeamsEditor& t)
{
    t.chat().getControls().analyze.onClick();
    ASSERT_TRUE (t.chat().getSession().getAnalyzeRun().isArmed());
    ASSERT_TRUE (t.chat().getSession().isTicking()) << "an Analyze click starts the timer";
    t.setPlaying (true);
    t.tick();
    ASSERT_TRUE (t.chat().getSession().getAnalyzeRun().isCapturing());
}

void openOnStem (SeamsEditor& t, int channel)
{
    t.openEditor();
    t.chat().setAnalysisMode (AnalysisMode::stem, channel);
}

void openOnTab (SeamsEditor& t, int tab)
{
    auto& e = t.openEditor();
    EditorFixture::clickTab (e, tab);
}

const AttemptCase attemptCases[] {
    { "stem whose Reader went away during the capture",
      [] (SeamsEditor& t)
      {
          t.publishReader (2, "Lead");
          openOnStem (t, 2);
          analyzeWhilePlaying (t);

          for (int i = 0; i < 400; ++i)
              t.tick();

          t.setReaderAge (40000.0);
      },
      "No live signal on this channel yet.", false },
    { "stem captured near silence",
      [] (SeamsEditor& t)
      {
          t.publishReader (2, "Lead", -58.0f);
          openOnStem (t, 2);
          analyzeWhilePlaying (t);
      },
      "The capture window landed on a quiet section", false },
    { "full mix without signal",
      [] (SeamsEditor& t)
      {
          t.publishReader (1, "Bass", -70.0f);
          openOnTab (t, 1);
          analyzeWhilePlaying (t);
      },
      "No audio signal detected. Make sure your stems", false },
    { "mastering stopped early by Analyze before the master played",
      [] (SeamsEditor& t)
      {
          openOnTab (t, 2);
          analyzeWhilePlaying (t);

          for (int i = 0; i < 20; ++i)
              t.tick();

          t.chat().getControls().analyze.onClick();
      },
      "No audio signal detected on the master bus.", false },
    { "mastering of a silent master to the stop",
      [] (SeamsEditor& t)
      {
          openOnTab (t, 2);
          analyzeWhilePlaying (t);

          for (int i = 0; i < 100; ++i)
              t.tick();

          t.setPlaying (false);
      },
      "The master bus snapshot reads near-silence.", false },
    { "mastering with no averaged master frames",
      [] (SeamsEditor& t)
      {
          t.masterTone = true;
          openOnTab (t, 2);
          analyzeWhilePlaying (t);

          for (int i = 0; i < 100; ++i)
              t.tick();

          t.setPlaying (false);
      },
      "The master capture was too short", false },
    { "full mix answered",
      [] (SeamsEditor& t)
      {
          t.publishReader (1, "Bass");
          t.feedSpectrum = true;
          openOnTab (t, 1);
          analyzeWhilePlaying (t);
      },
      "Cut 250 Hz", true },
    { "mastering whose request fails at the relay",
      [] (SeamsEditor& t)
      {
          t.relay.on ("/ai", RelayResponse::json (500, "{\"error\":{\"message\":\"upstream down\"}}"));
          t.masterTone = t.feedSpectrum = true;
          openOnTab (t, 2);
          analyzeWhilePlaying (t);

          for (int i = 0; i < 200; ++i)
              t.tick();

          t.setPlaying (false);
      },
      "NUVRA server or OpenAI is having an outage.", true },
};

struct AnalyzeAttempt : SeamsEditor, ::testing::WithParamInterface<AttemptCase>
{
};
} // namespace

//==================================================================================================
TEST_P (AnalyzeAttempt, EndsIdleThroughTheAnswerOrARefusal)
{
    const auto& c = GetParam();
    c.drive (*this);
    ASSERT_TRUE (tickUntilTheCaptureEnds());

    if (c.asksTheModel)
    {
        EXPECT_TRUE (chat().getSession().getAnalyzeRun().isAsking() && chat().getSession().isBusy()) << "waiting for the answer";
        EXPECT_TRUE (chat().getSession().isTicking()) << "the timer animates the wait";
        ASSERT_TRUE (relay.waitForRequests (1, 30000));
        ASSERT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));
        EXPECT_EQ (modelRequests(), 1);
    }
    else
    {
        pumpUntil ([] { return false; }, 100);
        EXPECT_EQ (modelRequests(), 0) << "a refusal sends nothing";
    }

    const auto texts = shownTexts (chat());
    EXPECT_TRUE (std::any_of (texts.begin(), texts.end(), [&] (const juce::String& t) { return t.startsWith (c.lastMessageStart); }))
        << texts.joinIntoString ("\n---\n");
    expectIdle();

    // The panel works again for the "click Analyze again" a refusal asks for.
    chat().getControls().analyze.onClick();
    EXPECT_TRUE (chat().getSession().getAnalyzeRun().isArmed());
    EXPECT_TRUE (chat().getSession().isTicking());
}

INSTANTIATE_TEST_SUITE_P (EveryEnd, AnalyzeAttempt, ::testing::ValuesIn (attemptCases),
                          [] (const ::testing::TestParamInfo<AttemptCase>& info)
                          {
                              auto name = juce::String (info.param.name).replaceCharacters (" ", "_").retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
                              return name.toStdString();
                          });

//==================================================================================================
TEST_F (SeamsEditor, TheCaptureTimerRunsFromTheAnalyzeClickToTheAnswerButNotForATypedQuestion)
{
    relay.on ("/ai", RelayResponse::answer (modelAnswer, "rec-8").after (300));
    publishReader (1, "Bass");
    feedSpectrum = true;
    openOnTab (*this, 1);

    // A typed question waits for its answer without the timer and without "Asking...".
    chat().getControls().input.setText ("Is my low end too heavy?");
    chat().getControls().send.onClick();
    ASSERT_TRUE (chat().getSession().isBusy());
    EXPECT_FALSE (chat().getSession().isTicking());
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
    ASSERT_TRUE (relay.waitForRequests (1, 30000));
    ASSERT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));
    EXPECT_FALSE (chat().getSession().isTicking());
    EXPECT_EQ (lastMessage(), modelAnswer);

    // Analyze: the timer runs while armed, capturing and asking, and stops with the answer.
    chat().getControls().analyze.onClick();

    for (int i = 0; i < 5; ++i)
    {
        tick();
        ASSERT_TRUE (chat().getSession().getAnalyzeRun().isArmed() && chat().getSession().isTicking());
    }

    setPlaying (true);

    while (chat().getSession().getAnalyzeRun().isArmed() || chat().getSession().getAnalyzeRun().isCapturing())
    {
        ASSERT_TRUE (chat().getSession().isTicking());
        tick();
    }

    EXPECT_TRUE (chat().getSession().getAnalyzeRun().isAsking() && chat().getSession().isTicking());
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Asking...");
    ASSERT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));
    EXPECT_EQ (modelRequests(), 2);
    expectIdle();
}

TEST_F (SeamsEditor, TheCaptureSumsTheChannelsOutsideMasteringOnly)
{
    publishReader (1, "Bass");     // peak -6 dBFS
    publishReader (4, "Pad", -62.0f);
    masterTone = true;

    for (const int tab : { 2, 1 })
    {
        SCOPED_TRACE (tab);
        openOnTab (*this, tab);
        analyzeWhilePlaying (*this);

        for (int i = 0; i < 40; ++i)
            tick();

        ASSERT_TRUE (chat().getSession().getAnalyzeRun().isCapturing());
        const auto& bass = chat().getSession().getReportBuilder().state.captureSummary[1];
        const auto& pad = chat().getSession().getReportBuilder().state.captureSummary[4];

        if (tab == 2)
        {
            // Mastering listens to the master bus alone.
            EXPECT_EQ (bass.bandCount, 0);
            EXPECT_EQ (bass.highestPeakDb, ChannelCaptureSummary::nothingSeen);
            EXPECT_EQ (pad.highestPeakDb, ChannelCaptureSummary::nothingSeen);
        }
        else
        {
            EXPECT_EQ (bass.bandCount, chat().getSession().getAnalyzeRun().captureTicks);
            EXPECT_EQ (bass.thdCount, chat().getSession().getAnalyzeRun().captureTicks);
            EXPECT_EQ (bass.pitchConfidenceCount, chat().getSession().getAnalyzeRun().captureTicks);
            EXPECT_FLOAT_EQ (bass.highestPeakDb, -6.0f);
            // A channel at or below -60 LUFS keeps its peak, not its bands.
            EXPECT_EQ (pad.bandCount, 0);
            EXPECT_EQ (pad.thdCount, 0);
            EXPECT_FLOAT_EQ (pad.highestPeakDb, -54.0f);
        }

        setPlaying (false);
        editor.reset();
    }
}

TEST_F (SeamsEditor, TheProjectHoldsTheAnswerAtOnceAndTheClosingEditorWritesTheLinesOnceMore)
{
    publishReader (1, "Bass");
    feedSpectrum = true;
    openOnTab (*this, 1);
    analyzeWhilePlaying (*this);
    ASSERT_TRUE (tickUntilTheCaptureEnds());
    ASSERT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));

    // The newest message reaches the project with the change that adds it.
    const auto lines = [this] { return processor.projectMemory.getChatLines().lines.joinIntoString ("\n"); };
    EXPECT_TRUE (lines().contains ("MSG|A|" + modelAnswer)) << lines();

    // Whatever the lines hold when the editor closes, the panel writes its conversations over them.
    processor.projectMemory.writeChatLines (processor.projectMemory.getChatRestoreCount(),
                                            [] (const juce::StringArray&) { return juce::StringArray ("CTX|5|-1|0"); });
    ASSERT_FALSE (lines().contains (modelAnswer));
    editor.reset();
    EXPECT_TRUE (lines().contains ("MSG|A|" + modelAnswer)) << lines();
    EXPECT_TRUE (lines().contains ("CTX|1|-1|")) << lines();
}

TEST_F (SeamsEditor, AnAnswerArrivingAfterTheEditorClosedIsDropped)
{
    relay.on ("/ai", RelayResponse::answer (modelAnswer, "rec-9").after (1500));
    publishReader (1, "Bass");
    feedSpectrum = true;
    openOnTab (*this, 1);
    analyzeWhilePlaying (*this);
    ASSERT_TRUE (tickUntilTheCaptureEnds());
    ASSERT_TRUE (relay.waitForRequests (1, 30000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 3000.0) << "the request thread stops within its limit";

    pumpUntil ([] { return false; }, 2000);
    EXPECT_FALSE (processor.projectMemory.getChatLines().lines.joinIntoString ("\n").contains (modelAnswer));

    // The next editor shows the conversation as it was when the editor closed.
    auto& e = openEditor();
    clickTab (e, 1);
    EXPECT_FALSE (shownTexts (e.chat).joinIntoString ("\n").contains (modelAnswer));
    EXPECT_TRUE (shownTexts (e.chat).joinIntoString ("\n").contains ("Press play when ready."));
}

TEST_F (SeamsEditor, TheOnboardingGateOfAClosedEditorDoesNothing)
{
    saveSetting ("training_consent_v4", false);
    openEditor();
    editor.reset(); // before the posted gate runs

    pumpUntil ([] { return false; }, 300);

    for (const auto& request : relay.requests())
        EXPECT_NE (request.path, "/status") << "no service-status fetch for a panel that is gone";

    // The consent card still waits for the next editor.
    auto& e = openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return e.chat.getControls().consent.isVisible(); }));
    EXPECT_EQ (e.chat.getControls().consent.getParentComponent(), &e);
}

//==================================================================================================
namespace
{
struct SeamsDesktop : SeamsEditor
{
};

/** Holds one of the processor's locks on another thread while the message thread runs a view's
    timer, and looks, while the timer may be waiting for that lock, whether it holds another. */
struct SeamsThreads : EditorFixture
{
    enum class Lock
    {
        state,
        slots,
        accumulator
    };

    /** Runs `timer` while another thread holds `held` for `holdMs`; returns how long `timer` took
        and whether the other locks were free near the end of the hold. */
    std::pair<double, bool> runWhileHeld (Lock held, const std::function<void()>& timer, int holdMs = 300)
    {
        std::atomic<bool> locked { false }, othersFree { true };
        juce::WaitableEvent timerStarted;

        const auto holdAndLook = [&]
        {
            locked = true;
            timerStarted.wait (5000);
            std::this_thread::sleep_for (std::chrono::milliseconds (holdMs));

            for (const auto other : { Lock::state, Lock::slots, Lock::accumulator })
                if (other != held && ! isFree (other))
                    othersFree = false;
        };

        std::thread holder ([&]
        {
            if (held == Lock::state)
            {
                // The project memory holds its lock while it runs the line writer.
                const auto before = processor.projectMemory.getChatLines();
                processor.projectMemory.writeChatLines (before.restoreCount, [&] (const juce::StringArray&)
                                                        {
                                                            holdAndLook();
                                                            return before.lines;
                                                        });
            }
            else
            {
                // An analysis looks at its slot under the slots' lock.
                processor.getSlots().analyseStemFile (
                    0, 1, [&] (const StemSlot&) { holdAndLook(); return false; },
                    [] (const StemReferenceSlots::FileCopy&) { return 0; }, [] (StemSlot&, int) {});
            }
        });

        while (! locked)
            std::this_thread::yield();

        timerStarted.signal();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        timer();
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;
        holder.join();
        return { took, othersFree.load() };
    }

    /** Whether a read that takes lock `which` gets through within 150 ms, on a thread of its own. */
    bool isFree (Lock which)
    {
        std::atomic<bool> done { false };
        std::thread reader ([&]
        {
            if (which == Lock::state)
                processor.projectMemory.getGenre();
            else if (which == Lock::slots)
                processor.getSlots().getStemSlotState (0);
            else
                processor.getMasterFrameCount();

            done = true;
        });

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 150.0;

        while (! done && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::yield();

        const bool free = done.load();
        reader.join();
        return free;
    }
};
} // namespace

TEST_F (SeamsDesktop, ClosingTheAnalysisWindowByEitherPopdownReturnsToTheTabsConversation)
{
    publishReader (3, "Vox");
    auto& e = openEditor();

    const struct
    {
        int tab;
        bool byPhase, channelSelected;
        AnalysisMode back;
    } cases[] {
        { 1, false, false, AnalysisMode::fullMix },   { 1, true, false, AnalysisMode::fullMix },
        { 2, false, false, AnalysisMode::mastering }, { 2, true, false, AnalysisMode::mastering },
        { 0, false, false, AnalysisMode::stemsOverview }, { 0, true, false, AnalysisMode::stemsOverview },
        // A Stem conversation survives a click on Stems, not the closing of the window.
        { 0, true, true, AnalysisMode::stemsOverview },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tab) + (c.byPhase ? " phase" : " spectrum") + (c.channelSelected ? " channel" : ""));
        clickTab (e, c.tab);

        if (c.channelSelected)
            e.chat.setAnalysisMode (AnalysisMode::stem, 3);

        e.spectrumButton.onClick();
        ASSERT_TRUE (e.analysisWindow != nullptr && e.analysisWindow->isVisible());
        EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::spectrum);
        EXPECT_EQ (e.chat.getSession().getChannel(), -1);

        (c.byPhase ? e.phasePopdown.closeButton : e.spectrumPopdown.closeButton).onClick();
        EXPECT_FALSE (e.analysisWindow->isVisible());
        EXPECT_EQ (e.chat.getSession().getMode(), c.back);
        EXPECT_EQ (e.chat.getSession().getChannel(), -1);
        EXPECT_EQ (e.currentTab, c.tab);
    }
}

TEST_F (SeamsThreads, ThePhaseViewTakesNoLockAndTheSpectrumViewOneAtATime)
{
    publishReader (1, "Bass");
    publishReader (2, "Pad", -20.0f);
    auto& e = openEditor();
    e.phasePopdown.timerCallback();
    e.spectrumPopdown.timerCallback();

    // The accumulator lock is the processor's own: the state and slots locks are the ones a host's
    // save or a file analysis holds for long.
    for (const auto held : { Lock::state, Lock::slots })
    {
        SCOPED_TRACE ((int) held);

        // The phase view reads the meters' atomics and double buffer only: it never waits.
        const auto [phaseTook, phaseOthersFree] = runWhileHeld (held, [&] { e.phasePopdown.timerCallback(); });
        EXPECT_LT (phaseTook, 150.0) << "the phase view waited for a lock";
        EXPECT_TRUE (phaseOthersFree);

        // The spectrum view may wait for a lock, but never while it holds another one.
        const auto [spectrumTook, spectrumOthersFree] = runWhileHeld (held, [&] { e.spectrumPopdown.timerCallback(); });
        EXPECT_TRUE (spectrumOthersFree) << "the spectrum view held a second lock while waiting, " << spectrumTook << " ms";

        if (held == Lock::slots)
            EXPECT_LT (spectrumTook, 150.0) << "a busy slots lock keeps the last reference values";
    }
}

TEST_F (SeamsThreads, TheEditorsTimerAndTheSpectrumViewWaitForNeitherTheSlotsNorTheProjectMemory)
{
    publishReader (1, "Bass");
    publishReader (2, "Pad", -20.0f);
    test::ScopedTempFolder files;
    ASSERT_TRUE (processor.getSlots().loadStemFile (6, writeSine (files["Strings.wav"])));
    processor.setStemTypeOverride (1, "bass");
    auto& e = openEditor();
    e.timerCallback();
    e.spectrumPopdown.timerCallback();
    ASSERT_TRUE (e.channelChips[6]->isVisible());
    ASSERT_EQ (e.channelChips[1]->typeOverride, "bass");

    // A worker copying a long stem holds the slots; a host saving the project holds its memory.
    for (const auto held : { Lock::state, Lock::slots })
    {
        SCOPED_TRACE (held == Lock::state ? "project memory held" : "slots held");

        const auto [editorTook, editorOthersFree] = runWhileHeld (held, [&] { e.timerCallback(); });
        EXPECT_LT (editorTook, 150.0) << "the editor's timer waited for a lock";
        EXPECT_TRUE (editorOthersFree);

        // What the tick could not read stays as it was shown.
        EXPECT_TRUE (e.channelChips[6]->isVisible());
        EXPECT_EQ (e.channelChips[6]->name, "Stem 7");
        EXPECT_EQ (e.channelChips[1]->typeOverride, "bass");

        const auto [spectrumTook, spectrumOthersFree] = runWhileHeld (held, [&] { e.spectrumPopdown.timerCallback(); });
        EXPECT_LT (spectrumTook, 150.0) << "the spectrum view waited for a lock";
        EXPECT_TRUE (spectrumOthersFree);
    }

    // Once the locks are free again, the next tick shows what changed meanwhile.
    processor.setStemTypeOverride (1, "keys");
    processor.getSlots().clearReference (0);
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, writeSine (files["Ref.wav"])));
    e.timerCallback();
    EXPECT_EQ (e.channelChips[1]->typeOverride, "keys");
    EXPECT_TRUE (e.refChips[1]->loaded);
}
