#include "chat/ui/ChatComponent.h"

#include "chat/Conversations.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "report/ChannelName.h"

namespace nuvra
{
namespace
{
constexpr int topRowHeight = 34;
constexpr int inputRowHeight = 44;
constexpr int ratingRowHeight = 26;
constexpr int stripY = 33;
} // namespace

ChatComponent::ChatComponent (NuvraAudioProcessor& p, std::unique_ptr<RequestSender> requestSender)
    : reportBuilder (p, *this, requestHandle),
      followUpQuestions (reportBuilder, p.getSharedBlockName()),
      onFullMixAnalyzed (reportBuilder.state.onFullMixAnalyzed),
      onFullMixVerdict (reportBuilder.state.onFullMixVerdict),
      onMasteringVerdict (reportBuilder.state.onMasteringVerdict),
      processor (p),
      mode (reportBuilder.state.mode),
      channel (reportBuilder.state.selectedChannel),
      proficiency (reportBuilder.state.proficiency),
      uiLanguage (reportBuilder.state.uiLanguage),
      firstAnalyzeMessageIndex (reportBuilder.state.firstAnalyzeMessageIndex),
      captureGenre (reportBuilder.state.genre),
      adviceLog (reportBuilder.state.adviceLog),
      lastFullMixAnswer (reportBuilder.state.lastFullMixAnswer),
      lastMasteringAnswer (reportBuilder.state.lastMasteringAnswer),
      stemSnapshots (reportBuilder.state.stemSnapshots),
      fullMixSnapshots (reportBuilder.state.fullMixSnapshots),
      masteringSnapshot (reportBuilder.state.masteringSnapshot),
      hasMasteringSnapshot (reportBuilder.state.hasMasteringSnapshot),
      fullMixRowNames (reportBuilder.state.fullMixRowNames),
      fullMixPending (reportBuilder.state.fullMixPending),
      mixLooksClean (reportBuilder.state.mixLooksClean),
      pendingAdviceTopic (reportBuilder.state.pendingAdviceTopic),
      pendingAdviceChannel (reportBuilder.state.pendingAdviceChannel),
      bandLineAverages (reportBuilder.state.bandLineAverages),
      bandLinePeaks (reportBuilder.state.bandLinePeaks),
      bandLineChannel (reportBuilder.state.bandLineChannel),
      requestThread (requestSender != nullptr ? std::move (requestSender) : makeRequestThread())
{
    requestHandle.thread = requestThread.get();

    // The panel starts in the Stems tab without a channel, with no band snapshot yet.
    mode = AnalysisMode::stemsOverview;
    channel = -1;
    firstAnalyzeMessageIndex = -1;
    bandLineAverages.fill (-200.0f);
    bandLinePeaks.fill (-200.0f);
    bandLineChannel = -1;

    setLookAndFeel (&lookAndFeel);

    historyViewport.setViewedComponent (&history, false);
    historyViewport.setScrollBarsShown (true, false);
    historyViewport.setScrollBarThickness (4);
    addAndMakeVisible (historyViewport);

    input.setMultiLine (false);
    input.setReturnKeyStartsNewLine (false);
    input.setScrollbarsShown (false);
    applyInputColours();
    input.setTextToShowWhenEmpty ("Ask NUVRA anything about your mix...", ThemePalette::dimText);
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
        if (! busy)
            analyzeClicked();
    };
    addAndMakeVisible (analyzeButton);

    {
        SettingsAccess settings;
        auto& properties = settings.getProperties();
        visualMode = properties.getBoolValue ("visual_mode", false);
        aiModel = properties.getValue ("ai_model", "gpt-5-mini");
    }

    requestHandle.pendingContext.model = aiModel;

