// The chat panel inside the real editor: messages the builders add through their panel interface
// appear in it, the processor's saved state holds them, and a fresh processor restored from that
// state gives a new editor the same conversations. Also the picture of the panel in the editor.
#include "helpers/EditorTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Adds to EditorFixture only a helper that reads what the chat's history component holds, so tests
// compare what the panel shows rather than what the session stores.
struct ChatEndToEnd : EditorFixture
{
    // Copies each message's text in the order the history holds them; an empty history gives an
    // empty array.
    static juce::StringArray texts (ChatComponent& chat)
    {
        juce::StringArray result;

        for (const auto& m : chat.getControls().history.getMessages())
            result.add (m.text);

        return result;
    }
};

// A multi-line assistant answer with a heading, a bullet and a value line; several checks compare
// it whole, both in the panel and in the saved state.
const char* const answer = "LOUDNESS\nYour mix reads -9.2 LUFS integrated.\n- Pull the limiter back by 2 dB\nRMS: -12 dBFS";
} // namespace

TEST_F (ChatEndToEnd, BuilderMessagesReachTheProjectAndANewEditor)
{
    auto& chat = openEditor().chat;
    auto& panel = chat.getSession();

    // Switching to full mix first files the question and answer under that conversation; -1 is the
    // channel used for every view that is not one stem.
    chat.setAnalysisMode (AnalysisMode::fullMix, -1);
    panel.addMessage ("How loud is my mix?", true);
    chat.getSession().getReportBuilder().postAssistantMessage (answer);

    // Three messages, not two: the question and answer sit at indices 1 and 2, so the mode switch
    // put a message of its own at index 0.
    ASSERT_EQ (panel.getMessages().size(), 3u);
    EXPECT_EQ (texts (chat)[1], "How loud is my mix?");
    EXPECT_EQ (texts (chat)[2], answer);

    // Moving to the stems overview files the full-mix conversation away and shows the overview's
    // own, which holds two messages once the new answer is posted.
    chat.setAnalysisMode (AnalysisMode::stemsOverview, -1);
    chat.getSession().getReportBuilder().postAssistantMessage (juce::String::fromUTF8 ("Überblick: alles gut"));
    const auto overview = texts (chat);
    ASSERT_EQ (overview.size(), 2);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    const auto saved = xml->getStringAttribute ("chatHistory");
    EXPECT_TRUE (saved.contains (juce::String ("MSG|A|") + answer));
    EXPECT_TRUE (saved.contains (juce::String::fromUTF8 ("MSG|A|Überblick: alles gut")));

    // The first editor goes before the fresh processor opens one, so nothing the fresh editor
    // shows can come from the old one.
    editor.reset();

    UniqueBlockName freshBlock;
    NuvraAudioProcessor fresh { freshBlock.name };
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<NuvraPluginEditor> freshEditor (dynamic_cast<NuvraPluginEditor*> (fresh.createEditor()));
    ASSERT_NE (freshEditor, nullptr);
    auto& freshChat = freshEditor->chat;

    // The fresh editor opens on the view shown when the state was saved, with the same texts and
    // its counter of 2.
    EXPECT_EQ (texts (freshChat), overview);
    EXPECT_EQ (freshChat.getSession().getMessageCounter(), 2);

    // Switching back brings the stored full-mix conversation out of the restored state, counter 3
    // for its three messages.
    freshChat.setAnalysisMode (AnalysisMode::fullMix, -1);
    ASSERT_EQ (texts (freshChat).size(), 3);
    EXPECT_EQ (texts (freshChat)[2], answer);
    EXPECT_EQ (freshChat.getSession().getMessageCounter(), 3);

    // The editor is destroyed before the processor that created it, and the pumped messages run
    // while that processor still exists.
    freshEditor.reset();
    pumpMessages (20);
}

TEST_F (ChatEndToEnd, ThePanelInTheEditorAtTheDefaultSize)
{
    auto& editor = openEditor();
    ASSERT_EQ (editor.getWidth(), NuvraPluginEditor::defaultWidth);
    auto& chat = editor.chat;

    chat.setAnalysisMode (AnalysisMode::fullMix, -1);

    // Eight exchanges plus the two below make the history taller than its viewport, which the wait
    // further down relies on.
    for (int i = 0; i < 3; ++i)
    {
        chat.getSession().addMessage ("Is channel " + juce::String (i + 1) + " too loud?", true);
        chat.getSession().addMessage ("CHANNEL " + juce::String (i + 1) + "\nIt sits 2 dB above the genre's range at -12 LUFS.", false);
    }

    chat.getSession().addMessage ("How does my mix sit against the genre?", true);
    chat.getSession().addMessage (answer, false);
    chat.getSession().addMessage ("And the low end?", true);
    chat.getSession().addMessage ("LOW END\nThe kick and the bass share 60 Hz.\n- Cut 3 dB at 300 Hz on the bass\n-- SEVERITY: MEDIUM\nNext Steps\n"
                     "Check the mix in mono after the cut.", false);
    chat.getControls().input.setText ("Is the vocal too bright?");
    // The wait ends only once the viewport has scrolled away from the top; the text left in the
    // input also shows in the picture.
    ASSERT_TRUE (pumpUntil ([&] { return chat.getControls().historyViewport.getViewPositionY() > 0; }));

    const auto image = snapshot (editor, "ChatPanel-in-editor-Dark");
    const auto panelArea = chat.getBoundsInParent();
    EXPECT_GT (panelArea.getWidth(), 400);
    // The viewport's bounds are moved from panel into editor coordinates; more than 5000 pixels
    // unlike the inset colour means the messages were drawn.
    EXPECT_GT (countPixelsUnlike (image, chat.getControls().historyViewport.getBounds() + panelArea.getPosition(), ThemePalette::inset), 5000);
    // A pixel just inside the panel's left edge, 20 down, must still show the inset colour.
    EXPECT_TRUE (pixelIs (image, panelArea.getX() + 1, panelArea.getY() + 20, ThemePalette::inset));
}
