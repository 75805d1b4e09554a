/*
 * Drives the real editor and its chat panel through the full-editor cards (consent, welcome, bug
 * report, update) and the visual view, checking what each click saves in the settings, which card
 * covers the editor and in what order the cards appear. The ChatOverlays fixture wipes the
 * settings and the process-wide onboarding flags around every test, so each case begins as a first
 * run. StatusRefreshInEditor adds a loopback relay and a cleared service status, then stores an
 * announced status directly so that refreshStatus or the panel's 700 ms tick picks it up. The
 * snapshot tests repeat each card state and each visual view in every colour scheme at both editor
 * sizes, with pixel checks on the pictures.
 */
#include "chat/OnboardingGate.h"
#include "editor/VisualRows.h"
#include "look/ThemePalette.h"
#include "editor/ui/VisualAdvicePanel.h"
#include "helpers/EditorTestKit.h"
#include "helpers/TestRelay.h"
#include "processor/Settings.h"
#include "service/ServiceStatus.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
/** The real processor and editor (with its chat panel) on a fresh settings folder; the process-wide
    onboarding flags start as in a new process. */
struct ChatOverlays : test::EditorFixture
{
    // Runs before openEditor in every test, so the editor built there reads these settings.
    ChatOverlays()
    {
        // A fresh install: nothing of onboarding in the settings. The tour, which follows onboarding
        // on a first run, has its own tests and stays out of these cards' way.
        SettingsAccess settings;
        // Clearing drops every consent, welcome and visual-mode key left by an earlier test; the
        // walkthrough key is set again at once so only onboarding's own cards can appear.
        settings.getProperties().clear();
        settings.getProperties().setValue ("shown_walkthrough", true);
        settings.saveIfChanged();
        // The gate also keeps flags for the whole process; without this reset a card seen in an
        // earlier test would count as already seen here.
        OnboardingGate::resetProcessFlagsForTesting();
    }
    // Reset again on the way out, so the next test starts from the same flags whichever fixture it
    // uses.
    ~ChatOverlays() override { OnboardingGate::resetProcessFlagsForTesting(); }

    // Writes one key and saves at once, so an editor opened afterwards reads it; tests call it
    // before openEditor.
    static void store (const char* key, const juce::var& value)
    {
        SettingsAccess settings;
        settings.getProperties().setValue (key, value);
        settings.saveIfChanged();
    }

    // A fresh SettingsAccess each call reads the saved value; a missing key reads as false.
    static bool flag (const char* key) { return SettingsAccess().getProperties().getBoolValue (key, false); }

    /** True when `card` is shown over the whole editor, in front of everything else. */
    ::testing::AssertionResult coversEditor (juce::Component& card)
    {
        // The checks stop at the first failure, and its message names what was wrong.
        if (! card.isVisible())
            return ::testing::AssertionFailure() << "card hidden";
        if (card.getParentComponent() != editor.get())
            return ::testing::AssertionFailure() << "card not on the editor";
        // Equal bounds mean the card fills the editor exactly; after a resize this holds only if
        // the card followed the editor's new size.
        if (card.getBounds() != editor->getLocalBounds())
            return ::testing::AssertionFailure() << "card bounds " << card.getBounds().toString().toStdString();
        // In front of everything but the framework's always-on-top children (the resize corner).
        const auto& children = editor->getChildren();

        // Children later in the list paint above earlier ones, so any later sibling that is not
        // always-on-top would cover the card. Example: a card at index 3 of 6 children passes only
        // if the children at 4 and 5 are both always-on-top.
        for (auto i = children.indexOf (&card) + 1; i < children.size(); ++i)
            if (! children[i]->isAlwaysOnTop())
                return ::testing::AssertionFailure() << "card behind " << children[i]->getName().toStdString() << " "
                                                     << typeid (*children[i]).name();
        return ::testing::AssertionSuccess();
    }

    // Hides all four cards without touching their state, so each picture shows at most the one
    // card a shot then brings up.
    void hideCards()
    {
        auto& chat = editor->chat;

        for (auto* card : std::initializer_list<juce::Component*> { &chat.getControls().welcome, &chat.getControls().consent,
                                                                    &chat.getControls().bugReport, &chat.getControls().update })
            card->setVisible (false);
    }

    // Precondition: the chat's visual view must be a VisualAdvicePanel, since the cast result is
    // dereferenced without a check.
    VisualAdvicePanel& visualPanel() { return *dynamic_cast<VisualAdvicePanel*> (editor->chat.getVisualView()); }

    static juce::String schemeName (NuvraColourScheme scheme)
    {
        // Turns a display name into part of a file name: spaces become hyphens and letters go
        // lower case.
        return getColourSchemeNames()[(int) scheme].replace (" ", "-").toLowerCase();
    }

    // The four schemes that every snapshot loop walks through.
    static constexpr NuvraColourScheme schemes[] { NuvraColourScheme::dark, NuvraColourScheme::highContrast,
                                                   NuvraColourScheme::light, NuvraColourScheme::colourBlind };
};
} // namespace

