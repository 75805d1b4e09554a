/*
 * Lays out, clicks and renders the chat panel's overlay cards under a GUI test fixture: the
 * welcome, consent, bug report and update cards. Each test gives the card a window size and
 * compares child bounds with rectangles worked out from the card's size and margins. It fires
 * buttons through their onClick members or sends a synthesised mouse release, then checks the
 * callbacks and states that follow. The drawing tests render the card into an image and compare
 * pixels with ThemePalette colours.
 */
#include "chat/ui/OverlayCards.h"
#include "look/ThemePalette.h"
#include "helpers/GuiTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
using OverlayCardTest = test::GuiFixture;

// Builds a mouse-up event at position, with target as both the event component and the originator.
// It has no modifiers and zero pressure, orientation, rotation and tilt. The press shares the
// release's position and time, the click count is one and there is no drag. Tests pass it straight
// to mouseUp.
juce::MouseEvent mouseReleaseAt (juce::Component& target, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, position, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, position, now, 1, false };
}
} // namespace

//==================================================================================================
TEST_F (OverlayCardTest, WelcomeCardIsFixedSizeCentredAndItsButtonsSitOnIt)
{
    WelcomeOverlay card;
    card.setSize (1020, 680);
    // A 500 x 430 card centred in 1020 x 680: x = (1020 - 500) / 2 = 260 and y = (680 - 430) / 2 =
    // 125.
    EXPECT_EQ (card.getCardBounds(), juce::Rectangle<int> (260, 125, 500, 430));
    // The toggle sits 36 px in from the card's left edge and 50 px above its bottom at 555. The
    // start button ends at 736, 24 px inside the card's right edge at 760.
    EXPECT_EQ (card.dontShowToggle.getBounds(), juce::Rectangle<int> (296, 505, 200, 24));
    EXPECT_EQ (card.startButton.getBounds(), juce::Rectangle<int> (630, 503, 106, 30));

    // Narrower than the card: it keeps its size and its origin goes negative.
    card.setSize (480, 400);
    // (480 - 500) / 2 = -10 and (400 - 430) / 2 = -15.
    EXPECT_EQ (card.getCardBounds(), juce::Rectangle<int> (-10, -15, 500, 430));
}

TEST_F (OverlayCardTest, WelcomeCardDismissesWithTheToggleStateByButtonOrClickBesideIt)
{
    WelcomeOverlay card;
    card.setSize (1020, 680);
    std::vector<bool> told;
    card.onDone = [&] (bool dontShow) { told.push_back (dontShow); };

    card.setVisible (true);
    // The button reports the toggle's state, still off, and hides the card.
    card.startButton.onClick();
    EXPECT_EQ (told, std::vector<bool> { false });
    EXPECT_FALSE (card.isVisible());

    // A release inside the card does nothing; on the dimmed area it dismisses like the button.
    card.setVisible (true);
    card.dontShowToggle.setToggleState (true, juce::dontSendNotification);
    // (300, 300) lies inside the card rectangle, which runs from (260, 125) to (760, 555).
    card.mouseUp (mouseReleaseAt (card, { 300.0f, 300.0f }));
    EXPECT_EQ (told.size(), 1u);
    EXPECT_TRUE (card.isVisible());

    // Each point is one pixel outside an edge: left of x 260, on the exclusive right edge 760,
    // above y 125 and on the exclusive bottom 555.
    for (const auto point : { juce::Point<float> (259.0f, 300.0f), juce::Point<float> (760.0f, 300.0f),
                              juce::Point<float> (300.0f, 124.0f), juce::Point<float> (300.0f, 555.0f) })
    {
        card.setVisible (true);
        card.mouseUp (mouseReleaseAt (card, point));
        EXPECT_FALSE (card.isVisible()) << point.toString();
    }

    // The first false came from the button; each of the four releases then reports the toggle,
    // which is still on.
    EXPECT_EQ (told, (std::vector<bool> { false, true, true, true, true }));
}

