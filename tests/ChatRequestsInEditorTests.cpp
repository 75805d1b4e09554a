// Requests of the chat panel inside the real editor, answered by a relay over HTTP on loopback: the
// stems-list request and an Analyze never stop each other (the later one waits for the earlier
// answer), an answer to a view the user has left is kept in that view's conversation without
// taking the user away from where they are now, the genre of a project restored under the open
// editor is the one the editor shows and the stems list sends, and an emoji that the relay's JSON
// escapes as a surrogate pair reaches the chat as the one character it is.
#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"
#include "helpers/TestRelay.h"

#include "chat/CaptureFlow.h"
#include "processor/GenreList.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct EditorRequests : EditorFixture
{
    EditorRequests()
    {
        host.masterTone = true;
        openEditor().stopTimer(); // the editor's ticks come from the test
    }

    ~EditorRequests() override
    {
        // The request thread stops with the panel, before the relay goes away.
        editor.reset();
        pumpMessages (20);
    }

    ChatComponent& chat() { return editor->chat; }
    ChatSession& session() { return editor->chat.getSession(); }

    void setPlaying (bool playing) { host.setPlaying (playing); }

    /** One 30 ms tick of the chat panel's timer after a block of the host. */
    void tick()
    {
        host.processBlock();
        session().tick();
    }

    /** A live Reader named Bass on channel 1, and a Full Mix analysis of it asked for: the tab,
        Analyze, playback and the whole capture window. */
    void askForFullMixAnalysis()
    {
        publishReader (1, "Bass");
        clickTab (*editor, 1);
        processor.addChannelReading (1, processor.readChannelSlot (1));
        chat().getControls().analyze.onClick();
        ASSERT_TRUE (session().getAnalyzeRun().isArmed());
        setPlaying (true);

        for (int i = 0; i <= CaptureFlow::captureTicks && ! session().getAnalyzeRun().isAsking(); ++i)
            tick();

        setPlaying (false);
        ASSERT_TRUE (session().getAnalyzeRun().isAsking());
        ASSERT_EQ (chat().getControls().analyze.getButtonText(), "Asking...");
    }

    /** A stem file in channel `channel`'s slot (no Reader there). */
    void loadStem (int channel, const char* name)
    {
        ASSERT_TRUE (processor.getSlots().loadStemFile (channel, writeSine (files[juce::String (name) + ".wav"], 110.0 * (channel + 1))));
    }

    /** The model requests the relay received so far (the panel also asks for its service status). */
    std::vector<RecordedRequest> aiRequests() const { return relay.requestsTo ("/ai"); }

    bool awaitRequests (size_t count, int limitMs = 20000)
    {
        return pumpUntil ([&] { return aiRequests().size() >= count; }, limitMs);
    }

    /** The texts of the conversation of `mode` and `channel`: the shown one, or as it was filed. */
    juce::StringArray conversationOf (AnalysisMode mode, int channel = -1)
    {
        if (session().getMode() == mode && session().getChannel() == channel)
            return shownTexts (chat());

        juce::StringArray texts;
        const auto& filed = session().getConversations();

        if (const auto found = filed.find ({ mode, channel }); found != filed.end())
            for (const auto& m : found->second.storedMessages)
                texts.add (m.text);

        return texts;
    }

    bool conversationHolds (AnalysisMode mode, const juce::String& text, int channel = -1)
    {
        return conversationOf (mode, channel).contains (text);
    }

    /** A relay that answers the stems list and the Analyze requests after the given delays. */
    void answerAfter (int stemsDelayMs, int analyzeDelayMs)
    {
        relay.on ("/ai", [stemsDelayMs, analyzeDelayMs] (const RecordedRequest& request, int)
        {
            if (request.header ("X-NUVRA-Kind") == "stems")
                return RelayResponse::answer (stemsAnswer, "rec-stems").after (stemsDelayMs);

            return RelayResponse::answer (fullMixAnswer, "rec-mix").after (analyzeDelayMs);
        });
    }

    static constexpr const char* stemsAnswer = "Your stems sit well together.";
    static constexpr const char* fullMixAnswer = "Bass:\nCut 250 Hz by 2 dB.";

    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    ScopedTempFolder files;

    BlockHost host { processor };
};
} // namespace