//==================================================================================================
TEST_F (ChatOverlays, FirstOpeningConsentThenWelcomeThenOnboardingFinished)
{
    auto& e = openEditor();
    auto& chat = e.chat;
    // The counter is attached before any message is pumped, so the gate's posted run cannot finish
    // unseen.
    int finished = 0;
    chat.getSession().onOnboardingFinished = [&] { ++finished; };

    // The gate runs once the editor is built (posted), never inside its constructor.
    EXPECT_FALSE (chat.getControls().consent.isVisible());
    // pumpUntil runs the message loop until the condition holds; the card appearing only after
    // pumping shows the gate is posted.
    ASSERT_TRUE (test::pumpUntil ([&] { return chat.getControls().consent.isVisible(); }));
    EXPECT_TRUE (coversEditor (chat.getControls().consent));
    // Running the gate also asks for the service status.
    EXPECT_TRUE (chat.getSession().wasServiceStatusRequested());
    EXPECT_FALSE (chat.getControls().welcome.isVisible());

    // The card follows the editor's size.
    e.setSize (NuvraPluginEditor::minimumWidth, NuvraPluginEditor::minimumHeight);
    EXPECT_TRUE (coversEditor (chat.getControls().consent));

    // onClick is the handler a real click runs; agreeing hides the consent card, saves the consent
    // key with a timestamp of 13 characters and brings up the welcome card in one step.
    chat.getControls().consent.agreeButton.onClick();
    EXPECT_FALSE (chat.getControls().consent.isVisible());
    EXPECT_TRUE (flag ("training_consent_v4"));
    EXPECT_EQ (SettingsAccess().getProperties().getValue ("training_consent_ts").length(), 13);
    EXPECT_TRUE (coversEditor (chat.getControls().welcome));
    // Onboarding is not finished while the welcome card is still open.
    EXPECT_EQ (finished, 0);

    // "Get started" saves the key whatever the toggle says, and ends onboarding.
    chat.getControls().welcome.startButton.onClick();
    EXPECT_FALSE (chat.getControls().welcome.isVisible());
    EXPECT_TRUE (flag ("shown_welcome"));
    EXPECT_EQ (finished, 1);

    // Reopened in the same process: nothing to show, onboarding finishes at once.
    editor.reset();
    // The process flags now record both cards as handled, so the new editor's gate finishes by
    // itself once posted messages run; the counter catches that single call.
    auto& again = openEditor();
    int finishedAgain = 0;
    again.chat.getSession().onOnboardingFinished = [&] { ++finishedAgain; };
    ASSERT_TRUE (test::pumpUntil ([&] { return finishedAgain == 1; }));
    EXPECT_FALSE (again.chat.getControls().consent.isVisible());
    EXPECT_FALSE (again.chat.getControls().welcome.isVisible());
}

TEST_F (ChatOverlays, WithoutConsentEveryOpeningShowsTheConsentCardAndOnboardingWaits)
{
    // Two openings in one process: without the consent key each opening shows the consent card
    // again.
    for (int opening = 0; opening < 2; ++opening)
    {
        auto& e = openEditor();
        int finished = 0;
        e.chat.getSession().onOnboardingFinished = [&] { ++finished; };
        ASSERT_TRUE (test::pumpUntil ([&] { return e.chat.getControls().consent.isVisible(); }));
        // Draining every posted message shows onboarding is held back by the open card, not merely
        // not reached yet.
        test::runPostedMessages();
        EXPECT_EQ (finished, 0);
        EXPECT_FALSE (e.chat.getSession().isOnboardingFinished());
        editor.reset();
    }
}

TEST_F (ChatOverlays, WelcomeCardDismissedBesideItIsNotShownByTheNextEditor)
{
    // Consent and its sync are stored so the gate skips the consent card and goes straight to the
    // welcome card.
    store ("training_consent_v4", true);
    store ("training_consent_synced_v4", true);

    auto& e = openEditor();
    ASSERT_TRUE (test::pumpUntil ([&] { return e.chat.getControls().welcome.isVisible(); }));
    EXPECT_TRUE (coversEditor (e.chat.getControls().welcome));
    // The start button takes the chat panel's look-and-feel.
    EXPECT_EQ (&e.chat.getControls().welcome.startButton.getLookAndFeel(), &e.chat.getLookAndFeel());

    // A release on the dimmed area, as a user clicks beside the card.
    auto& card = e.chat.getControls().welcome;
    // A mouse release at (5, 5) in the card's own coordinates, on the dimmed area outside its
    // body, with the card as both event and original component and one click.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> beside { 5.0f, 5.0f };
    card.mouseUp (juce::MouseEvent (source, beside, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &card, &card, now, beside, now, 1, false));
    // A release beside the body dismisses the card and saves the welcome key, as Get started does.
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (flag ("shown_welcome"));

    editor.reset();
    // With the key cleared, only the per-process flag can keep the card away.
    store ("shown_welcome", false); // even so: the welcome card is looked at once per process
    auto& second = openEditor();
    test::runPostedMessages();
    EXPECT_TRUE (second.chat.getSession().isOnboardingFinished());
    EXPECT_FALSE (second.chat.getControls().welcome.isVisible());
}

