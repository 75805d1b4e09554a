// The editor as a new user first meets it: the consent card until they agree, then the welcome card,
// then the guided tour; never the tour over a card. Driven through the real processor, editor and
// chat panel on a fresh settings folder, with the posted work run as the message loop runs it.
#include "helpers/EditorTestKit.h"

#include "chat/OnboardingGate.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
/** What covers the editor for the user to answer. */
enum class OnTop
{
    nothing,
    consent,
    welcome,
    tour
};

const char* nameOf (OnTop what)
{
    const char* const names[] { "nothing", "consent", "welcome", "tour" };
    return names[(int) what];
}

/** A fresh settings folder (nothing of onboarding or the tour) and the process-wide onboarding
    flags as in a new process. */
struct FirstRun : test::EditorFixture
{
    FirstRun() { startFresh(); }

    ~FirstRun() override
    {
        editor.reset();
        test::runPostedMessages();
        OnboardingGate::resetProcessFlagsForTesting();
    }

    static void startFresh()
    {
        SettingsAccess settings;
        settings.getProperties().clear();
        settings.saveIfChanged();
        OnboardingGate::resetProcessFlagsForTesting();
    }

    static bool flag (const char* key) { return SettingsAccess().getProperties().getBoolValue (key, false); }

    /** Runs what the editor has posted and what that posted in turn (the gate, then the tour start). */
    static void settle()
    {
        for (int round = 0; round < 3; ++round)
            test::runPostedMessages();
    }

    /** Whether `c` is shown over the whole editor with nothing but always-on-top children in front. */
    bool inFront (juce::Component& c)
    {
        if (! c.isVisible() || c.getParentComponent() != editor.get() || c.getBounds() != editor->getLocalBounds())
            return false;

        const auto& children = editor->getChildren();

        for (auto i = children.indexOf (&c) + 1; i < children.size(); ++i)
            if (! children[i]->isAlwaysOnTop())
                return false;

        return true;
    }

    /** The one thing that covers the editor; fails when more than one shows or it is not in front. */
    OnTop onTop()
    {
        auto& chat = editor->chat;
        const std::pair<OnTop, juce::Component*> layers[] { { OnTop::consent, &chat.getControls().consent },
                                                            { OnTop::welcome, &chat.getControls().welcome },
                                                            { OnTop::tour, &editor->walkthrough } };
        auto shown = OnTop::nothing;

        for (const auto& [what, layer] : layers)
        {
            if (! layer->isVisible())
                continue;

            EXPECT_EQ (shown, OnTop::nothing) << nameOf (what) << " shows together with " << nameOf (shown);
            EXPECT_TRUE (inFront (*layer)) << nameOf (what) << " is not in front of the editor";
            shown = what;
        }

        return shown;
    }

    /** What the user does to get past `what`; the welcome card is dismissed by a click beside it
        when `beside` is set, else by its button. */
    void answer (OnTop what, bool beside = false)
    {
        auto& chat = editor->chat;

        if (what == OnTop::consent)
            chat.getControls().consent.agreeButton.onClick();
        else if (what == OnTop::welcome && ! beside)
            chat.getControls().welcome.startButton.onClick();
        else if (what == OnTop::welcome)
            clickBeside (chat.getControls().welcome);
        else if (what == OnTop::tour)
            editor->walkthrough.skipButton.onClick();
    }

    /** A release on the dimmed area of a card, as a user clicks beside it. */
    static void clickBeside (juce::Component& card)
    {
        const juce::Point<float> corner { 5.0f, 5.0f };
        const auto now = juce::Time::getCurrentTime();
        card.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), corner, {}, 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &card, &card, now, corner, now, 1, false));
    }

    /** Opens the editor and answers whatever covers it until nothing does; returns what showed, in
        order, as words ("consent welcome tour"). */
    juce::String walkThroughFirstRun (bool welcomeBeside = false)
    {
        openEditor();
        juce::StringArray seen;

        for (int guard = 0; guard < 6; ++guard)
        {
            settle();
            const auto what = onTop();

            if (what == OnTop::nothing)
                break;

            if (what == OnTop::tour)
            {
                EXPECT_EQ (editor->walkthrough.tour.step, 0);
                EXPECT_FALSE (editor->walkthrough.backButton.isVisible());
            }

            seen.add (nameOf (what));
            answer (what, welcomeBeside);
        }

        return seen.joinIntoString (" ");
    }
};
} // namespace