TEST_F (OverlayCardTest, ConsentCardHidesItselfBeforeItTellsAndFitsNarrowWindows)
{
    ConsentOverlay card;
    card.setSize (1020, 680);
    const auto wide = card.getConsentCardBounds();
    // The card is 540 wide and centred: (1020 - 540) / 2 = 240. Its height follows the wrapped
    // text and is at most the window height less 24.
    EXPECT_FLOAT_EQ (wide.getWidth(), 540.0f);
    EXPECT_FLOAT_EQ (wide.getX(), 240.0f);
    EXPECT_GT (wide.getHeight(), 300.0f);
    EXPECT_LE (wide.getHeight(), 680.0f - 24.0f);
    // The agree button is 220 x 34 and centred on the card's middle at x + 270. Its bottom is 18
    // px above the card's bottom.
    EXPECT_EQ (card.agreeButton.getBounds(), juce::Rectangle<int> ((int) (wide.getX() + 270.0f) - 110,
                                                                     (int) (wide.getBottom() - 18.0f) - 34, 220, 34));

    card.setSize (500, 400);
    const auto narrow = card.getConsentCardBounds();
    // A 500 px window leaves 500 - 24 = 476 for the card.
    EXPECT_FLOAT_EQ (narrow.getWidth(), 476.0f);
    EXPECT_GT (narrow.getHeight(), wide.getHeight()); // narrower text wraps into more lines
    EXPECT_LE (narrow.getHeight(), 376.0f);
    card.setSize (500, 300);
    // The height is clamped to 300 - 24 = 276, although the text needs more.
    EXPECT_FLOAT_EQ (card.getConsentCardBounds().getHeight(), 276.0f); // taller than the window allows

    card.setVisible (true);
    // Starts true, so the check fails if onAgree never runs or runs while the card is still shown.
    bool visibleWhenTold = true;
    int agreed = 0;
    card.onAgree = [&]
    {
        ++agreed;
        visibleWhenTold = card.isVisible();
    };
    card.agreeButton.onClick();
    EXPECT_EQ (agreed, 1);
    EXPECT_FALSE (visibleWhenTold);
    EXPECT_FALSE (card.isVisible());
}

TEST_F (OverlayCardTest, BugReportSendsTrimmedTextOnceAndRecoversFromAFailure)
{
    BugReportOverlay card;
    card.setSize (1020, 680);
    card.setVisible (true);
    juce::StringArray sent;
    card.onSend = [&] (const juce::String& text) { sent.add (text); };

    for (const auto* blank : { "", "   \n\t  " })
    {
        card.descriptionEditor.setText (blank);
        card.sendReportButton.onClick();
        // Empty or whitespace-only text sends nothing and leaves the card ready.
        EXPECT_EQ (card.getState(), BugReportOverlay::ready);
    }

    EXPECT_TRUE (sent.isEmpty());

    card.descriptionEditor.setText ("  The meter froze\nafter loading a stem.  \n");
    card.sendReportButton.onClick();
    card.sendReportButton.onClick(); // a second quick press finds it sending
    // Leading and trailing whitespace are trimmed and the inner line break is kept. Only one send
    // happens.
    EXPECT_EQ (sent, juce::StringArray ("The meter froze\nafter loading a stem."));
    EXPECT_EQ (card.getState(), BugReportOverlay::sending);
    EXPECT_EQ (card.sendReportButton.getButtonText(), "SENDING...");
    EXPECT_FALSE (card.descriptionEditor.isEnabled());

    // failed puts the card back into ready, with a retry caption and the editor enabled again.
    card.setBugReportState (BugReportOverlay::failed);
    EXPECT_EQ (card.getState(), BugReportOverlay::ready);
    EXPECT_EQ (card.sendReportButton.getButtonText(), "TRY AGAIN");
    EXPECT_TRUE (card.descriptionEditor.isEnabled());

    card.sendReportButton.onClick();
    EXPECT_EQ (sent.size(), 2);

    card.setBugReportState (BugReportOverlay::sent);
    // After sent, the button only closes the card and sends nothing more.
    EXPECT_EQ (card.sendReportButton.getButtonText(), "CLOSE");
    EXPECT_FALSE (card.descriptionEditor.isEnabled());
    card.sendReportButton.onClick();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (sent.size(), 2);

    // CANCEL hides in any state, also while sending.
    card.setVisible (true);
    card.setBugReportState (BugReportOverlay::sending);
    card.cancelButton.onClick();
    EXPECT_FALSE (card.isVisible());
}