    for (auto* button : { &textButton, &visualButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (button);
    }

    textButton.onClick = [this] { setVisualMode (false); };
    visualButton.onClick = [this] { setVisualMode (true); };
    textButton.setToggleState (! visualMode, juce::dontSendNotification);
    visualButton.setToggleState (visualMode, juce::dontSendNotification);

    ratingLabel.setColour (juce::Label::textColourId, ThemePalette::dimText);
    ratingLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (ratingLabel);

    for (auto* button : { &yesButton, &noButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, ThemePalette::control);
        addChildComponent (button);
    }

    yesButton.onClick = [this] { rateAdvice (true); };
    noButton.onClick = [this] { rateAdvice (false); };

    restoreChatState();

    if (const auto shown = conversations.find ({ AnalysisMode::stemsOverview, -1 }); shown != conversations.end())
    {
        history.setMessages (shown->second.storedMessages);
        messageCounter = shown->second.messageCounter;
        scrollToBottomLater();
    }

    processor.chatHistoryRestored.addChangeListener (&restoreListener);
    setUpOverlays();
}

ChatComponent::~ChatComponent()
{
    processor.chatHistoryRestored.removeChangeListener (&restoreListener);
    saveChatState();
    stopTimer();

    // The request thread stops (and its late answer is dropped) before anything it could reach.
    requestHandle.thread = nullptr;
    requestThread.reset();

    for (auto* button : { &sendButton, &analyzeButton, &textButton, &visualButton, &yesButton, &noButton, &welcomeOverlay.startButton })
        button->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

//==================================================================================================
template <typename Fn>
void ChatComponent::post (Fn&& fn)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ChatComponent> (this), fn = std::forward<Fn> (fn)]
    {
        if (auto* self = safe.getComponent())
            fn (*self);
    });
}

void ChatComponent::addMessage (const juce::String& text, bool fromUser)
{
    takeOverRestoredProject();
    messageCounter = juce::jmin (messageCounter + 1, ChatHistoryLines::maxMessageCounter);

    if (fromUser)
    {
        history.appendMessage (text, true);
        saveChatState();
        post ([] (ChatComponent& self) { self.scrollToBottom(); });
        return;
    }

    const auto previousHeight = history.getHeight();
    history.appendMessage (text, false);
    saveChatState();
    post ([y = juce::jmax (0, previousHeight - 8)] (ChatComponent& self) { self.scrollToMessageStart (y); });
}

void ChatComponent::showBusy (bool shouldBeBusy)
{
    busy = shouldBeBusy;

    if (! shouldBeBusy)
    {
        asking = false;

        // An Analyze still capturing keeps its timer (a view change in the analysis window).
        if (! armed && ! capturing && ! stopDetection)
            stopTimer();
    }

    analyzeButton.setEnabled (! shouldBeBusy);
    analyzeButton.setButtonText (shouldBeBusy ? "Asking..." : "Analyze");
    sendButton.setEnabled (! shouldBeBusy);
    repaint();
}

void ChatComponent::hideRatingRow()
{
    setPendingRecord ({});
}

void ChatComponent::handleModelResponse (bool, const juce::String& text)
{
    reportBuilder.setBusy (false);
    addMessage (text, false);
}

void ChatComponent::clearStatusText()
{
    history.setStatusText ({});
}

//==================================================================================================
void ChatComponent::setAnalysisMode (AnalysisMode newMode, int newChannel)
{
    if (newMode == mode && newChannel == channel)
        return;

    takeOverRestoredProject();

    auto& filed = conversations[{ mode, channel }];
    filed.storedMessages = history.getMessages();
    filed.messageCounter = messageCounter;
    saveChatState();

    reportBuilder.switchConversation (newMode, newChannel);

    if (newMode == AnalysisMode::fullMix || newMode == AnalysisMode::mastering)
        lastMainMode = newMode;

    stemChannel = newMode == AnalysisMode::stem ? newChannel : -1;
    messageCounter = 0;
    firstAnalyzeMessageIndex = -1;

    if (! Conversations::captureSurvivesSwitchTo (newMode, armed || capturing || stopDetection))
    {
        stopDetection = capturing = armed = false;
        captureTicks = 0;
        stopTimer();
    }

    reportBuilder.setBusy (false);
    animationPhase = 0.0f;

    analysisDispatched = false;
    analyzeButton.setButtonText ("Analyze");
    analyzeButton.setEnabled (true);
    sendButton.setEnabled (true);
    repaint();

    if (const auto shown = conversations.find ({ newMode, newChannel }); shown != conversations.end())
    {
        history.setMessages (shown->second.storedMessages);
        messageCounter = shown->second.messageCounter;
    }
    else
    {
        history.setMessages ({});
    }

    saveChatState();

    const auto channelName = newMode == AnalysisMode::stem ? channelDisplayName (processor.readChannelSlot (newChannel).name, newChannel)
                                                           : juce::String();
    input.setTextToShowWhenEmpty (Conversations::placeholderFor (newMode, newChannel, channelName), ThemePalette::dimText);

    if (newMode == AnalysisMode::stem && messageCounter == 0)
        if (const auto* advice = Conversations::findChannelAdvice (adviceLog, newChannel, channelName))
            addMessage (juce::String (advice->text), false);

    if (newMode != AnalysisMode::stemsOverview)
        history.clearSummaryCards();

    history.setStatusText ({});

    if (messageCounter > 0)
    {
        scrollToBottomLater();
        return;
    }

    post ([] (ChatComponent& self) { self.scrollToTop(); });

    const auto introduction = Conversations::introductionFor (newMode, history.getNumMessages() == 0);

    if (introduction.isNotEmpty())
        addMessage (introduction, false);
}

