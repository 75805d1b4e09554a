// Typed messages in the real chat panel of a real editor, with live Readers on a test block and the
// relay over HTTP on loopback: a question goes out with the body of the view it was asked in, the
// fixed replies come back without any request, a note for a freshly loaded reference is kept, a
// dismissed advice is remembered in the project, and a view without a question body sends nothing
// and never leaves the panel busy. A question that needs a reference's analysis still under way
// waits for it, never analysing the file on the message thread, and never for the analysis of a
// file the chip no longer holds.
#include "helpers/EditorTestKit.h"
#include "helpers/TestRelay.h"

#include "processor/FilePathText.h"
#include "processor/KeyTempoDetection.h"
#include "processor/StopFlags.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct QuestionRoutingPanel : EditorFixture
{
    QuestionRoutingPanel() { openEditor(); }

    ~QuestionRoutingPanel() override
    {
        // The request thread stops with the panel, before the relay goes away.
        editor.reset();
        pumpMessages (20);
    }

    ChatComponent& chat() { return editor->chat; }

    /** A live Reader on `slot` with a steady, sung-like reading. */
    void publishSteady (int slot, const char* name, float lufs = -14.0f)
    {
        ReaderMeasures m;
        m.momentaryLufs = lufs;
        m.peakDb = lufs + 8.0f;
        m.rmsDb = lufs - 3.0f;
        const float shares[numBands] { 0.30f, 0.20f, 0.10f, 0.20f, 0.10f, 0.05f, 0.05f };
        const float levels[numBands] { -22.0f, -24.0f, -27.0f, -24.0f, -27.0f, -30.0f, -30.0f };
        std::copy (std::begin (shares), std::end (shares), m.bandShares);
        std::copy (std::begin (levels), std::end (levels), m.bandLevelsDb);
        writer.create();
        writer.tryClaim (slot);
        writer.publish (slot, name, (int) std::strlen (name), m, ++updates, 48000, heartbeat);
    }

    /** Types `text` and presses Send. */
    void type (const juce::String& text)
    {
        chat().getControls().input.setText (text);
        chat().sendClicked();
    }

    juce::String lastText() { return chat().getControls().history.getMessages().back().text; }

    juce::String textFromEnd (size_t back)
    {
        const auto messages = chat().getControls().history.getMessages();
        return back < messages.size() ? messages[messages.size() - 1 - back].text : juce::String();
    }

    /** The panel answered by itself: idle, both buttons usable, the caption unchanged. */
    void expectIdle()
    {
        EXPECT_FALSE (chat().getSession().isBusy());
        EXPECT_TRUE (chat().getControls().send.isEnabled());
        EXPECT_TRUE (chat().getControls().analyze.isEnabled());
        EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
    }

    /** Waits for request number `count` (1-based) at the relay and for its answer in the chat. */
    /** The requests to the model (the panel also asks the relay for its service status). */
    std::vector<RecordedRequest> aiRequests() const { return relay.requestsTo ("/ai"); }

    RecordedRequest awaitRequest (int count)
    {
        EXPECT_TRUE (pumpUntil ([&] { return (int) aiRequests().size() >= count; }, 30000));
        EXPECT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));
        EXPECT_EQ (lastText(), "OK");
        const auto requests = aiRequests();
        return (int) requests.size() >= count ? requests[(size_t) count - 1] : RecordedRequest {};
    }

    /** Reads reference `index`'s note as the state save does. */
    juce::String referenceNote (int index)
    {
        return processor.getSlots().copyReference (index).note;
    }

    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    int32_t updates = 0;
};

const char* const nothingMeasured = "I haven't taken any measurements yet for this session.\nClick the Analyze button and I'll "
                                    "measure the actual readings, then give you specific feedback based on the real data.";
} // namespace

