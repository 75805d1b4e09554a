/*
 * Builds the chat panel, wires its controls to the ChatSession, and carries out the session's
 * ChatView calls on the history, input and buttons. Typed questions go from Return or Send through
 * `sendClicked` to the session, and the session answers through the ChatView overrides here.
 * Layout reserves the top row, the input row and, while a record awaits rating, the rating row,
 * and gives the rest to the history viewport. Scrolling is posted to the message thread because
 * the history's height settles only after layout. Each posted job checks a SafePointer, so it is
 * dropped once the panel is deleted. `paint` draws the status dot and the progress strip from the
 * session's Analyze run.
 */
#include "chat/ui/ChatComponent.h"

#include "processor/Settings.h"
#include "processor/SettingsChoices.h"
#include "service/ChatLimits.h"

namespace nuvra
{
namespace
{
// The 34-high top row ends where the progress strip at y 33, 3 high, straddles its bottom edge.
constexpr int topRowHeight = 34;
constexpr int inputRowHeight = 44;
constexpr int ratingRowHeight = 26;

bool readVisualMode()
{
    SettingsAccess settings;
    // The stored VISUAL choice, or TEXT when the settings hold none.
    return SettingsChoices::readFlag (settings.getProperties(), "visual_mode", false);
}
} // namespace

// `visualMode` is declared before `session`, so it is set before the session, which may show
// things from its constructor, exists.
ChatComponent::ChatComponent (NuvraAudioProcessor& p, std::unique_ptr<RequestSender> requestSender)
    : visualMode (readVisualMode()),
      session (p, *this, std::move (requestSender))
{
    setLookAndFeel (&lookAndFeel);

    // The viewport does not own the history; it is a member and outlives the viewport's use of it.
    historyViewport.setViewedComponent (&history, false);
    historyViewport.setScrollBarsShown (true, false);
    historyViewport.setScrollBarThickness (4);
    addAndMakeVisible (historyViewport);

    input.setMultiLine (false);
    input.setReturnKeyStartsNewLine (false);
    input.setScrollbarsShown (false);
    applyInputColours();
    input.setTextToShowWhenEmpty ("Ask NUVRA anything about your mix...", ThemePalette::dimText);
    // Return and Send share one path, so both trim, check and send the same way.
    input.onReturnKey = [this] { sendClicked(); };
    addAndMakeVisible (input);

    sendButton.setLookAndFeel (&lookAndFeel);
    sendButton.onClick = [this] { sendClicked(); };
    addAndMakeVisible (sendButton);

    analyzeButton.setLookAndFeel (&lookAndFeel);
    analyzeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::accentDark);
    analyzeButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::accent);
    analyzeButton.onClick = [this]
    {
        // Clicks are ignored while the session is busy; the editor's own `analyzeClicked` forwards
        // without this check.
        if (! session.isBusy())
            session.analyzeClicked();
    };
    addAndMakeVisible (analyzeButton);

    for (auto* button : { &textButton, &visualButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (button);
    }

    textButton.onClick = [this] { setVisualMode (false); };
    visualButton.onClick = [this] { setVisualMode (true); };
    // Set without notification so nothing reacts to the initial state.
    textButton.setToggleState (! visualMode, juce::dontSendNotification);
    visualButton.setToggleState (visualMode, juce::dontSendNotification);

    ratingLabel.setColour (juce::Label::textColourId, ThemePalette::dimText);
    ratingLabel.setJustificationType (juce::Justification::centredRight);
    // Added hidden; `ratingRowChanged` shows it when a record awaits rating.
    addChildComponent (ratingLabel);

    for (auto* button : { &yesButton, &noButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, ThemePalette::control);
        addChildComponent (button);
    }

    yesButton.onClick = [this] { session.rateAdvice (true); };
    noButton.onClick = [this] { session.rateAdvice (false); };

    setUpOverlays();
}

