// What the chat panel does with a finished request: the band-levels line, the advice log of a Full
// Mix answer, the gain-staging notes, the routing of a Full Mix answer per view, the record id's
// rating row, the debug dump; and the panel's confirmations of the user's settings and its stems
// request.
#include "chat/AnswerHandling.h"
#include "chat/AnswerText.h"
#include "chat/CaptureFlow.h"
#include "chat/ui/ChatComponent.h"
#include "platform/UserFolders.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "service/ChatLimits.h"
#include "reader/ReaderLink.h"
#include "platform/Clock.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/GuiTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
using Levels = std::array<float, numBands>;

// Seven band averages, one per band in the order the expected band-levels line names them (Sub,
// Mud, Box, Mid, Presence, Harsh, Air); -25.56 shows that the line rounds to one decimal, giving
// "avg -25.6".
const Levels averages { -21.4f, -18.0f, -25.56f, -30.0f, -35.0f, -40.0f, -45.0f };
// Peaks shared by every band-line case here and by the stem test below; only the averages vary
// between cases.
const Levels peaks { -12.0f, -10.0f, -20.0f, -22.0f, -28.0f, -33.0f, -38.0f };
} // namespace

// The table pins where insertBandLevelsLine puts the line: right after the first line that begins
// with the heading in capitals, and only once. It inserts nothing when the heading is missing, has
// no line end after it, or is in lower case. It also inserts nothing when a "Band levels:" line
// already follows, or when the first band's average says nothing was measured.
TEST (AnswerHandling, BandLevelsLine)
{
    // Each band is written as "avg X, peak Y dBFS" with one decimal, bands are joined by "; ", and
    // the line ends with a full stop and a line end so the text after it keeps its own line.
    const juce::String line = "Band levels: Sub: avg -21.4, peak -12.0 dBFS; Mud: avg -18.0, peak -10.0 dBFS; Box: avg -25.6, "
                              "peak -20.0 dBFS; Mid: avg -30.0, peak -22.0 dBFS; Presence: avg -35.0, peak -28.0 dBFS; Harsh: "
                              "avg -40.0, peak -33.0 dBFS; Air: avg -45.0, peak -38.0 dBFS.\n";

    struct Case
    {
        const char* what;
        juce::String answer, expected;
        Levels averages;
    };

    // Copies the shared averages and puts the Sub band at -190 dBFS, the value this table uses for
    // a band with nothing measured; the case using it expects its answer back unchanged.
    Levels nothing = averages;
    nothing[0] = -190.0f;

    // Only the first case changes its input, and its second heading shows that only the first
    // occurrence gets the line.
    const Case cases[] {
        { "after the first heading line", "Intro\nSPECTRAL BALANCE\nMud is high.\nSPECTRAL BALANCE\n",
          "Intro\nSPECTRAL BALANCE\n" + line + "Mud is high.\nSPECTRAL BALANCE\n", averages },
        { "no heading", "Intro\nBALANCE\n", "Intro\nBALANCE\n", averages },
        { "heading without a line end", "Intro\nSPECTRAL BALANCE", "Intro\nSPECTRAL BALANCE", averages },
        { "already there", "SPECTRAL BAL\nBand levels: given\n", "SPECTRAL BAL\nBand levels: given\n", averages },
        { "case matters", "spectral balance\nx\n", "spectral balance\nx\n", averages },
        { "nothing measured", "SPECTRAL BAL\nx\n", "SPECTRAL BAL\nx\n", nothing },
    };

    // Each case passes its own averages with the shared peaks, and the case's name is printed when
    // it fails.
    for (const auto& c : cases)
        EXPECT_EQ (AnswerHandling::insertBandLevelsLine (c.answer, c.averages, peaks), c.expected) << c.what;
}

// isSameAdviceEntry matches an entry either by channel or by name; the name side ignores
// surrounding blanks and letter case, and a channel of -1 never counts as a channel match.
TEST (AnswerHandling, SameAdviceEntryAndShortNames)
{
    const AdviceEntry onKick { "Kick", "cut", 2 };
    const AdviceEntry general { " kick drum ", "cut", -1 };

    // Same channel 2, so the name "other" plays no part.
    EXPECT_TRUE (AnswerHandling::isSameAdviceEntry (onKick, 2, "other"));
    // Channels differ (2 against 5), so the match comes from the names: " KICK " and "Kick" agree
    // once blanks and case are set aside.
    EXPECT_TRUE (AnswerHandling::isSameAdviceEntry (onKick, 5, " KICK "));
    EXPECT_FALSE (AnswerHandling::isSameAdviceEntry (onKick, 5, "Bass"));
    EXPECT_FALSE (AnswerHandling::isSameAdviceEntry (general, -1, "Bass")) << "channel -1 never matches by channel";
    // Channel -1, so this match comes from the name alone: " kick drum " against "Kick Drum".
    EXPECT_TRUE (AnswerHandling::isSameAdviceEntry (general, -1, "Kick Drum"));

    // shortChannelName keeps what follows the first blank whenever something follows it, whatever
    // the first word is, so "Kick Drum" becomes "Drum"; with no blank, or only a trailing one, the
    // name comes back whole, and an empty name stays empty.
    const std::pair<const char*, const char*> names[] { { "01 Kick Drum", "Kick Drum" }, { "Kick Drum", "Drum" },
                                                        { "12-3 Bass", "Bass" },         { "Kick", "Kick" },
                                                        { "Kick ", "Kick " },            { "01Kick", "01Kick" },
                                                        { "", "" } };

    for (const auto& [name, expected] : names)
        EXPECT_EQ (AnswerHandling::shortChannelName (name), expected) << name;
}

