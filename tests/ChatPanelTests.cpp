// The chat panel with a real processor: conversations per view and channel, what a change of view
// keeps or cancels, the conversation lines in the project on every change, a project restored
// under an open panel, reopening the editor, and damaged lines from a project file.
#include "chat/ui/ChatComponent.h"
#include "processor/NuvraAudioProcessor.h"

#include "helpers/ChatLinesChecks.h"
#include "helpers/ReportTestDoubles.h"
#include "helpers/GuiTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// The exact Full Mix introduction the panel shows when that conversation starts empty; several
// tests compare it whole, so any change to the panel's wording must be copied here.
const auto fullMixIntro = "Full Mix mode.\n\nClick Analyze, then start playback from your busiest section. NUVRA listens "
                          "and sends your results automatically when ready.";

// Each test gets a fresh processor under a unique block name, a scripted play head and an open
// 520x600 panel; `sender` is re-pointed at the panel's own recorder every time `openPanel` runs.
struct ChatPanelFixture : GuiFixture
{
    // Declared before `processor` because members are built in declaration order, so the name
    // exists when the processor's constructor reads it.
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    ScriptedPlayHead playHead;
    // Not owning: the panel owns the recorder after the move, so this pointer is only valid while
    // `panel` holds that same component.
    RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel;

    ChatPanelFixture()
    {
        // The play head is attached before the panel opens, so the panel's first look at the
        // processor already has a transport.
        processor.setPlayHead (&playHead);
        openPanel();
    }

    ~ChatPanelFixture() override
    {
        // Members are destroyed in reverse order, so `playHead` goes before `processor`; the panel
        // is closed and the play head detached first, so the processor never keeps a pointer to a
        // destroyed play head.
        panel.reset();
        processor.setPlayHead (nullptr);
        // Runs queued messages before the members go, so callbacks posted by the closed panel run
        // while the processor still exists.
        pumpMessages (20);
    }

    /** The host runs one block, playing or standing as the play head says. */
    void processBlock()
    {
        // The samples are silence and never checked; only the transport state the block picks up
        // from the play head matters.
        juce::AudioBuffer<float> silence (2, 480);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
    }

    void setPlaying (bool playing)
    {
        playHead.playing = playing;
        // A block runs straight away so the processor sees the new transport state before the next
        // tick.
        processBlock();
    }

    /** One 30 ms tick of the session's timer after a block of the host. */
    void tick()
    {
        // The block comes first so the session's tick sees what the processor took from the play
        // head in this block.
        processBlock();
        panel->getSession().tick();
    }

    /** Analyze armed in the shown view and the transport started: the capture begins. */
    void startCapture()
    {
        // The order is arm, then start the transport, then tick; a gtest ASSERT inside this helper
        // only leaves the helper, so callers that must stop on failure check the run again.
        panel->getSession().analyzeClicked();
        setPlaying (true);
        tick();
        ASSERT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
    }

    void openPanel()
    {
        // A fresh recorder per panel, so requests recorded by a previous panel are never seen by a
        // reopened one.
        auto recording = std::make_unique<RecordingRequestSender>();
        sender = recording.get();
        panel = std::make_unique<ChatComponent> (processor, std::move (recording));
        panel->setSize (520, 600);
    }

    juce::StringArray texts() const
    {
        juce::StringArray result;

        // Texts in the order the history shows them, so tests can compare whole conversations.
        for (const auto& m : panel->getControls().history.getMessages())
            result.add (m.text);

        return result;
    }

    juce::StringArray lines()
    {
        // The lines the panel wrote into project memory, which is what a host save stores.
        return processor.projectMemory.getChatLines().lines;
    }
};
} // namespace

