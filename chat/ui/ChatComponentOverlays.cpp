// The chat panel's overlay cards, onboarding gate and periodic status refresh.
#include "chat/ui/ChatComponent.h"

#include "processor/Settings.h"
#include "service/InstallerDownload.h"
#include "service/ServiceStatus.h"

namespace nuvra
{
void ChatComponent::setUpOverlays()
{
    // The welcome card's button is drawn with the panel's own look rather than the card's.
    welcomeOverlay.startButton.setLookAndFeel (&lookAndFeel);
    welcomeOverlay.onDone = [this] (bool)
    {
        SettingsAccess settings;
        settings.getProperties().setValue ("shown_welcome", true);
        settings.saveIfChanged();
        onboardingGate.welcomeDismissed();
    };
    addChildComponent (welcomeOverlay);

    serviceCards.setBugReportState = [this] (int state) { bugReportOverlay.setBugReportState (state); };
    serviceCards.setUpdateState = [this] (int state) { updateOverlay.setUpdateState (state); };
    serviceCards.getUpdateState = [this] { return updateOverlay.getState(); };
    serviceCards.setUpdateProgress = [this] (float fraction)
    {
        updateOverlay.progress = fraction;
        updateOverlay.repaint();
    };
    serviceCards.hideUpdateCard = [this] { updateOverlay.setVisible (false); };
    bugReportOverlay.onSend = [this] (const juce::String& description) { submitBugReport (description); };

    onboardingGate.actions.startStatusFetch = [this] { startServiceStatusFetch(); };
    onboardingGate.actions.startConsentSync = [this] { syncTrainingConsent(); };
    onboardingGate.actions.showConsentCard = [this]
    {
        consentOverlay.onAgree = [this] { onConsentAgreed(); };
        showOverlayOnTop (consentOverlay);
        consentOverlay.resized();
    };
    onboardingGate.actions.showWelcomeCard = [this]
    {
        showOverlayOnTop (welcomeOverlay);
        welcomeOverlay.resized();
    };
    onboardingGate.actions.onFinished = [this]
    {
        if (onOnboardingFinished)
            onOnboardingFinished();
    };

    // Runs once the editor around the panel is built; dropped when the panel is gone by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ChatComponent> (this)]
    {
        if (auto* self = safe.getComponent())
            self->runOnboardingGate();
    });
}

void ChatComponent::runOnboardingGate()
{
    onboardingGate.run();
}

void ChatComponent::onConsentAgreed()
{
    onboardingGate.consentAgreed();
}

void ChatComponent::showOverlayOnTop (juce::Component& overlay)
{
    juce::Component* top = this;

    while (auto* parent = top->getParentComponent())
        top = parent;

    overlay.setVisible (true);
    top->addAndMakeVisible (overlay);
    overlay.setBounds (top->getLocalBounds());
    overlay.toFront (false);
}

void ChatComponent::showBugReport()
{
    bugReportOverlay.onSend = [this] (const juce::String& description) { submitBugReport (description); };
    showOverlayOnTop (bugReportOverlay);
    bugReportOverlay.descriptionEditor.clear();
    bugReportOverlay.setBugReportState (BugReportOverlay::ready);
    bugReportOverlay.repaint();
    bugReportOverlay.toFront (false);

    if (bugReportOverlay.isShowing())
        bugReportOverlay.descriptionEditor.grabKeyboardFocus();

    bugReportOverlay.resized();
}

void ChatComponent::setVisualView (std::unique_ptr<juce::Component> view, std::function<void()> rebuildRows)
{
    if (visualPanel != nullptr)
        removeChildComponent (visualPanel.get());

    visualPanel = std::move (view);
    rebuildVisualRows = std::move (rebuildRows);

    if (visualPanel != nullptr)
    {
        visualPanel->setVisible (false);
        addChildComponent (*visualPanel);
        visualPanel->setBounds (historyViewport.getBounds());
    }

    // The saved VISUAL choice shows at once; notices wait for the first refresh, when the editor
    // around the panel is complete.
    refreshView();
}

void ChatComponent::setVisualMode (bool shouldShowVisual)
{
    if (shouldShowVisual != visualMode)
    {
        visualMode = shouldShowVisual;
        SettingsAccess settings;
        settings.getProperties().setValue ("visual_mode", visualMode);
        settings.saveIfChanged();
    }

    textButton.setToggleState (! visualMode, juce::dontSendNotification);
    visualButton.setToggleState (visualMode, juce::dontSendNotification);
    refreshStatus();
}

void ChatComponent::refreshStatus()
{
    if (! updateNoticeShown)
    {
        const auto offer = getUpdateOffer();

        if (StatusRefresh::isUpdateOffered (offer.version))
        {
            updateNoticeShown = true;
            addMessage (StatusRefresh::buildUpdateNotice (offer), false);

            updateOverlay.titleText = StatusRefresh::buildUpdateTitle (offer.version);
            updateOverlay.whatsNewText = offer.notes;
            updateOverlay.downloadButton.setButtonText (StatusRefresh::downloadCaption (offer));
            updateOverlay.onDownload = [this] { startInstallerDownload(); };
            updateOverlay.onSecondAction = [this] { onUpdateSecondButton(); };
            updateOverlay.setUpdateState (UpdateOverlay::offer);

            showOverlayOnTop (updateOverlay);
            updateOverlay.resized();
        }
    }

    if (installerDownloadTask != nullptr)
    {
        if (installerDownloadTask->isFinished())
        {
            const auto failed = installerDownloadTask->hadError();
            installerDownloadTask.reset();

            if (! failed && isPlausibleInstallerFile (installerFile))
            {
                updateOverlay.savedText = "Saved to: " + installerFile.getFullPathName();
                updateOverlay.setUpdateState (UpdateOverlay::downloaded);
            }
            else
            {
                installerFile.deleteFile();
                updateOverlay.setUpdateState (UpdateOverlay::failed);
            }
        }
        else
        {
            const auto total = installerDownloadTask->getTotalLength();
            updateOverlay.progress = total > 0 ? (float) ((double) installerDownloadTask->getLengthDownloaded() / (double) total) : -1.0f;
            updateOverlay.repaint();
        }
    }

    refreshView();
}

void ChatComponent::refreshView()
{
    textButton.setColour (juce::TextButton::buttonColourId, visualMode ? ThemePalette::control : ThemePalette::accentDark);
    visualButton.setColour (juce::TextButton::buttonColourId, visualMode ? ThemePalette::accentDark : ThemePalette::control);

    const auto show = visualMode && visualPanel != nullptr
                   && (mode == AnalysisMode::stem || mode == AnalysisMode::fullMix || mode == AnalysisMode::mastering
                       || mode == AnalysisMode::stemsOverview);

    if (visualPanel != nullptr && visualPanel->isVisible() != show)
    {
        visualPanel->setVisible (show);
        historyViewport.setVisible (! show);
    }

    if (show && rebuildVisualRows)
        rebuildVisualRows();
}

StatusRefresh::UpdateOffer ChatComponent::getUpdateOffer() const
{
    const auto status = ServiceStatus::instance().get();
    return { status.update.version, status.update.url, status.update.notes, installerAddressFor (status, installerPlatformKey) };
}
} // namespace nuvra
