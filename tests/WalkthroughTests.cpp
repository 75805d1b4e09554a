// The guided tour: its steps, where its card, cut-out and dimmed bands go, Back / Next / Skip, its
// illustrations' motion, and the tour in the real editor (each step's target and dimmed area at the
// default and the smallest size, the tab switch, the seen flag, the timer on the animated steps).
#include "helpers/EditorTestKit.h"

#include "chat/WalkthroughTour.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nuvra;
using Rect = juce::Rectangle<int>;

namespace
{
/** Whether no two areas overlap, none overlaps `hole`, and together with `hole` (clipped to the
    overlay) they cover the overlay exactly. */
bool tilesTheOverlay (const std::vector<Rect>& areas, Rect hole, int w, int h)
{
    // The overlay's area must equal the hole's part inside the overlay plus the sum of the band
    // areas. The bands are also checked to lie inside the overlay and to be disjoint from each
    // other and from the hole, so equal areas mean an exact cover. Products are taken in long long
    // so they cannot overflow int.
    const Rect overlay (0, 0, w, h);
    long long covered = (long long) hole.getIntersection (overlay).getWidth() * hole.getIntersection (overlay).getHeight();

    for (size_t i = 0; i < areas.size(); ++i)
    {
        if (! overlay.contains (areas[i]) || areas[i].intersects (hole))
            return false;

        for (size_t j = i + 1; j < areas.size(); ++j)
            if (areas[i].intersects (areas[j]))
                return false;

        covered += (long long) areas[i].getWidth() * areas[i].getHeight();
    }

    return covered == (long long) w * h;
}
} // namespace

//==================================================================================================
TEST (WalkthroughTour, TwelveStepsInTourOrderThreeOfThemAnimated)
{
    // Steps 7, 8 and 9 are the animated ones: spectrum, masking radar, and phase and stereo image.
    const auto& steps = WalkthroughTour::steps();
    ASSERT_EQ (steps.size(), 12u);
    const char* titles[] { "Welcome to NUVRA", "Pick your genre", "Three ways to look at your track", "Stems and the Reader",
                           "How to analyze", "Text or visuals", "Reference tracks", "Spectrum: two views of your sound",
                           "Masking radar", "Phase and stereo image", "Your setup", "You're ready" };

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_STREQ (steps[(size_t) i].title, titles[i]) << i;
        EXPECT_GT (juce::String (steps[(size_t) i].text).length(), 100) << i;
        EXPECT_EQ (WalkthroughTour::isAnimatedStep (i), i >= 7 && i <= 9) << i;
    }

    EXPECT_TRUE (juce::String (steps[4].text).contains ("keep every channel peaking under -6 dB;"));
    EXPECT_TRUE (juce::String (steps[0].text).endsWith ("with the ? button at the top."));
}

TEST (WalkthroughTour, NextBackAndDone)
{
    WalkthroughTour tour;
    EXPECT_EQ (tour.step, 0);
    EXPECT_FALSE (tour.isBackVisible());
    EXPECT_FALSE (tour.back()); // Back on the first step does nothing
    EXPECT_EQ (tour.step, 0);

    for (int expected = 1; expected <= 11; ++expected)
    {
        EXPECT_EQ (tour.nextCaption(), "Next");
        // next() returns false while it only advances. It returns true once, on the last step,
        // when it acts as "Done".
        EXPECT_FALSE (tour.next());
        EXPECT_EQ (tour.step, expected);
        EXPECT_TRUE (tour.isBackVisible());
    }

    EXPECT_EQ (tour.nextCaption(), "Done");
    // The counter is one-based, so step 11 reads "12 / 12" and step 7 reads "8 / 12".
    EXPECT_EQ (tour.counterText(), "12 / 12");
    EXPECT_TRUE (tour.next()); // "Done" ends the tour and leaves the step where it was
    EXPECT_EQ (tour.step, 11);

    // Back still works after "Done", because "Done" left the step at 11.
    EXPECT_TRUE (tour.back());
    EXPECT_EQ (tour.step, 10);
    tour.step = 7;
    EXPECT_EQ (tour.counterText(), "8 / 12");
    tour.restart();
    EXPECT_EQ (tour.step, 0);
}

