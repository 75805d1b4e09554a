/*
 * Sequences one chat panel's onboarding. run() asks once for the service status, stops at the
 * consent card until consent is stored, then may start the consent sync and show the welcome card.
 * consentAgreed() and welcomeDismissed() are where the cards call back in, and finish() reports
 * the end once per gate. Two file-level flags are shared by every gate in the process.
 */
#include "chat/OnboardingGate.h"

#include "processor/Settings.h"

namespace nuvra
{
namespace
{
// Once per process, never reset: a second editor (or a reopened one) neither posts the consent again
// nor shows the welcome card again.
bool consentSyncStarted = false;
bool welcomeChecked = false;
} // namespace

OnboardingGate::OnboardingGate (Actions gateActions)
    : actions (std::move (gateActions))
{
}

bool OnboardingGate::hasStartedConsentSync() noexcept { return consentSyncStarted; }
bool OnboardingGate::hasCheckedWelcome() noexcept { return welcomeChecked; }

void OnboardingGate::resetProcessFlagsForTesting() noexcept
{
    consentSyncStarted = false;
    welcomeChecked = false;
}

void OnboardingGate::run()
{
    // The status fetch is requested before the consent check, so it goes out even while the
    // consent card waits.
    if (! statusRequested)
    {
        statusRequested = true;

        if (actions.startStatusFetch)
            actions.startStatusFetch();
    }

    {
        SettingsAccess settings;
        auto& properties = settings.getProperties();

        if (! properties.getBoolValue ("training_consent_v4", false))
        {
            if (actions.showConsentCard)
                actions.showConsentCard();

            // Without consent nothing else happens and the gate stays unfinished; only
            // consentAgreed() leads back here.
            return;
        }

        if (! properties.getBoolValue ("training_consent_synced_v4", false) && ! consentSyncStarted)
        {
            consentSyncStarted = true;

            if (actions.startConsentSync)
                actions.startConsentSync();
        }
    }

    if (! welcomeChecked)
    {
        // Set before the setting is read, so only the first gate in the process to get this far
        // can show the welcome card; later gates go straight on to finish().
        welcomeChecked = true;

        if (! SettingsAccess().getProperties().getBoolValue ("shown_welcome", false))
        {
            welcomeShown = true;

            if (actions.showWelcomeCard)
                actions.showWelcomeCard();

            return;
        }
    }

    // A gate that showed the welcome card waits for welcomeDismissed() instead, so calling run()
    // again does not finish it.
    if (! welcomeShown)
        finish();
}

void OnboardingGate::consentAgreed()
{
    {
        SettingsAccess settings;
        auto& properties = settings.getProperties();
        properties.setValue ("training_consent_v4", true);
        // Stored as a string of milliseconds since the epoch.
        properties.setValue ("training_consent_ts", juce::String (juce::Time::currentTimeMillis()));
        // Saved before run() is called again below, because run() decides from the setting.
        settings.saveIfChanged();
    }

    if (actions.startConsentSync)
        actions.startConsentSync();

    run();
}

void OnboardingGate::welcomeDismissed()
{
    if (welcomeShown)
        finish();
}

void OnboardingGate::finish()
{
    // Keeps onFinished to a single call even when run() reaches here more than once.
    if (finished)
        return;

    finished = true;

    if (actions.onFinished)
        actions.onFinished();
}
} // namespace nuvra