// rebuildAdviceLog cuts a Full Mix answer into sections at header lines that name a row; a header
// may drop the row's number, change letter case or end in a colon, and its entry is filed under
// the row's full name.
TEST (AnswerHandling, AdviceLogFromAFullMixAnswer)
{
    // "Lead Synth" is matched only by the header "SYNTH:", whose section is empty.
    const juce::StringArray rows { "01 Kick", "02 Snare", "Lead Synth" };
    // Text before the first header ("Overview first.") belongs to no row and stays out of the log;
    // the advice's indentation is trimmed, as the first entry's text shows.
    const juce::String answer = "Overview first.\n"
                                "Kick:\n"
                                "  Tighten the attack.\n"
                                "\n"
                                "02 Snare\n"
                                "More body.\n"
                                "SYNTH:\n"
                                "\n"
                                "01 kick:\n"
                                "Again.\n";

    const auto log = AnswerHandling::rebuildAdviceLog (answer, rows);

    // Three entries, not four: the empty "SYNTH:" section gives none.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[0].topic, "01 Kick");
    EXPECT_EQ (log[0].text, "Tighten the attack.");
    EXPECT_EQ (log[1].topic, "02 Snare");
    EXPECT_EQ (log[1].text, "More body.");
    EXPECT_EQ (log[2].topic, "01 Kick") << "an empty section is skipped, a repeated header gives a second entry";
    EXPECT_EQ (log[2].text, "Again.");

    // Entries rebuilt from a Full Mix answer carry channel -1, so isSameAdviceEntry can only match
    // them by name.
    for (const auto& entry : log)
        EXPECT_EQ (entry.channel, -1);

    // An answer without any row header gives an empty log, not a catch-all entry.
    EXPECT_TRUE (AnswerHandling::rebuildAdviceLog ("No headers at all.\n", rows).empty());
}

// gainStagingNote reads hot and low flags that persist between calls, so the steps must run in
// this order: each expectation depends on what the earlier steps left in the flags.
TEST (AnswerHandling, GainStagingNotes)
{
    // One call: the capture peak, the language name, and the start of the expected note.
    struct Step
    {
        float peak;
        const char* language;
        const char* expected; // prefix of the note, empty when none
    };

    // Read in order: -5 gives the hot note and a repeat gives none; after an in-range -10, -3.2
    // gives a new hot note in German; -69 gives nothing while -68.9 gives a low note; Dutch at -30
    // gives nothing until the in-range -6, after which Nederlands at -30 gives the Dutch low note;
    // French gets the English text.
    const Step steps[] {
        { -5.0f, "English", "Gain staging: this capture peaked at ~-5.0 dBFS. Keep every channel" },
        { -5.0f, "English", "" },
        { -10.0f, "English", "" },
        { -3.2f, "Deutsch", "Gain-Staging: Diese Aufnahme hat bei ~-3.2 dBFS gepeakt." },
        { -69.0f, "English", "" },
        { -68.9f, "Spanish", "Gain staging: esta captura solo alcanz\xc3\xb3 ~-68.9 dBFS de pico" },
        { -30.0f, "Dutch", "" },
        { -6.0f, "English", "" },
        { -30.0f, "Nederlands", "Gain staging: deze opname piekte slechts op ~-30.0 dBFS" },
        { -18.0f, "English", "" },
        { -1.0f, "French", "Gain staging: this capture peaked at ~-1.0 dBFS." },
    };

    // Both flags start cleared and are passed by reference, so gainStagingNote updates them as the
    // steps go.
    bool hot = false, low = false;

    for (const auto& s : steps)
    {
        const auto note = AnswerHandling::gainStagingNote (s.peak, s.language, hot, low);
        // Decoded from UTF-8 because the Spanish note holds an accented letter.
        const auto expected = juce::String::fromUTF8 (s.expected);

        if (expected.isEmpty())
            EXPECT_TRUE (note.isEmpty()) << s.peak << " " << note;
        else
            EXPECT_TRUE (note.startsWith (expected)) << s.peak << " " << note;
    }
}