TEST (WalkthroughTour, CardPlacement)
{
    // Each row follows from the default 430×212 card, with animated steps 356 tall. Worked
    // example: on the genre step the target's bottom is 60, so the card goes 12 below it at y 72.
    // Centred under the target, x would be 165 - 215 = -50, which is raised to the 16 margin. Tall
    // targets put the card beside them instead, 12 away, centred on the target's middle. For a
    // target spanning y 100 to 800, that middle is 450 and the card's y is 450 - 106 = 344.
    const struct
    {
        int w, h, step;
        Rect target, card;
    } cases[] {
        { 1020, 680, 0, {}, { 295, 234, 430, 212 } },                            // no target: centred
        { 1020, 680, 11, { 10, 10, 0, 30 }, { 295, 234, 430, 212 } },            // a zero-wide target counts as none
        { 1020, 680, 8, {}, { 295, 162, 430, 356 } },                            // animated steps are taller
        { 1020, 300, 8, {}, { 295, 12, 430, 276 } },                             // ... within the overlay less 24
        { 450, 680, 0, {}, { 20, 234, 410, 212 } },                              // narrower than 470: W - 40
        { 800, 200, 2, {}, { 185, -6, 430, 212 } },                              // lower than 236: stays 212 high
        { 1020, 680, 1, { 99, 4, 132, 56 }, { 16, 72, 430, 212 } },              // below, kept 16 from the left
        { 1020, 680, 4, { 934, 108, 80, 26 }, { 574, 146, 430, 212 } },          // below, kept 16 from the right
        { 1020, 680, 6, { 0, 644, 339, 36 }, { 16, 420, 430, 212 } },            // no room below: above
        { 1020, 680, 6, { 500, 200, 100, 40 }, { 335, 252, 430, 212 } },         // centred under the target
        { 1020, 900, 3, { -4, 100, 347, 700 }, { 355, 344, 430, 212 } },         // tall: to the right
        { 1020, 900, 3, { 700, 100, 300, 700 }, { 258, 344, 430, 212 } },        // tall, no room right: left
        { 1020, 900, 3, { 300, -200, 100, 500 }, { 412, 12, 430, 212 } },        // tall, card kept 12 from the top
        { 1020, 900, 3, { 300, 500, 100, 800 }, { 412, 676, 430, 212 } },        // tall, kept 12 from the bottom
        { 600, 900, 3, { 100, 100, 400, 700 }, { 12, 344, 430, 212 } },          // tall, neither side: 12 from the left
    };

    for (const auto& c : cases)
    {
        WalkthroughTour tour;
        tour.step = c.step;
        // Each case uses a fresh tour so no step or phase carries over from the previous row.
        EXPECT_EQ (tour.cardBounds (c.w, c.h, c.target), c.card) << c.w << "x" << c.h << " step " << c.step << " target " << c.target.toString();
    }
}

TEST (WalkthroughTour, DimmedAreasLeaveOnlyTheCutOut)
{
    // Without a target the whole overlay is dimmed.
    EXPECT_EQ (WalkthroughTour::dimmedAreas (1020, 680, {}), std::vector<Rect> { Rect (0, 0, 1020, 680) });

    // The hole is the target grown by 6 on every side. The bands are laid out as a full-width top
    // band, a full-width bottom band, and then the left and right pieces between them, each left
    // out when it would be empty. For the target spanning the whole top row, the hole starts at y
    // -6 and covers both side edges, so only the band below remains.
    const struct
    {
        Rect target, hole;
        size_t bands;
    } cases[] {
        { { 100, 50, 200, 30 }, { 94, 44, 212, 42 }, 4 },
        { { -4, 132, 347, 152 }, { -10, 126, 359, 164 }, 3 }, // reaches past the left edge: no left band
        { { 0, 0, 1020, 40 }, { -6, -6, 1032, 52 }, 1 },      // the whole top row: only the band below
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (WalkthroughTour::cutOut (c.target), c.hole);
        const auto areas = WalkthroughTour::dimmedAreas (1020, 680, c.target);
        EXPECT_EQ (areas.size(), c.bands) << c.target.toString();
        EXPECT_TRUE (tilesTheOverlay (areas, c.hole, 1020, 680)) << c.target.toString();
    }

    // Checks the band order for the first case. The top band ends where the hole starts (y 44) and
    // the bottom band starts at 44 + 42 = 86. The side bands are 42 high, with the right one
    // starting at 94 + 212 = 306.
    const auto areas = WalkthroughTour::dimmedAreas (1020, 680, { 100, 50, 200, 30 });
    EXPECT_EQ (areas[0], Rect (0, 0, 1020, 44));
    EXPECT_EQ (areas[1], Rect (0, 86, 1020, 594));
    EXPECT_EQ (areas[2], Rect (0, 44, 94, 42));
    EXPECT_EQ (areas[3], Rect (306, 44, 714, 42));
}