ChatComponent::~ChatComponent()
{
    // Clears every look-and-feel pointer that refers to the member `lookAndFeel`, the welcome
    // card's start button included, so no component still uses it when the panel goes.
    for (auto* button : { &sendButton, &analyzeButton, &textButton, &visualButton, &yesButton, &noButton, &welcomeOverlay.startButton })
        button->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

ChatComponent::Controls ChatComponent::getControls() noexcept
{
    return { analyzeButton, sendButton, textButton, visualButton, yesButton, noButton, input, historyViewport, history,
             welcomeOverlay, consentOverlay, updateOverlay, bugReportOverlay };
}

//==================================================================================================
template <typename Fn>
void ChatComponent::post (Fn&& fn)
{
    // The job is moved into the callback; it runs on a later message-loop turn only if the panel
    // still exists.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ChatComponent> (this), fn = std::forward<Fn> (fn)]
    {
        if (auto* self = safe.getComponent())
            fn (*self);
    });
}

void ChatComponent::showConversation (const ChatMessages& messages, bool scrollToEnd)
{
    // A very long conversation is kept whole by the session; the view lays out only its newest part.
    history.setMessages (ChatLimits::messagesToShow (messages));

    // Scrolling to the end waits two turns so the new rows are laid out; the top needs only one.
    if (scrollToEnd)
        scrollToBottomLater();
    else
        post ([] (ChatComponent& self) { self.scrollToTop(); });
}

void ChatComponent::showNewMessage (const ChatMessage& message)
{
    if (message.fromUser)
    {
        history.appendMessage (message.text, true);
        // The user's own message: show the end of the history.
        post ([] (ChatComponent& self) { self.scrollToBottom(); });
        return;
    }

    // An answer is read from its start.
    const auto previousHeight = history.getHeight();
    history.appendMessage (message.text, false);
    // The view starts 8 above where the answer begins, so an old height of 1200 puts the view at
    // 1192 and the answer's first line shows below a sliver of the previous row.
    post ([y = juce::jmax (0, previousHeight - 8)] (ChatComponent& self) { self.historyViewport.setViewPosition (0, y); });
}

void ChatComponent::conversationChanged (AnalysisMode newMode)
{
    // Summary cards survive only when the new mode is the stems overview.
    if (newMode != AnalysisMode::stemsOverview)
        history.clearSummaryCards();

    history.setStatusText ({});
}

void ChatComponent::showInputPrompt (const juce::String& text, bool asksForNote)
{
    // A prompt that asks for a note is drawn in the accent colour and takes the keyboard focus.
    input.setTextToShowWhenEmpty (text, asksForNote ? ThemePalette::accent : ThemePalette::dimText);

    if (asksForNote)
        input.grabKeyboardFocus();
}

void ChatComponent::analyzeLookChanged()
{
    const auto& look = session.getButtonsLook();
    analyzeButton.setButtonText (look.analyzeCaption);
    analyzeButton.setEnabled (look.analyzeEnabled);
    sendButton.setEnabled (look.sendEnabled);
    repaint();
}

void ChatComponent::ratingRowChanged()
{
    // The row is shown exactly when `resized` reserves space for it, under the same check, so the
    // layout runs again here.
    const bool shown = session.getPendingRecord().isNotEmpty();

    for (auto* c : std::initializer_list<juce::Component*> { &ratingLabel, &yesButton, &noButton })
        c->setVisible (shown);

    resized();
}

void ChatComponent::clearStatusText()
{
    history.setStatusText ({});
}

void ChatComponent::textScaleChanged()
{
    applyInputColours();

    // The history keeps its width, so it is not resized: its rows are measured at the new size here,
    // before the layout below scrolls to its new end.
    history.layoutMessages();
    resized();
    repaint();
}

void ChatComponent::sendClicked()
{
    const auto text = input.getText().trim();

    // A rejected question stays in the input for the user to change.
    if (! session.acceptsQuestion (text))
        return;

    // Leaves the VISUAL view first so the answer appears in the history.
    if (visualMode)
        setVisualMode (false);

    session.sendQuestion (text);
    input.clear();
}

