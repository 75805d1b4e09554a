#include "chat/ui/ChatComponent.h"

#include "chat/AnswerHandling.h"
#include "chat/AnswerText.h"
#include "chat/CaptureFlow.h"
#include "chat/Conversations.h"
#include "chat/QuestionRouting.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "report/ChannelName.h"
#include "report/FullMixRequest.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/StemReport.h"
#include "service/OpenAIThread.h"

#include <utility>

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

    reportBuilder.pendingContext.model = aiModel;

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

    // A project restored between the check above and here wins; its lines are shown next.
    processor.projectMemory.writeChatLines (seenRestoreCount, [&] (const juce::StringArray& dismissedTopics)
    {
        return ChatHistoryLines::write (conversations, { mode, channel }, messageCounter, shownMessages, dismissedTopics);
    });
}

void ChatComponent::restoreChatState()
{
    readLines (processor.projectMemory.getChatLines());
}

void ChatComponent::readLines (const SharedProjectMemory::ChatLines& saved)
{
    auto contents = ChatHistoryLines::read (saved.lines);
    conversations = std::move (contents.conversations);
    processor.projectMemory.setDismissedTopics (contents.dismissedTopics, saved.restoreCount);
    seenRestoreCount = saved.restoreCount;
}

void ChatComponent::takeOverRestoredProject()
{
    if (processor.projectMemory.getChatRestoreCount() == seenRestoreCount)
        return;

    readLines (processor.projectMemory.getChatLines());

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

    // The question waits in the input until the capture is over: sending it now would freeze the
    // capture or lose the question.
    if (text.isEmpty() || busy || isCaptureUnderWay())
        return;

    if (visualMode)
        setVisualMode (false);

    sendQuestion (text);
    input.clear();
}

namespace
{
juce::String lastAssistantText (const ChatMessages& messages)
{
    for (auto m = messages.rbegin(); m != messages.rend(); ++m)
        if (! m->fromUser)
            return m->text;

    return {};
}

int countLoadedReferences (NuvraAudioProcessor& processor)
{
    int loaded = 0;

    for (int i = 0; i < StemReferenceSlots::numReferenceSlots; ++i)
        if (processor.getSlots().getReferenceSlotState (i).loaded)
            ++loaded;

    return loaded;
}
} // namespace

void ChatComponent::sendQuestion (const juce::String& text)
{
    // The message answers the note prompt of a freshly loaded reference, and still goes on as a
    // question.
    if (pendingReferenceNote >= 0)
    {
        const auto reference = std::exchange (pendingReferenceNote, -1);

        if (reference < StemReferenceSlots::numReferenceSlots)
            processor.getSlots().setReferenceNote (reference, text.trim());

        input.setTextToShowWhenEmpty ("Ask NUVRA anything about your mix...", ThemePalette::dimText);
    }

    const bool channelSelected = mode == AnalysisMode::stem && channel >= 0;
    const auto channelName = channelSelected ? channelDisplayName (processor.readChannelSlot (channel).name, channel)
                                             : juce::String();

    QuestionRouting::Situation situation;
    situation.channelSelected = channelSelected;
    situation.readingsShifted = channelSelected && readingsShiftedSinceAnalysis (channel);
    situation.anythingMeasured = firstAnalyzeMessageIndex >= 0 || processor.fullMixAnalysed()
                              || processor.masterAnalysisReady() || processor.countLiveChannels() > 0;
    situation.loadedReferences = countLoadedReferences (processor);

    switch (QuestionRouting::route (text, situation))
    {
        case QuestionRouting::Route::dismissal:
        {
            auto topic = QuestionRouting::normaliseAdviceTopic (lastAssistantText (history.getMessages()));

            if (topic.isEmpty())
                topic = QuestionRouting::generalTopic;

            processor.projectMemory.addDismissedTopic (channelName + ":" + topic);

            saveChatState();
            addMessage (text, true);
            addMessage (QuestionRouting::dismissalReply(), false);
            return;
        }

        case QuestionRouting::Route::shiftedReadings:
            addMessage (text, true);
            addMessage (QuestionRouting::shiftedReadingsReply (channelName), false);
            return;

        case QuestionRouting::Route::nothingMeasured:
            addMessage (text, true);
            addMessage (QuestionRouting::nothingMeasuredReply(), false);
            return;

        case QuestionRouting::Route::oneReferenceOnly:
            addMessage (text, true);
            addMessage (QuestionRouting::oneReferenceReply(), false);
            return;

        case QuestionRouting::Route::send:
            break;
    }

    addMessage (text, true);

    // The stereo/phase view has no question body: nothing is sent, and the panel must not be left
    // waiting for an answer that never comes.
    auto request = followUpQuestions.buildQuestionRequest (text);

    if (! request.has_value())
        return;

    reportBuilder.setBusy (true);
    // Only an analysis reads "Asking..."; a question keeps the button's caption.
    analyzeButton.setButtonText ("Analyze");
    reportBuilder.sendRequest (-1, request->kind, request->body, reportBuilder.makeAnswerCallback());
}