//==================================================================================================
void ChatComponent::saveChatState()
{
    takeOverRestoredProject();
    const auto shownMessages = history.getMessages();

    const juce::ScopedLock sl (processor.stateLock);

    // A project restored between the check above and here wins; its lines are shown next.
    if (processor.chatHistoryRestoreCount != seenRestoreCount)
        return;

    processor.chatHistoryLines = ChatHistoryLines::write (conversations, { mode, channel }, messageCounter, shownMessages,
                                                          processor.dismissedTopics);
}

void ChatComponent::restoreChatState()
{
    const juce::ScopedLock sl (processor.stateLock);
    readLinesLocked();
}

void ChatComponent::readLinesLocked()
{
    auto contents = ChatHistoryLines::read (processor.chatHistoryLines);
    conversations = std::move (contents.conversations);
    processor.dismissedTopics = contents.dismissedTopics;
    seenRestoreCount = processor.chatHistoryRestoreCount;
}

void ChatComponent::takeOverRestoredProject()
{
    {
        const juce::ScopedLock sl (processor.stateLock);

        if (processor.chatHistoryRestoreCount == seenRestoreCount)
            return;

        readLinesLocked();
    }

    if (const auto shown = conversations.find ({ mode, channel }); shown != conversations.end())
    {
        history.setMessages (shown->second.storedMessages);
        messageCounter = shown->second.messageCounter;
        scrollToBottomLater();
    }
    else
    {
        history.setMessages ({});
        messageCounter = 0;
        post ([] (ChatComponent& self) { self.scrollToTop(); });
    }

    firstAnalyzeMessageIndex = -1;
}

//==================================================================================================
void ChatComponent::setPendingRecord (const juce::String& record)
{
    pendingRecord = record;
    const bool shown = pendingRecord.isNotEmpty();

    for (auto* c : std::initializer_list<juce::Component*> { &ratingLabel, &yesButton, &noButton })
        c->setVisible (shown);

    resized();
}


void ChatComponent::sendClicked()
{
    const auto text = input.getText().trim();

    if (text.isEmpty() || busy)
        return;

    if (visualMode)
        setVisualMode (false);

    sendQuestion (text);
    input.clear();
}

void ChatComponent::analyzeClicked()
{
}

void ChatComponent::sendQuestion (const juce::String& text)
{
    addMessage (text, true);

    if (auto request = followUpQuestions.buildQuestionRequest (text))
    {
        reportBuilder.setBusy (true);
        reportBuilder.sendRequest (-1, request->kind, request->body, reportBuilder.makeAnswerCallback());
    }
}

//==================================================================================================
void ChatComponent::scrollToBottom()
{
    historyViewport.setViewPosition (0, juce::jmax (0, history.getHeight() - historyViewport.getHeight()));
}

void ChatComponent::scrollToMessageStart (int y)
{
    historyViewport.setViewPosition (0, y);
}

void ChatComponent::scrollToTop()
{
    historyViewport.setViewPosition (0, 0);
}

void ChatComponent::scrollToBottomLater()
{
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
    input.applyFontToAllText (input.getFont());
}