//==================================================================================================
void ChatComponent::scrollToBottom()
{
    // Clamped to 0 when the history is shorter than the viewport.
    historyViewport.setViewPosition (0, juce::jmax (0, history.getHeight() - historyViewport.getHeight()));
}

void ChatComponent::scrollToTop()
{
    historyViewport.setViewPosition (0, 0);
}

void ChatComponent::scrollToBottomLater()
{
    // Two nested posts: the scroll runs after the history's layout, which the first turn lets
    // happen.
    post ([] (ChatComponent& self) { self.post ([] (ChatComponent& later) { later.scrollToBottom(); }); });
}

//==================================================================================================
void ChatComponent::applyInputColours()
{
    input.setColour (juce::TextEditor::backgroundColourId, ThemePalette::control);
    input.setColour (juce::TextEditor::textColourId, ThemePalette::text);
    input.setColour (juce::TextEditor::outlineColourId, ThemePalette::border);
    input.setColour (juce::TextEditor::focusedOutlineColourId, ThemePalette::accent);
    input.setFont (juce::Font (15.0f * ChatHistoryComponent::currentScale(), juce::Font::plain));
    // `setFont` affects only text typed later, so the existing text is restyled too.
    input.applyFontToAllText (input.getFont());
}

void ChatComponent::lookAndFeelChanged()
{
    applyInputColours();
    input.repaint();
    // The palette is read again so a theme change reaches the Analyze colours set in the
    // constructor.
    analyzeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::accentDark);
    analyzeButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::accent);
    repaint();
}

void ChatComponent::resized()
{
    const auto W = getWidth();
    auto area = getLocalBounds();

    // The top row never exceeds the panel's height. Analyze takes 80 on the right; TEXT 58 and
    // VISUAL 64 share 126 on the left with a 4 gap.
    auto topRow = area.removeFromTop (juce::jmin (topRowHeight, getHeight())).reduced (6, 4);
    analyzeButton.setBounds (topRow.removeFromRight (80));
    auto modeButtons = topRow.removeFromLeft (126);
    textButton.setBounds (modeButtons.removeFromLeft (58));
    modeButtons.removeFromLeft (4);
    visualButton.setBounds (modeButtons.removeFromLeft (64));

    const auto analyze = analyzeButton.getBounds();
    // A 10 × 10 dot, 8 left of Analyze and centred on its height.
    statusDotBounds = { analyze.getX() - 18, analyze.getY() + (analyze.getHeight() - 10) / 2, 10, 10 };

    auto inputRow = area.removeFromBottom (inputRowHeight).reduced (6);
    sendButton.setBounds (inputRow.removeFromRight (52));
    inputRow.removeFromRight (4);
    input.setBounds (inputRow);

    if (session.getPendingRecord().isNotEmpty())
    {
        // 26 above the input row, inset 6 from each side like the other rows; NO and YES are 44
        // wide and the label fills the rest.
        auto ratingRow = area.removeFromBottom (ratingRowHeight).reduced (0, 1).withX (6).withWidth (juce::jmax (0, W - 12));
        noButton.setBounds (ratingRow.removeFromRight (44));
        ratingRow.removeFromRight (4);
        yesButton.setBounds (ratingRow.removeFromRight (44));
        ratingRow.removeFromRight (8);
        ratingLabel.setBounds (ratingRow);
    }

    for (auto* overlay : std::initializer_list<juce::Component*> { &welcomeOverlay, &consentOverlay, &updateOverlay, &bugReportOverlay })
        if (auto* parent = overlay->getParentComponent())
            overlay->setBounds (parent->getLocalBounds());

    // From the top row's bottom to whatever row was removed last, inset 2 on each side; the VISUAL
    // view takes the same bounds.
    historyViewport.setBounds (2, topRowHeight, juce::jmax (0, W - 4), juce::jmax (0, area.getBottom() - topRowHeight));

    if (visualPanel != nullptr)
        visualPanel->setBounds (historyViewport.getBounds());
    // Only the width is set; the history keeps the height it gave itself.
    history.setSize (juce::jmax (0, W - 4), history.getHeight());

    // Each layout scrolls to the newest message once there are any, else to the top.
    if (session.getMessageCounter() > 0)
        post ([] (ChatComponent& self) { self.scrollToBottom(); });
    else
        post ([] (ChatComponent& self) { self.scrollToTop(); });
}