TEST (WalkthroughTour, CardInsides)
{
    WalkthroughTour tour;
    const Rect card (295, 162, 430, 356);
    // On the 430×356 card ending at y 518, the buttons sit 12 above the bottom edge (518 - 12 - 28
    // = 478). Next ends 14 inside the right edge at 711, and Back sits 6 to its left (627 - 6 - 84
    // = 537).
    const auto buttons = WalkthroughTour::buttonBounds (card);
    EXPECT_EQ (buttons.skip, Rect (307, 478, 88, 28));
    EXPECT_EQ (buttons.back, Rect (537, 478, 84, 28));
    EXPECT_EQ (buttons.next, Rect (627, 478, 84, 28));
    // The text starts 16 in from the sides and 56 below the card's top (234 + 56 = 290). On a
    // plain step it is 110 high; on an animated step it is only 96 high, to leave room for the
    // illustration.
    EXPECT_EQ (tour.textBounds ({ 295, 234, 430, 212 }), Rect (311, 290, 398, 110));
    tour.step = 8;
    EXPECT_EQ (tour.textBounds (card), Rect (311, 218, 398, 96));
    // The illustration frame ends 8 above the buttons (478 - 8 = 470) and is 150 high.
    EXPECT_EQ (WalkthroughTour::illustrationFrame (card), Rect (311, 320, 398, 150));
    EXPECT_EQ (WalkthroughTour::illustrationInner ({ 311, 320, 398, 150 }), Rect (321, 328, 378, 134));
    // The inner area is the frame inset by 10 horizontally and 8 vertically. A frame too small for
    // that gives zero size, and its origin still moves by the inset.
    EXPECT_EQ (WalkthroughTour::illustrationInner ({ 0, 0, 10, 10 }), Rect (10, 8, 0, 0));
}

TEST (WalkthroughTour, TargetsFromTheParts)
{
    WalkthroughTargetParts parts;
    parts.genreButton = { 99, 4, 132, 56 };
    parts.stemsTab = { 0, 64, 340, 40 };
    parts.masteringTab = { 680, 64, 340, 40 };
    parts.contextStrip = { 0, 104, 340, 540 };
    parts.textButton = { 400, 108, 60, 26 };
    parts.visualButton = { 466, 110, 60, 26 };
    parts.firstReference = { 0, 644, 113, 36 };
    parts.thirdReference = { 226, 644, 113, 36 };
    parts.hasFirstReference = parts.hasThirdReference = true;
    parts.spectrumButton = { 842, 4, 84, 56 };
    parts.settingsButton = { 932, 2, 56, 60 };
    parts.analyzeButton = { 934, 108, 80, 26 };

    EXPECT_TRUE (WalkthroughTour::targetFor (0, parts).isEmpty());
    EXPECT_TRUE (WalkthroughTour::targetFor (11, parts).isEmpty());
    EXPECT_EQ (WalkthroughTour::targetFor (1, parts), parts.genreButton);
    // Step 2 points at the union of the Stems and Mastering tabs, which spans the full width here.
    EXPECT_EQ (WalkthroughTour::targetFor (2, parts), Rect (0, 64, 1020, 40));
    EXPECT_EQ (WalkthroughTour::targetFor (3, parts), Rect (-4, 100, 348, 548)); // no chip: the strip, grown by 4
    parts.channelChips = { { 0, 136, 339, 48 }, { 0, 232, 339, 48 } };
    EXPECT_EQ (WalkthroughTour::targetFor (3, parts), Rect (-4, 132, 347, 152)); // the chips' union, grown by 4
    EXPECT_EQ (WalkthroughTour::targetFor (4, parts), parts.analyzeButton);
    // Step 5 covers the union of the text and visual buttons: x 400 to 526, and y 108 to 136
    // because the two buttons are offset vertically.
    EXPECT_EQ (WalkthroughTour::targetFor (5, parts), Rect (400, 108, 126, 28));
    // Step 6 is the union of the first and third reference chips, and it needs both of them to be
    // present.
    EXPECT_EQ (WalkthroughTour::targetFor (6, parts), Rect (0, 644, 339, 36));
    parts.hasThirdReference = false;
    EXPECT_TRUE (WalkthroughTour::targetFor (6, parts).isEmpty()); // a missing chip: the card is centred

    for (int step : { 7, 8, 9 })
        EXPECT_EQ (WalkthroughTour::targetFor (step, parts), parts.spectrumButton);

    EXPECT_EQ (WalkthroughTour::targetFor (10, parts), parts.settingsButton);
}