//==================================================================================================
TEST_F (FirstRun, ConsentThenWelcomeThenTheTourFromItsFirstStep)
{
    auto& e = openEditor();
    auto& chat = e.chat;

    // The consent card, alone: no tour or welcome card waits behind it, however long it stays.
    ASSERT_TRUE (test::pumpUntil ([&] { return chat.getControls().consent.isVisible(); }));
    settle();
    EXPECT_EQ (onTop(), OnTop::consent);
    EXPECT_FALSE (e.walkthrough.isVisible());
    EXPECT_FALSE (chat.getControls().welcome.isVisible());
    EXPECT_FALSE (flag ("shown_welcome"));

    // Agreeing brings the welcome card, still without the tour.
    chat.getControls().consent.agreeButton.onClick();
    EXPECT_TRUE (flag ("training_consent_v4"));
    settle();
    EXPECT_EQ (onTop(), OnTop::welcome);
    EXPECT_FALSE (e.walkthrough.isVisible());

    // "Get started": the card goes, and once the message loop has run the tour starts at its first step.
    chat.getControls().welcome.startButton.onClick();
    EXPECT_FALSE (chat.getControls().welcome.isVisible());
    EXPECT_TRUE (flag ("shown_welcome"));
    ASSERT_TRUE (test::pumpUntil ([&] { return e.walkthrough.isVisible(); }));
    EXPECT_EQ (onTop(), OnTop::tour);
    EXPECT_EQ (e.walkthrough.tour.step, 0);
    EXPECT_EQ (e.walkthrough.nextButton.getButtonText(), "Next");
    EXPECT_FALSE (e.walkthrough.backButton.isVisible());
    EXPECT_FALSE (flag ("shown_walkthrough")); // seen only once it is finished

    e.walkthrough.nextButton.onClick();
    EXPECT_EQ (e.walkthrough.tour.step, 1);
    e.walkthrough.skipButton.onClick();
    EXPECT_TRUE (flag ("shown_walkthrough"));
    EXPECT_EQ (onTop(), OnTop::nothing);
}

