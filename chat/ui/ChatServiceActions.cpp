// The chat panel's exchanges with the maker's service besides model requests: ratings, bug
// reports, the consent record, the service status with its tolerance refresh, and the installer
// download of the update card.
#include "chat/ui/ChatComponent.h"

#include "editor/look/ThemePalette.h"
#include "processor/NuvraAudioProcessor.h"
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
using PanelPointer = juce::Component::SafePointer<ChatComponent>;

// This text is added to the chat once per panel, after the first rating.
const char* const ratingThanks = "Thanks! Ratings teach NUVRA what good advice looks like. Follow-up questions help even more: "
                                 "ask 'why', 'how do I hear that', or 'walk me through it' any time.";

// Runs `work` with a transport of its own on one of the processor's background jobs: it outlives a
// closed editor but not the plug-in, whose shutdown cancels the transfer and waits for the job.
template <typename Work>
bool startRelayJob (NuvraAudioProcessor& processor, Work&& work)
{
    // Each job gets its own transport, shared by the work and by the cancel callback, so a
    // shutdown can cancel the transfer in progress.
    auto transport = std::make_shared<RelayTransport>();

    return processor.startBackgroundJob ([transport, work = std::forward<Work> (work)] (const BackgroundJobs::StopFlag& stop)
                                         {
                                             // The stop flag is checked once before the work
                                             // begins; a job that is already stopped sends
                                             // nothing.
                                             if (! stop)
                                                 work (*transport);
                                         },
                                         [transport] { transport->cancel(); });
}

// This runs on the message thread after the job. If the panel has been deleted, the SafePointer is
// null and nothing happens. Otherwise the card gets state 2 when the reply says the report was
// stored, and 3 otherwise.
void onBugReportResult (const PanelPointer& panel, bool stored)
{
    auto* chat = panel.getComponent();

    if (chat != nullptr && chat->serviceCards.setBugReportState != nullptr)
        chat->serviceCards.setBugReportState (stored ? 2 : 3);
}

void onToleranceDownloaded (const PanelPointer& panel, const juce::String& version, bool ok)
{
    auto* chat = panel.getComponent();

    if (chat == nullptr)
        return;

    // The flag is cleared so that a later refreshTolerances can start another download. Only a
    // successful download records the version and reloads the store.
    chat->toleranceRefreshRunning = false;

    if (ok)
    {
        ToleranceDownload::setCachedVersion (version);
        ToleranceStore::instance().reload();
    }
}
} // namespace

void ChatComponent::rateAdvice (bool up)
{
    // Without a pending record there is nothing to rate, so the call does nothing.
    if (pendingRecord.isEmpty())
        return;

    // The URL and body are built now, on the message thread, from the current record, before the
    // clear below empties it. The post's reply is ignored.
    startRelayJob (processor, [url = FeedbackPosts::feedbackUrl(), body = FeedbackPosts::ratingBody (pendingRecord, up)] (RelayTransport& transport)
    {
        FeedbackPosts::post (transport, url, body);
    });

    // The record is cleared after the job is started, so the same advice cannot be rated twice.
    setPendingRecord ({});

    if (! thanksShown)
    {
        thanksShown = true;
        addMessage (ratingThanks, false);
    }
}

void ChatComponent::submitBugReport (const juce::String& description)
{
    const auto body = FeedbackPosts::bugReportBody (description, buildDiagnostics());
    // The result comes back asynchronously, so the panel is held through a SafePointer that reads
    // null once the panel is deleted.
    const PanelPointer panel (this);

    const bool started = startRelayJob (processor, [panel, url = FeedbackPosts::feedbackUrl(), body] (RelayTransport& transport)
    {
        const auto stored = FeedbackPosts::replySaysStored (FeedbackPosts::post (transport, url, body));

        // Cancelled only when the plug-in shuts down: there is no card left to tell.
        if (! transport.isCancelled())
            juce::MessageManager::callAsync ([panel, stored] { onBugReportResult (panel, stored); });
    });

    // If the job could not start, the card shows failure at once, on this thread.
    if (! started)
        onBugReportResult (panel, false);
}

juce::String ChatComponent::buildDiagnostics() const
{
    DiagnosticsInputs inputs;
    // The diagnostics are gathered on the message thread, before the background job copies the
    // finished body.
    inputs.hostDescription = juce::PluginHostType().getHostDescription();
    inputs.sampleRate = processor.getSampleRate();
    inputs.blockSize = processor.getBlockSize();
    inputs.activeReaders = processor.countLiveChannels();
    inputs.skill = proficiency;
    inputs.language = uiLanguage;
    inputs.aiModel = aiModel;
    inputs.fontScale = globalFontScale;
    return buildDiagnosticsJson (inputs);
}