TEST_F (QuestionRoutingPanel, AQuestionReachesTheRelayWithTheBodyOfItsView)
{
    // The song plays through the master while two Readers publish.
    processor.prepareToPlay (48000.0, 512);
    processor.setRunningAudioCountsAsPlaying (true);
    auto audio = makeNoise (2, 48000, 0.25f);
    processInBlocks (processor, audio, 512);

    publishSteady (2, "Kick");
    publishSteady (5, "Sub Bass", -16.0f);

    const struct
    {
        AnalysisMode mode;
        int channel;
        const char* context;
    } views[] {
        { AnalysisMode::stem, 2, "stem" },
        { AnalysisMode::fullMix, -1, "full_mix" },
        { AnalysisMode::mastering, -1, "mastering" },
        { AnalysisMode::spectrum, -1, "spectrum" },
        { AnalysisMode::stemsOverview, -1, "stems_overview" },
    };

    int sent = 0;

    for (const auto& view : views)
    {
        SCOPED_TRACE (view.context);
        chat().setAnalysisMode (view.mode, view.channel);
        const juce::String question ("how would you tighten this up?");
        type (question);

        // Waiting for the answer: both buttons off, but the caption of an analysis is not shown.
        EXPECT_TRUE (chat().getSession().isBusy());
        EXPECT_FALSE (chat().getControls().send.isEnabled());
        EXPECT_FALSE (chat().getControls().analyze.isEnabled());
        EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
        EXPECT_EQ (textFromEnd (0), question);

        auto& questions = chat().getSession().getFollowUpQuestions();
        juce::String expected;

        switch (view.mode)
        {
            case AnalysisMode::stem:          expected = questions.buildChannelQuestion (2, question); break;
            case AnalysisMode::fullMix:       expected = questions.buildFullMixQuestion (question); break;
            case AnalysisMode::mastering:     expected = questions.buildMasteringQuestion (question); break;
            case AnalysisMode::spectrum:      expected = questions.buildSpectrumQuestion (question); break;
            case AnalysisMode::stemsOverview: expected = questions.buildStemsOverviewQuestion (question); break;
            case AnalysisMode::stereoPhase:   break;
        }

        const auto request = awaitRequest (++sent);
        EXPECT_EQ (request.path, "/ai");
        EXPECT_EQ (request.bodyText(), expected);
        EXPECT_EQ (request.header ("X-NUVRA-Kind"), "followup");
        EXPECT_EQ (request.header ("X-NUVRA-Context"), view.context);
        EXPECT_EQ (request.header ("X-NUVRA-Stem").isNotEmpty(), view.mode == AnalysisMode::stem);

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (request.bodyText(), parsed).wasOk());
        EXPECT_EQ (parsed["nuvra"]["kind"].toString(), "followup");
        expectIdle();
    }

    EXPECT_EQ ((int) aiRequests().size(), sent);
}

TEST_F (QuestionRoutingPanel, AComparisonOfTwoReferencesGoesOutAsOne)
{
    publishSteady (1, "Lead Vox");
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeSine (home["club.wav"], 110.0)));
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, writeSine (home["radio.wav"], 440.0)));

    chat().setAnalysisMode (AnalysisMode::mastering, -1);
    const juce::String question ("which is louder, ref 1 or ref 2?");
    type (question);

    const auto request = awaitRequest (1);
    EXPECT_EQ (request.header ("X-NUVRA-Kind"), "refcompare");
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "mastering");
    EXPECT_EQ (request.bodyText(), chat().getSession().getFollowUpQuestions().buildReferenceQuestion (question));
    EXPECT_TRUE (request.bodyText().contains ("Question: " + question));
}