bool ChatComponent::readingsShiftedSinceAnalysis (int channelIndex)
{
    const auto snapshot = stemSnapshots.find (channelIndex);

    if (channelIndex < 0 || snapshot == stemSnapshots.end())
        return false;

    return QuestionRouting::readingsShifted (snapshot->second, processor.readChannelSlot (channelIndex));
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
    if (mode == AnalysisMode::stem && channel >= 0)
    {
        const auto name = channelDisplayName (processor.readChannelSlot (channel).name, channel);

        if (name != followedChannelName)
        {
            followedChannelName = name;
            input.setTextToShowWhenEmpty ("Ask about " + name + "...", ThemePalette::dimText);

            for (auto& entry : adviceLog)
                if (entry.channel == channel)
                    entry.topic = name;
        }
    }

    if (asking || armed)
    {
        for (int c = 0; c < ReportBuilderState::numChannels; ++c)
        {
            const auto reading = processor.readChannelSlot (c);

            if (reading.active && reading.loudnessLufs > CaptureFlow::levelWatchFloorLufs)
                capturePeakDb = juce::jmax (capturePeakDb, reading.peakDb);
        }
    }

    if (armed)
    {
        advanceAnimation();

        if (processor.isTransportPlaying())
            beginCapture();

        repaint();
        return;
    }

    if (capturing)
    {
        captureTick();
        repaint();
        return;
    }

    if (asking || busy)
    {
        advanceAnimation();
        repaint();
        return;
    }

    stopTimer();
}

//==================================================================================================
void ChatComponent::advanceAnimation()
{
    animationPhase += CaptureFlow::animationStep;

    if (animationPhase > 1.0f)
        animationPhase -= 1.0f;
}