TEST_F (EditorRequests, AStemsListArrivingDuringAFullMixAnalysisWaitsForItsAnswer)
{
    answerAfter (0, 1500);
    askForFullMixAnalysis();
    ASSERT_TRUE (awaitRequests (1));
    EXPECT_EQ (aiRequests()[0].header ("X-NUVRA-Kind"), "analyze");

    // The Reader goes quiet and the user asks for the loaded stem files from the Stems tab.
    loadStem (5, "Pads");
    setReaderAge (5000);
    clickTab (*editor, 0);
    EXPECT_TRUE (editor->stemsJobBusy.load()) << "no live Reader: the stem files are analysed";

    // Both answers arrive, each in the conversation it was asked from; the stems list went out
    // only after the analysis had its answer.
    ASSERT_TRUE (pumpUntil ([&] { return conversationHolds (AnalysisMode::stemsOverview, stemsAnswer); }, 20000));
    EXPECT_TRUE (conversationHolds (AnalysisMode::fullMix, fullMixAnswer));
    EXPECT_FALSE (conversationHolds (AnalysisMode::stemsOverview, fullMixAnswer));
    const auto requests = aiRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].header ("X-NUVRA-Kind"), "stems");
    EXPECT_GE (requests[1].arrivedMs - requests[0].arrivedMs, 1400.0);
    EXPECT_TRUE (editor->stemsTabDot);

    ASSERT_TRUE (pumpUntil ([&] { return ! session().isBusy(); }));
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
    EXPECT_TRUE (chat().getControls().analyze.isEnabled());
    EXPECT_TRUE (chat().getControls().send.isEnabled());
}

TEST_F (EditorRequests, AnAnalyzeDuringTheStemsListWaitsForItsAnswerAndTheStemsListKeepsTheCaption)
{
    answerAfter (1500, 0);
    loadStem (5, "Pads");
    clickTab (*editor, 0);
    ASSERT_TRUE (awaitRequests (1));
    EXPECT_EQ (aiRequests()[0].header ("X-NUVRA-Kind"), "stems");

    // While the stems list is asked, both buttons are off and Analyze keeps its caption.
    EXPECT_TRUE (session().isBusy());
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
    EXPECT_FALSE (chat().getControls().analyze.isEnabled());
    EXPECT_FALSE (chat().getControls().send.isEnabled());

    // A Reader appears; the user moves to Full Mix and analyses it before the stems answer is in.
    askForFullMixAnalysis();
    EXPECT_EQ (aiRequests().size(), 1u) << "the analysis waits for the stems answer";

    ASSERT_TRUE (pumpUntil ([&] { return conversationHolds (AnalysisMode::fullMix, fullMixAnswer); }, 20000));
    EXPECT_TRUE (conversationHolds (AnalysisMode::stemsOverview, stemsAnswer));
    const auto requests = aiRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].header ("X-NUVRA-Kind"), "analyze");
    EXPECT_GE (requests[1].arrivedMs - requests[0].arrivedMs, 1400.0);

    ASSERT_TRUE (pumpUntil ([&] { return ! session().isBusy(); }));
    EXPECT_FALSE (session().getAnalyzeRun().isAsking());
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "Analyze");
    EXPECT_TRUE (chat().getControls().analyze.isEnabled());
    EXPECT_EQ (session().getPendingRecord(), "rec-mix");
}

