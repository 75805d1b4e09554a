// The notice card over the editor: its geometry, the clicks it swallows, "GOT IT", the Full Mix
// tab without Readers, the notice of a project whose data could not be read, and pictures of it in
// every colour scheme.
#include "helpers/CraftedFiles.h"
#include "helpers/EditorTestKit.h"

#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct NoticeCard : test::EditorFixture
{
};
} // namespace

TEST_F (NoticeCard, GeometryInTheDefaultEditor)
{
    auto& e = openEditor();
    auto& card = e.noticeOverlay;
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.getBounds(), e.getLocalBounds());

    card.show (NoticeOverlay::noChannelsTitle, NoticeOverlay::noChannelsText);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.getCardBounds(), juce::Rectangle<float> (295.0f, 232.5f, 430.0f, 215.0f));
    EXPECT_EQ (card.gotItButton.getBounds(), juce::Rectangle<int> (450, 401, 120, 30));
    EXPECT_EQ (card.gotItButton.getButtonText(), "GOT IT");

    // A small editor: the card keeps 12 pixels to every edge.
    e.setSize (400, 200);
    EXPECT_EQ (card.getCardBounds(), juce::Rectangle<float> (12.0f, 12.0f, 376.0f, 176.0f));
    EXPECT_EQ (card.gotItButton.getBounds(), juce::Rectangle<int> (140, 142, 120, 30));
}

TEST_F (NoticeCard, SwallowsClicksUntilGotIt)
{
    auto& e = openEditor();
    e.setVisible (true); // hit tests need a showing component
    e.noticeOverlay.show ("Title", "Body");

    // Whatever point of the editor is clicked, the card (or its button) takes it.
    for (const auto p : { juce::Point<int> (5, 5), juce::Point<int> (170, 80), juce::Point<int> (300, 300), juce::Point<int> (1000, 650) })
        EXPECT_EQ (e.getComponentAt (p), &e.noticeOverlay) << p.toString();

    EXPECT_EQ (e.getComponentAt (juce::Point<int> (500, 410)), &e.noticeOverlay.gotItButton);

    // A second notice while one shows replaces the texts.
    e.noticeOverlay.show ("Other", "Text");
    EXPECT_EQ (e.noticeOverlay.title, "Other");

    e.noticeOverlay.gotItButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! e.noticeOverlay.isVisible(); }));
    EXPECT_EQ (e.noticeOverlay.title, "Other"); // kept until the next notice
    EXPECT_NE (e.getComponentAt (juce::Point<int> (170, 80)), &e.noticeOverlay);
}

TEST_F (NoticeCard, FullMixWithoutReadersShowsItEveryTime)
{
    auto& e = openEditor();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        clickTab (e, 1);
        ASSERT_TRUE (e.noticeOverlay.isVisible());
        EXPECT_EQ (e.noticeOverlay.title, "No channels detected");
        e.noticeOverlay.setVisible (false);
    }

    publishReader (3, "Bass");
    clickTab (e, 1);
    EXPECT_FALSE (e.noticeOverlay.isVisible());
    clickTab (e, 2);
    EXPECT_FALSE (e.noticeOverlay.isVisible());
}

TEST_F (NoticeCard, PicturesInEveryScheme)
{
    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openEditor();
        e.stopTimer();
        const auto accentAtConstruction = ThemePalette::accent;
        e.noticeOverlay.show (NoticeOverlay::noChannelsTitle, NoticeOverlay::noChannelsText);

        const auto image = test::snapshot (e, juce::String ("notice-card-") + test::schemeFileName (scheme));
        using P = ThemePalette;
        const auto card = e.noticeOverlay.getCardBounds().toNearestInt();

        // The card's face, its accent line, the dimmed editor around it, title, text and button.
        EXPECT_TRUE (test::pixelIs (image, card.getX() + 200, card.getY() + 100, P::panelBackground));
        EXPECT_TRUE (test::pixelIs (image, card.getCentreX(), card.getY() + 1, P::accent));
        EXPECT_TRUE (test::pixelIs (image, 20, 300, P::windowBackground, 12));
        EXPECT_GT (test::countPixelsUnlike (image, { card.getX() + 26, card.getY() + 18, 200, 20 }, P::panelBackground), 80);
        EXPECT_GT (test::countPixelsUnlike (image, { card.getX() + 26, card.getY() + 48, 370, 75 }, P::panelBackground), 400);
        EXPECT_TRUE (test::pixelIs (image, 455, 405, accentAtConstruction));

        // A scheme change recolours the card but not the button's accent.
        e.changeColourScheme (scheme == NuvraColourScheme::light ? NuvraColourScheme::dark : NuvraColourScheme::light);
        EXPECT_EQ (e.noticeOverlay.gotItButton.findColour (juce::TextButton::buttonColourId), accentAtConstruction);
        editor.reset();
        test::resetProcessUiState();
    }
}