// Language names are matched exactly: the English name and the native spelling both pick a text,
// while "French" and a lower-case "deutsch" fall back to the English disclaimer.
TEST (AnswerHandling, DisclaimersAndLanguageConfirmations)
{
    const std::pair<const char*, const char*> languages[] {
        { "English", "In range is correct;" },     { "French", "In range is correct;" },
        { "Deutsch", "Im Zielbereich" },           { "German", "Im Zielbereich" },
        { "Espanol", "Dentro del rango" },         { "Spanish", "Dentro del rango" },
        { "Nederlands", "Binnen het bereik" },     { "Dutch", "Binnen het bereik" },
        { "deutsch", "In range is correct;" },
    };

    for (const auto& [language, start] : languages)
        EXPECT_TRUE (CaptureFlow::disclaimerFor (language).startsWith (start)) << language;

    // The Spanish disclaimer is also checked past its opening, with its accented letters given as
    // UTF-8 bytes.
    EXPECT_TRUE (CaptureFlow::disclaimerFor ("Spanish").contains (juce::String::fromUTF8 ("se desv\xc3\xad" "a t\xc3\xa9" "cnicamente")));
    // A language without its own text is confirmed in English and names English as the answer
    // language, not French.
    EXPECT_EQ (CaptureFlow::languageConfirmation ("French"), "Language set to English. All responses will be in English.");
    EXPECT_TRUE (CaptureFlow::languageConfirmation ("German").endsWith (juce::String::fromUTF8 ("jederzeit zur\xc3\xbc" "ckwechseln.")));
    EXPECT_TRUE (CaptureFlow::languageConfirmation ("Espanol").startsWith (juce::String::fromUTF8 ("Idioma configurado a Espa\xc3\xb1ol.")));
    EXPECT_TRUE (CaptureFlow::languageConfirmation ("Dutch").startsWith ("Taal ingesteld op Nederlands."));
}

//==================================================================================================
namespace
{
/** A chat panel on a processor whose requests are recorded, not sent. */
struct AnswerPanel : GuiFixture
{
    // Builds a processor at 48 kHz with 480-sample blocks, attaching the scripted play head before
    // preparing it. It then makes a panel whose requests go to the recording sender that the tests
    // read through `sender`.
    AnswerPanel()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 480);
        panel = makeRecordingPanel (processor, sender);
        // These hooks let each test count Full Mix analyses and collect each verdict on whether
        // the mix looks clean.
        panel->getSession().getReportBuilder().state.onFullMixAnalyzed = [this] { ++analysedCalls; };
        panel->getSession().getReportBuilder().state.onFullMixVerdict = [this] (bool clean) { verdicts.push_back (clean); };
    }

    // The panel goes first, then the play head is detached, and posted messages run last, so
    // deliveries still queued are run before the fixture's members are destroyed.
    ~AnswerPanel() override
    {
        panel.reset();
        processor.setPlayHead (nullptr);
        runPostedMessages();
    }

    juce::StringArray texts() const { return shownTexts (*panel); }

    ChatSession& session() { return panel->getSession(); }

    /** A Reader on channel 0 peaking at `peakDb`, and an Analyze in Full Mix capturing it: the
        capture peak the gain notes read is then `peakDb`. */
    void armWithCapturePeak (float peakDb)
    {
        // Opens the shared block as the Reader's writer and claims channel 0. It then publishes
        // one measurement set named "Kick" with -14 LUFS momentary loudness and the wanted peak.
        writer.create();
        writer.tryClaim (0);
        ReaderMeasures measures;
        measures.momentaryLufs = -14.0f;
        measures.peakDb = peakDb;
        // The update counter rises with each publish, and the heartbeat matches the fake clock set
        // just past it, so the Reader counts as live.
        writer.publish (0, "Kick", 4, measures, ++updates, 48000, readerHeartbeat);
        // Analyze in Full Mix starts the run; the capture then needs one processed block while the
        // transport plays.
        panel->setAnalysisMode (AnalysisMode::fullMix, -1);
        session().analyzeClicked();

        // One silent stereo block of 480 samples is enough: the block is cleared, so the peak the
        // run ends up with is the Reader's published one.
        playHead.playing = true;
        juce::AudioBuffer<float> block (2, 480);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        // After the second tick the run holds the Reader's peak, which the assert checks.
        session().tick(); // the capture begins
        session().tick();
        ASSERT_EQ (session().getAnalyzeRun().capturePeakDb, peakDb);
    }

    /** The filing of an answer to a request made in `mode`. */
    static AnswerFiling filedIn (AnalysisMode mode, int channel = -1)
    {
        // Only mode and channel are set; every other filing field keeps its default.
        AnswerFiling filing;
        filing.mode = mode;
        filing.channel = channel;
        return filing;
    }

    /** The filing of a Full Mix analysis. */
    static AnswerFiling fullMixPass()
    {
        // The fullMixPass flag is what marks an answer as the answer to a Full Mix analysis rather
        // than a plain Full Mix chat answer.
        auto filing = filedIn (AnalysisMode::fullMix);
        filing.fullMixPass = true;
        return filing;
    }

    // The Reader's published heartbeat, in the fake clock's units.
    static constexpr uint64_t readerHeartbeat = 5'000'000;
    // The fake clock sits 100 past the heartbeat, close enough that the Reader is still treated as
    // live.
    platform::ScopedFakeClock clock { (double) readerHeartbeat + 100.0 }; // the Reader stays live
    // Declared before the writer and the processor, which are built from its name, so both link to
    // the same block.
    UniqueBlockName block;
    ReaderLink writer { block.name };
    uint64_t updates = 0;
    NuvraAudioProcessor processor { block.name };
    ScriptedPlayHead playHead;
    // Filled in by makeRecordingPanel; tests read the recorded requests through it.
    RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel;
    int analysedCalls = 0;
    std::vector<bool> verdicts;
};