// The panel starts in Stems Overview on channel -1 with no introduction; each step then changes
// view and checks what that view's own conversation holds.
TEST_F (ChatPanelFixture, EachViewKeepsItsOwnConversation)
{
    EXPECT_EQ (panel->getSession().getMode(), AnalysisMode::stemsOverview);
    EXPECT_EQ (panel->getSession().getChannel(), -1);
    EXPECT_EQ (panel->getControls().history.getNumMessages(), 0); // no introduction at construction

    struct Step
    {
        AnalysisMode mode;
        int channel;
        std::vector<const char*> startsOfMessages;
        int counter;
        const char* placeholder;
        AnalysisMode lastMainMode;
    };

    // Worked path: Full Mix shows its introduction with counter 1, and coming back to it still
    // shows one message, not two; Spectrum and Stereo/Phase have empty conversations with counter
    // 0 and leave the last main mode at Full Mix; only Mastering and Full Mix change it; stem
    // channel 3 reads "Ch 4", one above the channel index.
    const std::vector<Step> steps {
        { AnalysisMode::fullMix, -1, { "Full Mix mode." }, 1, "Ask about the full mix...", AnalysisMode::fullMix },
        { AnalysisMode::mastering, -1, { "Mastering mode:" }, 1, "Ask about mastering...", AnalysisMode::mastering },
        { AnalysisMode::fullMix, -1, { "Full Mix mode." }, 1, "Ask about the full mix...", AnalysisMode::fullMix },
        { AnalysisMode::spectrum, -1, {}, 0, "Ask about frequency masking...", AnalysisMode::fullMix },
        { AnalysisMode::stereoPhase, -1, {}, 0, "Ask about stereo & phase...", AnalysisMode::fullMix },
        { AnalysisMode::stem, 3, { "Sound Design mode: analyzing this stem." }, 1, "Ask about Ch 4...", AnalysisMode::fullMix },
        { AnalysisMode::stem, 5, { "Sound Design mode: analyzing this stem." }, 1, "Ask about Ch 6...", AnalysisMode::fullMix },
        { AnalysisMode::stemsOverview, -1, { "Sound Design mode: analyzing individual stems." }, 1, "Ask about any of your stems...", AnalysisMode::fullMix },
        { AnalysisMode::stem, 3, { "Sound Design mode: analyzing this stem." }, 1, "Ask about Ch 4...", AnalysisMode::fullMix },
        { AnalysisMode::mastering, -1, { "Mastering mode:" }, 1, "Ask about mastering...", AnalysisMode::mastering },
    };

    for (const auto& step : steps)
    {
        // Names the failing step by its mode number and channel.
        SCOPED_TRACE (juce::String ((int) step.mode) + "/" + juce::String (step.channel));
        panel->setAnalysisMode (step.mode, step.channel);
        EXPECT_EQ (panel->getSession().getMode(), step.mode);
        EXPECT_EQ (panel->getSession().getChannel(), step.channel);
        // The stem channel equals the channel only in the Stem view and is -1 everywhere else.
        EXPECT_EQ (panel->getSession().getStemChannel(), step.mode == AnalysisMode::stem ? step.channel : -1);
        EXPECT_EQ (panel->getSession().getLastMainMode(), step.lastMainMode);
        EXPECT_EQ (panel->getSession().getMessageCounter(), step.counter);
        // No Analyze runs in this test, so no view change sets the first-analyze index.
        EXPECT_EQ (panel->getSession().getReportBuilder().state.firstAnalyzeMessageIndex, -1);
        EXPECT_EQ (panel->getControls().input.getTextToShowWhenEmpty(), step.placeholder);

        const auto shown = texts();
        // Must hold before indexing below; on failure it prints the shown texts with separators.
        ASSERT_EQ (shown.size(), (int) step.startsOfMessages.size()) << shown.joinIntoString ("\n|\n");

        for (size_t i = 0; i < step.startsOfMessages.size(); ++i)
            EXPECT_TRUE (shown[(int) i].startsWith (step.startsOfMessages[i])) << shown[(int) i];
    }
}

// The placeholder set by hand surviving shows that choosing the current view again leaves the
// controls alone; the capture and the timer also keep going.
TEST_F (ChatPanelFixture, TheSameViewAgainChangesNothing)
{
    panel->setAnalysisMode (AnalysisMode::stem, 2);
    startCapture();
    panel->getControls().input.setTextToShowWhenEmpty ("changed", juce::Colours::red);
    const auto shown = panel->getControls().history.getNumMessages();

    panel->setAnalysisMode (AnalysisMode::stem, 2);

    EXPECT_EQ (panel->getControls().input.getTextToShowWhenEmpty(), "changed");
    EXPECT_EQ (panel->getControls().history.getNumMessages(), shown);
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isCapturing());
    EXPECT_TRUE (panel->getSession().isTicking());
}