TEST_F (QuestionRoutingPanel, AQuestionTypedWhileADroppedReferenceIsAnalysedWaitsForThatAnalysis)
{
    // A finished Mastering analysis: a Mastering question is answered from it and the references.
    storeFinishedMasteringAnalysis (processor);

    // The answer comes a moment after the request, so the body can be built again before it.
    auto answer = RelayResponse::answer ("OK");
    answer.delayMs = 1000;
    relay.on ("/ai", answer);

    // Every block of tempo or key detection the message thread runs is counted.
    int messageThreadBlocks = 0;
    const juce::ScopeGuard forgetTheHook { [] { KeyTempoDetection::onBlockDone = nullptr; } };

    const juce::String question ("Is my master too bright?");
    const auto mastering = [this] { return chat().getSession().getConversations().at ({ AnalysisMode::mastering, -1 }).storedMessages; };

    // Asked in Mastering, the user staying there or going on to the Full Mix tab before it goes out.
    for (const bool leave : { false, true })
    {
        SCOPED_TRACE (leave ? "the Full Mix tab meanwhile" : "staying in Mastering");
        const auto sent = (int) aiRequests().size();
        chat().setAnalysisMode (AnalysisMode::mastering, -1);

        // Dropped on the first chip: loaded in the background, then analysed on the editor's job.
        const auto file = home[leave ? "radio.wav" : "club.wav"];
        editor->onReferenceDropped (0, writeAudioFile (file, makeSine (2, 441000, leave ? 440.0 : 110.0, 44100.0, 0.4f), 44100.0));
        ASSERT_TRUE (pumpUntil ([this] { return chat().getSession().getPendingReferenceNote() == 0; }));
        KeyTempoDetection::onBlockDone = [&messageThreadBlocks] { ++messageThreadBlocks; };

        // The question is typed while the editor's analysis is under way: it cannot end while the
        // message thread holds the project memory, where an analysis labels its result.
        processor.projectMemory.writeChatLines (processor.projectMemory.getChatRestoreCount(), [&] (const juce::StringArray&)
        {
            type (question);
            EXPECT_TRUE (chat().getSession().isBusy());
            EXPECT_FALSE (processor.getSlots().getReferenceSlotState (0).analysed);

            if (leave)
            {
                chat().setAnalysisMode (AnalysisMode::fullMix, -1);
                expectIdle();
            }

            return processor.projectMemory.getChatLines().lines;
        });

        // Once that analysis is stored the question goes out with it, as the builder makes it in
        // Mastering then, and its answer is filed there.
        ASSERT_TRUE (pumpUntil ([&] { return (int) aiRequests().size() > sent; }, 30000));
        EXPECT_EQ (messageThreadBlocks, 0) << "the reference was analysed (again) on the message thread";
        KeyTempoDetection::onBlockDone = nullptr;
        chat().setAnalysisMode (AnalysisMode::mastering, -1);
        const auto rebuilt = chat().getSession().getFollowUpQuestions().buildQuestionRequest (question);
        chat().setAnalysisMode (leave ? AnalysisMode::fullMix : AnalysisMode::mastering, -1);
        const auto shown = chat().getControls().history.getMessages().size();

        const auto request = aiRequests()[(size_t) sent];
        EXPECT_TRUE (processor.getSlots().getReferenceSlotState (0).analysed);
        EXPECT_EQ (request.header ("X-NUVRA-Kind"), "followup");
        EXPECT_EQ (request.header ("X-NUVRA-Context"), "mastering");
        EXPECT_TRUE (request.bodyText().contains ("=== Ref 1 (" + question + ") ===")) << request.bodyText();
        ASSERT_TRUE (rebuilt.has_value());
        EXPECT_FALSE (rebuilt->awaitsReferenceAnalyses);
        EXPECT_EQ (request.bodyText(), rebuilt->body);

        if (leave)
        {
            ASSERT_TRUE (pumpUntil ([&] { return mastering().back().text == "OK"; }));
            EXPECT_EQ (chat().getControls().history.getMessages().size(), shown) << "the Full Mix tab shows nothing of it";
            expectIdle();
        }
        else
        {
            EXPECT_EQ (awaitRequest (sent + 1).bodyText(), request.bodyText());
        }
    }
}

TEST_F (QuestionRoutingPanel, BeforeAnythingIsMeasuredAMeasurementQuestionGetsTheFixedReply)
{
    // No Reader, no Analyze, no analysis in the processor.
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);

    type ("How loud is my mix?");
    EXPECT_EQ (textFromEnd (1), "How loud is my mix?");
    EXPECT_EQ (lastText(), nothingMeasured);
    expectIdle();

    // A greeting has nothing to measure: the model answers it.
    type ("hello there");
    EXPECT_TRUE (awaitRequest (1).bodyText().contains ("hello there"));

    // With a live Reader and nothing else, a measurement question goes to the model.
    publishSteady (0, "Drums");
    type ("What about the kick?");
    EXPECT_TRUE (awaitRequest (2).bodyText().contains ("What about the kick?"));
    EXPECT_EQ (aiRequests().size(), 2u);
}

TEST_F (QuestionRoutingPanel, OnceTheProcessorHoldsAnAnalysisAMeasurementQuestionGoesToTheModel)
{
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);
    processor.masterAnalysis.store (processor.masterAnalysis.copy());

    type ("How loud is my mix?");
    EXPECT_TRUE (awaitRequest (1).bodyText().contains ("How loud is my mix?"));
    EXPECT_EQ (aiRequests().size(), 1u);
}