// The cleaner drops the bold marks, giving cleanedFullMixAnswer; the "Kick" and "Bass" headers
// give two advice entries.
const juce::String fullMixAnswer = "**Kick:**\nTighten it.\nBass:\nLess 250 Hz.";
const juce::String cleanedFullMixAnswer = "Kick:\nTighten it.\nBass:\nLess 250 Hz.";
} // namespace

// Whichever view is shown when the answer arrives, the answer is filed in the Full Mix
// conversation and updates the report state, and the shown view does not change.
TEST_F (AnswerPanel, AFullMixAnswerStaysInTheFullMixConversationWhateverViewIsShown)
{
    const std::pair<AnalysisMode, int> shownAtAnswer[] {
        { AnalysisMode::fullMix, -1 }, { AnalysisMode::stemsOverview, -1 }, { AnalysisMode::spectrum, -1 },
        { AnalysisMode::mastering, -1 }, { AnalysisMode::stem, 3 },
    };

    for (const auto& [mode, channel] : shownAtAnswer)
    {
        // Each pass is tagged with the mode's number, so a failure names the view.
        SCOPED_TRACE ((int) mode);
        panel->setAnalysisMode (mode, channel);
        // The report state is reset every pass so each pass proves the answer replaces it. It
        // holds a stale answer, row names that map "Kick" to "01 Kick", and a clean-mix flag that
        // should come back as the verdict.
        panel->getSession().getReportBuilder().state.lastFullMixAnswer = "earlier";
        panel->getSession().getReportBuilder().state.fullMixRowNames = { "01 Kick", "Bass" };
        panel->getSession().getReportBuilder().state.mixLooksClean = true;
        analysedCalls = 0;
        verdicts.clear();
        const auto shownBefore = texts();

        // fullMixPass marks this as the answer to a Full Mix analysis.
        panel->getSession().handleModelResponse ({ true, fullMixAnswer }, fullMixPass());

        // The view shown stays; the answer is the newest message of the Full Mix conversation.
        EXPECT_EQ (panel->getSession().getMode(), mode);
        EXPECT_EQ (panel->getSession().getChannel(), channel);

        if (mode == AnalysisMode::fullMix)
        {
            // With the Full Mix view open, the cleaned answer is shown directly.
            EXPECT_EQ (texts()[texts().size() - 1], cleanedFullMixAnswer);
        }
        else
        {
            // In any other view the shown chat is untouched, and the answer is appended to the
            // stored Full Mix conversation, whose message counter must stay equal to its stored
            // message count.
            EXPECT_EQ (texts(), shownBefore);
            const auto& fullMix = panel->getSession().getConversations().at ({ AnalysisMode::fullMix, -1 });
            EXPECT_EQ (fullMix.storedMessages.back().text, cleanedFullMixAnswer);
            EXPECT_EQ (fullMix.messageCounter, (int) fullMix.storedMessages.size());
        }

        // It stands for the Full Mix analysis it answers, wherever the user is.
        EXPECT_EQ (panel->getSession().getReportBuilder().state.lastFullMixAnswer, cleanedFullMixAnswer);
        // Exactly one analysis callback and one verdict per answer; the verdict is true because
        // mixLooksClean was set.
        EXPECT_EQ (analysedCalls, 1);
        ASSERT_EQ (verdicts.size(), 1u);
        EXPECT_TRUE (verdicts[0]);
        // Two entries, from "Kick:" and "Bass:", the first filed under the row name "01 Kick".
        ASSERT_EQ (panel->getSession().getReportBuilder().state.adviceLog.size(), 2u);
        EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[0].topic, "01 Kick");
    }

    // Back in Full Mix, the answer follows what was there.
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // After switching back, the last message is the answer and the panel's counter matches the
    // number of texts shown.
    EXPECT_EQ (texts()[texts().size() - 1], cleanedFullMixAnswer);
    EXPECT_EQ (panel->getSession().getMessageCounter(), texts().size());
}