TEST_F (FirstRun, WhatShowsInTurnForEachUserAndNothingOnTheNextOpening)
{
    const struct
    {
        const char* user;
        std::vector<const char*> keys; // saved as true before the first opening
        const char* shows;
        bool welcomeBeside;
    } cases[] {
        { "fresh settings folder", {}, "consent welcome tour", false },
        { "fresh, welcome dismissed beside the card", {}, "consent welcome tour", true },
        { "consented, never welcomed", { "training_consent_v4" }, "welcome tour", false },
        { "consented and synced, never welcomed", { "training_consent_v4", "training_consent_synced_v4" }, "welcome tour", true },
        { "onboarded, tour never finished", { "training_consent_v4", "training_consent_synced_v4", "shown_welcome" }, "tour", false },
        { "tour finished", { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough" }, "", false },
        { "welcomed and toured, consent missing", { "shown_welcome", "shown_walkthrough" }, "consent", false },
        { "welcomed, consent missing", { "shown_welcome" }, "consent tour", false },
        { "toured, consent missing", { "shown_walkthrough" }, "consent welcome", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.user);
        editor.reset();
        settle();
        startFresh();

        for (const auto* key : c.keys)
            saveSetting (key, true);

        EXPECT_EQ (walkThroughFirstRun (c.welcomeBeside), c.shows);

        // Answered once, nothing comes back when the editor is opened again in the process.
        editor.reset();
        EXPECT_EQ (walkThroughFirstRun(), "");
    }
}

TEST_F (FirstRun, ATourNeverFinishedStartsAgainAtTheNextOpening)
{
    saveSetting ("training_consent_v4", true);
    saveSetting ("training_consent_synced_v4", true);
    saveSetting ("shown_welcome", true);

    auto& e = openEditor();
    ASSERT_TRUE (test::pumpUntil ([&] { return e.walkthrough.isVisible(); }));
    e.walkthrough.nextButton.onClick();
    e.walkthrough.nextButton.onClick();

    // Closed in the middle of the tour: not seen, so the next editor starts it again from the start.
    editor.reset();
    EXPECT_EQ (walkThroughFirstRun(), "tour");
    EXPECT_TRUE (flag ("shown_walkthrough"));
}

TEST_F (FirstRun, ClosingTheEditorWhileTheStartIsPendingDoesNothing)
{
    saveSetting ("training_consent_v4", true);
    saveSetting ("training_consent_synced_v4", true);

    // The welcome card dismissed: the tour's start is posted, and the editor closes before it runs.
    auto& e = openEditor();
    ASSERT_TRUE (test::pumpUntil ([&] { return e.chat.getControls().welcome.isVisible(); }));
    e.chat.getControls().welcome.startButton.onClick();
    EXPECT_FALSE (e.walkthrough.isVisible());
    editor.reset();
    settle();

    // Onboarding finds nothing to show: the gate (run here as its posted call runs it) posts the
    // start, and the editor closes before it runs.
    for (int opening = 0; opening < 3; ++opening)
    {
        auto& next = openEditor();
        next.chat.getSession().runOnboarding();
        ASSERT_TRUE (next.chat.getSession().isOnboardingFinished());
        EXPECT_FALSE (next.walkthrough.isVisible());
        editor.reset();
        settle();
    }

    // Nothing was started, so nothing was seen: the next editor still starts the tour.
    EXPECT_FALSE (flag ("shown_walkthrough"));
    EXPECT_EQ (walkThroughFirstRun(), "tour");
}

//==================================================================================================
TEST_F (FirstRun, SnapshotsOfTheFirstRunInEveryColourScheme)
{
    for (const auto scheme : test::allColourSchemes)
    {
        const juce::String name = test::schemeFileName (scheme);
        SCOPED_TRACE (name);
        editor.reset();
        settle();
        startFresh();

        auto& e = openEditor();
        e.changeColourScheme (scheme);
        e.timerCallback();
        settle();
        const auto w = e.getWidth(), h = e.getHeight();

        // The first-run screen: the consent card over the dimmed editor, its title and button in the accent.
        ASSERT_EQ (onTop(), OnTop::consent);
        const auto consent = test::snapshot (e, "first-run-1-consent-" + name);
        const auto consentCard = e.chat.getControls().consent.getConsentCardBounds().toNearestInt();
        EXPECT_TRUE (test::pixelIs (consent, 2, h - 3, ThemePalette::windowBackground, 24));
        EXPECT_GT (test::shareOfColour (consent, consentCard, ThemePalette::accent, 12), 0.02f);
        EXPECT_TRUE (test::pixelIs (consent, consentCard.getX() + 12, consentCard.getBottom() - 12, ThemePalette::panelBackground, 12));

        e.chat.getControls().consent.agreeButton.onClick();
        settle();
        ASSERT_EQ (onTop(), OnTop::welcome);
        const auto welcome = test::snapshot (e, "first-run-2-welcome-" + name);
        const auto welcomeCard = e.chat.getControls().welcome.getCardBounds();
        EXPECT_TRUE (test::pixelIs (welcome, 2, h - 3, ThemePalette::windowBackground, 24));
        EXPECT_GT (test::countPixelsUnlike (welcome, welcomeCard.reduced (20), ThemePalette::panelBackground, 24), 2000);

        // The tour's first step: everything dimmed (no target), its card centred, no card left under it.
        e.chat.getControls().welcome.startButton.onClick();
        settle();
        ASSERT_EQ (onTop(), OnTop::tour);
        ASSERT_EQ (e.walkthrough.tour.step, 0);
        const auto tour = test::snapshot (e, "first-run-3-tour-" + name);
        const auto card = e.walkthrough.getCardBounds();
        EXPECT_EQ (card.getCentre(), juce::Point<int> (w / 2, h / 2));
        EXPECT_TRUE (test::pixelIs (tour, card.getX() + 20, card.getY() + 16, ThemePalette::panelBackground, 4));
        EXPECT_GT (test::countPixelsUnlike (tour, { card.getX() + 16, card.getY() + 26, card.getWidth() - 32, 130 },
                                            ThemePalette::panelBackground, 24),
                   800);

        // Outside the card the editor shows through the backdrop only: the picture without the tour, dimmed.
        e.walkthrough.setVisible (false);
        const auto plain = test::renderComponent (e);
        e.walkthrough.setVisible (true);

        for (const auto p : { juce::Point<int> (20, 20), juce::Point<int> (w / 2, 84), juce::Point<int> (40, h - 40),
                              juce::Point<int> (w - 60, h / 2) })
            EXPECT_TRUE (test::pixelIs (tour, p.x, p.y, plain.getPixelAt (p.x, p.y).overlaidWith (juce::Colour (0xda05070c)), 3))
                << p.toString();

        e.walkthrough.skipButton.onClick();
    }
}