TEST_F (OverlayCardTest, BugReportLayoutFollowsTheWindow)
{
    BugReportOverlay card;
    card.setSize (1020, 680);
    // Card 520 x 420 at (250, 130): buttons on a row 16 px above its bottom, text box above them.
    EXPECT_EQ (card.sendReportButton.getBounds(), juce::Rectangle<int> (516, 502, 150, 32));
    EXPECT_EQ (card.cancelButton.getBounds(), juce::Rectangle<int> (354, 502, 150, 32));
    // The text box is inset 24 px on each side (250 + 24 = 274, 520 - 48 = 472). It ends at 450,
    // 52 px above the button row.
    EXPECT_EQ (card.descriptionEditor.getBounds(), juce::Rectangle<int> (274, 216, 472, 234));

    card.setSize (500, 400);
    EXPECT_FLOAT_EQ (card.getCardBounds().getWidth(), 476.0f);
    // In a 500 x 400 window the card shrinks to the window size less 24 px each way.
    EXPECT_FLOAT_EQ (card.getCardBounds().getHeight(), 376.0f);
}

TEST_F (OverlayCardTest, UpdateCardStatesShowTheirButtons)
{
    UpdateOverlay card;
    card.setSize (1020, 680);
    EXPECT_TRUE (card.downloadButton.isVisible());
    // A new card is in the offer state: download is shown and the second button is hidden.
    EXPECT_FALSE (card.secondButton.isVisible());

    struct Case
    {
        UpdateOverlay::State state;
        bool download, second;
        const char* secondText;
        const char* laterText;
    };

    // Each case gives a state, whether download and second are visible, and the expected captions
    // of second and later.
    for (const auto& c : { Case { UpdateOverlay::offer, true, false, "SHOW FILE", "LATER" }, Case { UpdateOverlay::downloading, false, false, "SHOW FILE", "LATER" },
                           Case { UpdateOverlay::downloaded, false, true, "SHOW FILE", "CLOSE" }, Case { UpdateOverlay::failed, false, true, "OPEN UPDATE PAGE", "LATER" } })
    {
        card.setUpdateState (c.state);
        EXPECT_EQ (card.getState(), c.state);
        EXPECT_EQ (card.downloadButton.isVisible(), c.download) << c.state;
        EXPECT_EQ (card.secondButton.isVisible(), c.second) << c.state;
        EXPECT_EQ (card.secondButton.getButtonText(), c.secondText) << c.state;
        EXPECT_EQ (card.laterButton.getButtonText(), c.laterText) << c.state;
    }

    int downloads = 0, seconds = 0;
    card.downloadButton.onClick(); // no action installed: nothing happens
    card.onDownload = [&] { ++downloads; };
    card.onSecondAction = [&] { ++seconds; };
    card.downloadButton.onClick();
    card.secondButton.onClick();
    EXPECT_EQ (downloads, 1);
    EXPECT_EQ (seconds, 1);

    card.setVisible (true);
    card.setUpdateState (UpdateOverlay::downloading);
    card.laterButton.onClick();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.getState(), UpdateOverlay::downloading); // hiding stops nothing

    // Card 500 x 340 at (260, 170): the buttons on a row 18 px above its bottom.
    EXPECT_EQ (card.downloadButton.getBounds(), juce::Rectangle<int> (286, 458, 210, 34));
    // Download and second share one place; the table above shows that the two are never visible at
    // the same time.
    EXPECT_EQ (card.secondButton.getBounds(), juce::Rectangle<int> (286, 458, 210, 34));
    // Later is 110 wide and ends at 734, 26 px inside the card's right edge. This mirrors the 26
    // px left inset (260 + 26 = 286) of the other buttons.
    EXPECT_EQ (card.laterButton.getBounds(), juce::Rectangle<int> (624, 458, 110, 34));
}