// Only a run that is armed or capturing and moves to Spectrum or Stereo/Phase keeps ticking with
// its capture ticks; any other target, or an idle run, ends in idle with zero ticks.
TEST_F (ChatPanelFixture, OnlyTheAnalysisWindowsViewsKeepAnAnalyzeRunning)
{
    using State = AnalyzeRun::State;

    struct Case
    {
        State state;
        AnalysisMode to;
        bool keeps;
    };

    const std::vector<Case> cases {
        { State::capturing, AnalysisMode::spectrum, true },
        { State::armed, AnalysisMode::stereoPhase, true },
        { State::capturingToEnd, AnalysisMode::spectrum, true },
        { State::capturing, AnalysisMode::mastering, false },
        { State::armed, AnalysisMode::stem, false },
        { State::capturingToEnd, AnalysisMode::stemsOverview, false },
        { State::idle, AnalysisMode::spectrum, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.to);
        auto& session = panel->getSession();

        // Armed in the Stem view (a fixed-length capture) or in Mastering (a capture to the end).
        panel->setAnalysisMode (c.state == State::capturingToEnd ? AnalysisMode::mastering : AnalysisMode::stem,
                                c.state == State::capturingToEnd ? -1 : 5);

        // Armed means Analyze was clicked while the transport is stopped, as the previous case
        // left it.
        if (c.state == State::armed)
            session.analyzeClicked();
        else if (c.state != State::idle)
            startCapture();

        // Three ticks move `captureTicks` past zero, so keeping or resetting them can be told
        // apart.
        for (int i = 0; i < 3; ++i)
            tick();

        ASSERT_EQ (session.getAnalyzeRun().state, c.state);
        const auto ticks = session.getAnalyzeRun().captureTicks;
        // The report builder is made busy by hand, so the test shows every view change clears it.
        session.getReportBuilder().setBusy (true);

        panel->setAnalysisMode (c.to, c.to == AnalysisMode::stem ? 2 : -1);

        // These hold in every case: the busy flags, the question, the dispatch flag and the
        // animation reset, and the buttons come back enabled.
        EXPECT_FALSE (session.isBusy());
        EXPECT_FALSE (session.getReportBuilder().isBusy());
        EXPECT_FALSE (session.getAnalyzeRun().isAsking());
        EXPECT_FALSE (session.getAnalyzeRun().dispatched);
        EXPECT_EQ (session.getAnalyzeRun().animationPhase, 0.0f);
        EXPECT_TRUE (panel->getControls().analyze.isEnabled());
        EXPECT_EQ (panel->getControls().analyze.getButtonText(), "Analyze");
        EXPECT_TRUE (panel->getControls().send.isEnabled());
        // Only the timer, the capture ticks and the run state depend on whether the target view
        // keeps the run.
        EXPECT_EQ (session.isTicking(), c.keeps);
        EXPECT_EQ (session.getAnalyzeRun().captureTicks, c.keeps ? ticks : 0);
        EXPECT_EQ (session.getAnalyzeRun().state, c.keeps ? c.state : State::idle);

        // Back to idle for the next case: the transport stops and a change of view drops the capture.
        setPlaying (false);
        // Full Mix is not a view that keeps a run, so together with the stopped transport the next
        // case starts idle.
        panel->setAnalysisMode (AnalysisMode::fullMix, -1);
        ASSERT_FALSE (session.getAnalyzeRun().isCaptureUnderWay());
    }
}

TEST_F (ChatPanelFixture, AChannelsEmptyConversationStartsWithItsAdvice)
{
    // Channel 3 picks up the entry labelled "Ch 4" and channel 6 the entry carrying 6 in its last
    // field; the Overall entry goes to neither stem view.
    panel->getSession().getReportBuilder().state.adviceLog = { { "Overall", "general advice", -1 }, { "Ch 4", "Cut 2 dB at 300 Hz on Ch 4.", -1 }, { "Bass", "Bass advice", 6 } };

    panel->setAnalysisMode (AnalysisMode::stem, 3);
    EXPECT_EQ (texts(), juce::StringArray ({ "Cut 2 dB at 300 Hz on Ch 4." }));
    // The advice counts as one message in that conversation's counter.
    EXPECT_EQ (panel->getSession().getMessageCounter(), 1);

    panel->setAnalysisMode (AnalysisMode::stem, 6);
    EXPECT_EQ (texts(), juce::StringArray ({ "Bass advice" }));

    panel->setAnalysisMode (AnalysisMode::stem, 3); // its own conversation now, no second copy
    EXPECT_EQ (texts(), juce::StringArray ({ "Cut 2 dB at 300 Hz on Ch 4." }));
}

