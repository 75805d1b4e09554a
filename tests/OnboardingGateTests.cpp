/*
 * Checks the onboarding gate's decisions for a chat panel against three saved settings keys:
 * training_consent_v4, training_consent_synced_v4 and shown_welcome. Each test stores keys through
 * SettingsAccess and builds a CountingPanel whose gate actions only count their calls. It then
 * calls run, consentAgreed or welcomeDismissed and compares the counts. The gate also keeps flags
 * for the whole process, so the fixture resets them before and after each test, and the case loop
 * resets them again for each case.
 */
#include "chat/OnboardingGate.h"
#include "helpers/GuiTestKit.h"
#include "helpers/SettingsFile.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
/** A gate whose actions only count, as one chat panel would hold it. */
struct CountingPanel
{
    // Counters for each action the gate can take; a test reads them after each gate call to see
    // which steps ran and how often.
    int statusFetches = 0, consentSyncs = 0, consentCards = 0, welcomeCards = 0, finished = 0;
    OnboardingGate gate;

    CountingPanel()
    {
        // The lambdas capture this, so the counts land on the panel that built the gate.
        gate.actions.startStatusFetch = [this] { ++statusFetches; };
        gate.actions.startConsentSync = [this] { ++consentSyncs; };
        gate.actions.showConsentCard = [this] { ++consentCards; };
        gate.actions.showWelcomeCard = [this] { ++welcomeCards; };
        gate.actions.onFinished = [this] { ++finished; };
    }
};

struct OnboardingGateTest : test::GuiFixture
{
    // The process-wide flags outlive a single test, so clearing them here and in the destructor
    // keeps one test's welcome or sync from hiding another's.
    OnboardingGateTest() { OnboardingGate::resetProcessFlagsForTesting(); }
    ~OnboardingGateTest() override { OnboardingGate::resetProcessFlagsForTesting(); }

    static void store (const char* key, bool value)
    {
        // Saves at once, so the value is stored before any gate built afterwards reads it.
        SettingsAccess settings;
        settings.getProperties().setValue (key, value);
        settings.saveIfChanged();
    }

    // A missing or unreadable key reads as false.
    static bool flag (const char* key) { return SettingsAccess().getProperties().getBoolValue (key, false); }
};
} // namespace