void ChatComponent::lookAndFeelChanged()
{
    applyInputColours();
    input.repaint();
    analyzeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::accentDark);
    analyzeButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::accent);
    repaint();
}

void ChatComponent::resized()
{
    const auto W = getWidth();
    auto area = getLocalBounds();

    auto topRow = area.removeFromTop (juce::jmin (topRowHeight, getHeight())).reduced (6, 4);
    analyzeButton.setBounds (topRow.removeFromRight (80));
    auto modeButtons = topRow.removeFromLeft (126);
    textButton.setBounds (modeButtons.removeFromLeft (58));
    modeButtons.removeFromLeft (4);
    visualButton.setBounds (modeButtons.removeFromLeft (64));

    const auto analyze = analyzeButton.getBounds();
    statusDotBounds = { analyze.getX() - 18, analyze.getY() + (analyze.getHeight() - 10) / 2, 10, 10 };

    auto inputRow = area.removeFromBottom (inputRowHeight).reduced (6);
    sendButton.setBounds (inputRow.removeFromRight (52));
    inputRow.removeFromRight (4);
    input.setBounds (inputRow);

    if (pendingRecord.isNotEmpty())
    {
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

    historyViewport.setBounds (2, topRowHeight, juce::jmax (0, W - 4), juce::jmax (0, area.getBottom() - topRowHeight));

    if (visualPanel != nullptr)
        visualPanel->setBounds (historyViewport.getBounds());
    history.setSize (juce::jmax (0, W - 4), history.getHeight());

    if (messageCounter > 0)
        post ([] (ChatComponent& self) { self.scrollToBottom(); });
    else
        post ([] (ChatComponent& self) { self.scrollToTop(); });
}

void ChatComponent::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto p = animationPhase;
    const auto pulse = [p] (float depth, float base) { return juce::jlimit (0.0f, 1.0f, std::abs (std::sin (juce::MathConstants<float>::pi * p)) * depth + base); };

    g.fillAll (ThemePalette::inset);
    g.setColour (ThemePalette::border);
    g.fillRect (0, 0, W, 1);

    if (! statusDotBounds.isEmpty())
    {
        juce::Colour dot;

        if (armed)
            dot = juce::Colour (0xffe07b00).withAlpha (pulse (0.45f, 0.55f));
        else if (capturing || asking)
            dot = juce::Colour (0xffc01e36).withAlpha (pulse (0.45f, 0.55f));
        else if (analysisDispatched)
            dot = juce::Colour (0x8c3fb058);
        else
            dot = ThemePalette::border.brighter (0.3f);

        g.setColour (dot);
        g.fillEllipse (statusDotBounds.toFloat());
    }

    const auto sweep = [&] (juce::Colour colour)
    {
        const auto d = 0.22f * (float) W;
        const auto x = ((float) W + d) * p - d;
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.fillRect (x, (float) stripY, d, 3.0f);
    };

    if (armed)
    {
        g.setColour (juce::Colour (0xffe07b00).withAlpha (pulse (0.35f, 0.25f)));
        g.fillRect (0, stripY, W, 3);
    }
    else if (capturing)
    {
        g.setColour (juce::Colour (0x2ebb1030));
        g.fillRect (0, stripY, W, 3);

        if (mode == AnalysisMode::mastering)
        {
            sweep (juce::Colour (0xffc01e36));
        }
        else
        {
            const auto e = (int) (juce::jmin ((float) captureTicks / 500.0f, 0.95f) * (float) W);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x99c01e36), 0.0f, 34.0f, juce::Colour (0xccff3040), (float) e, 34.0f, false));
            g.fillRect (0, stripY, e, 3);

            if (e > 0 && e < W)
            {
                g.setColour (juce::Colour (0x99ffffff));
                g.fillRect (e - 2, 32, 3, 5);
            }
        }
    }
    else if (asking || busy)
    {
        g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0x26));
        g.fillRect (0, stripY, W, 3);
        sweep (ThemePalette::accent);
    }
}

void ChatComponent::timerCallback()
{
    animationPhase += 0.03f;

    if (animationPhase >= 1.0f)
        animationPhase -= 1.0f;

    repaint();
}
} // namespace nuvra
