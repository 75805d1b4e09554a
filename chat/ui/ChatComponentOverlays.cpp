// The chat panel's overlay cards, the VISUAL view and the periodic status refresh.
#include "chat/ui/ChatComponent.h"

#include "processor/Settings.h"

namespace nuvra
{
// The welcome card's button takes the panel's look and feel, and the session is handed callbacks
// for the bug-report and update cards. After this, the session can drive those two cards without
// holding the overlay objects. Every lambda here captures this, so the callbacks are only valid
// while this panel exists.
void ChatComponent::setUpOverlays()
{
    // The welcome card's button is drawn with the panel's own look rather than the card's.
    welcomeOverlay.startButton.setLookAndFeel (&lookAndFeel);
    // The card's bool argument is ignored, so every kind of dismissal reports to the session in
    // the same way.
    welcomeOverlay.onDone = [this] (bool) { session.welcomeDismissed(); };
    // The card is added hidden to the panel for now; showWelcomeCard later moves it to the
    // outermost ancestor through showOverlayOnTop.
    addChildComponent (welcomeOverlay);

    ChatSession::ServiceCards cards;
    cards.setBugReportState = [this] (BugReportCard::State state) { bugReportOverlay.setBugReportState (state); };
    cards.setUpdateState = [this] (UpdateCard::State state) { updateOverlay.setUpdateState (state); };
    cards.getUpdateState = [this] { return updateOverlay.getState(); };
    // The bar's fraction is stored and the card repainted at once, so the bar follows each
    // progress report; startInstallerDownload sends -1 when a download begins.
    cards.setUpdateProgress = [this] (float fraction)
    {
        updateOverlay.progress = fraction;
        updateOverlay.repaint();
    };
    cards.setUpdateSavedText = [this] (const juce::String& text) { updateOverlay.savedText = text; };
    cards.hideUpdateCard = [this] { updateOverlay.setVisible (false); };
    // The callback set is moved into the session, which leaves the local cards empty after this
    // line.
    session.setServiceCards (std::move (cards));

    bugReportOverlay.onSend = [this] (const juce::String& description) { session.submitBugReport (description); };
}

void ChatComponent::showConsentCard()
{
    // The agree callback is set again each time the card is shown.
    consentOverlay.onAgree = [this] { session.consentAgreed(); };
    showOverlayOnTop (consentOverlay);
    // setBounds calls resized only when the size changes, so this explicit call lays out the
    // card's controls even when it is shown again at the same size.
    consentOverlay.resized();
}

void ChatComponent::showWelcomeCard()
{
    showOverlayOnTop (welcomeOverlay);
    welcomeOverlay.resized();
}

void ChatComponent::showUpdateOffer (const StatusRefresh::UpdateOffer& offer)
{
    updateOverlay.titleText = StatusRefresh::buildUpdateTitle (offer.version);
    updateOverlay.whatsNewText = offer.notes;
    updateOverlay.downloadButton.setButtonText (StatusRefresh::downloadCaption (offer));
    updateOverlay.onDownload = [this] { session.startInstallerDownload(); };
    updateOverlay.onSecondAction = [this] { session.onUpdateSecondButton(); };
    // Every text and callback is filled in before the card becomes visible, so it never shows a
    // previous offer's contents.
    updateOverlay.setUpdateState (UpdateOverlay::offer);

    showOverlayOnTop (updateOverlay);
    updateOverlay.resized();
}

void ChatComponent::showOverlayOnTop (juce::Component& overlay)
{
    // The walk up the parent chain ends at the outermost component, so the overlay covers the
    // whole window rather than just the chat panel.
    juce::Component* top = this;

    while (auto* parent = top->getParentComponent())
        top = parent;

    overlay.setVisible (true);
    // addAndMakeVisible moves the overlay from any earlier parent to the top component, and it
    // stays there after it is hidden.
    top->addAndMakeVisible (overlay);
    overlay.setBounds (top->getLocalBounds());
    // The false argument raises the overlay without giving it keyboard focus.
    overlay.toFront (false);
}

void ChatComponent::showBugReport()
{
    bugReportOverlay.onSend = [this] (const juce::String& description) { session.submitBugReport (description); };
    showOverlayOnTop (bugReportOverlay);
    // The previous description is cleared and the state reset to ready, so a reopened card never
    // shows an earlier report or result.
    bugReportOverlay.descriptionEditor.clear();
    bugReportOverlay.setBugReportState (BugReportOverlay::ready);
    bugReportOverlay.repaint();
    bugReportOverlay.toFront (false);

    // Focus is taken only when the card is really on screen; otherwise the focus request is
    // skipped.
    if (bugReportOverlay.isShowing())
        bugReportOverlay.descriptionEditor.grabKeyboardFocus();

    bugReportOverlay.resized();
}

void ChatComponent::setVisualView (std::unique_ptr<juce::Component> view, std::function<void()> rebuildRows)
{
    // The old view is removed as a child, and the reassignment below destroys it.
    if (visualPanel != nullptr)
        removeChildComponent (visualPanel.get());

    visualPanel = std::move (view);
    rebuildVisualRows = std::move (rebuildRows);

    if (visualPanel != nullptr)
    {
        visualPanel->setVisible (false);
        addChildComponent (*visualPanel);
        // The view takes the history viewport's bounds, so the two fill the same area and
        // refreshView just swaps which one is visible.
        visualPanel->setBounds (historyViewport.getBounds());
    }

    // The saved VISUAL choice shows at once; notices wait for the first refresh, when the editor
    // around the panel is complete.
    refreshView();
}

// The choice is written to the settings under "visual_mode" only when it changes. The toggle
// buttons are set, and the status refreshed, on every call.
void ChatComponent::setVisualMode (bool shouldShowVisual)
{
    if (shouldShowVisual != visualMode)
    {
        visualMode = shouldShowVisual;
        SettingsAccess settings;
        settings.getProperties().setValue ("visual_mode", visualMode);
        settings.saveIfChanged();
    }

    // dontSendNotification keeps the toggle changes from firing the buttons' click handlers back
    // into this method.
    textButton.setToggleState (! visualMode, juce::dontSendNotification);
    visualButton.setToggleState (visualMode, juce::dontSendNotification);
    refreshStatus();
}

void ChatComponent::refreshStatus()
{
    session.refreshServiceStatus();
    refreshView();
}

void ChatComponent::refreshView()
{
    textButton.setColour (juce::TextButton::buttonColourId, visualMode ? ThemePalette::control : ThemePalette::accentDark);
    visualButton.setColour (juce::TextButton::buttonColourId, visualMode ? ThemePalette::accentDark : ThemePalette::control);

    const auto mode = session.getMode();
    // The visual view is shown only when visual mode is on, a view exists, and the session's mode
    // is one of these four. With visual mode on but any other mode, the history stays visible.
    const auto show = visualMode && visualPanel != nullptr
                   && (mode == AnalysisMode::stem || mode == AnalysisMode::fullMix || mode == AnalysisMode::mastering
                       || mode == AnalysisMode::stemsOverview);

    // Visibility changes only when it differs from the wanted state, and the two views are always
    // switched together so exactly one of them shows.
    if (visualPanel != nullptr && visualPanel->isVisible() != show)
    {
        visualPanel->setVisible (show);
        historyViewport.setVisible (! show);
    }

    // The rows are rebuilt on every refresh while the view is shown, not only when it first
    // appears.
    if (show && rebuildVisualRows)
        rebuildVisualRows();
}
} // namespace nuvra
