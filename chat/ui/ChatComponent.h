#pragma once

#include "chat/ChatSession.h"
#include "chat/ui/ChatHistoryComponent.h"
#include "chat/ui/OverlayCards.h"
#include "look/NuvraLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
class NuvraAudioProcessor;

/** The chat panel of the editor: the scrolling message history, the text input with Send, the
    Analyze button with its status dot and progress strip, the TEXT / VISUAL switch, the rating row
    and the onboarding, bug-report and update cards.

    It only lays out, paints and forwards: the conversations, the Analyze run, the answers and the
    service actions are its ChatSession's, which tells it what to show through ChatView.

    Message thread only. Work it posts to the message thread does nothing once the panel is gone.
*/
class ChatComponent : public juce::Component,
                      private ChatView
{
public:
    /** A panel on `processor` whose session sends its requests through `requestSender` (the relay
        client when none is given). */
    explicit ChatComponent (NuvraAudioProcessor& processor, std::unique_ptr<RequestSender> requestSender = {});

    ~ChatComponent() override;

    /** The chat behind the panel. */
    ChatSession& getSession() noexcept { return session; }
    const ChatSession& getSession() const noexcept { return session; }

    //==============================================================================================
    // The editor's entry points, forwarded to the session

    /** Adds an assistant message (the editor's notes about stems and reference tracks). */
    void appendAssistantMessage (const juce::String& text) { session.addMessage (text, false); }
    void setAnalysisMode (AnalysisMode newMode, int newChannel) { session.setAnalysisMode (newMode, newChannel); }
    void analyzeClicked() { session.analyzeClicked(); }
    void noteReferenceLoaded (int index, const juce::String& displayName) { session.noteReferenceLoaded (index, displayName); }
    void sendStemsList (const juce::String& stems, const juce::String& references, const juce::String& genre)
    {
        session.sendStemsList (stems, references, genre);
    }

    /** Clears the history's status text (the editor does so on every tick). */
    void clearStatusText();

    /** The chat text size changed (globalFontScale): the input takes the new font, the history
        measures its rows again and sets its height, and the panel lays out and repaints. */
    void textScaleChanged();

    /** Send's click and the input's Return key: a question the session takes leaves the VISUAL view
        and the input. */
    void sendClicked();

    /** Switches between the chat (false) and the visual advice view (true), remembered in the
        settings. */
    void setVisualMode (bool shouldShowVisual);
    bool isVisualMode() const noexcept { return visualMode; }

    //==============================================================================================
    // Cards, status and the VISUAL view

    /** The bug-report card, emptied and ready, over the editor with the keyboard focus in its text. */
    void showBugReport();

    /** Puts one of the cards over the whole top-level component, in front, at its full size. */
    void showOverlayOnTop (juce::Component& overlay);

    /** The periodic housekeeping (the visual view's 700 ms tick and every TEXT / VISUAL click): the
        session's update notice and installer download, the mode buttons' colours, history or visual
        view, and the visual view's rows. */
    void refreshStatus();

    /** Takes the VISUAL view and the function that refreshes its rows. */
    void setVisualView (std::unique_ptr<juce::Component> view, std::function<void()> rebuildRows);
    /** The VISUAL view given by the editor; null without one. */
    juce::Component* getVisualView() const noexcept { return visualPanel.get(); }

    /** The panel's controls and cards, for the editor's tour that points at them and for tests
        that click them. */
    struct Controls
    {
        juce::TextButton &analyze, &send, &text, &visual, &yes, &no;
        juce::TextEditor& input;
        juce::Viewport& historyViewport;
        ChatHistoryComponent& history;
        WelcomeOverlay& welcome;
        ConsentOverlay& consent;
        UpdateOverlay& update;
        BugReportOverlay& bugReport;
    };

    Controls getControls() noexcept;

    /** Where the status dot beside Analyze is drawn. */
    juce::Rectangle<int> getStatusDotBounds() const noexcept { return statusDotBounds; }

    /** The strip under the top row that shows the Analyze run: pulsing while armed, a sweep while
        asking, and while capturing outside Mastering a bar that grows with the capture's ticks. */
    juce::Rectangle<int> getProgressStripBounds() const noexcept { return { 0, progressStripY, getWidth(), progressStripHeight }; }

    //==============================================================================================
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    static constexpr int progressStripY = 33, progressStripHeight = 3;

    //==============================================================================================
    // What the session shows through the panel
    void showConversation (const ChatMessages& messages, bool scrollToEnd) override;
    void showNewMessage (const ChatMessage& message) override;
    void conversationChanged (AnalysisMode newMode) override;
    void showInputPrompt (const juce::String& text, bool asksForNote) override;
    void analyzeLookChanged() override;
    void ratingRowChanged() override;
    void showUpdateOffer (const StatusRefresh::UpdateOffer& offer) override;
    void showConsentCard() override;
    void showWelcomeCard() override;

    //==============================================================================================
    NuvraLookAndFeel lookAndFeel;
    ChatHistoryComponent history;
    juce::Viewport historyViewport;
    juce::TextEditor input;
    juce::TextButton sendButton { "Send" };
    juce::TextButton analyzeButton { "Analyze" };
    juce::TextButton textButton { "TEXT" };
    juce::TextButton visualButton { "VISUAL" };
    juce::Label ratingLabel { {}, "Was this advice helpful?" };
    juce::TextButton yesButton { "YES" };
    juce::TextButton noButton { "NO" };
    juce::Rectangle<int> statusDotBounds;
    bool visualMode = false;

    WelcomeOverlay welcomeOverlay;
    ConsentOverlay consentOverlay;
    UpdateOverlay updateOverlay;
    BugReportOverlay bugReportOverlay;
    std::unique_ptr<juce::Component> visualPanel;
    std::function<void()> rebuildVisualRows;

    // Last: it shows itself through the members above from its constructor on.
    ChatSession session;

    void applyInputColours();
    /** Constructor's part for the cards. */
    void setUpOverlays();
    /** The view part of the refresh: the mode buttons' colours, history or visual view, the rows. */
    void refreshView();
    void scrollToBottom();
    void scrollToTop();
    /** Scrolls to the bottom after two turns of the message loop, when the history is laid out. */
    void scrollToBottomLater();
    template <typename Fn>
    void post (Fn&& fn);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatComponent)
};
} // namespace nuvra