TEST_F (ChatPanelFixture, ARestoredConversationWithoutCountGetsTheMainIntroductionsAppended)
{
    panel.reset();
    // Mode 1 is Full Mix and mode 0 is Stem; both blocks carry a count of 0 even though each holds
    // one message.
    editProjectMemory (processor, [] (auto& m) { m.chatHistoryLines = { "CTX|1|-1|0", "MSG|A|old answer", "CTX|0|2|0", "MSG|A|stem note" }; });
    openPanel();

    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // The restored answer stays first and the Full Mix introduction follows it; the restored stem
    // conversation below gets no introduction of its own.
    EXPECT_EQ (texts(), juce::StringArray ({ "old answer", fullMixIntro }));

    panel->setAnalysisMode (AnalysisMode::stem, 2);
    EXPECT_EQ (texts(), juce::StringArray ({ "stem note" }));
}

TEST_F (ChatPanelFixture, LinesHoldTheNewestMessageAfterEveryChange)
{
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // The user's text holds a '|', which the lines below show dropped.
    panel->getSession().addMessage ("how|is my mix?", true);
    // Worked lines: first the Stems Overview conversation the panel started in, empty with count
    // 0, then Full Mix with count 2 (introduction plus question); "how|is my mix?" is written as
    // "howis my mix?".
    EXPECT_EQ (lines(), juce::StringArray ("CTX|5|-1|0", "CTX|1|-1|2", "MSG|A|" + juce::String (fullMixIntro), "MSG|U|howis my mix?"));

    panel->getSession().getReportBuilder().postAssistantMessage ("LOW END\n- cut 3 dB");
    // An assistant message keeps its newline in the line.
    EXPECT_EQ (lines().strings.getLast(), "MSG|A|LOW END\n- cut 3 dB");

    // No lines are written here; the dismissed topic appears at the next write, the view change
    // below.
    processor.projectMemory.addDismissedTopic ("Kick:mud");

    panel->setAnalysisMode (AnalysisMode::stem, 1);
    const auto saved = lines();
    // Full Mix is now saved with count 3 after the assistant answer, and the dismissed topic comes
    // last.
    EXPECT_TRUE (saved.contains ("CTX|1|-1|3"));
    EXPECT_EQ (saved.strings.getLast(), "DIS|Kick:mud");

    // The destructor writes them once more, the shown conversation included.
    panel->getSession().addMessage ("a stem question", true);
    panel.reset();
    EXPECT_TRUE (lines().contains ("MSG|U|a stem question"));
}