// A failed Full Mix analysis is kept as an error message, with no cleaning and no report changes.
// It clears the busy state but leaves the running capture alone.
TEST_F (AnswerPanel, AFailedFullMixRequestTakesTheOrdinaryRoad)
{
    // A -3 dBFS capture peak arms the hot gain note that the end of this test expects.
    armWithCapturePeak (-3.0f);
    panel->setAnalysisMode (AnalysisMode::spectrum, -1); // the armed capture keeps going in the analysis window
    // An advice entry for the same topic and channel the filing names, so a successful answer
    // would replace it; after the failure it must still read "kept".
    panel->getSession().getReportBuilder().state.adviceLog = { { "Kick", "kept", 0 } };
    // Set busy so the test can see the failure clear it.
    panel->getSession().getReportBuilder().setBusy (true);
    auto filing = fullMixPass();
    filing.adviceTopic = "Kick";
    filing.adviceChannel = 0;

    panel->getSession().handleModelResponse ({ false, "The request timed out. **Try again**" }, filing);

    // The error is kept with the Full Mix conversation the request was made in, uncleaned.
    EXPECT_EQ (panel->getSession().getMode(), AnalysisMode::spectrum);
    // Neither the view switch nor the failure stops the capture.
    EXPECT_TRUE (panel->getSession().getAnalyzeRun().isCapturing()) << "the capture under way goes on";
    EXPECT_EQ (panel->getSession().getConversations().at ({ AnalysisMode::fullMix, -1 }).storedMessages.back().text,
               "The request timed out. **Try again**") << "error texts are not cleaned";
    ASSERT_EQ (panel->getSession().getReportBuilder().state.adviceLog.size(), 1u);
    EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[0].text, "kept");
    EXPECT_EQ (analysedCalls, 0);
    // After the failure neither the session nor the analyze run is still waiting for an answer.
    EXPECT_FALSE (panel->getSession().isBusy() || panel->getSession().getAnalyzeRun().isAsking());

    // No gain note after a failure: the first successful answer still gets the hot note.
    panel->getSession().handleModelResponse ({ true, "Fine." }, filedIn (AnalysisMode::spectrum));
    EXPECT_TRUE (texts()[texts().size() - 1].startsWith ("Gain staging: this capture peaked at ~-3.0 dBFS.")) << texts()[texts().size() - 1];
}

// For both skills a stem answer replaces every log entry that matches its channel or its name;
// only Beginner gets the band-levels line.
TEST_F (AnswerPanel, StemAnswerCompletesTheChannelsAdviceWithBandLevelsForBeginners)
{
    panel->setAnalysisMode (AnalysisMode::stem, 4);

    for (const auto* skill : { "Beginner", "Intermediate" })
    {
        panel->getSession().setProficiency (skill, true);
        // The stored band line belongs to channel 4, the channel of both the stem view and the
        // filing, and it is reset on each pass.
        panel->getSession().getReportBuilder().state.bandLineChannel = 4;
        panel->getSession().getReportBuilder().state.bandLineAverages = averages;
        panel->getSession().getReportBuilder().state.bandLinePeaks = peaks;
        // "Bass" on channel 4 matches by channel and "bass " with channel -1 matches by name, so
        // both go; "Kick" on channel 1 stays.
        panel->getSession().getReportBuilder().state.adviceLog = { { "Bass", "the report", 4 }, { "bass ", "older", -1 }, { "Kick", "other", 1 } };
        auto filing = filedIn (AnalysisMode::stem, 4);
        filing.adviceTopic = "Bass";
        filing.adviceChannel = 4;

        // The answer has the SPECTRAL BALANCE heading, so the band line has a place to go when the
        // skill calls for it.
        panel->getSession().handleModelResponse ({ true, "SPECTRAL BALANCE\nLess mud." }, filing);

        const bool beginner = juce::String (skill) == "Beginner";
        const auto shown = texts()[texts().size() - 1];
        EXPECT_EQ (shown.contains ("Band levels: Sub: avg -21.4, peak -12.0 dBFS;"), beginner) << skill;
        // The two matching entries leave and the kept "Kick" ends up first. The new entry is
        // appended last and holds the text as shown, band line included, with the filing's
        // channel.
        ASSERT_EQ (panel->getSession().getReportBuilder().state.adviceLog.size(), 2u) << skill;
        EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[0].topic, "Kick");
        EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[1].topic, "Bass");
        EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[1].text, shown);
        EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog[1].channel, 4);
    }
}

// The gain note is a separate message after the answer, and only the first answer after the
// capture gets it.
TEST_F (AnswerPanel, GainNoteFollowsTheAnswerOnce)
{
    armWithCapturePeak (-5.0f);

    // A peak of -5 dBFS arms the hot note.
    panel->getSession().handleModelResponse ({ true, "First answer." }, filedIn (AnalysisMode::fullMix));
    auto shown = texts();
    EXPECT_EQ (shown[shown.size() - 2], "First answer.");
    EXPECT_TRUE (shown[shown.size() - 1].startsWith ("Gain staging: this capture peaked at ~-5.0 dBFS."));

    const auto count = shown.size();
    panel->getSession().handleModelResponse ({ true, "Second answer." }, filedIn (AnalysisMode::fullMix));
    // The second answer adds only its own message, because the hot flag is spent.
    EXPECT_EQ (texts().size(), count + 1);
}

