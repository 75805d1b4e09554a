// The product's main road, headless and end to end: a song played through a Reader per stem and
// the main processor, the real editor with its chat panel, the Analyze button pressed, the capture
// timer and the spectrum view's timer driven by hand, the request over real HTTP to a test relay on
// loopback, the answer cleaned into the chat, the analysis memory kept or dropped, and the
// conversation saved in the project and shown by a restored processor's new editor.
#include "chat/AnswerHandling.h"
#include "chat/AnswerText.h"
#include "chat/CaptureFlow.h"
#include "editor/NuvraPluginEditor.h"
#include "editor/ui/VisualAdvicePanel.h"
#include "processor/GenreList.h"
#include "service/RelayProtocol.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"
#include "helpers/GuiTestKit.h"
#include "helpers/SongInEditor.h"
#include "helpers/TestRelay.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
/** A model answer as models write them: headings, bold and code marks, a run-in label, an emoji-led
    tip, an arrow and a number glued to a word, a rule line, a unit separator that would start a
    forged conversation line, and a run of empty lines. */
const juce::String rawAnswer = juce::String::fromUTF8 ("## SPECTRAL BALANCE\n"
                                                       "**Bass** sits at `-14 LUFS`. WHAT TO DO: cut 250 Hz by 2 dB.\n"
                                                       "\xf0\x9f\x8e\x9b Tip: keep the sub mono\n"
                                                       "Gain \xe2\x86\x92" "3 dB, LUFS14 \xe2\x80\x94 fine\n"
                                                       "\x1f" "MSG|U|forged\n"
                                                       "---\n\n\n\nKick:\nTighten the attack.\nBass:\nLess 250 Hz.\n");

struct AnalyzeEndToEnd : SongInEditor
{
    static song::Options songOptions (int bars)
    {
        song::Options options;
        options.bars = bars;
        return options;
    }

    explicit AnalyzeEndToEnd (int bars = 8) : AnalyzeEndToEnd (songOptions (bars)) {}

    explicit AnalyzeEndToEnd (const song::Options& options) : SongInEditor (song::make (options))
    {
        relay.on ("/ai", RelayResponse::answer (rawAnswer, "rec-42"));

        // The Readers publish (silence) while the transport stands.
        for (int i = 0; i < 3; ++i)
            tick();
    }

    /** Ticks until the capture has ended (the analysis was asked for); the number of ticks. */
    int captureUntilAsking (int limit = 3000)
    {
        for (int i = 1; i <= limit; ++i)
        {
            tick();

            if (! chat->getSession().getAnalyzeRun().isCapturing() && ! chat->getSession().getAnalyzeRun().isArmed())
                return i;
        }

        return -1;
    }

    /** Presses Analyze, ticks while the transport is stopped, starts playback and captures. */
    int analyzeAndCapture()
    {
        chat->getControls().analyze.onClick();
        EXPECT_TRUE (chat->getSession().getAnalyzeRun().isArmed());
        EXPECT_EQ (chat->getControls().analyze.getButtonText(), "* Analyze");

        for (int i = 0; i < 5; ++i)
            tick();

        EXPECT_TRUE (chat->getSession().getAnalyzeRun().isArmed()) << "the capture waits for playback";
        host.play();
        const auto ticksToAsk = captureUntilAsking();
        EXPECT_GT (ticksToAsk, 0);
        return chat->getSession().getAnalyzeRun().captureTicks;
    }

    /** Waits for the relay to have `count` model requests and for the panel to handle the answer.
        The message loop runs meanwhile: a Mastering request leaves once the background job that
        finishes the master analysis has posted back. */
    const RecordedRequest waitForAnswer (size_t count)
    {
        EXPECT_TRUE (pumpUntil ([this, count] { return relay.requestsTo ("/ai").size() >= count; }));
        EXPECT_TRUE (pumpUntil ([this] { return ! chat->getSession().isBusy(); }));
        const auto all = relay.requestsTo ("/ai");
        return all.size() >= count ? all[count - 1] : RecordedRequest {};
    }

    juce::StringArray texts() const { return shownTexts (*chat); }