// After every change the stored lines must equal a full rewrite of the chat's present state, so
// writing one change at a time can never drift from the whole.
TEST_F (ChatPanelFixture, LinesAfterEveryChangeAreTheWholeRewriteOfTheChat)
{
    auto& chat = panel->getSession();
    AnalysisSnapshot fullMix;
    fullMix.lufsIntegrated = -9.0f;
    processor.fullMixAnalysis.store (fullMix);

    // The 0x1f unit separator; the threaded test below splits the saved chat history on it, and
    // this test puts it into message text.
    const auto separator = juce::String::charToString (0x1f);
    const juce::String table ("LOW END\n| Band | Now |\n|---|---|\n| Sub | -18 dBFS |");

    // What rewriting every line from the chat as it is now gives.
    const auto wholeRewrite = [&]
    {
        // Writes the saved conversations plus the shown one under its mode and channel, with its
        // counter and messages, then the dismissed topics.
        return ChatHistoryLines::write (chat.getConversations(), { chat.getMode(), chat.getChannel() }, chat.getMessageCounter(),
                                        chat.getMessages(), processor.projectMemory.getDismissedTopics());
    };

    const auto ask = [&] (const juce::String& question)
    {
        panel->getControls().input.setText (question);
        // Goes through the send button's handler, as a user would.
        panel->sendClicked();
    };

    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    EXPECT_EQ (lines(), wholeRewrite());

    ask ("What|should I change first?");
    ASSERT_EQ (sender->sent.size(), 1u);
    EXPECT_EQ (lines(), wholeRewrite());

    // The answer comes back after the user moved on: it goes to the Full Mix conversation.
    panel->setAnalysisMode (AnalysisMode::stem, 3);
    EXPECT_EQ (lines(), wholeRewrite());
    // The answer arrives while the Stem view is shown; the lines must still equal the rewrite.
    sender->sent.back().onComplete ({ true, table, "rec" });
    EXPECT_EQ (lines(), wholeRewrite());

    // Non-ASCII text, a '|' and the separator followed by something shaped like a context line go
    // into one message; the rewrite must stay equal and, checked further down, hold no separator.
    chat.addMessage (juce::String::fromUTF8 ("Größe | Straße") + separator + "CTX|2|-1|0", true);
    EXPECT_EQ (lines(), wholeRewrite());

    processor.projectMemory.addDismissedTopic ("Kick:mud");
    chat.addMessage (table, false);
    EXPECT_EQ (lines(), wholeRewrite());
    EXPECT_EQ (lines().strings.getLast(), "DIS|Kick:mud");

    // A project restored under the panel replaces every line; what follows is added to it.
    juce::MemoryBlock otherProject;
    {
        // The other processor lives only in this scope; only its saved state block is kept.
        UniqueBlockName otherBlock;
        NuvraAudioProcessor other { otherBlock.name };
        editProjectMemory (other, [] (auto& m) { m.chatHistoryLines = { "CTX|0|3|2", "MSG|U|restored question", "MSG|A|restored answer", "CTX|2|-1|1", "MSG|A|restored mastering" }; });
        other.getStateInformation (otherProject);
    }

    processor.setStateInformation (otherProject.getData(), (int) otherProject.getSize());
    // The restore reaches the panel through a message, so the test waits for it before adding
    // more.
    ASSERT_TRUE (pumpUntil ([&] { return texts().contains ("restored answer"); }));
    chat.addMessage ("after the restore|", true);
    EXPECT_EQ (lines(), wholeRewrite());

    panel->setAnalysisMode (AnalysisMode::fullMix, -1);

    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        // Clearing makes `back()` this round's request, and the size check shows exactly one was
        // sent.
        sender->sent.clear();
        ask ("What next|" + juce::String (i) + "?");
        ASSERT_EQ (sender->sent.size(), 1u);
        EXPECT_EQ (lines(), wholeRewrite());
        sender->sent.back().onComplete ({ true, table + juce::String (i), "rec" });
        ASSERT_EQ (lines(), wholeRewrite());
    }

    panel->setAnalysisMode (AnalysisMode::mastering, -1);
    chat.addMessage ("mastering|question", true);
    const auto expected = wholeRewrite();
    EXPECT_EQ (lines(), expected);
    // No separator survives in any written line, so a message cannot split or add lines when the
    // history is stored.
    EXPECT_FALSE (expected.joinIntoString ({}).containsChar (0x1f));

    // A host's save holds every line, and they read back as the chat holds them.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    UniqueBlockName reopenedBlock;
    NuvraAudioProcessor reopened { reopenedBlock.name };
    // A save read back into a new processor gives the very same lines.
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.projectMemory.getChatLines().lines, expected);

    auto conversations = chat.getConversations();
    // The shown conversation is added to the saved map under its key, so the map holds every
    // conversation the lines were written from.
    conversations[{ chat.getMode(), chat.getChannel() }] = { chat.getMessages(), chat.getMessageCounter() };
    expectReadBackWhole (expected, conversations);

    panel.reset();
    // Closing the panel rewrites lines identical to what it already held.
    EXPECT_EQ (lines(), expected);
}

TEST_F (ChatPanelFixture, ReopeningShowsTheStemsOverviewConversationWithoutANewIntroduction)
{
    // Both go into Stems Overview, the starting view, which has no introduction at construction.
    panel->getSession().addMessage ("first question", true);
    panel->getSession().addMessage ("first answer", false);
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    panel->getSession().addMessage ("mix question", true);
    panel.reset();

    openPanel();
    EXPECT_EQ (texts(), juce::StringArray ({ "first question", "first answer" }));
    // The counter comes back from the saved count, 2, with no introduction added on reopening.
    EXPECT_EQ (panel->getSession().getMessageCounter(), 2);
    EXPECT_EQ (panel->getSession().getMode(), AnalysisMode::stemsOverview);

    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // Full Mix kept the introduction it got the first time it was shown, followed by the question.
    EXPECT_EQ (texts(), juce::StringArray ({ fullMixIntro, "mix question" }));
    EXPECT_EQ (panel->getSession().getMessageCounter(), 2);
}