void ChatComponent::paint (juce::Graphics& g)
{
    const auto& run = session.getAnalyzeRun();
    const auto W = getWidth();
    const auto p = run.animationPhase;
    // |sin(π p)| scaled by `depth` plus `base`, held to 0..1: with depth 0.45 and base 0.55, p 0.5
    // gives 1.0 and p 0 gives 0.55.
    const auto pulse = [p] (float depth, float base) { return juce::jlimit (0.0f, 1.0f, std::abs (std::sin (juce::MathConstants<float>::pi * p)) * depth + base); };

    g.fillAll (ThemePalette::inset);
    g.setColour (ThemePalette::border);
    g.fillRect (0, 0, W, 1);

    if (! statusDotBounds.isEmpty())
    {
        juce::Colour dot;

        // Priority: armed, then capturing or asking, then dispatched, then idle.
        if (run.isArmed())
            dot = juce::Colour (0xffe07b00).withAlpha (pulse (0.45f, 0.55f));
        else if (run.isCapturing() || run.isAsking())
            dot = juce::Colour (0xffc01e36).withAlpha (pulse (0.45f, 0.55f));
        else if (run.dispatched)
            dot = juce::Colour (0x8c3fb058);
        else
            dot = ThemePalette::border.brighter (0.3f);

        g.setColour (dot);
        g.fillEllipse (statusDotBounds.toFloat());
    }

    const auto sweep = [&] (juce::Colour colour)
    {
        // A block 22% of the width slides from just off the left edge to the right as p goes 0..1:
        // W 500 gives d 110 and, at p 0.5, x 195.
        const auto d = 0.22f * (float) W;
        const auto x = ((float) W + d) * p - d;
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.fillRect (x, (float) progressStripY, d, (float) progressStripHeight);
    };

    if (run.isArmed())
    {
        g.setColour (juce::Colour (0xffe07b00).withAlpha (pulse (0.35f, 0.25f)));
        g.fillRect (0, progressStripY, W, progressStripHeight);
    }
    else if (run.isCapturing())
    {
        g.setColour (juce::Colour (0x2ebb1030));
        g.fillRect (0, progressStripY, W, progressStripHeight);

        if (session.getMode() == AnalysisMode::mastering)
        {
            sweep (juce::Colour (0xffc01e36));
        }
        else
        {
            // The bar reaches full width after 500 ticks but stops at 95%: W 400 with 250 ticks
            // gives 200.
            const auto e = (int) (juce::jmin ((float) run.captureTicks / 500.0f, 0.95f) * (float) W);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x99c01e36), 0.0f, 34.0f, juce::Colour (0xccff3040), (float) e, 34.0f, false));
            g.fillRect (0, progressStripY, e, progressStripHeight);

            // A 3-wide marker at the bar's end, taller than the strip, drawn only while the bar is
            // partly grown.
            if (e > 0 && e < W)
            {
                g.setColour (juce::Colour (0x99ffffff));
                g.fillRect (e - 2, 32, 3, 5);
            }
        }
    }
    else if (run.isAsking() || session.isBusy())
    {
        // While asking, or while the session is busy, the strip gets an accent wash with the sweep
        // over it.
        g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0x26));
        g.fillRect (0, progressStripY, W, progressStripHeight);
        sweep (ThemePalette::accent);
    }
}
} // namespace nuvra