TEST_F (OnboardingGateTest, DecisionsWhenTheEditorOpens)
{
    struct Case
    {
        const char* name;
        bool consented, synced, welcomeShown;
        int consentCards, consentSyncs, welcomeCards, finished;
    };

    // Each row lists the stored keys, then the expected counts. A consent card blocks everything
    // else, even when synced is set. Once consent is given, a missing sync starts one. The welcome
    // card shows unless shown_welcome is set, and in that case the gate finishes at once.
    const Case cases[] {
        { "fresh install", false, false, false, 1, 0, 0, 0 },
        { "consented, not synced", true, false, false, 0, 1, 1, 0 },
        { "consented and synced", true, true, false, 0, 0, 1, 0 },
        { "welcome already shown", true, true, true, 0, 0, 0, 1 },
        { "not synced, welcome shown", true, false, true, 0, 1, 0, 1 },
        { "synced without consent", false, true, true, 1, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OnboardingGate::resetProcessFlagsForTesting();
        // Clears the keys left by the previous case before this case stores its three.
        SettingsAccess().getProperties().clear();
        store ("training_consent_v4", c.consented);
        store ("training_consent_synced_v4", c.synced);
        store ("shown_welcome", c.welcomeShown);

        CountingPanel panel;
        panel.gate.run();
        // Every run starts exactly one status fetch, whatever the keys say.
        EXPECT_EQ (panel.statusFetches, 1);
        EXPECT_EQ (panel.consentCards, c.consentCards);
        EXPECT_EQ (panel.consentSyncs, c.consentSyncs);
        EXPECT_EQ (panel.welcomeCards, c.welcomeCards);
        EXPECT_EQ (panel.finished, c.finished);
        // isFinished matches the onFinished count: only rows that call onFinished report finished.
        EXPECT_EQ (panel.gate.isFinished(), c.finished == 1);

        // A second run of the same panel fetches no second status.
        panel.gate.run();
        EXPECT_EQ (panel.statusFetches, 1);
    }
}

TEST_F (OnboardingGateTest, FreshInstallAgreeingStoresTheConsentThenTheWelcomeCardFollowsThenOnboardingEnds)
{
    CountingPanel panel;
    panel.gate.run();
    ASSERT_EQ (panel.consentCards, 1);
    // Showing the card stores nothing; the key stays false until the user agrees.
    EXPECT_FALSE (flag ("training_consent_v4"));

    // Reading the clock before and after the call lets the stored stamp be checked as a
    // millisecond time taken during consentAgreed.
    const auto before = juce::Time::currentTimeMillis();
    panel.gate.consentAgreed();
    const auto after = juce::Time::currentTimeMillis();

    EXPECT_TRUE (flag ("training_consent_v4"));
    const auto stamp = SettingsAccess().getProperties().getValue ("training_consent_ts");
    // The stamp is a millisecond count of the current clock: thirteen plain digits, with no sign
    // or separators.
    EXPECT_EQ (stamp.length(), 13);
    EXPECT_TRUE (stamp.containsOnly ("0123456789"));
    EXPECT_GE (stamp.getLargeIntValue(), before);
    EXPECT_LE (stamp.getLargeIntValue(), after);

    // The agree action's own sync and the gate's: the service may hear the consent twice.
    EXPECT_EQ (panel.consentSyncs, 2);
    EXPECT_EQ (panel.welcomeCards, 1);
    EXPECT_EQ (panel.statusFetches, 1);
    // The welcome card is still open, so onboarding has not finished.
    EXPECT_EQ (panel.finished, 0);

    panel.gate.welcomeDismissed();
    EXPECT_EQ (panel.finished, 1);
    // A second dismissal does not call onFinished again.
    panel.gate.welcomeDismissed();
    EXPECT_EQ (panel.finished, 1);
}

TEST_F (OnboardingGateTest, AgreeingAfterTheEditorsFirstRunSavedTheWelcomeEndsOnboardingAtOnce)
{
    // shown_welcome is already saved, so agreeing skips the welcome card.
    store ("shown_welcome", true);
    CountingPanel panel;
    panel.gate.run();
    panel.gate.consentAgreed();
    EXPECT_EQ (panel.welcomeCards, 0);
    EXPECT_EQ (panel.finished, 1);
}

TEST_F (OnboardingGateTest, WelcomeAndGateSyncHappenOncePerProcessButConsentCardEveryOpening)
{
    store ("training_consent_v4", true);

    {
        CountingPanel first;
        first.gate.run();
        EXPECT_EQ (first.consentSyncs, 1);
        EXPECT_EQ (first.welcomeCards, 1);
        // Dismissed by a click beside it: the key is saved by the panel, not the gate; nothing saved here.
        first.gate.welcomeDismissed();
    }

    CountingPanel second;
    second.gate.run();
    // The first panel used up the gate's sync and its welcome check for this process. So the
    // second does neither and finishes at once, although shown_welcome was never saved.
    EXPECT_EQ (second.consentSyncs, 0);
    EXPECT_EQ (second.welcomeCards, 0);
    EXPECT_EQ (second.finished, 1);
    EXPECT_EQ (second.statusFetches, 1); // every panel fetches its own status

    // Two panels without consent: each shows the consent card.
    OnboardingGate::resetProcessFlagsForTesting();
    store ("training_consent_v4", false);
    CountingPanel a, b;
    a.gate.run();
    b.gate.run();
    EXPECT_EQ (a.consentCards, 1);
    EXPECT_EQ (b.consentCards, 1);
    // Neither panel has agreed yet, so the process has not looked at the welcome key.
    EXPECT_FALSE (OnboardingGate::hasCheckedWelcome());

    // Only the first to agree starts the gate's sync and looks at the welcome key.
    a.gate.consentAgreed();
    b.gate.consentAgreed();
    // a counts its agree action's sync plus the gate's. b agrees second, so it gets only its own
    // agree sync and no welcome card, and it finishes.
    EXPECT_EQ (a.consentSyncs, 2);
    EXPECT_EQ (b.consentSyncs, 1);
    EXPECT_EQ (a.welcomeCards, 1);
    EXPECT_EQ (b.welcomeCards, 0);
    EXPECT_EQ (b.finished, 1);
}

TEST_F (OnboardingGateTest, DamagedSettingsFileShowsTheConsentCard)
{
    const auto file = test::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The XML stops inside an attribute, so the settings cannot be parsed and consent reads as not
    // given.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"training_consent_v4\" val"));

    CountingPanel panel;
    panel.gate.run();
    EXPECT_EQ (panel.consentCards, 1);
    EXPECT_EQ (panel.welcomeCards, 0);
}