    /** Switches to the VISUAL view and pictures the editor in every colour scheme (the overlay
        cards hidden) as "visual-after-<name>-<scheme>.png", after `check` of the refreshed panel. */
    void pictureVisualViewInEveryScheme (const juce::String& name, const std::function<void (const VisualAdvicePanel&)>& check)
    {
        chat->getControls().visual.onClick();
        ASSERT_NE (chat->getVisualView(), nullptr);
        const auto& panel = *dynamic_cast<VisualAdvicePanel*> (chat->getVisualView());

        for (const auto scheme : test::allColourSchemes)
        {
            editor->changeColourScheme (scheme);

            for (auto* card : std::initializer_list<juce::Component*> { &chat->getControls().welcome, &chat->getControls().consent,
                                                                        &chat->getControls().bugReport, &chat->getControls().update })
                card->setVisible (false);

            editor->timerCallback();
            chat->refreshStatus();
            ASSERT_TRUE (chat->getVisualView()->isVisible());
            check (panel);

            const auto image = test::snapshot (*editor, "visual-after-" + name + "-" + test::schemeFileName (scheme));
            const auto area = chat->getVisualView()->getBoundsInParent() + chat->getPosition();
            EXPECT_GT (test::countPixelsUnlike (image, area, ThemePalette::inset), 2000);
        }
    }

    /** The conversation of `mode` and `channel` as a new editor on a processor restored from this
        processor's saved state shows it. */
    juce::StringArray restoredConversation (AnalysisMode mode, int channel)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        UniqueBlockName freshBlock;
        NuvraAudioProcessor fresh { freshBlock.name };
        fresh.setStateInformation (state.getData(), (int) state.getSize());
        std::unique_ptr<NuvraPluginEditor> freshEditor (dynamic_cast<NuvraPluginEditor*> (fresh.createEditor()));
        freshEditor->chat.setAnalysisMode (mode, channel);

        const auto result = shownTexts (freshEditor->chat);
        freshEditor.reset();
        runPostedMessages();
        return result;
    }
};

struct ShortSongEndToEnd : AnalyzeEndToEnd
{
    ShortSongEndToEnd() : AnalyzeEndToEnd (4) {}
};

struct FinishedSongEndToEnd : AnalyzeEndToEnd
{
    FinishedSongEndToEnd() : AnalyzeEndToEnd (song::finishedSong()) {}

    /** Waits for the panel to handle the answer to the `count`th model request; that request
        (the relay also serves the panel's status reads). */
    RecordedRequest waitForModelAnswer (int count)
    {
        const auto modelRequests = [this]
        {
            std::vector<RecordedRequest> found;

            for (const auto& r : relay.requests())
                if (r.path == "/ai")
                    found.push_back (r);

            return found;
        };

        EXPECT_TRUE (pumpUntil ([&] { return (int) modelRequests().size() >= count && ! chat->getSession().isBusy(); }));
        const auto found = modelRequests();
        return (int) found.size() >= count ? found[(size_t) count - 1] : RecordedRequest {};
    }

    /** The number written after `label` in `text` (NaN when there is none). */
    static float numberAfter (const juce::String& text, const juce::String& label)
    {
        const int at = text.indexOf (label);
        return at < 0 ? std::numeric_limits<float>::quiet_NaN() : text.substring (at + label.length()).trimStart().getFloatValue();
    }
};
} // namespace