TEST_F (NoticeCard, ALongTextRunsOnBelowTheCard)
{
    auto& e = openEditor();
    e.stopTimer();
    juce::String longText;

    for (int i = 0; i < 40; ++i)
        longText << "This line of the notice keeps going so that it wraps. ";

    e.noticeOverlay.show ("A long notice", longText);
    const auto image = test::snapshot (e, "notice-card-long-text");
    const auto card = e.noticeOverlay.getCardBounds().toNearestInt();
    // Text below the card's bottom edge, over the dimmed backdrop.
    EXPECT_GT (test::countPixelsUnlike (image, { card.getX() + 26, card.getBottom() + 4, 370, 40 },
                                        image.getPixelAt (card.getX() - 10, card.getBottom() + 20), 20), 200);
}

TEST_F (NoticeCard, TheNoticeOfAnUnreadProjectFitsTheCardInEveryScheme)
{
    // The longest reason: a state larger than NUVRA reads (its bytes are never touched in memory).
    juce::MemoryBlock tooLarge (8 + PluginState::maxStateBytes + 2, true);
    const auto start = test::binaryState ("<NUVRAState a=\"");
    tooLarge.copyFrom (start.getData(), 0, start.getSize() - 1);
    const auto length = (juce::uint32) (PluginState::maxStateBytes + 1);
    tooLarge.copyFrom (&length, 4, 4);

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        saveSetting ("colour_scheme", (int) scheme);
        NuvraAudioProcessor reopened (block.name);
        reopened.setStateInformation (tooLarge.getData(), (int) tooLarge.getSize());
        std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
        e->stopTimer();
        e->timerCallback();
        ASSERT_TRUE (e->noticeOverlay.isVisible());
        EXPECT_EQ (e->noticeOverlay.title, "Project data not read");
        EXPECT_EQ (e->noticeOverlay.body, "NUVRA could not read what this project saved for it. It is larger than the 512 MB "
                                          "NUVRA reads.\n\nNothing was changed: until you change something in NUVRA, saving the "
                                          "project keeps that data as it was.");

        const auto image = test::snapshot (*e, juce::String ("notice-card-unread-project-") + test::schemeFileName (scheme));
        using P = ThemePalette;
        const auto card = e->noticeOverlay.getCardBounds();

        // The text ends above the button, inside the card: laid out as the card lays it out.
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (e->noticeOverlay.body, juce::Font (12.5f, juce::Font::plain), P::dimText);
        juce::TextLayout layout;
        layout.createLayout (text, card.getWidth() - 52.0f);
        EXPECT_LT (card.getY() + 48.0f + layout.getHeight(), (float) e->noticeOverlay.gotItButton.getY() - 2.0f);

        // Title and text are drawn; below the text and beside the button the card is bare.
        const auto box = card.toNearestInt();
        EXPECT_GT (test::countPixelsUnlike (image, { box.getX() + 26, box.getY() + 18, 180, 20 }, P::panelBackground), 80);
        EXPECT_GT (test::countPixelsUnlike (image, { box.getX() + 26, box.getY() + 48, 370, 60 }, P::panelBackground), 400);
        EXPECT_EQ (test::countPixelsUnlike (image, { box.getX() + 26, e->noticeOverlay.gotItButton.getY(), 100, 28 }, P::panelBackground), 0);
        test::resetProcessUiState();
    }
}