// The dump file goes to the data folder only while the debug_dump setting is on, and it holds both
// the raw answer and the cleaned one.
TEST_F (AnswerPanel, DebugDumpHoldsTheRawAndTheCleanedAnswer)
{
    const auto dump = platform::UserFolders::getDataFolder().getChildFile ("last_response.txt");
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);

    panel->getSession().handleModelResponse ({ true, "## Title\nLine" }, filedIn (AnalysisMode::fullMix));
    // Nothing is written while the setting is off.
    EXPECT_FALSE (dump.exists()) << "off by default";

    {
        // The setting is saved before the next answer, which is the first to find it on.
        SettingsAccess settings;
        settings.getProperties().setValue ("debug_dump", true);
        settings.saveIfChanged();
    }

    panel->getSession().handleModelResponse ({ true, "## Title\nLine" }, filedIn (AnalysisMode::fullMix));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (dump.loadFileAsData (bytes));
    // The dump uses CRLF line ends and holds both sections; the cleaned section has the heading
    // marks removed.
    EXPECT_EQ (bytes.toString(), "=== RAW ===\r\n## Title\r\nLine\r\n=== CLEANED ===\r\nTitle\r\nLine\r\n");

    // A failed answer leaves the previous dump as it was.
    panel->getSession().handleModelResponse ({ false, "failed" }, filedIn (AnalysisMode::fullMix));
    ASSERT_TRUE (dump.loadFileAsData (bytes));
    EXPECT_TRUE (bytes.toString().contains ("## Title")) << "a failure writes no dump";
}

// Answers to requests the panel sends itself arrive through a posted delivery, not inside the
// sender's callback, and are dropped if the panel is gone.
TEST_F (AnswerPanel, RequestsThePanelStartsItselfAnswerThroughAPostedDelivery)
{
    panel->setAnalysisMode (AnalysisMode::fullMix, -1);
    // The stems list opens a request and marks the session busy until its answer is shown.
    panel->sendStemsList ("STEMS ANALYSIS\nKick ...", {}, {});
    ASSERT_EQ (sender->sent.size(), 1u);
    EXPECT_TRUE (panel->getSession().isBusy());

    const auto before = texts().size();
    // Calling the recorded completion stands for the sender finishing.
    sender->sent[0].onComplete ({ true, "**Stems** fine" });
    EXPECT_EQ (texts().size(), before) << "the answer arrives on a later turn of the message loop";
    // pumpUntil turns the message loop until the answer shows; it appears cleaned, and the busy
    // state is gone.
    ASSERT_TRUE (pumpUntil ([&] { return texts().size() > before; }));
    EXPECT_EQ (texts()[texts().size() - 1], "Stems fine");
    EXPECT_FALSE (panel->getSession().isBusy());

    // A result for a panel that is gone is dropped.
    panel->sendStemsList ("STEMS ANALYSIS", {}, {});
    // The callback is copied out before the panel is destroyed and then called; the posted
    // delivery must find no panel and do nothing.
    const auto callback = sender->sent.back().onComplete;
    panel.reset();
    callback ({ true, "too late" });
    runPostedMessages();
}