void ChatComponent::analyzeClicked()
{
    if (pendingReferenceNote >= 0)
    {
        pendingReferenceNote = -1;
        input.setTextToShowWhenEmpty ("Ask NUVRA anything about your mix...", ThemePalette::dimText);
    }

    if (asking || busy)
        return;

    capturePeakDb = -70.0f;

    if (! disclaimerShown)
    {
        disclaimerShown = true;
        addMessage (CaptureFlow::disclaimerFor (uiLanguage), false);
    }

    if (mode == AnalysisMode::stemsOverview)
    {
        juce::StringArray names;

        for (int c = 0; c < ReportBuilderState::numChannels; ++c)
            if (processor.isChannelLive (c))
                names.add (channelDisplayName (processor.readChannelSlot (c).name, c));

        addMessage (names.isEmpty() ? juce::String ("No active Reader channels found. Place NUVRA Reader on each channel strip first, then click Analyze.")
                                    : "Select your channel (" + names.joinIntoString (", ") + "), then click Analyze.",
                    false);
        return;
    }

    if (mode == AnalysisMode::fullMix && processor.countLiveChannels() == 0)
    {
        addMessage ("No active Reader channels found. Full Mix compares your stems against each other, so it needs at least one "
                    "NUVRA Reader on a channel strip.\n\nPlace a Reader on each channel you want analysed, then click Analyze. "
                    "To work on the master bus on its own, switch to the Mastering tab.",
                    false);
        return;
    }

    if (mode == AnalysisMode::spectrum || mode == AnalysisMode::stereoPhase || (mode == AnalysisMode::stem && channel < 0))
        setAnalysisMode (lastMainMode, -1);

    if (armed)
    {
        armed = stopDetection = false;
        captureTicks = 0;
        stopTimer();
        analyzeButton.setButtonText ("Analyze");
        repaint();
        return;
    }

    if (capturing)
    {
        capturing = false;

        if (mode == AnalysisMode::mastering)
        {
            stopDetection = false;
            captureGenre = processor.getMasterSnapshot().genre;
            startAnalysis();
            return;
        }

        analyzeButton.setButtonText ("Analyze");
        repaint();
        return;
    }

    armed = true;
    captureTicks = stopCounter = 0;
    masterFinalised = false;
    animationPhase = 0.0f;
    captureMode = mode;
    captureChannel = channel;
    analyzeButton.setButtonText ("* Analyze");
    startTimer (CaptureFlow::tickMs);
    addMessage (CaptureFlow::armingPrompt (mode), false);
    repaint();
}

void ChatComponent::beginCapture()
{
    processor.resetAccumulators();
    reportBuilder.state.captureSummary = {};
    processor.beginMasterCapture();

    capturing = true;
    armed = false;
    captureTicks = 0;
    animationPhase = 0.0f;

    if (captureMode == AnalysisMode::mastering)
        stopDetection = true;
}

bool ChatComponent::captureTick()
{
    advanceAnimation();
    ++captureTicks;

    if (mode != AnalysisMode::mastering)
        for (int c = 0; c < ReportBuilderState::numChannels; ++c)
            reportBuilder.state.captureSummary[(size_t) c].add (processor.readChannelSlot (c));

    if (stopDetection)
    {
        // Read on every tick, so the processor keeps the last master snapshot that carried the song.
        const auto master = processor.readMasterForCapture();
        const auto step = CaptureFlow::watchMasteringEnd (captureTicks, processor.isTransportPlaying(), master.peakDb,
                                                          stopCounter, masterFinalised);

        if (step.finaliseMaster)
        {
            processor.updateLoudnessRange();
            processor.finishMasterSnapshot();
        }

        if (! step.ended)
            return false;

        captureGenre = master.genre;
        capturing = stopDetection = false;
        stopCounter = 0;

        if (mode != AnalysisMode::mastering)
            setAnalysisMode (AnalysisMode::mastering, -1);

        startAnalysis();
        return true;
    }

    if (captureTicks < CaptureFlow::captureTicks)
        return false;

    captureGenre = processor.getMasterSnapshot().genre;
    capturing = false;
    stopCounter = 0;

    if (mode != captureMode)
        setAnalysisMode (captureMode, captureChannel);

    startAnalysis();
    return true;
}

void ChatComponent::startAnalysis()
{
    asking = true;
    reportBuilder.setBusy (true);
    animationPhase = 0.0f;
    // A view change at the end of the capture stopped the timer; the waiting animation runs on it.
    startTimer (CaptureFlow::tickMs);
    runAnalysisForMode();
}