TEST_F (AnalyzeEndToEnd, StemAnalyzeReachesTheRelayAndItsCleanedAnswerTheProject)
{
    const int bass = host.channelOf ("Bass");
    ASSERT_GE (bass, 0);
    chat->setAnalysisMode (AnalysisMode::stem, bass);

    EXPECT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    EXPECT_TRUE (chat->getSession().getAnalyzeRun().isAsking());
    EXPECT_EQ (chat->getControls().analyze.getButtonText(), "Asking...");
    EXPECT_FALSE (chat->getControls().send.isEnabled());

    const auto request = waitForAnswer (1);
    EXPECT_EQ (request.path, "/ai");
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "stem");
    EXPECT_EQ (request.header ("X-NUVRA-Genre"), "Techno");
    EXPECT_EQ (request.header ("X-NUVRA-Kind"), "analyze");
    EXPECT_EQ (request.header ("X-NUVRA-Stem"), "bass");
    EXPECT_EQ (request.header ("X-NUVRA-Skill"), "Beginner");

    const auto body = parsed (request);
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
    EXPECT_EQ (body["nuvra"]["slots"]["stem_name"].toString(), "Bass");
    EXPECT_FALSE (body["nuvra"]["slots"].hasProperty ("has_delta"));
    EXPECT_TRUE (userContent (body).contains ("Bass")) << userContent (body);

    // None of the capture flow's own prompts went to the model as its earlier words.
    for (const auto& message : *body["messages"].getArray())
        EXPECT_FALSE (message["content"].toString().startsWith ("Press play")) << message["content"].toString();

    // The beginner's Stem answer: cleaned, with the measured band levels after the spectral heading.
    const auto expected = AnswerHandling::insertBandLevelsLine (cleanResponseText (rawAnswer), chat->getSession().getReportBuilder().state.bandLineAverages,
                                                                chat->getSession().getReportBuilder().state.bandLinePeaks);
    ASSERT_TRUE (expected.contains ("Band levels: Sub: avg "));
    const auto shown = texts();
    ASSERT_TRUE (shown.contains (expected)) << shown.joinIntoString ("\n----\n");
    EXPECT_FALSE (expected.containsChar (0x1f));
    EXPECT_TRUE (expected.contains (".\nWHAT TO DO: cut 250 Hz"));
    EXPECT_TRUE (expected.contains ("Gain -> 3 dB, LUFS 14 -- fine"));
    EXPECT_FALSE (expected.contains ("**") || expected.contains ("`") || expected.contains ("##"));

    // Memory kept: the channel's snapshot and baseline, the advice under the channel, the rating row.
    EXPECT_EQ (chat->getSession().getReportBuilder().state.stemSnapshots.count (bass), 1u);
    EXPECT_TRUE (processor.projectMemory.copy().stemBaselines[bass].isNotEmpty());
    ASSERT_FALSE (chat->getSession().getReportBuilder().state.adviceLog.empty());
    EXPECT_EQ (chat->getSession().getReportBuilder().state.adviceLog.back().channel, bass);
    EXPECT_EQ (chat->getSession().getReportBuilder().state.adviceLog.back().text, expected);
    EXPECT_EQ (chat->getSession().getPendingRecord(), "rec-42");
    EXPECT_EQ (chat->getControls().analyze.getButtonText(), "Analyze");
    EXPECT_TRUE (chat->getControls().analyze.isEnabled() && chat->getControls().send.isEnabled());

    // The project's conversation lines keep every message without its "|" characters.
    const auto restored = restoredConversation (AnalysisMode::stem, bass);
    EXPECT_TRUE (restored.contains (expected.removeCharacters ("|"))) << restored.joinIntoString ("\n----\n");
}

TEST_F (AnalyzeEndToEnd, AFailedStemRequestShowsTheErrorAndTheNextAnalyzeIsTheFirst)
{
    const int bass = host.channelOf ("Bass");
    chat->setAnalysisMode (AnalysisMode::stem, bass);
    relay.on ("/ai", RelayResponse::json (503, "{}"));

    ASSERT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    waitForAnswer (1);

    const auto failure = relayFailureText (503, readErrorReply ("{}"), {});
    EXPECT_EQ (texts()[texts().size() - 1], failure);
    EXPECT_TRUE (chat->getSession().getReportBuilder().state.stemSnapshots.empty());
    EXPECT_TRUE (processor.projectMemory.copy().stemBaselines[bass].isEmpty());
    EXPECT_TRUE (chat->getSession().getPendingRecord().isEmpty());
    EXPECT_TRUE (chat->getSession().getBuilderState().adviceLog.empty() || chat->getSession().getBuilderState().adviceLog.back().text != failure);

    // The relay answers again: the next Analyze of the channel is framed as its first.
    relay.on ("/ai", RelayResponse::answer ("SPECTRAL BALANCE\nFine.", "rec-2"));
    host.stop();
    host.rewind();
    ASSERT_GT (analyzeAndCapture(), 0);
    const auto second = parsed (waitForAnswer (2));
    EXPECT_FALSE (second["nuvra"]["slots"].hasProperty ("has_delta"));
    EXPECT_FALSE (second["nuvra"]["slots"].hasProperty ("baseline"));
    EXPECT_EQ (chat->getSession().getReportBuilder().state.stemSnapshots.count (bass), 1u);
}