void ChatComponent::syncTrainingConsent()
{
    // The consent is marked as synced only when the sync reports success and the transfer was not
    // cancelled.
    startRelayJob (processor, [url = FeedbackPosts::feedbackUrl()] (RelayTransport& transport)
    {
        // The settings are written on the message thread, even when the panel is gone by then.
        if (FeedbackPosts::syncTrainingConsent (transport, url) && ! transport.isCancelled())
            juce::MessageManager::callAsync ([] { FeedbackPosts::markConsentSynced(); });
    });
}

void ChatComponent::startServiceStatusFetch()
{
    // The status is requested at most once in this panel's lifetime.
    if (serviceStatusRequested)
        return;

    serviceStatusRequested = true;

    // The URL and the loopback flag are resolved on the message thread and copied into the job.
    startRelayJob (processor, [panel = PanelPointer (this), url = serviceStatusUrl(), loopback = relayIsLoopbackHttp()] (RelayTransport& transport)
    {
        if (fetchServiceStatus (transport, url, loopback) && ! transport.isCancelled())
            juce::MessageManager::callAsync ([panel] { deliverServiceStatus (panel); });
    });
}

void ChatComponent::deliverServiceStatus (juce::Component::SafePointer<ChatComponent> panel)
{
    // A static entry point that takes a SafePointer, so a reply arriving after the panel is gone
    // does nothing.
    if (auto* chat = panel.getComponent())
        chat->onServiceStatus();
}

void ChatComponent::onServiceStatus()
{
    const auto notice = ServiceStatus::instance().get().notice;

    // The notice is added to the chat once per panel, with its URL appended when it has one.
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

void ChatComponent::refreshTolerances()
{
    const auto status = ServiceStatus::instance().get();

    // Nothing happens when the status names no tolerance version, or when a download is already
    // running.
    if (status.tolerances.version.isEmpty() || toleranceRefreshRunning)
        return;

    const auto offer = ToleranceDownload::offerToFetch (status, toleranceRefreshRunning, ToleranceDownload::cachedVersion());

    if (! offer.has_value())
        return;

    // The flag is set before the job starts, so a second status delivery cannot start a parallel
    // download; it is reset below if the job is refused.
    toleranceRefreshRunning = true;

    const bool started = startRelayJob (processor, [panel = PanelPointer (this), offer = *offer, target = getToleranceOverridePath()] (RelayTransport& transport)
    {
        const bool ok = ToleranceDownload::download (transport, offer, target);

        if (! transport.isCancelled())
            juce::MessageManager::callAsync ([panel, version = offer.version, ok] { onToleranceDownloaded (panel, version, ok); });
    });

    if (! started)
        toleranceRefreshRunning = false;
}

void ChatComponent::startInstallerDownload()
{
    const auto status = ServiceStatus::instance().get();
    const auto address = installerAddressFor (status, installerPlatformKey);

    // Without an installer address for this platform, the update page opens instead and the card
    // is hidden.
    if (address.isEmpty())
    {
        platform::ExternalOpener::openWebPage (status.update.url);

        if (serviceCards.hideUpdateCard != nullptr)
            serviceCards.hideUpdateCard();

        return;
    }

    // The previous download stops (and removes its partial file) before the new name is chosen.
    installerDownloadTask.reset();
    // When no target file can be chosen, installerFile is the default File; no task starts, and
    // the card gets state 3.
    installerFile = installerTargetFor (installerFolder(), installerFileNameFor (address));

    if (installerFile != juce::File())
        installerDownloadTask = InstallerDownloadTask::start (address, installerFile, relayIsLoopbackHttp());

    if (installerDownloadTask != nullptr)
    {
        // The progress is set to -1 and the card's state to 1 before any bytes arrive.
        if (serviceCards.setUpdateProgress != nullptr)
            serviceCards.setUpdateProgress (-1.0f);

        if (serviceCards.setUpdateState != nullptr)
            serviceCards.setUpdateState (1);
    }
    else if (serviceCards.setUpdateState != nullptr)
    {
        serviceCards.setUpdateState (3);
    }
}

void ChatComponent::onUpdateSecondButton()
{
    // Without a state getter the state counts as 0. Only state 2 reveals the downloaded file;
    // every other state opens the update page.
    const int state = serviceCards.getUpdateState != nullptr ? serviceCards.getUpdateState() : 0;

    if (state == 2)
        platform::ExternalOpener::revealFile (installerFile);
    else
        platform::ExternalOpener::openWebPage (ServiceStatus::instance().get().update.url);
}
} // namespace nuvra