void ChatComponent::runAnalysisForMode()
{
    switch (mode)
    {
        case AnalysisMode::fullMix:
        {
            bool signal = false;

            for (int c = 0; c < ReportBuilderState::numChannels && ! signal; ++c)
            {
                if (processor.getChannelBandFrameCount (c) > 0)
                    signal = true;
                else if (const auto reading = processor.readChannelSlot (c); reading.active && reading.loudnessLufs > CaptureFlow::captureFloorLufs)
                    signal = true;
            }

            if (! signal)
            {
                returnToIdle();
                addMessage ("No audio signal detected. Make sure your stems are playing back and the NUVRA Reader plugin is "
                            "inserted on each channel, then click Analyze again.",
                            false);
                return;
            }

            analysisDispatched = true;
            analyzeFullMix (reportBuilder);
            return;
        }

        case AnalysisMode::stem:
            if (channel >= 0)
            {
                analysisDispatched = true;
                analyzeStem (reportBuilder, channel, captureGenre);
            }
            else
            {
                analyzeFullMix (reportBuilder);
            }

            return;

        case AnalysisMode::mastering:
        {
            if (! masterFinalised)
            {
                if (processor.readMasterForCapture().lufsIntegrated < CaptureFlow::silenceDb)
                {
                    returnToIdle();
                    addMessage ("No audio signal detected on the master bus. Make sure your mix is playing back and routed "
                                "correctly, then click Analyze again.",
                                false);
                    return;
                }

                processor.updateLoudnessRange();
                processor.finishMasterSnapshot();
            }

            masterFinalised = false;
            const auto mixSummary = ReferenceSections (processor).buildFullMixSection();
            analysisDispatched = true;
            analyzeMastering (reportBuilder, mixSummary, captureGenre);
            return;
        }

        case AnalysisMode::spectrum:
        case AnalysisMode::stereoPhase:
        case AnalysisMode::stemsOverview:
            break;
    }

    analyzeFullMix (reportBuilder);
}

void ChatComponent::returnToIdle()
{
    reportBuilder.setBusy (false);
    asking = false;
    animationPhase = 0.0f;
    analyzeButton.setEnabled (true);
    sendButton.setEnabled (true);

    // A request can outlive a change of view, and by its answer a new capture may be armed there:
    // that capture keeps its timer and its caption.
    if (isCaptureUnderWay())
    {
        analyzeButton.setButtonText ("* Analyze");
    }
    else
    {
        stopTimer();
        analyzeButton.setButtonText ("Analyze");
    }

    repaint();
}

//==================================================================================================
void ChatComponent::handleModelResponse (bool ok, const juce::String& text)
{
    returnToIdle();

    juce::String record;

    if (ok)
        if (auto* thread = dynamic_cast<OpenAIThread*> (requestThread.get()))
            record = thread->lastRecordId;

    setPendingRecord (record);

    auto answer = ok ? cleanResponseText (text) : text;

    if (ok)
    {
        if (mode == AnalysisMode::stem && proficiency == "Beginner" && channel >= 0 && channel == bandLineChannel)
            answer = AnswerHandling::insertBandLevelsLine (answer, bandLineAverages, bandLinePeaks);

        bool dump = false;

        {
            SettingsAccess settings;
            dump = settings.getProperties().getBoolValue ("debug_dump", false);
        }

        if (dump)
            AnswerHandling::writeDebugDump (text, answer);
    }

    if (! fullMixPending || ! ok)
    {
        fullMixPending = false;

        if (ok)
        {
            if (mode == AnalysisMode::fullMix)
                lastFullMixAnswer = answer;
            else if (mode == AnalysisMode::mastering)
                lastMasteringAnswer = answer;

            if (pendingAdviceTopic.isNotEmpty())
            {
                adviceLog.erase (std::remove_if (adviceLog.begin(), adviceLog.end(), [this] (const AdviceEntry& entry)
                                                 { return AnswerHandling::isSameAdviceEntry (entry, pendingAdviceChannel, pendingAdviceTopic); }),
                                 adviceLog.end());
                adviceLog.push_back ({ pendingAdviceTopic, answer, pendingAdviceChannel });
            }
        }

        pendingAdviceTopic.clear();
        pendingAdviceChannel = -1;
        addMessage (answer, false);

        if (ok)
            postGainStagingNote();
    }
    else
    {
        fullMixPending = false;
        rebuildAdviceLog (answer);

        if (mode == AnalysisMode::fullMix)
            lastFullMixAnswer = answer;

        if (onFullMixAnalyzed)
            onFullMixAnalyzed();

        if (mode == AnalysisMode::fullMix && onFullMixVerdict)
            onFullMixVerdict (mixLooksClean);

        if (mode != AnalysisMode::fullMix && mode != AnalysisMode::stemsOverview)
            setAnalysisMode (AnalysisMode::fullMix, -1);

        addMessage (answer, false);
        postGainStagingNote();
    }

    repaint();
}