TEST_F (ChatPanelFixture, BadLinesFromAProjectAreIgnored)
{
    panel.reset();
    editProjectMemory (processor, [] (auto& m)
                       {
                           // Mode 9 and channel 40 are out of range, so their blocks are dropped;
                           // the repeated topic is kept once and "MSG|X" has too few fields.
                           m.chatHistoryLines = { "CTX|9|-1|3", "MSG|U|bad mode", "CTX|0|40|1", "MSG|U|bad channel", "CTX|5|-1|2",
                                                  "MSG|U|kept", "DIS|Kick:mud", "DIS|Kick:mud", "MSG|X" };
                           // The dismissed topics read from the lines replace this stored list.
                           m.dismissedTopics = { "replaced:topic" };
                       });
    openPanel();

    EXPECT_EQ (texts(), juce::StringArray ({ "kept" }));
    // Only the Stems Overview block survives.
    EXPECT_EQ (panel->getSession().getConversations().size(), 1u);
    EXPECT_EQ (processor.projectMemory.getDismissedTopics(), juce::StringArray ({ "Kick:mud" }));
}

TEST_F (ChatPanelFixture, AProjectRestoredUnderAnOpenPanelIsShownAndKept)
{
    // The project to restore: a Full Mix and a Stems conversation of its own.
    juce::MemoryBlock otherProject;
    {
        UniqueBlockName otherBlock;
        NuvraAudioProcessor other { otherBlock.name };
        // Full Mix with count 2 and two messages, Stems Overview with one answer, and one
        // dismissed topic.
        editProjectMemory (other, [] (auto& m) { m.chatHistoryLines = { "CTX|1|-1|2", "MSG|U|restored question", "MSG|A|restored answer", "CTX|5|-1|1", "MSG|A|restored overview", "DIS|Bass:width" }; });
        other.getStateInformation (otherProject);
    }

    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    panel->getSession().addMessage ("old project question", true);

    processor.setStateInformation (otherProject.getData(), (int) otherProject.getSize());

    ASSERT_TRUE (pumpUntil ([&] { return texts().contains ("restored answer"); }));
    EXPECT_EQ (texts(), juce::StringArray ({ "restored question", "restored answer" }));
    // The shown Full Mix conversation is the restored one, and its counter comes from the restored
    // count.
    EXPECT_EQ (panel->getSession().getMessageCounter(), 2);

    panel->getSession().addMessage ("new question", true);
    const auto saved = lines();
    // The message typed before the restore is gone from the lines; the restored conversations and
    // new messages are kept.
    EXPECT_FALSE (saved.contains ("MSG|U|old project question"));
    EXPECT_TRUE (saved.contains ("MSG|A|restored overview"));
    EXPECT_TRUE (saved.contains ("MSG|U|new question"));
    EXPECT_EQ (processor.projectMemory.getDismissedTopics(), juce::StringArray ({ "Bass:width" }));
}

TEST_F (ChatPanelFixture, ARestoreJustBeforeThePanelCloses)
{
    juce::MemoryBlock otherProject;
    {
        UniqueBlockName otherBlock;
        NuvraAudioProcessor other { otherBlock.name };
        editProjectMemory (other, [] (auto& m) { m.chatHistoryLines = { "CTX|2|-1|1", "MSG|A|restored mastering" }; });
        other.getStateInformation (otherProject);
    }

    panel->getSession().addMessage ("old", true);
    processor.setStateInformation (otherProject.getData(), (int) otherProject.getSize());
    panel.reset(); // before the change message arrives

    // The restored project wins: "old" is not written, and the shown Stems Overview conversation
    // is written after the restored one, empty with count 0.
    EXPECT_EQ (lines(), juce::StringArray ({ "CTX|2|-1|1", "MSG|A|restored mastering", "CTX|5|-1|0" }));
}