TEST_F (ChatOverlays, ReportBugFromTheSettingsShowsAnEmptyReadyCardOverTheEditor)
{
    // Consent is stored so the consent card stays away from this test.
    store ("training_consent_v4", true);
    auto& e = openEditor();
    auto& card = e.chat.getControls().bugReport;

    // The card is left used, with old text and the sent state, so the checks below show that the
    // settings action resets it.
    card.descriptionEditor.setText ("old text");
    card.setBugReportState (BugReportOverlay::sent);
    ASSERT_TRUE (e.settingsPopdown.onReportBug != nullptr);
    // The settings popdown's Report Bug action, called directly as a menu click would.
    e.settingsPopdown.onReportBug();

    EXPECT_TRUE (coversEditor (card));
    EXPECT_EQ (card.getState(), BugReportOverlay::ready);
    EXPECT_EQ (card.sendReportButton.getButtonText(), "SEND REPORT");
    EXPECT_TRUE (card.descriptionEditor.isEnabled());
    EXPECT_TRUE (card.descriptionEditor.getText().isEmpty());

    // The card's plain buttons take the editor's look, as the component it sits on.
    EXPECT_EQ (&card.cancelButton.getLookAndFeel(), &e.getLookAndFeel());

    // Cancel only hides the card; its parent stays the editor.
    card.cancelButton.onClick();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.getParentComponent(), &e); // stays on the editor, hidden, until the panel goes
}

//==================================================================================================
TEST_F (ChatOverlays, VisualModeIsSavedAndShowsTheVisualViewOnlyInTheTabs)
{
    store ("training_consent_v4", true);
    auto& e = openEditor();
    auto& chat = e.chat;
    ASSERT_NE (chat.getVisualView(), nullptr);
    EXPECT_FALSE (chat.getVisualView()->isVisible());
    EXPECT_TRUE (chat.getControls().historyViewport.isVisible());
    // The visual view takes exactly the history viewport's bounds, so switching modes swaps one
    // for the other in the same place.
    EXPECT_EQ (chat.getVisualView()->getBounds(), chat.getControls().historyViewport.getBounds());

    // Choosing VISUAL saves the mode at once and colours the active mode button accentDark and the
    // other the control colour.
    chat.getControls().visual.onClick();
    EXPECT_TRUE (chat.isVisualMode());
    EXPECT_TRUE (flag ("visual_mode"));
    EXPECT_TRUE (chat.getVisualView()->isVisible());
    EXPECT_FALSE (chat.getControls().historyViewport.isVisible());
    EXPECT_EQ (chat.getControls().visual.findColour (juce::TextButton::buttonColourId), ThemePalette::accentDark);
    EXPECT_EQ (chat.getControls().text.findColour (juce::TextButton::buttonColourId), ThemePalette::control);
    EXPECT_EQ (visualPanel().getEmptyText(), "Select a channel and run an analysis; that stem's picture appears here.");

    // The analysis window's Spectrum view keeps the history; back in a tab the picture returns by itself.
    chat.setAnalysisMode (AnalysisMode::spectrum, -1);
    // The refresh applies the new mode: in the spectrum view the history viewport comes back
    // although visual mode stays on.
    chat.refreshStatus();
    EXPECT_FALSE (chat.getVisualView()->isVisible());
    EXPECT_TRUE (chat.getControls().historyViewport.isVisible());
    chat.setAnalysisMode (AnalysisMode::fullMix, -1);
    // No refreshStatus here: the panel's own tick is enough to show the visual view again and
    // switch its empty text to the Full Mix one.
    visualPanel().timerCallback(); // the 700 ms tick
    EXPECT_TRUE (chat.getVisualView()->isVisible());
    EXPECT_EQ (visualPanel().getEmptyText(), "Run a Full Mix analysis and the level hierarchy across your channels appears here.");

    // A scheme change reaches the mode buttons at the next refresh.
    e.changeColourScheme (NuvraColourScheme::light);
    // Only the refresh recolours the mode buttons, from the palette of the new scheme.
    chat.refreshStatus();
    EXPECT_EQ (chat.getControls().visual.findColour (juce::TextButton::buttonColourId), ThemePalette::accentDark);

    // The next editor opens in VISUAL; TEXT goes back and is saved.
    editor.reset();
    // The saved visual_mode key makes the next editor start in VISUAL.
    auto& next = openEditor();
    EXPECT_TRUE (next.chat.isVisualMode());
    EXPECT_TRUE (next.chat.getVisualView()->isVisible());
    next.chat.getControls().text.onClick();
    EXPECT_FALSE (flag ("visual_mode"));
    EXPECT_FALSE (next.chat.getVisualView()->isVisible());
    EXPECT_TRUE (next.chat.getControls().historyViewport.isVisible());
}

namespace
{
/** A Reader measurement with a loudness, band levels and shares that sum to one. */
ReaderMeasures measuresOf (float lufs, std::array<float, 7> shares, float width)
{
    // Peak sits 9 dB above the loudness and RMS 2.5 dB below it; each band level is the RMS plus
    // the band's share in dB. Example, the kick: -9.5 LUFS gives RMS -12.0, and its first share
    // 0.46 adds 10 log10 0.46 ≈ -3.37, a band level near -15.4 dB.
    ReaderMeasures m;
    m.momentaryLufs = lufs;
    m.peakDb = lufs + 9.0f;
    m.rmsDb = lufs - 2.5f;
    m.stereoWidth = width;
    m.correlation = 0.8f;
    m.transientIndex = 14.0f;
    m.decayMs = 160.0f;

    for (size_t i = 0; i < 7; ++i)
    {
        m.bandShares[i] = shares[i];
        // The 1e-6 floor keeps log10 finite for a zero share, which then sits 60 dB under the RMS.
        m.bandLevelsDb[i] = m.rmsDb + 10.0f * std::log10 (juce::jmax (shares[i], 1.0e-6f));
    }

    return m;
}
} // namespace