TEST_F (OverlayCardTest, UpdateProgressBarIsAtLeastTenPixelsAndUnknownProgressDrawsNone)
{
    UpdateOverlay card;
    card.setSize (1020, 680);
    // The title is set so that barY measures the same text the card draws.
    card.titleText = "NUVRA 0.7.0 is ready. You have 0.6.0.";
    card.setUpdateState (UpdateOverlay::downloading);

    // The bar goes below the two text blocks, at the card's left text edge (card at 260, 170).
    const auto barY = juce::roundToInt (170.0f + 24.0f + OverlayCardDrawing::measureTextHeight ("UPDATE AVAILABLE", 17.0f, true, 448.0f)
                                        + 10.0f + OverlayCardDrawing::measureTextHeight (card.titleText, 13.5f, false, 448.0f) + 10.0f);
    const auto accentAt = [] (const juce::Image& image, int x, int y) { return test::coloursClose (image.getPixelAt (x, y), ThemePalette::accent, 30); };

    // A negative progress means the amount is unknown, so no fill is drawn on the bar's row.
    card.progress = -1.0f;
    auto image = test::renderComponent (card);
    EXPECT_FALSE (accentAt (image, 291, barY + 5));
    EXPECT_FALSE (accentAt (image, 400, barY + 5));

    // 0.004 of the 448 px text width (500 - 52) is under 2 px, so the fill grows to its 10 px
    // minimum, from 286 to 296. 291 lies inside it and 300 lies past it.
    card.progress = 0.004f;
    image = test::renderComponent (card);
    EXPECT_TRUE (accentAt (image, 291, barY + 5));
    EXPECT_FALSE (accentAt (image, 300, barY + 5)); // 10 px only
    // Past the fill, the bar still draws its track in the control colour.
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (400, barY + 5), ThemePalette::control, 30)); // the track

    card.progress = 0.5f;
    image = test::renderComponent (card);
    // Half of 448 is 224 px, so the fill reaches 510: 200 px in is filled and 260 px in is not.
    EXPECT_TRUE (accentAt (image, 286 + 200, barY + 5));
    EXPECT_FALSE (accentAt (image, 286 + 260, barY + 5));
}

TEST_F (OverlayCardTest, AccentButtonsFollowTheSchemeAndIgnoreTheirOwnColour)
{
    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::light })
    {
        // applySchemePalette changes the shared ThemePalette colours, so a card built after it
        // draws in that scheme.
        applySchemePalette (scheme);
        ConsentOverlay card;
        card.setSize (1020, 680);
        // The button gets a lime colour of its own, so the test can show that the accent fill
        // ignores it.
        card.agreeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lime);
        const auto image = test::renderComponent (card);
        const auto button = card.agreeButton.getBounds();
        // The pixel 6 px right of and 4 px below the button's top-left corner must be the accent.
        EXPECT_TRUE (test::pixelIs (image, button.getX() + 6, button.getY() + 4, ThemePalette::accent, 4));
        // Inside the button inset by 8 px, more than 30 pixels differ from the accent because the
        // caption is drawn over the fill.
        EXPECT_GT (test::countPixelsUnlike (image, button.reduced (8), ThemePalette::accent), 30); // the caption
    }
}