void ChatComponent::postGainStagingNote()
{
    const auto note = AnswerHandling::gainStagingNote (capturePeakDb, uiLanguage, gainHotNoted, gainLowNoted);

    if (note.isNotEmpty())
        addMessage (note, false);
}

void ChatComponent::rebuildAdviceLog (const juce::String& answer)
{
    adviceLog = AnswerHandling::rebuildAdviceLog (answer, fullMixRowNames);
}

void ChatComponent::ResponseDelivery::deliver() const
{
    if (auto* receiver = panel.getComponent())
        receiver->handleModelResponse (ok, text);
}

CompletionCallback ChatComponent::makeResponseCallback()
{
    return [safe = juce::Component::SafePointer<ChatComponent> (this)] (bool ok, const juce::String& text)
    {
        juce::MessageManager::callAsync ([delivery = ResponseDelivery { safe, ok, text }] { delivery.deliver(); });
    };
}

//==================================================================================================
void ChatComponent::setLanguage (const juce::String& language, bool silent)
{
    if (silent)
    {
        uiLanguage = language;
        return;
    }

    // A change forgets the advice log and the last answers: they were written in the old language.
    reportBuilder.setAnswerLanguage (language);
    addMessage (CaptureFlow::languageConfirmation (language), false);
}

void ChatComponent::setProficiency (const juce::String& level, bool silent)
{
    reportBuilder.setSkillLevel (level);

    if (! silent)
        addMessage ("Proficiency set to " + level + ". I will adapt my language accordingly.", false);
}

void ChatComponent::setAiModel (const juce::String& modelName)
{
    if (modelName == aiModel)
        return;

    aiModel = modelName;
    reportBuilder.pendingContext.model = modelName;

    {
        SettingsAccess settings;
        settings.getProperties().setValue ("ai_model", modelName);
        settings.saveIfChanged();
    }

    addMessage ("AI model set to " + modelName + ". Takes effect on your next Analyze. Same measurements, same rules; compare the advice.",
                false);
}

void ChatComponent::noteReferenceLoaded (int index, const juce::String& displayName)
{
    pendingReferenceNote = index;
    const auto number = juce::String (index + 1);
    addMessage ("Reference " + number + " loaded - " + displayName
                    + ".\n\nWhat do you like about this track? A quick note helps me give targeted advice.\n"
                      "(e.g. 'the wide stereo image', 'punchy kick', 'warm low end')\n\nType a note and press Send, or click "
                      "Analyze to skip.",
                false);
    input.setTextToShowWhenEmpty ("What do you like about Ref " + number + "?", ThemePalette::accent);
    input.grabKeyboardFocus();
}

void ChatComponent::sendStemsList (const juce::String& stemsText, const juce::String& referencesText, const juce::String& genreText)
{
    reportBuilder.setBusy (true);
    repaint();

    juce::String content ("Here are my stems to analyze:\n\n");
    content << stemsText;

    if (referencesText.isNotEmpty())
        content << "\nReference tracks for comparison:\n" << referencesText;

    content << "\n\nGenre context: " << genreText;

    const auto slots = makeSlot (SlotKey::langDirective, reportBuilder.buildLanguageDirective())
                     + makeSlot (SlotKey::langBlock, reportBuilder.buildOutputLanguageLine());

    juce::String body ("{\"model\":\"gpt-4o\",\"temperature\":0,\"seed\":42,\"messages\":[{\"role\":\"user\",\"content\":\"");
    body << escapeJsonString (content) << "\"}]" << wrapSlots (RequestKind::stems, slots) << "}";

    reportBuilder.sendRequest (-1, RequestKind::stems, body, makeResponseCallback());
}
} // namespace nuvra
