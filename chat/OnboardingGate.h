#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nuvra
{
/** What the chat panel decides right after the editor has opened: the consent card until the user
    has agreed to the training-data terms, otherwise the welcome card the first time in the process;
    and the two background exchanges with the maker's service (the service-status fetch once per
    panel, the consent sync once per process while the service has not stored the consent).

    The actions are function objects so the decisions can be tested without a window or a network.
    When no card is left to answer (the gate found nothing to show, or the user dismissed the welcome
    card it showed), `onFinished` is called once: what comes after onboarding (the guided tour) hangs
    on it.

    Message thread only, like the two process-wide flags it keeps.
*/
class OnboardingGate
{
public:
    struct Actions
    {
        std::function<void()> startStatusFetch;
        std::function<void()> startConsentSync;
        /** Shows the consent card; its agree button must end in consentAgreed(). */
        std::function<void()> showConsentCard;
        /** Shows the welcome card; its dismissal must end in welcomeDismissed(). */
        std::function<void()> showWelcomeCard;
        std::function<void()> onFinished;
    };

    /** A gate for one panel. */
    explicit OnboardingGate (Actions actions = {});

    /** The decisions: the status fetch (the first run only), then the consent card, or the consent
        sync and the welcome card. */
    void run();

    /** The consent card's agree action: stores the consent with its time, starts the consent sync and
        decides again. */
    void consentAgreed();

    /** The welcome card was dismissed (button or click beside it). */
    void welcomeDismissed();

    /** True once no onboarding card of this panel is waiting for the user. */
    bool isFinished() const noexcept { return finished; }

    /** The callbacks, replaceable after construction (the tour installs its own onFinished). */
    Actions actions;

    //==============================================================================================
    /** The process-wide flags: the gate started a consent sync; the gate looked at "shown_welcome". */
    static bool hasStartedConsentSync() noexcept;
    static bool hasCheckedWelcome() noexcept;

    /** Tests only: the flags as at process start. */
    static void resetProcessFlagsForTesting() noexcept;

private:
    void finish();

    bool statusRequested = false;
    bool welcomeShown = false;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (OnboardingGate)
};
} // namespace nuvra