TEST (WalkthroughTour, IllustrationMotion)
{
    // drand48's generator started at 42.
    WalkthroughTour::Drand48 random;
    // These values pin the generator's exact sequence, so the illustrations' random layout is the
    // same on every run.
    EXPECT_DOUBLE_EQ (random.next(), 0.0037624158430844545);
    EXPECT_DOUBLE_EQ (random.next(), 0.7016322573181242);
    EXPECT_DOUBLE_EQ (random.next(), 0.9207663577981293);

    // Phases step by about 1/30 up to 20, and every bar and curve value must stay within its range
    // throughout.
    for (float p = 0.0f; p < 20.0f; p += 0.0333f)
    {
        for (int i = 0; i < 7; ++i)
        {
            const float v = WalkthroughTour::bandBarValue (i, p);
            EXPECT_GE (v, 0.06f);
            EXPECT_LE (v, 1.0f);
        }

        for (float t = 0.0f; t <= 1.0f; t += 0.125f)
        {
            EXPECT_GE (WalkthroughTour::curveValue (t, p), 0.05f);
            EXPECT_LE (WalkthroughTour::curveValue (t, p), 0.95f);
        }
    }

    EXPECT_NEAR (WalkthroughTour::bandBarValue (0, 0.0f), 0.72f, 1e-6f);
    EXPECT_NEAR (WalkthroughTour::bandBarValue (6, 0.0f), 0.24f + 0.08f * std::sin (7.8f), 1e-6f);
    EXPECT_NEAR (WalkthroughTour::curveValue (0.0f, 0.0f), 0.62f, 1e-6f);

    // The dots keep their places from paint to paint and stay inside the goniometer's square.
    const auto a = WalkthroughTour::goniometerDots (100.0f, 100.0f, 120.0f, 1.5f);
    // A second call with the same arguments must give identical dots; a call at a later phase must
    // move them. Positions are checked after adding one pixel, against half of the 120-wide square
    // around the centre (100, 100).
    const auto b = WalkthroughTour::goniometerDots (100.0f, 100.0f, 120.0f, 1.5f);
    const auto later = WalkthroughTour::goniometerDots (100.0f, 100.0f, 120.0f, 2.0f);
    int moved = 0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].x, b[i].x);
        EXPECT_EQ (a[i].y, b[i].y);
        EXPECT_LE (std::abs (a[i].x + 1.0f - 100.0f), 60.0f);
        EXPECT_LE (std::abs (a[i].y + 1.0f - 100.0f), 60.0f);
        moved += std::abs (later[i].x - a[i].x) > 0.01f ? 1 : 0;
    }

    // More than 100 dots must shift by over 0.01 in x between phase 1.5 and phase 2.0.
    EXPECT_GT (moved, 100); // ... and breathe with the phase
}

//==================================================================================================
namespace
{
// Test fixture that adds ways to open the editor with live Readers and to jump straight to any
// step of the tour.
struct WalkthroughInEditor : test::EditorFixture
{
    /** Three live Readers, so that the Stems list has chips to point at. */
    NuvraPluginEditor& openWithReaders()
    {
        publishReader (0, "Kick", -11.4f);
        publishReader (1, "Bass Synth", -16.8f);
        publishReader (2, "Lead Vocal", -19.2f);
        // One timer tick runs before the editor is returned, so the tests see the editor after its
        // periodic update with the three Readers published.
        auto& e = openEditor();
        e.timerCallback();
        return e;
    }

    void showStep (int step)
    {
        // Sets the step directly and then lets the overlay lay itself out for it, so a test can
        // reach any step without clicking Next through the earlier ones.
        editor->walkthrough.tour.step = step;
        editor->walkthrough.showStep();
    }
};
} // namespace