// The stems request body has a fixed model, temperature 0 and seed 42, and one user message
// holding the list, the references and the genre. Language slots are empty in the default language
// and filled after the switch to Deutsch.
TEST_F (AnswerPanel, StemsListRequest)
{
    panel->sendStemsList ("STEMS", "REFS", "Techno");
    panel->getSession().setLanguage ("Deutsch", false);
    // Sent while the first runs, so it waits; by the time it goes out the language is Deutsch.
    panel->sendStemsList ("STEMS", {}, {});
    ASSERT_EQ (sender->sent.size(), 1u) << "a second stems list waits for the first one's answer";
    // Completing the first sends the waiting one at once, before any message is pumped.
    sender->sent[0].onComplete ({ true, "Stems fine." });
    ASSERT_EQ (sender->sent.size(), 2u);

    const auto first = parseBody (sender->sent[0].body);
    EXPECT_EQ (first["model"].toString(), "gpt-4o");
    EXPECT_EQ ((int) first["temperature"], 0);
    EXPECT_EQ ((int) first["seed"], 42);
    ASSERT_EQ (first["messages"].size(), 1);
    EXPECT_EQ (first["messages"][0]["role"].toString(), "user");
    // References follow under their own heading only when given; the genre line is always there.
    EXPECT_EQ (first["messages"][0]["content"].toString(),
               "Here are my stems to analyze:\n\nSTEMS\nReference tracks for comparison:\nREFS\n\nGenre context: Techno");
    EXPECT_EQ (first["nuvra"]["kind"].toString(), "stems");
    EXPECT_EQ (first["nuvra"]["slots"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (sender->sent[0].context.kind, "stems");
    EXPECT_EQ (sender->sent[0].context.context, "stems_overview");

    const auto second = parseBody (sender->sent[1].body);
    // Without references their block is absent, but "Genre context: " stays with nothing after it.
    EXPECT_EQ (second["messages"][0]["content"].toString(), "Here are my stems to analyze:\n\nSTEMS\n\nGenre context: ");
    EXPECT_TRUE (second["nuvra"]["slots"]["lang_directive"].toString().isNotEmpty());
    EXPECT_TRUE (second["nuvra"]["slots"]["lang_block"].toString().isNotEmpty());
}

// A stems list equal to the running one is dropped, and at most one list waits: the latest one
// that differs.
TEST_F (AnswerPanel, AStemsListIsNeverQueuedBehindTheSameOne)
{
    // Five identical lists while the first runs: one request.
    for (int i = 0; i < 5; ++i)
        panel->sendStemsList ("STEMS", {}, "Techno");

    // Four of the five copies match the running list and are dropped.
    ASSERT_EQ (sender->sent.size(), 1u);
    sender->sent[0].onComplete ({ true, "Stems answer one" });
    ASSERT_TRUE (pumpUntil ([&] { return ! panel->getSession().isBusy(); }));
    EXPECT_EQ (sender->sent.size(), 1u);

    // Lists that differ from the running one: only the latest waits, and one identical to the
    // running list that comes last leaves none waiting.
    panel->sendStemsList ("STEMS A", {}, "Techno");
    panel->sendStemsList ("STEMS B", {}, "Techno");
    panel->sendStemsList ("STEMS C", {}, "Techno");
    panel->sendStemsList ("STEMS C", {}, "Techno");
    ASSERT_EQ (sender->sent.size(), 2u);
    sender->sent[1].onComplete ({ true, "Stems answer A" });
    ASSERT_EQ (sender->sent.size(), 3u);
    EXPECT_TRUE (sender->sent[2].body.contains ("STEMS C"));
    sender->sent[2].onComplete ({ true, "Stems answer C" });

    // D is sent and E waits. The repeated D equals the running list, which clears E, so nothing
    // follows D's answer.
    panel->sendStemsList ("STEMS D", {}, "Techno");
    panel->sendStemsList ("STEMS E", {}, "Techno");
    panel->sendStemsList ("STEMS D", {}, "Techno");
    ASSERT_EQ (sender->sent.size(), 4u);
    sender->sent[3].onComplete ({ true, "Stems answer D" });
    ASSERT_TRUE (pumpUntil ([&] { return ! panel->getSession().isBusy(); }));
    EXPECT_EQ (sender->sent.size(), 4u) << "the list asked for last was the one already running";

    // One shown message per sent request: answers one, A, C and D.
    int shown = 0;

    for (const auto& text : texts())
        shown += text.startsWith ("Stems answer") ? 1 : 0;

    EXPECT_EQ (shown, 4);
}

// A language change clears the advice log and the last Full Mix answer. Each setting change is
// confirmed in the chat unless the second argument is true.
TEST_F (AnswerPanel, SettingsAreConfirmedInTheChat)
{
    panel->getSession().getReportBuilder().state.adviceLog = { { "Kick", "cut", 0 } };
    panel->getSession().getReportBuilder().state.lastFullMixAnswer = "old";
    const auto start = texts().size();

    panel->getSession().setLanguage ("Deutsch", false);
    // The change to Deutsch clears both.
    EXPECT_TRUE (panel->getSession().getReportBuilder().state.adviceLog.empty());
    EXPECT_TRUE (panel->getSession().getReportBuilder().state.lastFullMixAnswer.isEmpty());
    panel->getSession().getReportBuilder().state.adviceLog = { { "Kick", "schneiden", 0 } };
    // Setting the same language again keeps the log; the count below expects two new messages
    // across the two calls, the last being the German confirmation.
    panel->getSession().setLanguage ("Deutsch", false);
    EXPECT_EQ (panel->getSession().getReportBuilder().state.adviceLog.size(), 1u) << "no change, nothing forgotten";
    EXPECT_EQ (texts().size(), start + 2);
    EXPECT_TRUE (texts()[texts().size() - 1].startsWith ("Sprache auf Deutsch gesetzt."));

    panel->getSession().setLanguage ("French", false);
    EXPECT_EQ (panel->getSession().getReportBuilder().state.uiLanguage, "French");
    // French has no confirmation of its own, so it is confirmed in English, though uiLanguage
    // still records "French".
    EXPECT_EQ (texts()[texts().size() - 1], "Language set to English. All responses will be in English.");

    const auto counter = panel->getSession().getMessageCounter();
    // With the second argument true, nothing is added to the chat, yet the language and skill
    // level still take effect, and the skill reaches the processor.
    panel->getSession().setLanguage ("Dutch", true);
    panel->getSession().setProficiency ("Expert", true);
    EXPECT_EQ (panel->getSession().getMessageCounter(), counter);
    EXPECT_EQ (panel->getSession().getReportBuilder().state.uiLanguage, "Dutch");
    EXPECT_EQ (processor.getSkillLevel(), "Expert");

    panel->getSession().setProficiency ("Intermediate", false);
    EXPECT_EQ (texts()[texts().size() - 1], "Proficiency set to Intermediate. I will adapt my language accordingly.");
    EXPECT_EQ (processor.getSkillLevel(), "Intermediate");

    const auto before = texts().size();
    // Choosing gpt-5-mini here adds no message and stores no ai_model setting.
    panel->getSession().setAiModel ("gpt-5-mini");
    EXPECT_EQ (texts().size(), before) << "the current model changes nothing";
    EXPECT_TRUE (loadSetting ("ai_model").isEmpty());

    // A different model is confirmed, stored in settings and carried in the next request's
    // context.
    panel->getSession().setAiModel ("gpt-4o");
    EXPECT_EQ (texts()[texts().size() - 1],
               "AI model set to gpt-4o. Takes effect on your next Analyze. Same measurements, same rules; compare the advice.");
    EXPECT_EQ (loadSetting ("ai_model"), "gpt-4o");
    panel->sendStemsList ("STEMS", {}, {});
    EXPECT_EQ (sender->sent.back().context.model, "gpt-4o");
}

// A loaded reference asks for a note in the chat and in the input hint; clicking Analyze drops the
// question.
TEST_F (AnswerPanel, ReferenceNoteIsAskedForAndAnalyzeSkipsIt)
{
    // Slot index 2 is shown to the user as "Reference 3" and "Ref 3".
    panel->noteReferenceLoaded (2, "Daft Track");

    EXPECT_EQ (panel->getSession().getPendingReferenceNote(), 2);
    EXPECT_EQ (texts()[texts().size() - 1],
               "Reference 3 loaded - Daft Track.\n\nWhat do you like about this track? A quick note helps me give targeted "
               "advice.\n(e.g. 'the wide stereo image', 'punchy kick', 'warm low end')\n\nType a note and press Send, or "
               "click Analyze to skip.");
    EXPECT_EQ (panel->getControls().input.getTextToShowWhenEmpty(), "What do you like about Ref 3?");

    // Analyze clears the pending note (-1 means none) and restores the usual input hint.
    panel->getControls().analyze.onClick();
    EXPECT_EQ (panel->getSession().getPendingReferenceNote(), -1);
    EXPECT_EQ (panel->getControls().input.getTextToShowWhenEmpty(), "Ask NUVRA anything about your mix...");
}

// Messages longer than ChatLimits::maxMessageLength are cut and end with the cut note, whether
// they arrive as answers, error texts or panel notes, and the project saves the same text that is
// shown.
TEST_F (AnswerPanel, AMessageLongerThanTheChatKeepsIsCutWithANote)
{
    // One word of 1 << 20 = 1,048,576 characters, with no blank to cut at.
    const auto word = juce::String::repeatedString ("A", 1 << 20);
    // 40000 lines of 29 characters, 1,160,000 characters in all.
    const auto words = juce::String::repeatedString ("the bass sits under the kick\n", 40000);
    // "Short answer\n" is 13 characters, so this text is exactly maxMessageLength long and must
    // not be cut.
    const auto justInside = "Short answer\n" + juce::String::repeatedString ("x", ChatLimits::maxMessageLength - 13);

    struct Case
    {
        const char* what;
        std::function<void()> add;
        juce::String sent;
        bool cut;
    };

    const Case cases[] {
        { "an answer that is one 1 MiB word", [&] { session().handleModelResponse ({ true, word, "rec" }, filedIn (AnalysisMode::fullMix)); }, word, true },
        { "an answer of 1 MiB of words", [&] { session().handleModelResponse ({ true, words, "rec" }, filedIn (AnalysisMode::fullMix)); }, words, true },
        { "an error text of 1 MiB", [&] { session().handleModelResponse ({ false, "Server error: " + word, {} }, filedIn (AnalysisMode::fullMix)); },
          "Server error: " + word, true },
        { "a panel note of 1 MiB", [&] { session().addMessage (word, false); }, word, true },
        { "an answer just inside the bound", [&] { session().handleModelResponse ({ true, justInside, "rec" }, filedIn (AnalysisMode::fullMix)); },
          justInside, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the Full Mix view, so its message is the last one shown.
        panel->setAnalysisMode (AnalysisMode::fullMix, -1);
        c.add();

        // What the chat shows, files and saves with the project is the same bounded text.
        const auto shown = texts()[texts().size() - 1];
        EXPECT_LE (shown.length(), ChatLimits::maxMessageLength) << c.what;
        EXPECT_EQ (shown.endsWith (ChatLimits::cutNote()), c.cut) << c.what;
        // The part before "...\n\n" and the cut note is a prefix of what was sent, so cutting only
        // removes text from the end.
        EXPECT_TRUE (c.sent.startsWith (shown.upToFirstOccurrenceOf ("...\n\n" + ChatLimits::cutNote(), false, false))) << c.what;

        if (! c.cut)
            EXPECT_EQ (shown, c.sent) << c.what;

        // The saved chat lines hold the same bounded text behind the "MSG|A|" prefix.
        const auto saved = processor.projectMemory.getChatLines().lines;
        EXPECT_TRUE (saved.contains ("MSG|A|" + shown)) << c.what;

        // A text kept so stays as it is when it is kept again (a project saved and opened again).
        EXPECT_EQ (ChatLimits::fitMessage (shown), shown) << c.what;
    }
}