TEST_F (ChatOverlays, VisualRowsOfTheProcessorsReadingsAgainstTheBuiltInTablesInEverySchemeAndSize)
{
    // writer publishes channel readings into slots; create comes before any tryClaim or publish.
    store ("training_consent_v4", true);
    writer.create();

    struct Channel
    {
        int slot;
        const char* name;
        float lufs;
        std::array<float, 7> shares;
        float width;
    };

    // Five channels whose shares each sum to one; the fifth has an empty name, so the full-mix
    // view must label it by its slot.
    const Channel channels[] {
        { 0, "Kick", -9.5f, { 0.46f, 0.30f, 0.08f, 0.07f, 0.05f, 0.02f, 0.02f }, 0.05f },
        { 1, "Bass", -12.0f, { 0.38f, 0.40f, 0.10f, 0.07f, 0.03f, 0.01f, 0.01f }, 0.1f },
        { 2, "Lead Vocal", -14.5f, { 0.01f, 0.09f, 0.15f, 0.35f, 0.25f, 0.10f, 0.05f }, 0.3f },
        { 3, "Pad", -21.0f, { 0.02f, 0.20f, 0.18f, 0.30f, 0.15f, 0.08f, 0.07f }, 0.9f },
        { 4, "", -18.0f, { 0.05f, 0.15f, 0.20f, 0.30f, 0.15f, 0.10f, 0.05f }, 0.4f },
    };

    for (const auto& c : channels)
    {
        // Each slot is claimed, then its reading is published with the name's length; the
        // processor reads it back per slot below.
        writer.tryClaim (c.slot);
        const auto m = measuresOf (c.lufs, c.shares, c.width);
        writer.publish (c.slot, c.name, (int) std::strlen (c.name), m, 12, 48000, heartbeat);
    }

    auto& e = openEditor();
    auto& chat = e.chat;
    // A genre the built-in tables know, so the bars can get real targets.
    chat.getSession().getReportBuilder().state.genre = "Techno";

    // What the Stem and Full Mix builders keep: the processor's reading of each channel.
    for (const auto& c : channels)
    {
        // The same processor reading fills both the stem and the full-mix snapshots, as the
        // builders keep them.
        const auto r = processor.readChannelSlot (c.slot);
        ASSERT_TRUE (r.active);
        chat.getSession().getReportBuilder().state.fullMixSnapshots[c.slot] = r;
        chat.getSession().getReportBuilder().state.stemSnapshots[c.slot] = r;
    }

    // The master's band levels are its RMS plus a fixed offset per band; the first is -11.0 + -5.5
    // = -16.5 dB.
    auto& master = chat.getSession().getReportBuilder().state.masteringSnapshot;
    master.lufsIntegrated = -8.1f;
    master.truePeakDb = -0.4f;
    master.loudnessRange = 5.6f;
    master.width = 0.74f;
    master.rmsDb = -11.0f;
    const float relative[] { -5.5f, -8.8f, -13.0f, -12.2f, -15.5f, -22.0f, -27.0f };

    for (int i = 0; i < numBands; ++i)
        master.bandDb[i] = master.rmsDb + relative[i];

    // Marks the mastering snapshot as present; the build call below receives this flag too.
    chat.getSession().getReportBuilder().state.hasMasteringSnapshot = true;
    chat.setVisualMode (true);

    struct View
    {
        const char* name;
        AnalysisMode mode;
        int channel;
    };

    for (const auto& view : { View { "stem", AnalysisMode::stem, 0 }, View { "fullmix", AnalysisMode::fullMix, -1 },
                              View { "mastering", AnalysisMode::mastering, -1 } })
    {
        SCOPED_TRACE (view.name);
        // Each view sets the mode and channel, then refreshes, which rebuilds the panel's content.
        chat.setAnalysisMode (view.mode, view.channel);
        chat.refreshStatus();

        // The expected content comes from the same builder, fed the session's current mode,
        // channels, genre, snapshots and the shared tolerance table, so the panel is checked
        // against it field by field rather than against fixed strings.
        const auto expected = VisualRows::build ({ chat.getSession().getMode(), chat.getSession().getChannel(), chat.getSession().getStemChannel(), chat.getSession().getReportBuilder().state.genre, chat.getSession().getReportBuilder().state.stemSnapshots,
                                                   chat.getSession().getReportBuilder().state.fullMixSnapshots, chat.getSession().getReportBuilder().state.masteringSnapshot, chat.getSession().getReportBuilder().state.hasMasteringSnapshot },
                                                 ToleranceStore::instance());
        // An empty emptyText means the builder had data for this view; the panel must then show
        // rows, not its placeholder.
        ASSERT_TRUE (expected.emptyText.isEmpty());
        EXPECT_TRUE (visualPanel().getEmptyText().isEmpty());
        EXPECT_EQ (visualPanel().getTitle(), expected.title);
        ASSERT_EQ (visualPanel().getRows().size(), expected.rows.size());
        ASSERT_EQ (visualPanel().getBars().size(), expected.bars.size());

        for (size_t i = 0; i < expected.bars.size(); ++i)
        {
            EXPECT_EQ (visualPanel().getBars()[i].valueText, expected.bars[i].valueText);
            EXPECT_EQ (visualPanel().getBars()[i].status, expected.bars[i].status);
        }

        // Full Mix has one bar per active channel; the unnamed channel at slot 4 is labelled Ch 5.
        if (view.mode == AnalysisMode::fullMix)
        {
            EXPECT_EQ (visualPanel().getBars().size(), 5u);
            EXPECT_EQ (visualPanel().getBars()[4].label, "Ch 5");
            EXPECT_EQ (visualPanel().getRows()[0].targetText, "5 active channels");
        }

        // The built-in tables know these genres and stem types: real targets, not only "no target".
        int targeted = 0;

        for (const auto& bar : visualPanel().getBars())
            targeted += bar.hasTarget ? 1 : 0;

        // At least three bars must carry a target from the built-in tables.
        EXPECT_GE (targeted, 3);

        for (const auto scheme : schemes)
        {
            e.changeColourScheme (scheme);

            // Each scheme is photographed at the default and at the minimum editor size.
            for (const auto size : { juce::Point<int> (NuvraPluginEditor::defaultWidth, NuvraPluginEditor::defaultHeight),
                                     juce::Point<int> (NuvraPluginEditor::minimumWidth, NuvraPluginEditor::minimumHeight) })
            {
                e.setSize (size.x, size.y);
                // Cards are hidden and the status refreshed after every resize, so nothing covers
                // the panel and its layout is current.
                hideCards();
                chat.refreshStatus();
                const auto image = test::snapshot (e, juce::String ("visual-rows-") + view.name + "-" + schemeName (scheme) + "-"
                                                          + juce::String (size.x) + "x" + juce::String (size.y));
                // The panel's bounds are in chat coordinates; adding the chat's position moves
                // them into the editor's, the image's space.
                const auto area = visualPanel().getBoundsInParent() + chat.getPosition();
                // More than 2000 pixels unlike the inset colour show that bars and text were
                // drawn.
                EXPECT_GT (test::countPixelsUnlike (image, area, ThemePalette::inset), 2000);
            }
        }
    }
}