TEST_F (EditorRequests, AnEmojiEscapedAsASurrogatePairReadsAsOneCharacterInTheChat)
{
    // Common JSON writers escape every emoji so. The relay's own message is shown as it came.
    relay.on ("/ai", RelayResponse::json (426, R"({"error":"update_required","message":"\ud83c\udfa7 Update NUVRA first."})"));
    loadStem (5, "Pads");
    clickTab (*editor, 0);
    ASSERT_TRUE (awaitRequests (1));
    ASSERT_TRUE (pumpUntil ([&] { return ! session().isBusy(); }, 20000));
    EXPECT_TRUE (conversationHolds (AnalysisMode::stemsOverview, juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7 Update NUVRA first.")))
        << conversationOf (AnalysisMode::stemsOverview).joinIntoString ("\n---\n");
}

TEST_F (EditorRequests, AFullMixAnswerLeavesAMasteringCaptureArmedSinceWhereItIs)
{
    answerAfter (0, 1000);
    askForFullMixAnalysis();
    ASSERT_TRUE (awaitRequests (1));

    // The user goes on to Mastering and arms a capture there while the Full Mix answer is on its way.
    clickTab (*editor, 2);
    chat().getControls().analyze.onClick();
    ASSERT_TRUE (session().getAnalyzeRun().isArmed());
    const auto masteringBefore = shownTexts (chat());

    ASSERT_TRUE (pumpUntil ([&] { return conversationHolds (AnalysisMode::fullMix, fullMixAnswer); }, 20000));
    EXPECT_EQ (session().getMode(), AnalysisMode::mastering);
    EXPECT_EQ (editor->currentTab, 2);
    EXPECT_TRUE (session().getAnalyzeRun().isArmed());
    EXPECT_TRUE (session().isTicking());
    EXPECT_EQ (chat().getControls().analyze.getButtonText(), "* Analyze");
    EXPECT_EQ (shownTexts (chat()), masteringBefore) << "nothing of the Full Mix answer lands in Mastering";

    // The answer still stands for a Full Mix analysis: the advice log, the last Full Mix answer, the dot.
    EXPECT_TRUE (editor->stemsTabDot);
    EXPECT_EQ (session().getBuilderState().lastFullMixAnswer, fullMixAnswer);
    ASSERT_EQ (session().getBuilderState().adviceLog.size(), 1u);
    EXPECT_EQ (session().getBuilderState().adviceLog[0].topic, "Bass");

    // The armed capture runs as armed, and the Full Mix tab shows its answer at the end.
    setPlaying (true);
    tick();
    EXPECT_TRUE (session().getAnalyzeRun().isCapturing());
    setPlaying (false);

    clickTab (*editor, 1);
    const auto fullMix = shownTexts (chat());
    EXPECT_TRUE (fullMix.contains (fullMixAnswer));
    EXPECT_EQ (session().getMessageCounter(), fullMix.size());
}

TEST_F (EditorRequests, AnAnswerToAViewLeftIsKeptInItsConversation)
{
    struct Case
    {
        AnalysisMode askedIn;
        int channel;
        AnalysisMode movedTo;
    };

    const Case cases[] {
        { AnalysisMode::fullMix, -1, AnalysisMode::mastering },
        { AnalysisMode::mastering, -1, AnalysisMode::stemsOverview },
        { AnalysisMode::stem, 1, AnalysisMode::fullMix },
    };

    publishReader (1, "Bass");
    int answered = 0;

    for (const auto& c : cases)
    {
        const auto answer = "Answer " + juce::String (++answered) + ".";
        relay.on ("/ai", RelayResponse::answer (answer).after (500));
        chat().setAnalysisMode (c.askedIn, c.channel);
        chat().getControls().input.setText ("How is the low end?");
        chat().sendClicked();
        ASSERT_TRUE (session().isBusy()) << (int) c.askedIn;

        chat().setAnalysisMode (c.movedTo, -1);
        const auto shownBefore = shownTexts (chat());
        ASSERT_TRUE (pumpUntil ([&] { return conversationHolds (c.askedIn, answer, c.channel); }, 20000)) << (int) c.askedIn;
        EXPECT_EQ (session().getMode(), c.movedTo);
        EXPECT_EQ (shownTexts (chat()), shownBefore);

        // Back in the view it was asked in, the answer follows the question.
        chat().setAnalysisMode (c.askedIn, c.channel);
        const auto back = shownTexts (chat());
        ASSERT_GE (back.size(), 2);
        EXPECT_EQ (back[back.size() - 2], "How is the low end?");
        EXPECT_EQ (back[back.size() - 1], answer);
    }
}

TEST_F (EditorRequests, TheGenreOfAProjectRestoredUnderTheEditorIsShownAndSent)
{
    answerAfter (0, 0);
    editor->onGenreChosen (GenreList.indexOf ("Techno") + 1);
    ASSERT_EQ (editor->genreButton.getButtonText(), "Techno  v");

    const auto savedWith = [] (const juce::String& genre)
    {
        UniqueBlockName otherBlock;
        NuvraAudioProcessor other { otherBlock.name };
        other.setSelectedGenre (genre);
        juce::MemoryBlock state;
        other.getStateInformation (state);
        return state;
    };

    const std::pair<const char*, const char*> cases[] { { "Jazz", "Jazz" }, { "Unknown", "Tech House" }, { "Drum & Bass", "Drum & Bass" } };

    for (const auto& [restored, shown] : cases)
    {
        const auto state = savedWith (restored);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (pumpUntil ([&] { return editor->selectedGenre == shown; }, 5000)) << restored;
        EXPECT_EQ (editor->genreButton.getButtonText(), juce::String (shown) + "  v");
        EXPECT_EQ (processor.getSelectedGenre(), shown);

        juce::StringArray ticked;
        const auto menu = editor->buildGenreMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);

        EXPECT_EQ (ticked, juce::StringArray (shown));
    }

    // The stems list of the Stems tab names the restored genre, as the Analyze header does.
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.getSlots().isReloading(); }));
    loadStem (4, "Keys");
    clickTab (*editor, 0);
    ASSERT_TRUE (awaitRequests (1));
    EXPECT_TRUE (aiRequests()[0].bodyText().contains ("Genre context: Drum & Bass")) << aiRequests()[0].bodyText();
    EXPECT_EQ (aiRequests()[0].header ("X-NUVRA-Genre"), "Drum & Bass");
}