TEST_F (QuestionRoutingPanel, WithOneReferenceAComparisonOfReferencesGetsTheFixedReply)
{
    publishSteady (1, "Lead Vox");
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (2, writeSine (home["club.wav"], 110.0)));
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);

    type ("compare ref 2 and ref 3");
    EXPECT_EQ (lastText(), "You have 1 reference track loaded.  Load a second reference and I'll compare them side by side -- "
                           "loudness, spectral balance, dynamics, stereo width, and feel.");
    expectIdle();

    type ("compare ref 2 with my mix");
    const auto request = awaitRequest (1);
    EXPECT_EQ (request.header ("X-NUVRA-Kind"), "followup");
    EXPECT_TRUE (request.bodyText().contains ("compare ref 2 with my mix"));
    EXPECT_EQ (aiRequests().size(), 1u);
}

TEST_F (QuestionRoutingPanel, ShiftedReadingsAskForANewAnalyzeUnlessTheUserReportsNoEffect)
{
    publishSteady (3, "Kick");
    chat().setAnalysisMode (AnalysisMode::stem, 3);

    // The Kick was analysed 10 dB quieter than it plays now.
    auto atAnalysis = processor.readChannelSlot (3);
    atAnalysis.loudnessLufs -= 10.0f;
    chat().getSession().getReportBuilder().state.stemSnapshots[3] = atAnalysis;
    ASSERT_TRUE (chat().getSession().readingsShiftedSinceAnalysis (3));
    EXPECT_FALSE (chat().getSession().readingsShiftedSinceAnalysis (4));

    type ("what should I change now");
    EXPECT_EQ (textFromEnd (1), "what should I change now");
    EXPECT_EQ (lastText(), "The live readings for Kick have shifted noticeably since the last analysis, likely because the mix "
                           "is playing a different section or you've applied processing since the snapshot was taken.\nClick "
                           "Analyze again to capture the current state and I'll give you accurate advice based on the "
                           "updated numbers.");
    expectIdle();

    const juce::String noEffect ("I set it to 3 dB but it still sounds muddy");
    type (noEffect);
    const auto request = awaitRequest (1);
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "stem");
    EXPECT_TRUE (request.bodyText().contains (noEffect));

    // Back where it was analysed: questions go to the model again.
    chat().getSession().getReportBuilder().state.stemSnapshots[3] = processor.readChannelSlot (3);
    type ("what should I change now");
    EXPECT_TRUE (awaitRequest (2).bodyText().contains ("what should I change now"));
    EXPECT_EQ (aiRequests().size(), 2u);
}

TEST_F (QuestionRoutingPanel, ADismissalIsRememberedInTheProjectAndAnsweredWithoutARequest)
{
    publishSteady (2, "Kick");
    publishSteady (6, "");
    chat().setAnalysisMode (AnalysisMode::stem, 2);
    chat().getSession().addMessage ("The kick's tail is full of mud around 250 Hz. Cut 3 dB there.", false);

    const auto dismissals = [this] { return processor.projectMemory.getDismissedTopics(); };

    type ("sounds good, next");
    EXPECT_EQ (textFromEnd (1), "sounds good, next");
    EXPECT_EQ (lastText(), "Got it. I'll leave that alone and look for something else next time you analyze.");
    expectIdle();
    EXPECT_EQ (dismissals(), juce::StringArray ("Kick:mud"));

    // The last assistant message is now the reply, which names no topic; the same dismissal again
    // is remembered once.
    type ("keep it");
    EXPECT_EQ (dismissals(), juce::StringArray ("Kick:mud", "Kick:general_advice"));
    type ("keep it");
    EXPECT_EQ (dismissals(), juce::StringArray ("Kick:mud", "Kick:general_advice"));

    // A channel without a name.
    chat().setAnalysisMode (AnalysisMode::stem, 6);
    type ("it's intentional");
    EXPECT_EQ (dismissals(), juce::StringArray ("Kick:mud", "Kick:general_advice", "Ch 7:general_advice"));

    // The project keeps them.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("dismissedAdvice"), dismissals().joinIntoString (juce::String::charToString (0x1f)));
    EXPECT_EQ (dismissals().size(), 3);

    // A question is no dismissal, and outside a channel's view a dismissal is a message for the model.
    type ("ok, what else");
    EXPECT_TRUE (awaitRequest (1).bodyText().contains ("ok, what else"));
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);
    type ("sounds good, next");
    EXPECT_TRUE (awaitRequest (2).bodyText().contains ("sounds good, next"));
    EXPECT_EQ (dismissals().size(), 3);
    EXPECT_EQ (aiRequests().size(), 2u);
}