TEST_F (ChatPanelFixture, TenThousandMutatedLineSetsRestoreIntoThePanel)
{
    // A fixed seed makes every run build the same 10000 line sets.
    std::mt19937 random { 7 };
    // Returns 0 when n is 0 or less, otherwise a value in [0, n).
    const auto below = [&] (int n) { return n <= 0 ? 0 : (int) (random() % (uint32_t) n); };
    // Pieces mix valid prefixes and roles, separators, in-range and out-of-range numbers, an
    // overflowing number, a newline, an empty piece, a non-ASCII letter and markdown marks.
    const juce::String pieces[] { "CTX|", "MSG|", "DIS|", "|", "U", "A", "-1", "0", "3", "5", "6", "31", "32", "-2",
                                  "99999999999", "\n", "", juce::String::fromUTF8 ("\xc3\xa9"), "- ", "**", "---" };
    const auto piece = [&] { return pieces[below ((int) std::size (pieces))]; };
    const AnalysisMode modes[] { AnalysisMode::stem, AnalysisMode::fullMix, AnalysisMode::mastering, AnalysisMode::spectrum, AnalysisMode::stemsOverview };

    for (int round = 0; round < 10000; ++round)
    {
        juce::StringArray mutated;

        // Between 0 and 11 lines, each made of six pieces.
        for (int n = below (12); --n >= 0;)
            mutated.add (piece() + piece() + piece() + piece() + piece() + piece());

        editProjectMemory (processor, [&mutated] (auto& m) { m.chatHistoryLines = mutated; });

        // Restores straight from project memory, without going through a processor state restore.
        panel->getSession().restoreChatState();

        for (const auto& [key, conversation] : panel->getSession().getConversations())
        {
            // Whatever the input, every kept conversation has a mode from 0 to 5 and a channel
            // from -1 to 31.
            ASSERT_TRUE ((int) key.mode >= 0 && (int) key.mode <= 5);
            ASSERT_TRUE (key.channel >= -1 && key.channel <= 31);
        }

        // Every 50th round shows a different view, picking a stem channel from 0 to 31, so
        // restoring is also tested while other views are shown.
        if (round % 50 == 0)
        {
            const auto to = modes[below ((int) std::size (modes))];
            panel->setAnalysisMode (to, to == AnalysisMode::stem ? below (32) : -1);
        }
    }
}

TEST_F (ChatPanelFixture, SendAndReturnIgnoreEmptyInputAndABusyPanel)
{
    // A master analysis exists, so a question about loudness goes to the model.
    processor.masterAnalysis.store (processor.masterAnalysis.copy());
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    const auto before = panel->getControls().history.getNumMessages();

    // Whitespace-only input adds nothing to the history.
    panel->getControls().input.setText ("   ");
    panel->sendClicked();
    EXPECT_EQ (panel->getControls().history.getNumMessages(), before);

    // While busy, the question is neither shown nor cleared from the input.
    panel->getSession().getReportBuilder().setBusy (true);
    panel->getControls().input.setText ("is it loud enough?");
    panel->sendClicked();
    EXPECT_EQ (panel->getControls().history.getNumMessages(), before);
    EXPECT_EQ (panel->getControls().input.getText(), "is it loud enough?");

    panel->getSession().getReportBuilder().setBusy (false);
    panel->setVisualMode (true);
    // The text kept from the busy attempt is what gets sent; sending also leaves visual mode.
    panel->sendClicked();
    EXPECT_FALSE (panel->isVisualMode());
    EXPECT_EQ (panel->getControls().history.getMessages().back().text, "is it loud enough?");
    EXPECT_TRUE (panel->getControls().input.getText().isEmpty());
    ASSERT_EQ (sender->sent.size(), 1u);
    // A question asked in the Full Mix view is sent with the "full_mix" context.
    EXPECT_EQ (sender->sent[0].context.context, "full_mix");
    EXPECT_TRUE (panel->getSession().isBusy());

    // Completion clears busy and shows the reply as the last message.
    sender->sent[0].onComplete ({ true, "Turn it up by 1 dB." });
    EXPECT_FALSE (panel->getSession().isBusy());
    EXPECT_EQ (panel->getControls().history.getMessages().back().text, "Turn it up by 1 dB.");
}

