/*
 * Runs a step-by-step tour over the plugin window. The overlay dims everything except an optional
 * target rectangle that getTargetBounds supplies for each step, outlines that cut-out, and paints
 * a card with the step's title, text, counter and Skip/Back/Next buttons. Step numbers, captions,
 * geometry and animation values come from `tour` and the WalkthroughTour statics; the overlay only
 * draws and routes clicks. Every step change goes through showStep, which reports the step, runs a
 * 33 ms timer on animated steps and lays out again. The timer advances the animation and repaints
 * only the card, and finish stops it, hides the overlay, then calls onFinished.
 */
#include "chat/ui/WalkthroughOverlay.h"

#include "look/ThemePalette.h"

#include <cmath>

namespace nuvra
{
namespace
{
using P = ThemePalette;

// Unlike the P colours this value is fixed, so a scheme change does not alter the dashed reference
// line or its label.
const juce::Colour referenceCurveColour { 0xffe87c3a }; // the second channel colour: the first reference

// All illustration labels share this 10 px font; only the style varies.
juce::Font illustrationFont (int styleFlags = juce::Font::plain)
{
    return juce::Font (10.0f, styleFlags);
}

/** The seven band bars; the highlighted ones pulse between the bad and the warning colour. */
void drawBandBars (juce::Graphics& g, juce::Rectangle<float> area, float p, int highlightA, int highlightB)
{
    // Divides the area into seven equal slots, and each bar keeps 2 px clear on both sides. For
    // example, 350 px gives 50 px slots and 46 px bars. Bars grow up from the bottom by the
    // fraction that bandBarValue returns.
    const float s = area.getWidth() / 7.0f;
    const float bh = area.getHeight();

    for (int i = 0; i < 7; ++i)
    {
        const float v = WalkthroughTour::bandBarValue (i, p);
        const bool highlighted = i == highlightA || i == highlightB;
        // sin(4p) swings between −1 and 1, so the mix runs from fully bad to fully warning.
        // Passing −1 as both indices highlights no bar.
        g.setColour (highlighted ? P::bad.interpolatedWith (P::warning, 0.5f + 0.5f * std::sin (4.0f * p))
                                 : P::positive.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (area.getX() + (float) i * s + 2.0f, area.getY() + bh - bh * v, s - 4.0f, bh * v, 2.0f);
    }
}

/** A label, a track and a fill in the meter's colour. */
void drawMeter (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, float value, juce::Colour colour)
{
    const int rx = area.getX(), ry = area.getY(), rw = area.getWidth(), rh = area.getHeight();
    // The label takes up to 42 px and the track gets whatever width remains.
    const int lw = juce::jmin (rw, 42);
    const int tw = juce::jmax (rw - lw, 0);

    g.setColour (P::dimText);
    g.setFont (illustrationFont());
    g.drawText (label, rx, ry, lw, rh, juce::Justification::centredLeft, false);

    // The track is 6 px tall, or 7 px when the row height is odd, and sits in the row's vertical
    // middle.
    const juce::Rectangle<float> track ((float) (rx + lw), (float) (ry + rh / 2 - 3), (float) tw, (float) (rh % 2 + 6));
    g.setColour (P::control);
    g.fillRoundedRectangle (track, 3.0f);
    g.setColour (colour);
    // The fill is at least 4 px and never wider than the track, so values above 1 just fill it
    // completely.
    g.fillRoundedRectangle (track.withWidth ((float) juce::jmin (tw, juce::jmax ((int) ((float) tw * value), 4))), 3.0f);
}
} // namespace

WalkthroughOverlay::WalkthroughOverlay() : juce::Component ("walkthrough")
{
    // Colours are set before the look-and-feel is attached; lookAndFeelChanged sets them again
    // later.
    applyButtonColours();

    for (auto* button : { &skipButton, &backButton, &nextButton })
    {
        button->setLookAndFeel (&buttonLaf);
        addAndMakeVisible (*button);
    }

    skipButton.onClick = [this] { finish(); };
    backButton.onClick = [this]
    {
        // Shows a step only when tour.back() returns true; otherwise the card stays as it is.
        if (tour.back())
            showStep();
    };
    nextButton.onClick = [this]
    {
        // A true result from tour.next() ends the tour instead of showing a step.
        if (tour.next())
            finish();
        else
            showStep();
    };
}

WalkthroughOverlay::~WalkthroughOverlay()
{
    // The timer stops first so no callback can fire while the buttons are being detached.
    stopTimer();

    for (auto* button : { &skipButton, &backButton, &nextButton })
        button->setLookAndFeel (nullptr);
}

void WalkthroughOverlay::TourBtnLaf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                           bool isHighlighted, bool isDown)
{
    // Transparent buttons (Skip and Back) get a faint text-colour wash on hover and press, at 8 %
    // and 14 %. The filled Next button is brightened by 0.1 and 0.2 instead.
    auto fill = background;

    if (isHighlighted || isDown)
        fill = fill.isTransparent() ? P::text.withAlpha (isDown ? 0.14f : 0.08f) : fill.brighter (isDown ? 0.2f : 0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 6.0f);
}

void WalkthroughOverlay::applyButtonColours()
{
    // Read from the palette, so a scheme picked while the tour shows reaches the buttons too.
    for (auto* button : { &skipButton, &backButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, P::dimText);
        button->setColour (juce::TextButton::textColourOnId, P::dimText);
    }

    nextButton.setColour (juce::TextButton::buttonColourId, P::accent);
    // Next's caption is fixed white on the accent fill, whatever the scheme's text colour.
    nextButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    nextButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
}

void WalkthroughOverlay::lookAndFeelChanged()
{
    applyButtonColours();
    repaint();
}

//==================================================================================================
void WalkthroughOverlay::showStep()
{
    if (onStepChanged)
        onStepChanged (tour.step);

    // The timer runs only on animated steps, so static steps cost no repaints.
    if (WalkthroughTour::isAnimatedStep (tour.step))
        startTimer (33);
    else
        stopTimer();

    backButton.setVisible (tour.isBackVisible());
    nextButton.setButtonText (tour.nextCaption());
    // The card's position depends on the step's target, so the buttons are laid out again before
    // repainting.
    resized();
    repaint();
}

void WalkthroughOverlay::finish()
{
    stopTimer();
    setVisible (false);

    if (onFinished)
        onFinished();
}

void WalkthroughOverlay::timerCallback()
{
    tour.advanceAnimation();
    // Only the card area is repainted because the animated illustration lies inside the card.
    repaint (getCardBounds());
}

juce::Rectangle<int> WalkthroughOverlay::currentTarget() const
{
    // Without a callback the tour has no targets: the whole window is dimmed and the card uses its
    // untargeted placement.
    if (! getTargetBounds)
        return {};

    const auto target = getTargetBounds (tour.step);
    // Anything that WalkthroughTour::isTarget rejects becomes an empty rectangle, so later code
    // only needs one check.
    return WalkthroughTour::isTarget (target) ? target : juce::Rectangle<int>();
}

juce::Rectangle<int> WalkthroughOverlay::getCardBounds() const
{
    return tour.cardBounds (getWidth(), getHeight(), currentTarget());
}

void WalkthroughOverlay::resized()
{
    const auto buttons = WalkthroughTour::buttonBounds (getCardBounds());
    skipButton.setBounds (buttons.skip);
    backButton.setBounds (buttons.back);
    nextButton.setBounds (buttons.next);
}

//==================================================================================================
void WalkthroughOverlay::paint (juce::Graphics& g)
{
    const auto target = currentTarget();

    // A fixed near-black at alpha 0xda, not taken from the palette.
    g.setColour (juce::Colour (0xda05070c));

    // Fills only the rectangles around the cut-out, so the target stays undimmed and visible.
    for (const auto& area : WalkthroughTour::dimmedAreas (getWidth(), getHeight(), target))
        g.fillRect (area);

    if (WalkthroughTour::isTarget (target))
    {
        g.setColour (P::accent);
        // The outline follows cutOut(target), not the raw target, so it matches the undimmed hole.
        g.drawRoundedRectangle (WalkthroughTour::cutOut (target).toFloat(), 6.0f, 2.0f);
    }

    // Uses the target fetched above, so getTargetBounds is called only once per paint.
    const auto card = tour.cardBounds (getWidth(), getHeight(), target);
    const auto cardArea = card.toFloat();
    g.setColour (P::panelBackground);
    g.fillRoundedRectangle (cardArea, 10.0f);
    g.setColour (P::accent);
    g.fillRoundedRectangle (cardArea.withHeight (3.0f), 2.0f);
    g.setColour (P::border.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (cardArea, 10.0f, 0.75f);

    // Clamps the step index into 0..lastStep before indexing, so an out-of-range step shows the
    // nearest entry.
    const auto& step = WalkthroughTour::steps()[(size_t) juce::jlimit (0, WalkthroughTour::lastStep, tour.step)];
    g.setColour (P::text);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (step.title, card.getX() + 16, card.getY() + 26, card.getWidth() - 32, 24, juce::Justification::topLeft, true);

    g.setColour (P::dimText);
    g.setFont (juce::Font (14.5f, juce::Font::plain));
    // Step text gets up to six lines and may be squeezed to 95 % width before being truncated.
    g.drawFittedText (step.text, tour.textBounds (card), juce::Justification::topLeft, 6, 0.95f);

    if (WalkthroughTour::isAnimatedStep (tour.step))
        paintIllustration (g, card);

    g.setColour (P::dimText);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (tour.counterText(), WalkthroughTour::counterBounds (card), juce::Justification::centredLeft, false);
}

void WalkthroughOverlay::paintIllustration (juce::Graphics& g, juce::Rectangle<int> card) const
{
    const auto frame = WalkthroughTour::illustrationFrame (card);
    g.setColour (P::inset);
    g.fillRoundedRectangle (frame.toFloat(), 6.0f);
    g.setColour (P::border.withAlpha ((juce::uint8) 0xcc));
    g.drawRoundedRectangle (frame.toFloat(), 6.0f, 0.75f);

    const auto inner = WalkthroughTour::illustrationInner (frame);
    const int ax = inner.getX(), ay = inner.getY(), aw = inner.getWidth(), ah = inner.getHeight();
    const float p = tour.illustrationPhase;

    if (tour.step == WalkthroughTour::spectrumViews)
    {
        // The top 16 px of the frame hold the labels; the bars and the curve share the area below.
        const int bh = juce::jmax (ah - 16, 0);
        drawBandBars (g, juce::Rectangle<int> (ax, ay + 16, aw, bh).toFloat(), p, -1, -1);

        juce::Path curve;

        // Samples 49 points, t = 0 to 1 across the width. curveValue gives each point's height as
        // a fraction of the bar area, measured up from its bottom.
        for (int i = 0; i <= 48; ++i)
        {
            const float t = (float) i / 48.0f;
            const juce::Point<float> point ((float) ax + (float) aw * t, (float) (ay + 16 + bh) - (float) bh * WalkthroughTour::curveValue (t, p));

            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }

        g.setColour (P::info);
        g.strokePath (curve, juce::PathStrokeType (1.6f));

        // The dashed reference line sits at a fixed 34 % of the way down the bar area.
        const float lineY = (float) (ay + 16) + 0.34f * (float) bh;
        const float dashes[] { 5.0f, 4.0f };
        g.setColour (referenceCurveColour.withAlpha ((juce::uint8) 0xe6));
        g.drawDashedLine ({ (float) ax, lineY, (float) (ax + aw), lineY }, dashes, 2, 1.2f);

        g.setFont (illustrationFont());
        g.setColour (P::dimText);
        g.drawText ("BANDS + FFT", ax, ay, 90, 12, juce::Justification::centredLeft, false);
        g.setColour (referenceCurveColour);
        g.drawText ("- - REF 1", ax + aw - 60, ay, 60, 12, juce::Justification::centredRight, false);
    }
    else if (tour.step == WalkthroughTour::maskingRadar)
    {
        // Highlights bands 0 and 1, the pair named in the label.
        drawBandBars (g, juce::Rectangle<int> (ax, ay + 16, aw, juce::jmax (ah - 16, 0)).toFloat(), p, 0, 1);

        g.setColour (P::warning);
        g.setFont (illustrationFont (juce::Font::bold));
        g.drawText ("MODERATE MASKING: KICK vs BASS", ax, ay, aw - 70, 12, juce::Justification::centredLeft, true);
        g.setColour (P::dimText);
        g.setFont (illustrationFont());
        g.drawText ("SUB / BOOM", ax + aw - 70, ay, 70, 12, juce::Justification::centredRight, false);
    }
    else if (tour.step == WalkthroughTour::phaseAndStereo)
    {
        // The goniometer is a square d = min(half width, height) on the left, centred vertically,
        // with its crosshair through the centre.
        const int d = juce::jmin (aw / 2, ah);
        const float top = (float) (ay + ah / 2) - (float) d / 2.0f;
        const float gx = (float) ax + (float) d / 2.0f, gy = top + (float) d / 2.0f;

        g.setColour (P::grid);
        g.drawLine (gx, top, gx, top + (float) d, 0.6f);
        g.drawLine ((float) ax, gy, (float) (ax + d), gy, 0.6f);

        g.setColour (P::positive.withAlpha ((juce::uint8) 0x8c));

        for (const auto& dot : WalkthroughTour::goniometerDots (gx, gy, (float) d, p))
            g.fillEllipse (dot.x, dot.y, 2.0f, 2.0f);

        // The meters fill the width to the right of the goniometer, after a 14 px gap.
        const int x = ax + d + 14, mw = juce::jmax (aw - d - 14, 0);
        const float w = WalkthroughTour::goniometerWidth (p);
        // CORR swings between 0.66 and 0.90. WIDTH adds 0.25 to the goniometer's width, and
        // drawMeter caps the fill at the full track.
        drawMeter (g, { x, ay + 6, mw, juce::jmax (ah / 2 - 12, 0) }, "CORR", 0.78f + 0.12f * std::sin (1.3f * p), P::good);
        drawMeter (g, { x, ay + 6 + ah / 2, mw, juce::jmax (ah - ah / 2 - 12, 0) }, "WIDTH", w + 0.25f, P::info);
    }
}
} // namespace nuvra