//==================================================================================================
TEST_F (ChatOverlays, SnapshotsOfEveryCardAndStateInEverySchemeAndSize)
{
    // Consent is stored so no consent card opens by itself; the editor's timer callback is then
    // run once by hand before the shots.
    store ("training_consent_v4", true);
    auto& e = openEditor();
    auto& chat = e.chat;
    e.timerCallback();

    struct Shot
    {
        const char* name;
        std::function<juce::Component&()> show;
    };

    // Fills the update card with fixed text, sets its state and progress, then shows it on top;
    // the shots pass -1 for unknown progress and fractions such as 0.62 for a partly done
    // download.
    const auto update = [&] (UpdateOverlay::State state, float progress, const char* notes, const char* caption) -> juce::Component&
    {
        auto& card = chat.getControls().update;
        card.titleText = "NUVRA 0.7.0 is ready. You have 0.6.0.";
        card.whatsNewText = notes;
        card.savedText = "Saved to: /home/producer/Downloads/NUVRA_Setup_0.7.0.exe";
        card.downloadButton.setButtonText (caption);
        card.setUpdateState (state);
        card.progress = progress;
        chat.showOverlayOnTop (card);
        return card;
    };

    // The card is shown before its text and state are set, so those two values are the ones in the
    // picture.
    const auto bugReport = [&] (BugReportOverlay::State state, const char* text) -> juce::Component&
    {
        auto& card = chat.getControls().bugReport;
        chat.showOverlayOnTop (card);
        card.descriptionEditor.setText (text);
        card.setBugReportState (state);
        return card;
    };

    const char* notes = "Faster Analyze, a new Mastering view and clearer stem advice.";

    // Each shot brings one card into one state and returns it, so the loop can check that it
    // covers the editor.
    const Shot shots[] {
        { "welcome", [&]() -> juce::Component& { chat.showOverlayOnTop (chat.getControls().welcome); return chat.getControls().welcome; } },
        { "consent", [&]() -> juce::Component& { chat.showOverlayOnTop (chat.getControls().consent); return chat.getControls().consent; } },
        { "bugreport-ready", [&]() -> juce::Component& { return bugReport (BugReportOverlay::ready, ""); } },
        { "bugreport-sending", [&]() -> juce::Component& { return bugReport (BugReportOverlay::sending, "The spectrum froze after I loaded a second reference."); } },
        { "bugreport-sent", [&]() -> juce::Component& { return bugReport (BugReportOverlay::sent, "The spectrum froze after I loaded a second reference."); } },
        { "bugreport-tryagain", [&]() -> juce::Component& { return bugReport (BugReportOverlay::failed, "The spectrum froze after I loaded a second reference."); } },
        { "update-offer", [&]() -> juce::Component& { return update (UpdateOverlay::offer, -1.0f, notes, "DOWNLOAD NOW"); } },
        { "update-offer-page", [&]() -> juce::Component& { return update (UpdateOverlay::offer, -1.0f, "", "OPEN DOWNLOAD PAGE"); } },
        { "update-downloading-unknown", [&]() -> juce::Component& { return update (UpdateOverlay::downloading, -1.0f, notes, "DOWNLOAD NOW"); } },
        { "update-downloading-start", [&]() -> juce::Component& { return update (UpdateOverlay::downloading, 0.004f, notes, "DOWNLOAD NOW"); } },
        { "update-downloading-62", [&]() -> juce::Component& { return update (UpdateOverlay::downloading, 0.62f, notes, "DOWNLOAD NOW"); } },
        { "update-downloaded", [&]() -> juce::Component& { return update (UpdateOverlay::downloaded, 1.0f, notes, "DOWNLOAD NOW"); } },
        { "update-failed", [&]() -> juce::Component& { return update (UpdateOverlay::failed, -1.0f, notes, "DOWNLOAD NOW"); } },
    };

    for (const auto scheme : schemes)
    {
        e.changeColourScheme (scheme);

        for (const auto size : { juce::Point<int> (NuvraPluginEditor::defaultWidth, NuvraPluginEditor::defaultHeight),
                                 juce::Point<int> (NuvraPluginEditor::minimumWidth, NuvraPluginEditor::minimumHeight) })
        {
            e.setSize (size.x, size.y);

            for (const auto& shot : shots)
            {
                SCOPED_TRACE (juce::String (shot.name) + " " + schemeName (scheme) + " " + size.toString());
                // Hiding every card first keeps a card from the previous shot out of this picture.
                hideCards();
                auto& card = shot.show();
                ASSERT_TRUE (coversEditor (card));
                const auto image = test::snapshot (e, juce::String ("card-") + shot.name + "-" + schemeName (scheme) + "-"
                                                          + juce::String (size.x) + "x" + juce::String (size.y));

                // The backdrop dims the editor; the card's accent strip and body are drawn at its top.
                EXPECT_TRUE (test::pixelIs (image, 2, size.y - 3, ThemePalette::windowBackground, 24));
                // Scans down the middle column from y = 40 for the first pixel within 12 of the
                // accent colour, giving up at half the height; that pixel is the top of the accent
                // strip, and the body colour is expected 10 pixels lower.
                const auto x = size.x / 2;
                int top = 40;

                while (top < size.y / 2 && ! test::coloursClose (image.getPixelAt (x, top), ThemePalette::accent, 12))
                    ++top;

                ASSERT_LT (top, size.y / 2);
                EXPECT_TRUE (test::pixelIs (image, x, top + 10, ThemePalette::panelBackground, 12));
            }
        }
    }

    // Leaves every card hidden when the test ends.
    hideCards();
}