TEST_F (ChatPanelFixture, LayoutFollowsTheRatingRowAndSurvivesTinySizes)
{
    panel->setSize (520, 600);
    // Analyze is 80 wide, 6 from the right edge: x = 520 - 6 - 80 = 434.
    EXPECT_EQ (panel->getControls().analyze.getBounds(), juce::Rectangle<int> (520 - 6 - 80, 4, 80, 26));
    EXPECT_EQ (panel->getControls().text.getBounds(), juce::Rectangle<int> (6, 4, 58, 26));
    EXPECT_EQ (panel->getControls().visual.getBounds(), juce::Rectangle<int> (68, 4, 64, 26));
    // The status dot sits 18 pixels left of Analyze: 434 - 18 = 416.
    EXPECT_EQ (panel->getStatusDotBounds(), juce::Rectangle<int> (434 - 18, 12, 10, 10));
    // The bottom row is 44 high: send at y = 600 - 44 + 6 = 562, x = 520 - 6 - 52 = 462.
    EXPECT_EQ (panel->getControls().send.getBounds(), juce::Rectangle<int> (520 - 6 - 52, 600 - 44 + 6, 52, 32));
    EXPECT_EQ (panel->getControls().input.getBounds(), juce::Rectangle<int> (6, 562, 520 - 12 - 56, 32));
    // The history fills from y 34 down to the bottom row: 600 - 44 - 34 = 522 high.
    EXPECT_EQ (panel->getControls().historyViewport.getBounds(), juce::Rectangle<int> (2, 34, 516, 600 - 44 - 34));
    EXPECT_FALSE (panel->getControls().yes.isVisible());

    panel->getSession().setPendingRecord ("rec-1");
    // A pending record adds a 26-pixel rating row above the input, so the history shrinks to 496.
    EXPECT_EQ (panel->getControls().historyViewport.getBounds(), juce::Rectangle<int> (2, 34, 516, 600 - 44 - 34 - 26));
    EXPECT_EQ (panel->getControls().no.getBounds(), juce::Rectangle<int> (520 - 6 - 44, 600 - 44 - 26 + 1, 44, 24));
    EXPECT_TRUE (panel->getControls().yes.isVisible());

    panel->getSession().setPendingRecord ({});
    // Clearing the pending record hides the row and gives the height back.
    EXPECT_FALSE (panel->getControls().yes.isVisible());
    EXPECT_EQ (panel->getControls().historyViewport.getBounds().getHeight(), 600 - 44 - 34);

    panel->setSize (12, 20);
    // At tiny sizes widths stop at 0 rather than going negative.
    EXPECT_EQ (panel->getControls().input.getWidth(), 0);
    EXPECT_EQ (panel->getControls().send.getWidth(), 0);
    // Zero size, then pumped messages, must not fail.
    panel->setSize (0, 0);
    pumpMessages (20);
}

TEST_F (ChatPanelFixture, AnAssistantMessageScrollsToItsStartAndPostedScrollsOutliveNothing)
{
    panel->setSize (520, 300);

    for (int i = 0; i < 30; ++i)
        panel->getSession().addMessage ("question " + juce::String (i), true);

    pumpMessages (30);
    const auto heightBefore = panel->getControls().history.getHeight();
    // A long assistant answer taller than the 300-pixel view.
    panel->getSession().addMessage ("ANSWER\nA long answer" + juce::String::repeatedString ("\n- one more point at -3 dB", 14), false);
    // The view scrolls to the old history height less 8, near the answer's first line, not to the
    // bottom.
    ASSERT_TRUE (pumpUntil ([&] { return panel->getControls().historyViewport.getViewPositionY() == heightBefore - 8; }));

    // Posted scrolls of a panel that is gone do nothing.
    panel->getSession().addMessage ("late", false);
    // Both this layout and the message above post scrolls; they are left pending when the panel is
    // destroyed.
    panel->setSize (520, 320); // a layout posts a scroll of its own
    panel.reset();
    pumpMessages (30);
}

namespace
{
// An empty subclass gives the threaded test its own suite name.
struct ChatStateSaveThreads : ChatPanelFixture
{
};
} // namespace

TEST_F (ChatStateSaveThreads, AHostSavingOnAnotherThreadSeesWholeConversations)
{
    juce::MemoryBlock first;
    // The first save runs on the test thread before the host thread starts.
    processor.getStateInformation (first); // the session id is made here, on this thread

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, torn { 0 };

    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

            // A state block that does not parse back to XML counts as torn.
            if (xml == nullptr)
            {
                ++torn;
                continue;
            }

            // The shown conversation's messages are "m 0", "m 1", ... with no gap and no half line.
            const auto saved = juce::StringArray::fromTokens (xml->getStringAttribute ("chatHistory"), juce::String::charToString (0x1f), {});
            int expected = 0;

            for (const auto& line : saved)
                if (line.startsWith ("MSG|"))
                    if (line.fromLastOccurrenceOf ("|", false, false) != "m " + juce::String (expected++))
                        ++torn;

            ++saves;
        }
    });

    // Even indices are user messages and odd ones assistant, so "m 299" is written as an assistant
    // line.
    for (int i = 0; i < 300; ++i)
        panel->getSession().addMessage ("m " + juce::String (i), i % 2 == 0);

    // Let the host save at least a few times whatever the machine's load.
    while (saves.load() < 5)
        juce::Thread::sleep (1);

    stop = true;
    host.join();

    EXPECT_EQ (torn.load(), 0);
    // The last message reached the lines, so the host thread saw adds while they were still being
    // made.
    EXPECT_TRUE (lines().contains ("MSG|A|m 299"));
}