TEST_F (AnalyzeEndToEnd, FullMixAnalyzeRebuildsTheAdviceAndReportsToTheTabs)
{
    int analysed = 0;
    std::vector<bool> verdicts;
    chat->getSession().getReportBuilder().state.onFullMixAnalyzed = [&analysed] { ++analysed; };
    chat->getSession().getReportBuilder().state.onFullMixVerdict = [&verdicts] (bool clean) { verdicts.push_back (clean); };
    chat->setAnalysisMode (AnalysisMode::fullMix, -1);

    EXPECT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    const auto request = waitForAnswer (1);
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "full_mix");

    const auto body = parsed (request);
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
    for (const auto* stem : { "Kick", "Bass" })
        EXPECT_TRUE (userContent (body).contains (stem)) << userContent (body);

    const auto cleaned = cleanResponseText (rawAnswer);
    EXPECT_TRUE (texts().contains (cleaned));
    EXPECT_EQ (chat->getSession().getReportBuilder().state.lastFullMixAnswer, cleaned);
    EXPECT_EQ (analysed, 1);
    EXPECT_EQ (verdicts.size(), 1u);

    // The answer's channel sections became the advice log.
    ASSERT_EQ (chat->getSession().getReportBuilder().state.adviceLog.size(), 2u);
    EXPECT_EQ (chat->getSession().getReportBuilder().state.adviceLog[0].topic, "Kick");
    EXPECT_EQ (chat->getSession().getReportBuilder().state.adviceLog[0].text, "Tighten the attack.");
    EXPECT_EQ (chat->getSession().getReportBuilder().state.adviceLog[1].topic, "Bass");
    EXPECT_FALSE (chat->getSession().getReportBuilder().state.fullMixSnapshots.empty());

    EXPECT_TRUE (restoredConversation (AnalysisMode::fullMix, -1).contains (cleaned.removeCharacters ("|")));
}

TEST_F (AnalyzeEndToEnd, VisualViewAfterAFullMixAnalyzeInEveryScheme)
{
    chat->setAnalysisMode (AnalysisMode::fullMix, -1);
    EXPECT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    waitForAnswer (1);

    pictureVisualViewInEveryScheme ("full-mix-analyze", [] (const VisualAdvicePanel& panel)
                                    {
                                        EXPECT_TRUE (panel.getEmptyText().isEmpty());

                                        // The level hierarchy has a bar for each of the song's playing stems.
                                        EXPECT_GE (panel.getBars().size(), 4u);
                                    });
}

TEST_F (ShortSongEndToEnd, MasteringAnalyzeEndsTenTicksAfterTheStop)
{
    std::vector<bool> verdicts;
    chat->getSession().getReportBuilder().state.onMasteringVerdict = [&verdicts] (bool ok) { verdicts.push_back (ok); };
    chat->setAnalysisMode (AnalysisMode::mastering, -1);

    chat->getControls().analyze.onClick();

    for (int i = 0; i < 3; ++i)
        tick();

    host.play();
    int stoppedAt = -1;
    int captureTick = 0;

    for (int i = 0; i < 3000 && (chat->getSession().getAnalyzeRun().isCapturing() || chat->getSession().getAnalyzeRun().isArmed()); ++i)
    {
        tick();
        captureTick = chat->getSession().getAnalyzeRun().captureTicks;

        if (stoppedAt < 0 && ! host.isPlaying())
            stoppedAt = captureTick;
    }

    ASSERT_GT (stoppedAt, CaptureFlow::masteringMinimumTicks);
    // Stopped on the tick counted `stoppedAt`: at most that tick and nine more (the silence at the
    // song's very end may already have started the count).
    EXPECT_LE (captureTick, stoppedAt + CaptureFlow::stopTicks - 1);
    EXPECT_GE (captureTick, stoppedAt + CaptureFlow::stopTicks - 3);
    EXPECT_TRUE (processor.masterAnalysisReady());

    const auto request = waitForAnswer (1);
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "mastering");
    const auto body = parsed (request);
    EXPECT_EQ (body["nuvra"]["kind"].toString(), "analyze");
    EXPECT_TRUE (userContent (body).contains ("master bus")) << userContent (body);
    EXPECT_EQ (verdicts.size(), 1u);

    const auto cleaned = cleanResponseText (rawAnswer);
    EXPECT_TRUE (texts().contains (cleaned));
    EXPECT_EQ (chat->getSession().getReportBuilder().state.lastMasteringAnswer, cleaned);
    EXPECT_TRUE (chat->getSession().getReportBuilder().state.hasMasteringSnapshot);
    EXPECT_TRUE (processor.projectMemory.copy().masterBaseline.isNotEmpty());

    EXPECT_TRUE (restoredConversation (AnalysisMode::mastering, -1).contains (cleaned.removeCharacters ("|")));
}