TEST_F (WalkthroughInEditor, EachStepsTargetAndDimmedAreaAtTheDefaultAndTheSmallestSize)
{
    auto& e = openWithReaders();

    // Expected targets per step at 1020×680 and 780×540. Steps 0 and 11 have none, and steps 7 to
    // 9 share the spectrum button. At the smaller size the reference chips and the strip come out
    // shorter and narrower.
    const struct
    {
        int w, h;
        Rect targets[12];
    } sizes[] {
        { 1020, 680,
          { {}, { 99, 4, 132, 56 }, { 0, 64, 1020, 40 }, { -4, 132, 347, 152 }, { 934, 108, 80, 26 }, { 346, 108, 126, 26 },
            { 0, 644, 339, 36 }, { 842, 4, 84, 56 }, { 842, 4, 84, 56 }, { 842, 4, 84, 56 }, { 932, 2, 56, 60 }, {} } },
        { 780, 540,
          { {}, { 76, 4, 99, 44 }, { 0, 52, 780, 30 }, { -4, 110, 267, 152 }, { 694, 86, 80, 26 }, { 266, 86, 126, 26 },
            { 0, 513, 258, 27 }, { 647, 4, 62, 44 }, { 647, 4, 62, 44 }, { 647, 4, 62, 44 }, { 715, 2, 41, 48 }, {} } },
    };

    for (const auto& size : sizes)
    {
        e.setSize (size.w, size.h);
        e.startWalkthrough();
        // The overlay must cover the whole editor at either size, so the dimmed bands and the card
        // are computed in editor coordinates.
        ASSERT_EQ (e.walkthrough.getBounds(), Rect (0, 0, size.w, size.h));

        for (int step = 0; step < 12; ++step)
        {
            SCOPED_TRACE (juce::String (size.w) + "x" + juce::String (size.h) + " step " + juce::String (step));
            showStep (step);
            const auto target = e.getWalkthroughTargetBounds (step);
            EXPECT_EQ (target, size.targets[step]);
            EXPECT_EQ (e.walkthrough.currentTarget(), size.targets[step]);

            // The picture: the cut-out shows the editor as it is, everything else is dimmed.
            e.walkthrough.setVisible (false);
            // The same editor is rendered with the overlay hidden and then shown. Each toured
            // pixel can then be compared with the plain one, or with the plain one under the
            // dimming colour.
            const auto plain = test::renderComponent (e);
            e.walkthrough.setVisible (true);
            const auto toured = test::renderComponent (e);

            if (size.w == 780)
                test::writeSnapshot (toured, "walkthrough-780x540-step-" + juce::String (step).paddedLeft ('0', 2));

            const auto card = e.walkthrough.getCardBounds();
            const Rect resizeCorner (size.w - 20, size.h - 20, 20, 20); // always on top, like the host's
            // The expected dimmed pixel is the plain pixel overlaid with the overlay's translucent
            // dimming colour.
            const auto dimmed = [&] (juce::Point<int> p)
            { return plain.getPixelAt (p.x, p.y).overlaidWith (juce::Colour (0xda05070c)); };

            if (WalkthroughTour::isTarget (target))
            {
                // Checks the centre of the target's visible part, because targets such as the
                // Stems chips reach past the left edge. That pixel must look exactly as it does
                // without the overlay.
                const auto inside = target.getIntersection (e.getLocalBounds()).getCentre();
                ASSERT_FALSE (card.contains (inside));
                EXPECT_TRUE (test::pixelIs (toured, inside.x, inside.y, plain.getPixelAt (inside.x, inside.y)));
                EXPECT_FALSE (card.intersects (target)) << card.toString();
            }

            // Three points are sampled from each band: the top-left, the bottom-right and the
            // centre. Points within 2 of the card or of the cut-out's ring are skipped, as are
            // points in the resize corner that stays drawn on top. Each remaining point must match
            // the dimmed colour to within 3.
            for (const auto& area : WalkthroughTour::dimmedAreas (size.w, size.h, target))
            {
                // One point of each dimmed band away from the card and the ring.
                for (const auto p : { area.getTopLeft(), area.getBottomRight() - juce::Point<int> (1, 1), area.getCentre() })
                    if (! card.expanded (2).contains (p) && ! WalkthroughTour::cutOut (target).expanded (2).contains (p)
                        && ! resizeCorner.contains (p))
                        EXPECT_TRUE (test::pixelIs (toured, p.x, p.y, dimmed (p), 3)) << p.toString();
            }
        }

        e.currentTab = 1; // the smaller size starts on Full Mix: steps 3 and 4 bring Stems back
        e.resized();
    }
}