TEST_F (QuestionRoutingPanel, ATrackNameCannotForgeLinesInTheSavedProject)
{
    // A track name carrying the project's list separator and other control characters, as a host
    // (or a hostile peer on the block) may hand it over.
    publishSteady (2, "Kick\x1f" "MSG|A|forged\x1f" "DIS|Snare:mud\n\tX\x7f");
    const auto name = processor.readChannelSlot (2).name;
    EXPECT_EQ (name, "KickMSG|A|forgedDIS|Snare:mudX");

    chat().setAnalysisMode (AnalysisMode::stem, 2);
    chat().getSession().addMessage ("The kick's tail is full of mud around 250 Hz. Cut 3 dB there.", false);
    type ("sounds good, next");
    chat().getSession().saveChatState();

    const auto written = processor.projectMemory.getChatLines();
    EXPECT_EQ (written.dismissedTopics, juce::StringArray (name + ":mud"));

    // Saved and restored, the project holds exactly the lines written: one dismissed topic, no
    // conversation line the name made up.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    editProjectMemory (processor, [] (ProjectMemory& m) { m.chatHistoryLines.clear(); m.dismissedTopics.clear(); });
    processor.setStateInformation (state.getData(), (int) state.getSize());

    const auto restored = processor.projectMemory.copy();
    EXPECT_EQ (restored.chatHistoryLines, written.lines);
    EXPECT_EQ (restored.dismissedTopics, written.dismissedTopics);

    int topicLines = 0;

    for (const auto& line : restored.chatHistoryLines)
    {
        EXPECT_TRUE (line.startsWith ("CTX|") || line.startsWith ("MSG|") || line.startsWith ("DIS|")) << line;
        EXPECT_NE (line, "MSG|A|forged");
        topicLines += line.startsWith ("DIS|") ? 1 : 0;
    }

    EXPECT_EQ (topicLines, 1);

    // Topics that reach the project from elsewhere lose their control characters on the way too.
    processor.projectMemory.addDismissedTopic ("Bass\x1f" "DIS|x:mud");
    EXPECT_TRUE (processor.projectMemory.getDismissedTopics().contains ("BassDIS|x:mud"));
}

TEST_F (QuestionRoutingPanel, TheAnswerToTheReferenceNotePromptBecomesItsNoteAndGoesOn)
{
    publishSteady (1, "Lead Vox");
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, writeSine (home["club.wav"], 110.0)));
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);

    // What the prompt after loading Ref 2 leaves behind.
    chat().noteReferenceLoaded (1, "club.wav");
    EXPECT_EQ (chat().getControls().input.getTextToShowWhenEmpty(), "What do you like about Ref 2?");

    type ("  the punchy kick and the wide pads  ");
    EXPECT_EQ (referenceNote (1), "the punchy kick and the wide pads");
    EXPECT_EQ (chat().getSession().getPendingReferenceNote(), -1);
    EXPECT_EQ (chat().getControls().input.getTextToShowWhenEmpty(), "Ask NUVRA anything about your mix...");
    EXPECT_TRUE (awaitRequest (1).bodyText().contains ("the punchy kick and the wide pads"));

    // The next message is only a question.
    type ("is the low end too big?");
    awaitRequest (2);
    EXPECT_EQ (referenceNote (1), "the punchy kick and the wide pads");

    // An index without a reference drops the prompt and stores nothing.
    chat().noteReferenceLoaded (3, "nothing there");
    type ("and the top end?");
    awaitRequest (3);
    EXPECT_EQ (chat().getSession().getPendingReferenceNote(), -1);
    EXPECT_EQ (chat().getControls().input.getTextToShowWhenEmpty(), "Ask NUVRA anything about your mix...");
}