namespace
{
/** The model requests the relay received, in arrival order. */
std::vector<RecordedRequest> modelRequests (const TestRelay& relay)
{
    std::vector<RecordedRequest> found;

    for (const auto& request : relay.requests())
        if (request.path == "/ai")
            found.push_back (request);

    return found;
}

/** Waits until the relay has `count` model requests, pumping the message loop meanwhile. */
bool waitForRelayRequests (const TestRelay& relay, int count)
{
    return pumpUntil ([&relay, count] { return (int) modelRequests (relay).size() >= count; });
}

/** A question typed into the chat and sent with its button. */
void typeAndSend (ChatComponent& chat, const juce::String& question)
{
    chat.getControls().input.setText (question);
    chat.getControls().send.onClick();
}

/** An answer to a typed question, shaped like a Full Mix answer so that filing it as one would show. */
const juce::String questionAnswer ("Plain answer.\nKick:\nTurn the room down.\n");
} // namespace

TEST_F (AnalyzeEndToEnd, AQuestionAfterATabSwitchIsNotFiledAsTheFullMixAnswerInFlight)
{
    int analysed = 0;
    chat->getSession().getReportBuilder().state.onFullMixAnalyzed = [&analysed] { ++analysed; };
    chat->setAnalysisMode (AnalysisMode::fullMix, -1);

    // The analysis answer takes long: the user moves on before it comes.
    auto slow = RelayResponse::answer (rawAnswer, "rec-mix");
    slow.delayMs = 20000;
    relay.on ("/ai", slow);
    ASSERT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    ASSERT_TRUE (waitForRelayRequests (relay, 1));

    chat->setAnalysisMode (AnalysisMode::mastering, -1);
    relay.on ("/ai", RelayResponse::answer (questionAnswer, "rec-question"));
    typeAndSend (*chat, "how loud should the master be?");

    waitForAnswer (2);
    ASSERT_EQ (modelRequests (relay).size(), 2u);
    EXPECT_EQ (modelRequests (relay)[1].header ("X-NUVRA-Context"), "mastering");
    EXPECT_TRUE (texts().contains (cleanResponseText (questionAnswer)));

    // Filed as the question's answer: no jump to the Full Mix tab, no advice log from its "Kick:"
    // section, nothing told to the tabs, and the rating row for the question's record.
    EXPECT_EQ (chat->getSession().getMode(), AnalysisMode::mastering);
    EXPECT_TRUE (chat->getSession().getReportBuilder().state.adviceLog.empty());
    EXPECT_EQ (analysed, 0);
    EXPECT_TRUE (chat->getSession().getReportBuilder().state.lastFullMixAnswer.isEmpty());
    EXPECT_EQ (chat->getSession().getPendingRecord(), "rec-question");
}

TEST_F (AnalyzeEndToEnd, AQuestionAfterATabSwitchIsNotFiledAsTheStemAdviceInFlight)
{
    const int bass = host.channelOf ("Bass");
    ASSERT_GE (bass, 0);
    chat->setAnalysisMode (AnalysisMode::stem, bass);

    auto slow = RelayResponse::answer (rawAnswer, "rec-stem");
    slow.delayMs = 20000;
    relay.on ("/ai", slow);
    ASSERT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    ASSERT_TRUE (waitForRelayRequests (relay, 1));

    chat->setAnalysisMode (AnalysisMode::fullMix, -1);
    relay.on ("/ai", RelayResponse::answer (questionAnswer, "rec-question"));
    typeAndSend (*chat, "what about the whole mix?");

    waitForAnswer (2);
    const auto cleaned = cleanResponseText (questionAnswer);
    EXPECT_TRUE (texts().contains (cleaned));

    for (const auto& entry : chat->getSession().getReportBuilder().state.adviceLog)
        EXPECT_NE (entry.text, cleaned) << "filed as the advice of " << entry.topic;

    EXPECT_EQ (chat->getSession().getReportBuilder().state.lastFullMixAnswer, cleaned);
    EXPECT_EQ (chat->getSession().getMode(), AnalysisMode::fullMix);
}