TEST_F (WalkthroughInEditor, StepThreeWithoutChannelsPointsAtTheStrip)
{
    auto& e = openEditor();
    e.timerCallback();
    e.startWalkthrough();
    showStep (3);
    // The strip's bounds are mapped from its parent into editor coordinates. With no Readers
    // published there are no chips, so the target is the strip grown by 4.
    const auto strip = e.getLocalArea (e.contextStrip.getParentComponent(), e.contextStrip.getBounds());
    EXPECT_EQ (e.getWalkthroughTargetBounds (3), strip.expanded (4));
    EXPECT_EQ (e.getWalkthroughTargetBounds (3), Rect (-4, 100, 348, 548));
}

TEST_F (WalkthroughInEditor, BackNextSkipAndDone)
{
    {
        // The seen flag is removed before the editor opens, so startWalkthroughIfNotSeen has
        // something to start.
        SettingsAccess settings; // never finished
        settings.getProperties().removeValue ("shown_walkthrough");
        settings.saveIfChanged();
    }

    auto& e = openWithReaders();
    auto& tour = e.walkthrough;
    EXPECT_FALSE (tour.isVisible());
    EXPECT_TRUE (e.startWalkthroughIfNotSeen());
    EXPECT_TRUE (tour.isVisible());
    EXPECT_EQ (tour.tour.step, 0);
    EXPECT_FALSE (tour.backButton.isVisible());
    // In front of every child but the ones kept always on top (the resize corner).
    for (int i = e.getIndexOfChildComponent (&tour) + 1; i < e.getNumChildComponents(); ++i)
        EXPECT_TRUE (e.getChildComponent (i)->isAlwaysOnTop()) << e.getChildComponent (i)->getName();

    // Back is hidden on the first step, but calling its handler directly still leaves the step at
    // 0.
    tour.backButton.onClick(); // nothing on the first step
    EXPECT_EQ (tour.tour.step, 0);

    std::vector<int> shown;
    // The editor's own handler is kept and called after recording each step, so tab switching and
    // the other editor reactions still run during the test.
    const auto editorReaction = tour.onStepChanged;
    tour.onStepChanged = [&] (int step)
    {
        shown.push_back (step);
        editorReaction (step);
    };

    for (int step = 1; step <= 11; ++step)
    {
        tour.nextButton.onClick();
        EXPECT_EQ (tour.tour.step, step);
        EXPECT_TRUE (tour.backButton.isVisible());
        // The illustration timer runs only on the animated steps 7 to 9, and it is stopped again
        // on step 10.
        EXPECT_EQ (tour.isTimerRunning(), step >= 7 && step <= 9) << step;
        EXPECT_EQ (tour.nextButton.getButtonText(), step == 11 ? "Done" : "Next");
        EXPECT_EQ (tour.nextButton.getBounds(), WalkthroughTour::buttonBounds (tour.getCardBounds()).next);
    }

    EXPECT_EQ (shown, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));

    // Back from the last step to an animated one restarts the timer; the phase keeps growing.
    tour.backButton.onClick();
    // Back twice from step 11 lands on step 9. Each timer tick then adds 1/30 to the phase, giving
    // 2/30 after two ticks.
    tour.backButton.onClick();
    EXPECT_EQ (tour.tour.step, 9);
    EXPECT_TRUE (tour.isTimerRunning());
    tour.timerCallback();
    tour.timerCallback();
    EXPECT_NEAR (tour.tour.illustrationPhase, 2.0f / 30.0f, 1e-6f);

    tour.nextButton.onClick();
    tour.nextButton.onClick();
    // The seen flag is still unset on the last step; only finishing the tour writes it.
    EXPECT_EQ (loadSetting ("shown_walkthrough"), "");
    tour.nextButton.onClick(); // "Done"
    EXPECT_FALSE (tour.isVisible());
    EXPECT_FALSE (tour.isTimerRunning());
    EXPECT_EQ (tour.tour.step, 11);
    EXPECT_EQ (loadSetting ("shown_walkthrough"), "1");

    // The help button replays it from the start; the phase is not reset.
    e.helpButton.onClick();
    EXPECT_TRUE (tour.isVisible());
    EXPECT_EQ (tour.tour.step, 0);
    // The phase keeps the 2/30 it reached before the tour ended, even though the tour restarts at
    // step 0.
    EXPECT_NEAR (tour.tour.illustrationPhase, 2.0f / 30.0f, 1e-6f);

    // Seen once: the next editor does not start it by itself.
    editor.reset();
    auto& next = openEditor();
    // With the flag saved as seen, a new editor returns false and stays without the overlay.
    EXPECT_FALSE (next.startWalkthroughIfNotSeen());
    EXPECT_FALSE (next.walkthrough.isVisible());
}

