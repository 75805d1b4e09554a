// The chat session's exchanges with the maker's service besides model requests: ratings, bug
// reports, the consent record, the service status with its tolerance refresh, the installer
// download of the update card, and the onboarding gate that starts the first of them.
#include "chat/ChatSession.h"

#include "look/ThemePalette.h"
#include "platform/ExternalOpener.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "processor/ToleranceStore.h"
#include "service/Diagnostics.h"
#include "service/FeedbackPosts.h"
#include "service/ServiceStatus.h"
#include "service/ToleranceDownload.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvra
{
namespace
{
using SessionPointer = juce::WeakReference<ChatSession>;

// Shown at most once per session: rateAdvice sets thanksShown the first time it posts this.
const char* const ratingThanks = "Thanks! Ratings teach NUVRA what good advice looks like. Follow-up questions help even more: "
                                 "ask 'why', 'how do I hear that', or 'walk me through it' any time.";

// Runs `work` with a transport of its own on one of the processor's background jobs: it outlives a
// closed editor but not the plug-in, whose shutdown cancels the transfer and waits for the job.
template <typename Work>
bool startRelayJob (NuvraAudioProcessor& processor, Work&& work)
{
    // Each job gets its own transport, shared between the work and the stop callback, so the
    // processor's shutdown can cancel the very transfer the work is blocked in.
    auto transport = std::make_shared<RelayTransport>();

    // Returns false when the processor refuses the job. Callers that have already changed a card
    // or a flag use this to undo it; the others ignore it.
    return processor.startBackgroundJob ([transport, work = std::forward<Work> (work)] (const BackgroundJobs::StopFlag& stop)
                                         {
                                             // A job stopped before it got to run skips the
                                             // transfer entirely.
                                             if (! stop)
                                                 work (*transport);
                                         },
                                         [transport] { transport->cancel(); });
}

} // namespace


void ChatSession::rateAdvice (bool up)
{
    // The record id is cleared after each rating and is empty after a failed answer, so each
    // answer takes at most one rating.
    if (pendingRecord.isEmpty())
        return;

    // The URL and body are built here on the message thread, so the job never reads session state.
    startRelayJob (processor, [url = FeedbackPosts::feedbackUrl(), body = FeedbackPosts::ratingBody (pendingRecord, up)] (RelayTransport& transport)
    {
        FeedbackPosts::post (transport, url, body);
    });

    // Cleared at once, whether or not the post later succeeds.
    setPendingRecord ({});

    if (! thanksShown)
    {
        thanksShown = true;
        addMessage (ratingThanks, false);
    }
}

void ChatSession::submitBugReport (const juce::String& description)
{
    const auto body = FeedbackPosts::bugReportBody (description, buildDiagnostics());
    // Takes the session as an argument instead of capturing this, so the same lambda serves the
    // refused-job path below and the async path that first checks the weak reference.
    const auto tellCard = [] (ChatSession& self, bool stored)
    {
        if (self.serviceCards.setBugReportState != nullptr)
            self.serviceCards.setBugReportState (stored ? BugReportCard::sent : BugReportCard::failed);
    };

    // A weak reference, because the editor and the session may be gone before the reply arrives.
    const bool started = startRelayJob (processor, [session = SessionPointer (this), tellCard, url = FeedbackPosts::feedbackUrl(), body] (RelayTransport& transport)
    {
        const auto stored = FeedbackPosts::replySaysStored (FeedbackPosts::post (transport, url, body));

        // Cancelled only when the plug-in shuts down: there is no card left to tell.
        if (! transport.isCancelled())
            juce::MessageManager::callAsync ([session, tellCard, stored]
            {
                if (auto* self = session.get())
                    tellCard (*self, stored);
            });
    });

    // When the processor refuses the job, the card shows the failure at once.
    if (! started)
        tellCard (*this, false);
}

juce::String ChatSession::buildDiagnostics() const
{
    DiagnosticsInputs inputs;
    inputs.hostDescription = juce::PluginHostType().getHostDescription();
    // Read from the processor when the report is built, so the values are those of the current
    // host setup.
    inputs.sampleRate = processor.getSampleRate();
    inputs.blockSize = processor.getBlockSize();
    inputs.activeReaders = processor.countLiveChannels();
    inputs.skill = reportBuilder.state.proficiency;
    inputs.language = reportBuilder.state.uiLanguage;
    inputs.aiModel = aiModel;
    inputs.fontScale = globalFontScale;
    return buildDiagnosticsJson (inputs);
}

void ChatSession::syncTrainingConsent()
{
    // The result is used only to mark the consent as synced; on failure nothing changes, so a
    // later call tries again.
    startRelayJob (processor, [url = FeedbackPosts::feedbackUrl()] (RelayTransport& transport)
    {
        // The settings are written on the message thread, even when the panel is gone by then.
        if (FeedbackPosts::syncTrainingConsent (transport, url) && ! transport.isCancelled())
            juce::MessageManager::callAsync ([] { FeedbackPosts::markConsentSynced(); });
    });
}

void ChatSession::startServiceStatusFetch()
{
    // One fetch per session, even if that fetch fails.
    if (serviceStatusRequested)
        return;

    serviceStatusRequested = true;

    startRelayJob (processor, [session = SessionPointer (this), url = serviceStatusUrl(), loopback = relayIsLoopbackHttp()] (RelayTransport& transport)
    {
        if (fetchServiceStatus (transport, url, loopback) && ! transport.isCancelled())
            juce::MessageManager::callAsync ([session]
            {
                if (auto* self = session.get())
                    self->onServiceStatus();
            });
    });
}

void ChatSession::onServiceStatus()
{
    // This notice and the update offer in refreshServiceStatus share updateNoticeShown, so the
    // user sees at most one of them. The tolerance refresh below still runs on every status
    // arrival.
    const auto notice = ServiceStatus::instance().get().notice;

    if (! updateNoticeShown && notice.message.isNotEmpty())
    {
        updateNoticeShown = true;
        auto text = notice.message;

        if (notice.url.isNotEmpty())
            text << "\n\nUpdate here: " << notice.url;

        addMessage (text, false);
    }

    refreshTolerances();
}

void ChatSession::refreshTolerances()
{
    const auto status = ServiceStatus::instance().get();

    // No tolerance version announced, or a download already under way: nothing to do.
    if (status.tolerances.version.isEmpty() || toleranceRefreshRunning)
        return;

    // An empty result means the cached version needs no download.
    const auto offer = ToleranceDownload::offerToFetch (status, toleranceRefreshRunning, ToleranceDownload::cachedVersion());

    if (! offer.has_value())
        return;

    // Set before the job starts and cleared in the posted callback, or below if the job is
    // refused, so a status that arrives mid-download starts no second download.
    toleranceRefreshRunning = true;

    const bool started = startRelayJob (processor, [session = SessionPointer (this), offer = *offer, target = getToleranceOverridePath()] (RelayTransport& transport)
    {
        const bool ok = ToleranceDownload::download (transport, offer, target);

        // Cancelled only at shutdown, when no session is left to tell.
        if (transport.isCancelled())
            return;

        juce::MessageManager::callAsync ([session, version = offer.version, ok]
        {
            auto* self = session.get();

            if (self == nullptr)
                return;

            self->toleranceRefreshRunning = false;

            // The cached version and the store change only on success, so a failed download is
            // offered again with the next status.
            if (ok)
            {
                ToleranceDownload::setCachedVersion (version);
                ToleranceStore::instance().reload();
            }
        });
    });

    if (! started)
        toleranceRefreshRunning = false;
}

void ChatSession::startInstallerDownload()
{
    const auto status = ServiceStatus::instance().get();
    const auto address = installerAddressFor (status, installerPlatformKey);

    // With no installer address for this platform, the update page opens in the browser instead
    // and the card is hidden.
    if (address.isEmpty())
    {
        platform::ExternalOpener::openWebPage (status.update.url);

        if (serviceCards.hideUpdateCard != nullptr)
            serviceCards.hideUpdateCard();

        return;
    }

    // The previous download stops (and removes its partial file) before the new name is chosen.
    installerDownloadTask.reset();
    installerFile = installerTargetFor (installerFolder(), installerFileNameFor (address));

    // A default File means no target could be chosen; the task then stays null and the card shows
    // failed.
    if (installerFile != juce::File())
        installerDownloadTask = InstallerDownloadTask::start (address, installerFile, relayIsLoopbackHttp());

    if (installerDownloadTask != nullptr)
    {
        if (serviceCards.setUpdateProgress != nullptr)
            serviceCards.setUpdateProgress (-1.0f);

        if (serviceCards.setUpdateState != nullptr)
            serviceCards.setUpdateState (UpdateCard::downloading);
    }
    else if (serviceCards.setUpdateState != nullptr)
    {
        serviceCards.setUpdateState (UpdateCard::failed);
    }
}

void ChatSession::onUpdateSecondButton()
{
    // Without a state getter, the state counts as offer, so the update page opens.
    const auto state = serviceCards.getUpdateState != nullptr ? serviceCards.getUpdateState() : UpdateCard::offer;

    if (state == UpdateCard::downloaded)
        platform::ExternalOpener::revealFile (installerFile);
    else
        platform::ExternalOpener::openWebPage (ServiceStatus::instance().get().update.url);
}

StatusRefresh::UpdateOffer ChatSession::getUpdateOffer() const
{
    const auto status = ServiceStatus::instance().get();
    return { status.update.version, status.update.url, status.update.notes, installerAddressFor (status, installerPlatformKey) };
}

void ChatSession::refreshServiceStatus()
{
    if (! updateNoticeShown)
    {
        const auto offer = getUpdateOffer();

        if (StatusRefresh::isUpdateOffered (offer.version))
        {
            // Set before the notice is added, so the offer is shown only once however often this
            // runs.
            updateNoticeShown = true;
            addMessage (StatusRefresh::buildUpdateNotice (offer), false);
            view.showUpdateOffer (offer);
        }
    }

    if (installerDownloadTask == nullptr)
        return;

    // The task is reset before the file is checked, so later calls return at the null check above.
    if (installerDownloadTask->isFinished())
    {
        const auto failed = installerDownloadTask->hadError();
        installerDownloadTask.reset();

        // A download that errored or left an implausible file has that file deleted, so no partial
        // installer stays behind.
        if (! failed && isPlausibleInstallerFile (installerFile))
        {
            if (serviceCards.setUpdateSavedText != nullptr)
                serviceCards.setUpdateSavedText ("Saved to: " + installerFile.getFullPathName());

            if (serviceCards.setUpdateState != nullptr)
                serviceCards.setUpdateState (UpdateCard::downloaded);
        }
        else
        {
            installerFile.deleteFile();

            if (serviceCards.setUpdateState != nullptr)
                serviceCards.setUpdateState (UpdateCard::failed);
        }
    }
    else if (serviceCards.setUpdateProgress != nullptr)
    {
        const auto total = installerDownloadTask->getTotalLength();
        // For example, 5,000,000 of 20,000,000 bytes gives 0.25; an unknown or zero total gives
        // -1.
        serviceCards.setUpdateProgress (total > 0 ? (float) ((double) installerDownloadTask->getLengthDownloaded() / (double) total) : -1.0f);
    }
}

//==================================================================================================
void ChatSession::setUpOnboarding()
{
    // The gate decides when each of these actions runs; the session only supplies them.
    onboardingGate.actions.startStatusFetch = [this] { startServiceStatusFetch(); };
    onboardingGate.actions.startConsentSync = [this] { syncTrainingConsent(); };
    onboardingGate.actions.showConsentCard = [this] { view.showConsentCard(); };
    onboardingGate.actions.showWelcomeCard = [this] { view.showWelcomeCard(); };
    onboardingGate.actions.onFinished = [this]
    {
        if (onOnboardingFinished)
            onOnboardingFinished();
    };

    // Runs once the editor around the view is built; dropped when the session is gone by then.
    post ([] (ChatSession& self) { self.runOnboarding(); });
}

void ChatSession::runOnboarding()
{
    // Called from the post in setUpOnboarding once the editor exists, not directly from setup.
    onboardingGate.run();
}

void ChatSession::consentAgreed()
{
    onboardingGate.consentAgreed();
}

void ChatSession::welcomeDismissed()
{
    {
        SettingsAccess settings;
        // The flag is saved before the gate hears of the dismissal, so the welcome card stays
        // dismissed even if the gate's next step fails.
        settings.getProperties().setValue ("shown_welcome", true);
        settings.saveIfChanged();
    }

    onboardingGate.welcomeDismissed();
}
} // namespace nuvra