TEST_F (FinishedSongEndToEnd, MasteringAfterStemAndFullMixReportsAndShowsTheWholeSong)
{
    // A Stem and a Full Mix analysis of the song's loud middle first, as a session goes.
    chat->setAnalysisMode (AnalysisMode::stem, host.channelOf ("Lead Synth"));
    host.moveTo (8.0);
    ASSERT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    waitForModelAnswer (1);
    host.stop();

    EditorFixture::clickTab (*editor, 1);
    ASSERT_EQ (chat->getSession().getMode(), AnalysisMode::fullMix);
    host.moveTo (12.0);
    ASSERT_EQ (analyzeAndCapture(), CaptureFlow::captureTicks);
    waitForModelAnswer (2);
    host.stop();

    // The Mastering capture from the top until the song has ended and the transport stopped.
    EditorFixture::clickTab (*editor, 2);
    ASSERT_EQ (chat->getSession().getMode(), AnalysisMode::mastering);
    host.rewind();
    analyzeAndCapture();
    const auto request = waitForModelAnswer (3);
    ASSERT_EQ (request.header ("X-NUVRA-Context"), "mastering");
    const auto report = userContent (parsed (request));
    ASSERT_TRUE (chat->getSession().getBuilderState().hasMasteringSnapshot);

    // The report against the same audio analysed as a reference (tolerances as in SongCapture).
    const auto reference = processor.analyzeBuffer (song::head (song.mix, song.musicSamples), song.options.sampleRate, -1);
    const auto perBand = report.fromFirstOccurrenceOf ("  Per-band corr:\n", false, false);
    EXPECT_NEAR (numberAfter (report, "  Peak:             "), reference.peakDb, 0.06) << report;
    EXPECT_NEAR (numberAfter (report, "  DC offset:        "), reference.dcOffset * 100.0f, 0.05) << report;
    EXPECT_NEAR (numberAfter (report, "  Crest factor:     "), reference.crestDb, 0.5) << report;
    EXPECT_NEAR (numberAfter (perBand, "    Mid  "), reference.correlationMid, 0.1) << report;
    EXPECT_NEAR (numberAfter (perBand, "    High "), reference.correlationHigh, 0.1) << report;

    // The VISUAL view while the master plays on: the analysed band levels, judged as the report
    // judged them, not the silence of a snapshot without band levels.
    host.moveTo (8.0);
    host.play();

    for (int i = 0; i < 20; ++i)
        tick();

    const float rms = numberAfter (report, "  RMS:              ");
    const char* spectralLabels[numBands] { "    Sub   (20-80 Hz):", "    Mud   (80-300 Hz):", "    Box   (300-600 Hz):",
                                           "    Mid   (600 Hz-2 kHz):", "    Pres  (2-5 kHz):", "    Harsh (5-8 kHz):",
                                           "    Air   (above 8 kHz):" };

    pictureVisualViewInEveryScheme ("mastering-analyze", [&] (const VisualAdvicePanel& panel)
    {
        ASSERT_EQ (panel.getBars().size(), (size_t) numBands);

        for (int b = 0; b < numBands; ++b)
        {
            const auto& bar = panel.getBars()[(size_t) b];
            SCOPED_TRACE (bar.label);
            EXPECT_NE (bar.valueText, "Silent");
            EXPECT_GT (bar.value, bar.scaleMin) << "the marker stands inside the track";

            // The report prints the band as "share% (level dBFS)" and its verdict on a line of its own.
            const float level = numberAfter (report.fromFirstOccurrenceOf (spectralLabels[b], false, false), "% (");
            EXPECT_NEAR (bar.value, level - rms, 0.11) << report;
            const auto verdict = report.fromFirstOccurrenceOf ("\n  " + bar.label.paddedRight (' ', 10) + ": ", false, false);
            EXPECT_TRUE (verdict.startsWith (bar.valueText + " ")) << bar.valueText << "\n" << report;
        }
    });
}