TEST_F (WalkthroughInEditor, SkipOnAnAnimatedStepEndsTheTourAndItsTimer)
{
    auto& e = openWithReaders();
    e.startWalkthrough();
    showStep (8);
    ASSERT_TRUE (e.walkthrough.isTimerRunning());
    e.walkthrough.skipButton.onClick();
    EXPECT_FALSE (e.walkthrough.isVisible());
    EXPECT_FALSE (e.walkthrough.isTimerRunning());
    // Skip hides the overlay and stops the timer but leaves the step where it was. Like Done, it
    // marks the tour as seen.
    EXPECT_EQ (e.walkthrough.tour.step, 8);
    EXPECT_EQ (loadSetting ("shown_walkthrough"), "1");

    // Closing the editor in the middle of a tour leaves it unseen.
    saveSetting ("shown_walkthrough", false);
    // The flag is cleared again so the next part starts from an unseen state.
    e.startWalkthrough();
    showStep (5);
    editor.reset();
    // The editor is destroyed mid-tour without Skip or Done, so the flag stays unset and the next
    // editor starts the tour again.
    EXPECT_TRUE (openEditor().startWalkthroughIfNotSeen());
}

TEST_F (WalkthroughInEditor, TheOverlayTakesEveryClickWhileItShows)
{
    auto& e = openWithReaders();
    e.setVisible (true);
    e.startWalkthrough();
    showStep (1);
    const auto target = e.getWalkthroughTargetBounds (1).getCentre();
    // Even inside the cut-out the genre button cannot be reached; the card's buttons can.
    EXPECT_EQ (e.getComponentAt (target), &e.walkthrough);
    // Hit testing at the target's centre finds the overlay, not the genre button under the
    // cut-out. The card's Next button is still reachable, and after Skip the genre button is found
    // again.
    EXPECT_EQ (e.getComponentAt (e.walkthrough.nextButton.getBounds().getCentre()), &e.walkthrough.nextButton);
    e.walkthrough.skipButton.onClick();
    EXPECT_EQ (e.getComponentAt (target), &e.genreButton);
}

TEST_F (WalkthroughInEditor, StepsThreeAndFourSwitchToStems)
{
    auto& e = openWithReaders();
    // Starts on the Full Mix tab so that steps 3 and 4 have to switch the view.
    pressOnEditor (e.tabBounds[1].getCentre());
    ASSERT_EQ (e.currentTab, 1);
    ASSERT_EQ (e.chat.getSession().getMode(), AnalysisMode::fullMix);

    e.startWalkthrough();

    for (int step = 0; step <= 2; ++step)
    {
        showStep (step);
        EXPECT_EQ (e.currentTab, 1) << step;
    }

    showStep (3);
    // Step 3 moves to tab 0 in stems-overview mode and lays out the strip. The test then checks
    // that no stems job was started.
    EXPECT_EQ (e.currentTab, 0);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stemsOverview);
    EXPECT_TRUE (e.stripViewport.isVisible()); // laid out for Stems: the chips are on screen
    EXPECT_FALSE (e.stemsJobBusy);             // unlike a click on Stems, no stems job

    // Step 4 on Mastering likewise; a Stem conversation with its channel is kept.
    pressOnEditor (e.tabBounds[2].getCentre());
    ASSERT_EQ (e.chat.getSession().getMode(), AnalysisMode::mastering);
    showStep (4);
    EXPECT_EQ (e.currentTab, 0);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stemsOverview);

    // A Stem conversation on channel 1, shown while tab 1 is current. Step 3 must switch the tab
    // but keep both the mode and the channel.
    e.chat.setAnalysisMode (AnalysisMode::stem, 1);
    e.currentTab = 1;
    showStep (3);
    EXPECT_EQ (e.currentTab, 0);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stem);
    EXPECT_EQ (e.chat.getSession().getChannel(), 1);

    // On Stems already, nothing changes.
    showStep (4);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stem);
}