//==================================================================================================
namespace
{
/** The editor with a test relay on loopback as the maker's service and the process-wide service
    status starting and ending empty; the status the relay would announce is stored directly. */
struct StatusRefreshInEditor : ChatOverlays
{
    test::TestRelay relay;
    // Built from the relay's base URL, so it must be declared after relay: members are initialised
    // in declaration order.
    test::ScopedRelayAddress relayAddress { relay.baseUrl() };

    // Consent, its sync and the welcome key are stored so opening the editor shows no onboarding
    // card, leaving the update and bug-report cards alone.
    StatusRefreshInEditor()
    {
        ServiceStatus::instance().clear();
        store ("training_consent_v4", true);
        store ("training_consent_synced_v4", true);
        store ("shown_welcome", true);
    }

    // The editor is destroyed and its posted messages drained before the status is cleared, so the
    // next test starts with no queued editor work and an empty status.
    ~StatusRefreshInEditor() override
    {
        editor.reset();
        test::runPostedMessages();
        ServiceStatus::instance().clear();
    }

    // Stores a status record as the relay would announce it; the installer goes into the win
    // field, the only installer field these tests fill.
    static void announce (const juce::String& version, const juce::String& notes = {}, const juce::String& installer = {})
    {
        ServiceStatusRecord status;
        status.update.version = version;
        status.update.url = "https://nuvra.example/update";
        status.update.notes = notes;
        status.update.win = installer;
        ServiceStatus::instance().store (status);
    }

    // The text of every session message in order, for counting and comparing notices.
    juce::StringArray messageTexts() const
    {
        juce::StringArray texts;

        for (const auto& message : editor->chat.getSession().getMessages())
            texts.add (message.text);

        return texts;
    }

    /** Clicks DOWNLOAD NOW and runs the 700 ms refresh until the download has settled. */
    void downloadInstaller()
    {
        // After the click the card must be downloading with progress -1; refreshStatus runs on
        // every pump, as the tick would, until the state leaves downloading, and then the session
        // must hold no download whatever the outcome.
        auto& chat = editor->chat;
        chat.getControls().update.downloadButton.onClick();
        ASSERT_EQ (chat.getControls().update.getState(), UpdateOverlay::downloading);
        EXPECT_FLOAT_EQ (chat.getControls().update.progress, -1.0f);
        ASSERT_TRUE (test::pumpUntil ([&]
        {
            chat.refreshStatus();
            return chat.getControls().update.getState() != UpdateOverlay::downloading;
        }));
        EXPECT_EQ (chat.getSession().getInstallerDownload(), nullptr);
    }
};

// A zero-filled block of size bytes that starts with the signature; the signature must be shorter
// than size.
juce::MemoryBlock installerBytes (size_t size, const char* signature)
{
    juce::MemoryBlock bytes (size, true);
    std::memcpy (bytes.getData(), signature, std::strlen (signature));
    return bytes;
}
} // namespace