TEST_F (QuestionRoutingPanel, AViewWithoutAQuestionReportAnswersWithANoteAndSendsNothing)
{
    struct Case
    {
        AnalysisMode mode;
        bool readerLive;
        const char* note;
    };

    const Case cases[] {
        { AnalysisMode::stereoPhase, true, "The stereo & phase view has no question report. Ask about stereo & phase in the Full Mix or Mastering tab." },
        { AnalysisMode::stem, true, "Select your channel (Pads), then click Analyze." },
        { AnalysisMode::stem, false, "No active Reader channels found. Place NUVRA Reader on each channel strip first, then click Analyze." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        setReaderAge (c.readerLive ? 0.0 : 40000.0);

        if (c.readerLive)
            publishSteady (1, "Pads");

        chat().setAnalysisMode (c.mode, -1);
        const auto before = chat().getSession().getMessageCounter();

        type ("what would you change first?");
        EXPECT_EQ (textFromEnd (1), "what would you change first?");
        EXPECT_EQ (lastText(), c.note);
        EXPECT_EQ (chat().getSession().getMessageCounter(), before + 2);
        EXPECT_TRUE (chat().getControls().input.isEmpty());
        expectIdle();
        chat().setAnalysisMode (AnalysisMode::stemsOverview, -1);
    }

    // Nothing went to the relay; the panel takes the next question at once and the relay sees only that one.
    setReaderAge (0.0);
    publishSteady (1, "Pads");
    chat().setAnalysisMode (AnalysisMode::fullMix, -1);
    type ("and the full mix?");
    EXPECT_TRUE (awaitRequest (1).bodyText().contains ("and the full mix?"));
    EXPECT_EQ (aiRequests().size(), 1u);
}

namespace
{
/** Blocks of analysis work on one file, counted from any thread (see StopFlags::observeBlocks). */
struct BlocksOnFile
{
    BlocksOnFile() { StopFlags::observeBlocks (&observe); }
    ~BlocksOnFile() { StopFlags::observeBlocks (nullptr); }

    static void observe (const float* audio)
    {
        if (audio != nullptr && audio == watched.load())
            ++count;
    }

    static inline std::atomic<const float*> watched { nullptr };
    static inline std::atomic<int> count { 0 };
};
} // namespace

TEST_F (QuestionRoutingPanel, AReferenceDroppedOverALongOneUnderAnalysisIsAnalysedAtOnceAndTheQuestionWaitsOnlyForIt)
{
    storeFinishedMasteringAnalysis (processor);
    chat().setAnalysisMode (AnalysisMode::mastering, -1);
    relay.on ("/ai", RelayResponse::answer ("OK"));

    // The wrong file, a long one, is dropped on the first chip; its analysis gets under way.
    const BlocksOnFile blocks;
    const auto wrong = writeAudioFile (home["whole album.wav"], test::makeSine (2, 60 * 44100, 110.0, 44100.0, 0.4f), 44100.0);
    const auto right = writeAudioFile (home["single.wav"], test::makeSine (2, 2 * 44100, 440.0, 44100.0, 0.4f), 44100.0);
    editor->onReferenceDropped (0, wrong);
    ASSERT_TRUE (pumpUntil ([this] { return processor.getSlots().getReferenceSlotState (0).loaded; }));
    BlocksOnFile::watched = processor.getSlots().copyAudio (StemReferenceSlots::SlotKind::reference, 0).audio.getBuffer().getReadPointer (0);
    ASSERT_TRUE (pumpUntil ([] { return BlocksOnFile::count.load() > 0; }));

    // The right file is dropped over it and loads; the question typed then waits for the right
    // file's analysis only: the long one's stops at its next look.
    editor->onReferenceDropped (0, right);
    ASSERT_TRUE (pumpUntil ([this, &right] { return processor.getSlots().getReferenceSlotState (0).path == FilePathText::of (right); }));
    const int blocksWhenLetGo = BlocksOnFile::count.load();
    type ("Is my master too bright?");
    ASSERT_TRUE (pumpUntil ([this] { return ! aiRequests().empty(); }));
    EXPECT_LE (BlocksOnFile::count.load(), blocksWhenLetGo + 1) << "the long file's analysis went on after it was let go";

    const auto slot = processor.getSlots().copyReference (0);
    EXPECT_TRUE (slot.analysed);
    EXPECT_NEAR (slot.analysis.analysisSeconds, 2.0f, 0.01f) << "the stored analysis is not the right file's";
    EXPECT_TRUE (aiRequests()[0].bodyText().contains ("=== Ref 1")) << aiRequests()[0].bodyText();
    ASSERT_TRUE (pumpUntil ([this] { return ! chat().getSession().isBusy(); }));
}