TEST_F (WalkthroughInEditor, TheCardFollowsAResizedEditor)
{
    auto& e = openWithReaders();
    e.startWalkthrough();
    showStep (4);
    e.setSize (1400, 900);
    const auto card = e.walkthrough.getCardBounds();
    EXPECT_EQ (e.walkthrough.nextButton.getBounds(), WalkthroughTour::buttonBounds (card).next);
    // After the resize the card and its Next button are laid out again: the card sits 12 below the
    // analyze button's new bottom, matching the below-target rule in CardPlacement.
    EXPECT_EQ (card.getY(), e.getWalkthroughTargetBounds (4).getBottom() + 12);
}

//==================================================================================================
TEST_F (WalkthroughInEditor, SnapshotsOfEveryStep)
{
    test::ScopedTempFolder files;
    // Loads a reference file into slot 0 before the editor opens, so the snapshots show a loaded
    // reference.
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeSine (files["Club Reference.wav"], 110.0)));
    auto& e = openWithReaders();
    e.timerCallback();
    e.startWalkthrough();
    using P = ThemePalette;

    for (int step = 0; step < 12; ++step)
    {
        SCOPED_TRACE (step);
        showStep (step);
        // The phase is fixed at 1.3 so the animated steps draw the same picture on every run.
        e.walkthrough.tour.illustrationPhase = 1.3f;
        const auto image = test::snapshot (e, "walkthrough-1020x680-step-" + juce::String (step).paddedLeft ('0', 2));
        const auto card = e.walkthrough.getCardBounds();

        // The card: its accent strip, its panel, a title and text drawn in it, the counter.
        EXPECT_TRUE (test::pixelIs (image, card.getCentreX(), card.getY() + 1, P::accent));
        // The sampled points are: the accent strip at the card's top row, the plain panel near the
        // top-right, and at least 100 non-panel pixels in the 24-row title band starting 26 below
        // the top. The first 50 rows of the text must hold over 400 such pixels, and the counter
        // over 20.
        EXPECT_TRUE (test::pixelIs (image, card.getRight() - 8, card.getY() + 14, P::panelBackground));
        EXPECT_GT (test::countPixelsUnlike (image, { card.getX() + 16, card.getY() + 26, card.getWidth() - 32, 24 }, P::panelBackground), 100);
        EXPECT_GT (test::countPixelsUnlike (image, e.walkthrough.tour.textBounds (card).withHeight (50), P::panelBackground), 400);
        const auto counter = WalkthroughTour::counterBounds (card);
        EXPECT_GT (test::countPixelsUnlike (image, counter, P::panelBackground), 20);
        EXPECT_FALSE (counter.intersects (e.walkthrough.skipButton.getBounds()));
        EXPECT_FALSE (counter.intersects (e.walkthrough.backButton.getBounds()));

        if (WalkthroughTour::isAnimatedStep (step))
        {
            // On the animated steps the inner illustration area must hold over 800 pixels that
            // differ from the inset colour, which shows that something was drawn there.
            const auto inner = WalkthroughTour::illustrationInner (WalkthroughTour::illustrationFrame (card));
            EXPECT_GT (test::countPixelsUnlike (image, inner, P::inset), 800);
        }
    }
}

TEST_F (WalkthroughInEditor, SnapshotsInEveryColourScheme)
{
    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light,
                               NuvraColourScheme::colourBlind })
    {
        // The scheme's display name is lower-cased with spaces and hyphens removed, to build the
        // snapshot file names.
        const auto name = getColourSchemeNames()[(int) scheme].toLowerCase().removeCharacters (" -");
        SCOPED_TRACE (name);
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openWithReaders();
        // The scheme is saved before the editor opens, and the editor is reset at the end of each
        // pass, so every scheme is drawn by a fresh editor.
        e.startWalkthrough();

        for (int step : { 4, 7, 8, 9 })
        {
            showStep (step);
            e.walkthrough.tour.illustrationPhase = 2.1f;
            const auto image = test::snapshot (e, "walkthrough-" + name + "-step-" + juce::String (step).paddedLeft ('0', 2));
            const auto card = e.walkthrough.getCardBounds();
            EXPECT_TRUE (test::pixelIs (image, card.getCentreX(), card.getY() + 1, ThemePalette::accent));
            // The pixel 3 rows into the Next button must be accent-coloured within a tolerance of
            // 24, because the button is drawn differently in each scheme.
            EXPECT_TRUE (test::pixelIs (image, e.walkthrough.nextButton.getBounds().getCentreX(),
                                        e.walkthrough.nextButton.getY() + 3, ThemePalette::accent, 24));
        }

        editor.reset();
    }
}