TEST_F (StatusRefreshInEditor, UpdateNoticeOnceForAnyOtherVersionWithTheCardOverTheEditor)
{
    auto& e = openEditor();
    auto& chat = e.chat;
    // Messages present before any announcement, so only new notices are counted.
    const auto before = messageTexts().size();

    // This version or none: nothing, and the check repeats on every call.
    for (const auto* version : { "", "0.6.0" })
    {
        // An empty version or the running one gives no notice and no card, and the shown flag
        // stays false, so later calls check again.
        announce (version);
        chat.refreshStatus();
        EXPECT_FALSE (chat.getSession().wasUpdateNoticeShown());
        EXPECT_EQ (messageTexts().size(), before);
        EXPECT_FALSE (chat.getControls().update.isVisible());
    }

    // An older version is offered like a newer one: the comparison is inequality.
    announce ("0.5.9", "Faster Analyze.");
    // The notice lists the version, the notes, the download address and a closing line, four lines
    // when notes are present.
    visualPanel().timerCallback(); // the 700 ms tick runs the refresh
    EXPECT_TRUE (chat.getSession().wasUpdateNoticeShown());
    ASSERT_EQ (messageTexts().size(), before + 1);
    EXPECT_EQ (messageTexts()[before], "A new NUVRA version is available: 0.5.9 (you have 0.6.0).\nWhat's new: Faster Analyze.\n"
                                       "Download: https://nuvra.example/update\nClose your DAW before running the installer.");
    EXPECT_TRUE (coversEditor (chat.getControls().update));
    EXPECT_EQ (chat.getControls().update.titleText, "NUVRA 0.5.9 is ready. You have 0.6.0.");
    EXPECT_EQ (chat.getControls().update.whatsNewText, "Faster Analyze.");
    EXPECT_EQ (chat.getControls().update.getState(), UpdateOverlay::offer);
    // No installer for this system in the status: the first button opens the download page.
    EXPECT_EQ (chat.getControls().update.downloadButton.getButtonText(), "OPEN DOWNLOAD PAGE");

    // Once per panel.
    announce ("0.7.0");
    // A different version after the notice was shown adds nothing: one notice per panel.
    chat.refreshStatus();
    EXPECT_EQ (messageTexts().size(), before + 1);

    // Later only hides the card.
    chat.getControls().update.laterButton.onClick();
    EXPECT_FALSE (chat.getControls().update.isVisible());

    // A new editor shows it again; without notes the note has three lines.
    editor.reset();
    // The new panel starts with its shown flag false, so the stored 0.7.0 status gives a fresh
    // notice; with empty notes the What's new line is left out.
    auto& next = openEditor();
    const auto shown = messageTexts().size();
    next.chat.refreshStatus();
    ASSERT_EQ (messageTexts().size(), shown + 1);
    EXPECT_EQ (juce::StringArray::fromLines (messageTexts()[shown]).size(), 3);
    EXPECT_EQ (next.chat.getControls().update.whatsNewText, "");
}

TEST_F (StatusRefreshInEditor, AnAnnouncementShownFirstSuppressesTheUpdateNotice)
{
    // A status with both a notice message and an update version: handling it marks the update
    // notice as shown, so the later refresh shows neither the card nor the update message.
    auto& chat = openEditor().chat;
    ServiceStatusRecord status;
    status.update.version = "0.7.0";
    status.notice.message = "Relay maintenance tonight.";
    ServiceStatus::instance().store (status);

    chat.getSession().onServiceStatus();
    EXPECT_TRUE (chat.getSession().wasUpdateNoticeShown());
    chat.refreshStatus();
    EXPECT_FALSE (chat.getControls().update.isVisible());
    EXPECT_FALSE (messageTexts().joinIntoString ("\n").contains ("A new NUVRA version"));
}

TEST_F (StatusRefreshInEditor, InstallerDownloadSettlesIntoDownloadedOrFailed)
{
    // Downloads land in the Downloads folder of the fixture's home folder, which must exist before
    // the first case.
    const auto downloads = home.folder.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());

    struct Case
    {
        const char* name;
        size_t size;
        const char* signature;
        int status;
        UpdateOverlay::State endState;
    };

    // The cases expect a file to be kept only with status 200, a size above 1,048,576 bytes and a
    // known signature at its start; the file of exactly 1,048,576 bytes, the one starting with
    // <html> and the 404 all fail.
    for (const auto& c : { Case { "setup-ok.exe", 1048577, "MZ", 200, UpdateOverlay::downloaded },
                           Case { "setup-pkg.pkg", 2000000, "xar!", 200, UpdateOverlay::downloaded },
                           Case { "setup-small.exe", 1048576, "MZ", 200, UpdateOverlay::failed },
                           Case { "setup-text.exe", 1500000, "<html>", 200, UpdateOverlay::failed },
                           Case { "setup-missing.exe", 1500000, "MZ", 404, UpdateOverlay::failed } })
    {
        SCOPED_TRACE (c.name);
        // The installer address carries a query and a fragment; the saved file is still named
        // after the path alone, as target shows.
        relay.on (juce::String ("/") + c.name, test::RelayResponse::bytes (c.status, installerBytes (c.size, c.signature), "application/octet-stream"));
        announce ("0.7.0", "Faster Analyze.", relay.baseUrl() + "/" + c.name + "?channel=stable#top");

        // The platform key win selects the installer stored in the win field, so the first button
        // reads DOWNLOAD NOW instead of opening the page.
        auto& chat = openEditor().chat;
        chat.getSession().setInstallerPlatformKey ("win");
        chat.refreshStatus();
        ASSERT_TRUE (coversEditor (chat.getControls().update));
        EXPECT_EQ (chat.getControls().update.downloadButton.getButtonText(), "DOWNLOAD NOW");

        downloadInstaller();
        const auto target = downloads.getChildFile (c.name);
        EXPECT_EQ (chat.getControls().update.getState(), c.endState);

        // A kept download becomes the session's installer file at full size, and the card offers
        // SHOW FILE and CLOSE.
        if (c.endState == UpdateOverlay::downloaded)
        {
            EXPECT_EQ (chat.getSession().getInstallerFile(), target);
            EXPECT_EQ (target.getSize(), (juce::int64) c.size);
            EXPECT_EQ (chat.getControls().update.savedText, "Saved to: " + target.getFullPathName());
            EXPECT_TRUE (chat.getControls().update.secondButton.isVisible());
            EXPECT_EQ (chat.getControls().update.secondButton.getButtonText(), "SHOW FILE");
            EXPECT_EQ (chat.getControls().update.laterButton.getButtonText(), "CLOSE");
        }
        else
        {
            EXPECT_FALSE (target.exists()); // nothing left behind
            // On failure the second button leads to the update page instead.
            EXPECT_EQ (chat.getControls().update.secondButton.getButtonText(), "OPEN UPDATE PAGE");
        }

        // Each case ends with no editor and an empty status, so the next announcement is the only
        // one seen.
        editor.reset();
        ServiceStatus::instance().clear();
    }
}

TEST_F (StatusRefreshInEditor, ClosingTheEditorDuringADownloadStopsIt)
{
    ASSERT_TRUE (home.folder.getChildFile ("Downloads").createDirectory());
    // A slow installer: a large body in small pieces.
    juce::MemoryOutputStream reply;
    // The header declares 4,000,000 bytes but the body holds only 400,002, so the download cannot
    // finish and stays in progress.
    reply << "HTTP/1.1 200 OK\r\nContent-Length: 4000000\r\nContent-Type: application/octet-stream\r\n\r\nMZ";
    reply.writeRepeatedByte (0, 400000);
    relay.on ("/slow.exe", test::RelayResponse::rawBytes (reply.getMemoryBlock(), 4096, 20));
    announce ("0.7.0", {}, relay.baseUrl() + "/slow.exe");

    auto& chat = openEditor().chat;
    chat.getSession().setInstallerPlatformKey ("win");
    chat.refreshStatus();
    chat.getControls().update.downloadButton.onClick();
    // Progress above zero and below one shows the transfer is running when the editor goes.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        chat.refreshStatus();
        return chat.getControls().update.progress > 0.0f;
    }));
    EXPECT_LT (chat.getControls().update.progress, 1.0f);
    EXPECT_EQ (chat.getControls().update.getState(), UpdateOverlay::downloading);

    // Destroying the editor must return within five seconds although the transfer is unfinished.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
}

TEST_F (StatusRefreshInEditor, BugReportCardThroughTheRelaySentThenFailedThenSentAgain)
{
    auto& e = openEditor();
    auto& card = e.chat.getControls().bugReport;
    int posts = 0;
    // The first post is answered as not stored and every later one as stored, so the card goes
    // through a failed send and then a good one.
    relay.on ("/rate", [&] (const test::RecordedRequest&, int attempt)
    {
        ++posts;
        return test::RelayResponse::json (200, attempt == 0 ? R"({"stored":false})" : R"({"stored":true})");
    });

    e.settingsPopdown.onReportBug();
    card.descriptionEditor.setText ("  Analyze stays grey after \"Stop\".\n");
    card.sendReportButton.onClick();
    EXPECT_EQ (card.sendReportButton.getButtonText(), "SENDING...");
    ASSERT_TRUE (test::pumpUntil ([&] { return card.getState() != BugReportOverlay::sending; }));
    // An answer of not stored returns the card to ready, with TRY AGAIN and an editable
    // description.
    EXPECT_EQ (card.getState(), BugReportOverlay::ready);
    EXPECT_EQ (card.sendReportButton.getButtonText(), "TRY AGAIN");
    EXPECT_TRUE (card.descriptionEditor.isEnabled());

    card.sendReportButton.onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return card.getState() == BugReportOverlay::sent; }));
    EXPECT_EQ (card.sendReportButton.getButtonText(), "CLOSE");
    EXPECT_EQ (posts, 2);

    // The last request's JSON body has type bug and the description without its leading spaces and
    // trailing newline, quotes kept.
    const auto body = juce::JSON::parse (relay.requests().back().bodyText());
    EXPECT_EQ (body["type"].toString(), "bug");
    EXPECT_EQ (body["description"].toString(), "Analyze stays grey after \"Stop\".");
    EXPECT_TRUE (coversEditor (card));

    // In the sent state the same button, now CLOSE, hides the card.
    card.sendReportButton.onClick();
    EXPECT_FALSE (card.isVisible());
}

TEST_F (StatusRefreshInEditor, AgreeingOnTheConsentCardPostsTheConsentAndStoresItsSync)
{
    // Every key is cleared, undoing the fixture's stored consent, so the consent card appears
    // again.
    SettingsAccess settings;
    settings.getProperties().clear();
    settings.saveIfChanged();

    auto& chat = openEditor().chat;
    ASSERT_TRUE (test::pumpUntil ([&] { return chat.getControls().consent.isVisible(); }));
    EXPECT_FALSE (flag ("training_consent_synced_v4"));

    // Agreeing posts the consent through the relay; the synced key is saved only after that, so
    // the test pumps until it appears.
    chat.getControls().consent.agreeButton.onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return flag ("training_consent_synced_v4"); }));

    // Counts consent posts to /rate by the type in their JSON body; the test accepts one or two.
    int consents = 0;

    for (const auto& request : relay.requests())
        if (request.path == "/rate" && juce::JSON::parse (request.bodyText())["type"].toString() == "consent")
            ++consents;

    EXPECT_GE (consents, 1);
    EXPECT_LE (consents, 2);
    // The welcome card follows consent, as on a first opening.
    EXPECT_TRUE (coversEditor (chat.getControls().welcome));
}
