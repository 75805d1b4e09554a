/*
 * Shows the master bus's stereo picture: a goniometer image, correlation and width meters, a
 * verdict badge and a width hint. Every 50 ms the timer reads the processor's live meter snapshot
 * and master levels and passes them to PhaseReadout. PhaseReadout smooths them and says whether to
 * draw into the goniometer picture, clear it or keep it, and the timer then repaints. paint()
 * draws the cached static frame, scales the picture into place, adds a few live dots and draws the
 * meters from the smoothed values. The close button and the picture's fill follow ThemePalette and
 * are restyled when the palette key or the background colour changes.
 */
#include "editor/ui/PhasePopdown.h"

#include "editor/look/ThemePalette.h"
#include "processor/NuvraAudioProcessor.h"

#include <cmath>

namespace nuvra
{
namespace
{
using P = ThemePalette;

// Sets a plain font of the given height and the colour, then draws the text without ellipsis.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j,
               float fontHeight, juce::Colour colour)
{
    g.setFont (juce::Font (fontHeight, juce::Font::plain));
    g.setColour (colour);
    g.drawText (text, area, j, false);
}
} // namespace

PhasePopdown::PhasePopdown (NuvraAudioProcessor& p)
    : processor (p), goniometer (juce::Image::ARGB, goniometerSize, goniometerSize, true)
{
    clearGoniometer();

    styleCloseButton();
    closeButton.setClickingTogglesState (false);
    // Lets the owner decide what closing means; with no onClose set, the button just hides the
    // popdown. setClickingTogglesState(false) keeps it a plain push button.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
        else
            setVisible (false);
    };
    addAndMakeVisible (closeButton);

    // 20 ticks a second; the destructor stops the timer before the members go.
    startTimer (50);
}

PhasePopdown::~PhasePopdown()
{
    stopTimer();
}

void PhasePopdown::styleCloseButton()
{
    // Records which palette the colours came from, so paint can spot a scheme change by comparing
    // keys.
    styledPalette = CachedBackground::paletteKey();
    closeButton.setColour (juce::TextButton::buttonColourId, P::control);
    closeButton.setColour (juce::TextButton::textColourOffId, P::dimText);
}

void PhasePopdown::resized()
{
    closeButton.setBounds (getWidth() - 22, 2, 18, 14);
}

void PhasePopdown::clearGoniometer()
{
    // Recording the fill lets drawIntoGoniometer and paint detect a scheme change; the width hold
    // is reset too, so its markers start fresh.
    goniometerFill = P::windowBackground;
    goniometer.clear (goniometer.getBounds(), goniometerFill);
    holdWidth = 0.0f;
    holdTicks = 0;
}

void PhasePopdown::timerCallback()
{
    // The meters' own double buffer, not getMasterSnapshot: that one labels the copy with the genre
    // under the project's state lock, and a host saving the project must never stall this view.
    const auto s = processor.getMasterMeters().readLiveSnapshot();

    // update returns what to do with the picture; the draw step uses the smoothed correlation, mid
    // and side it has just computed.
    switch (readout.update (s.correlation, s.width, processor.getMasterMidRms(), processor.getMasterSideRms(),
                            processor.getMasterPeakDb()))
    {
        case PhaseReadout::PictureStep::draw:
            drawIntoGoniometer (readout.smoothedCorrelation, readout.smoothedMid, readout.smoothedSide);
            break;
        case PhaseReadout::PictureStep::clear:
            clearGoniometer();
            break;
        case PhaseReadout::PictureStep::keep:
            break;
    }

    // Repaints on every tick, even on keep, because the meters and paint's random dots change each
    // time.
    repaint();
}

void PhasePopdown::drawIntoGoniometer (float c, float m, float sd)
{
    // A scheme change since the picture was started: start it again in the new background.
    if (goniometerFill != P::windowBackground)
        clearGoniometer();

    juce::Graphics g (goniometer);
    // Fixed to the 160-pixel image whatever the on-screen size: centre at 80, 80 and radius 78% of
    // half the side.
    const float cx = 80.0f, cy = 80.0f, r = 80.0f * 0.78f;

    g.setColour (P::windowBackground.withAlpha ((juce::uint8) 0x21));
    // A faint wash of the background each tick fades older dots gradually instead of erasing them.
    g.fillRect (goniometer.getBounds());

    // Normalises by the larger of mid and side, so the louder axis spans the full radius; the 1e-6
    // floor avoids dividing by zero on silence. With mid 0.4 and side 0.1, midN is 1 and sideN is
    // 0.25, so the dots spread four times taller than wide.
    const float n = juce::jmax (sd, m, 1e-6f);
    const float sideN = sd / n, midN = m / n;
    const float hue = correlationHue (c);

    g.setColour (juce::Colour::fromHSV (hue, 0.8f, 0.9f, 1.0f).withAlpha ((juce::uint8) 0x38));

    for (int i = 0; i < 14; ++i)
    {
        const float r1 = random.nextFloat(), r2 = random.nextFloat();
        // Each dot lands within sideN·r of the centre horizontally and midN·r vertically; y is
        // subtracted, so positive values go up.
        g.fillEllipse (cx + (2.0f * r2 - 1.0f) * sideN * r - 1.5f, cy - (2.0f * r1 - 1.0f) * midN * r - 1.5f, 3.0f, 3.0f);
    }

    // A wider reading replaces the held width and restarts a 90-tick hold (4.5 s at 50 ms).
    // Otherwise the hold counts down, and once it reaches 0 the next reading replaces it even if
    // it is narrower.
    if (sideN > holdWidth || holdTicks < 1)
    {
        holdWidth = sideN;
        holdTicks = 90;
    }
    else
    {
        --holdTicks;
    }

    g.setColour (juce::Colour::fromHSV (hue, 0.5f, 1.0f, 1.0f).withAlpha ((juce::uint8) 0x73));
    // Two markers on the horizontal axis show the held width on both sides of the centre.
    g.fillEllipse (cx + holdWidth * r - 2.0f, cy - 2.0f, 4.0f, 4.0f);
    g.fillEllipse (cx - holdWidth * r - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}

//==================================================================================================
void PhasePopdown::paintStaticParts (juce::Graphics& g) const
{
    const int w = getWidth(), h = getHeight();
    // The goniometer shrinks to leave 20 pixels a side on a popdown narrower than 200; s can reach
    // zero or below, which paint checks before drawing the image.
    const int s = juce::jmin (w - 40, goniometerSize);
    const float sf = (float) s;
    // Meter bars start 12 pixels from the left and end 64 from the right, leaving room for the
    // value text at w - 60.
    const int mw = w - 76;

    g.fillAll (P::panelBackground);
    g.setColour (P::border);
    g.drawRect (0, 0, w, h, 1);
    drawText (g, "PHASE & STEREO", { 12.0f, 4.0f, 160.0f, 14.0f }, juce::Justification::centredLeft, 13.0f, P::dimText);

    drawText (g, "PHASE CORRELATION", { 12.0f, sf + 36.0f, (float) w - 24.0f, 12.0f }, juce::Justification::centredLeft, 11.0f, P::dimText);
    g.setColour (P::control);
    g.fillRect (12, s + 50, mw, 14);
    g.setColour (P::border);
    g.drawRect (12, s + 50, mw, 14, 1);
    g.setColour (juce::Colour (0xff2a2d3a));
    // The centre tick marks correlation 0.
    g.fillRect (12 + mw / 2, s + 50, 1, 14);

    drawText (g, "STEREO WIDTH", { 12.0f, sf + 74.0f, (float) w - 24.0f, 12.0f }, juce::Justification::centredLeft, 11.0f, P::dimText);
    g.setColour (P::control);
    g.fillRect (12, s + 88, mw, 14);
    g.setColour (P::border);
    g.drawRect (12, s + 88, mw, 14, 1);
}

void PhasePopdown::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int s = juce::jmin (w - 40, goniometerSize);
    const float sf = (float) s, half = sf / 2.0f;
    const int gx = (w - s) / 2;
    const float gxf = (float) gx;
    const int mw = w - 76;
    const float c = readout.smoothedCorrelation, wd = readout.smoothedWidth;
    const bool cleared = readout.goniometerCleared;

    // Restyles the close button when the palette key differs from the one recorded at the last
    // styling.
    if (CachedBackground::paletteKey() != styledPalette)
        styleCloseButton();

    // Draws the static frame through CachedBackground, which is given paintStaticParts to render
    // it with.
    background.draw (g, w, getHeight(), 0, [this] (juce::Graphics& bg) { paintStaticParts (bg); });

    // The scheme changed while the picture was kept (silence): start it again in the new background.
    if (goniometerFill != P::windowBackground)
        clearGoniometer();

    // The values are white on the dark schemes; on a light panel white would vanish.
    const auto valueColour = P::panelBackground.getPerceivedBrightness() > 0.5f ? P::text : juce::Colours::white;

    // Skipped when the popdown is too narrow to give the goniometer any size.
    if (s > 0)
        g.drawImage (goniometer, juce::Rectangle<float> (gxf, 22.0f, sf, sf));

    if (cleared)
        drawText (g, "No signal", { gxf, (float) (s / 2 + 14), sf, 16.0f }, juce::Justification::centred, 11.0f, P::grid);

    g.setColour (P::panelBackground.brighter (0.15f));
    // The crosshair's vertical and horizontal lines pass through the picture's centre; the image's
    // top edge is 22 pixels down.
    g.drawLine (gxf + half, 26.0f, gxf + half, sf + 18.0f, 0.6f);
    g.drawLine (gxf + 4.0f, half + 22.0f, gxf + sf - 4.0f, half + 22.0f, 0.6f);

    if (! cleared && s > 0)
    {
        // a and b split the spread between the vertical (mid) and horizontal (side) axes by
        // correlation: c = 1 gives a = 1 and b = 0, a vertical line; c = 0 gives about 0.707 each;
        // c = -1 gives a horizontal line. jmax keeps sqrt's argument non-negative if c strays past
        // ±1.
        const float a = std::sqrt (juce::jmax (0.0f, (1.0f + c) / 2.0f));
        const float b = std::sqrt (juce::jmax (0.0f, (1.0f - c) / 2.0f));
        // Width scales only the horizontal spread, clamped to 0.1–2.
        const float wc = juce::jlimit (0.1f, 2.0f, wd);
        const float rad = half * 0.78f;
        g.setColour (juce::Colour::fromHSV (correlationHue (c), 0.75f, 1.0f, 0.92f));

        for (int i = 0; i < 8; ++i)
        {
            const float r1 = random.nextFloat(), r2 = random.nextFloat();
            // Each dot is clamped inside the square, so a wide spread never paints over the
            // border.
            const float x = juce::jlimit (gxf + 2.0f, gxf + sf - 2.0f, gxf + half + (2.0f * r2 - 1.0f) * wc * b * rad);
            const float y = juce::jlimit (24.0f, sf + 20.0f, half + 22.0f - (2.0f * r1 - 1.0f) * a * rad);
            g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        }
    }

    g.setColour (P::border);
    g.drawRect (gx, 22, s, s, 1);

    const auto labelColour = P::grid.brighter (0.6f);
    const int halfInt = s / 2;
    drawText (g, "L", { gxf + 2.0f, (float) (halfInt + 16), 10.0f, 12.0f }, juce::Justification::centred, 11.0f, labelColour);
    drawText (g, "R", { gxf + sf - 12.0f, (float) (halfInt + 16), 10.0f, 12.0f }, juce::Justification::centred, 11.0f, labelColour);
    drawText (g, "+", { gxf + (float) halfInt - 6.0f, 24.0f, 12.0f, 10.0f }, juce::Justification::centred, 11.0f, labelColour);
    drawText (g, "-", { gxf + (float) halfInt - 6.0f, sf + 10.0f, 12.0f, 10.0f }, juce::Justification::centred, 11.0f, labelColour);

    // Correlation meter
    if (! cleared)
    {
        g.setColour (correlationBarColour (c).withAlpha (0.8f));
        // Maps correlation -1..+1 onto 0..mw; with mw 200 and c 0.5 the length is 150, less 2 for
        // the inset, so 148.
        g.fillRect (13, s + 51, juce::jmax (0, (int) ((float) mw * (c + 1.0f) * 0.5f) - 2), 12);
    }

    drawText (g, correlationText (c, cleared), { (float) w - 60.0f, sf + 50.0f, 46.0f, 14.0f }, juce::Justification::centredLeft,
              12.0f, valueColour);

    // Width meter: the bar stays even when cleared
    g.setColour (widthBarColour (wd).withAlpha ((juce::uint8) 0xcc));
    // Maps width 0..2 onto the bar and stops at full beyond 2; wd 1.0 fills half the bar.
    g.fillRect (13, s + 89, juce::jmax (0, (int) ((float) mw * juce::jmin (wd * 0.5f, 1.0f)) - 2), 12);
    g.setColour (labelColour);
    // Reference ticks at 30% and 75% of the bar, which are widths 0.6 and 1.5.
    g.fillRect (12 + (int) (0.3f * (float) mw), s + 88, 1, 14);
    g.fillRect (12 + (int) (0.75f * (float) mw), s + 88, 1, 14);
    // Two decimals, or a dash while the readout is cleared.
    drawText (g, cleared ? juce::String ("-") : juce::String (wd, 2), { (float) w - 60.0f, sf + 88.0f, 46.0f, 14.0f },
              juce::Justification::centredLeft, 12.0f, valueColour);

    // Verdict badge
    const auto [word, colour] = phaseVerdict (c, cleared, P::grid);
    const juce::Rectangle<float> badge (12.0f, sf + 112.0f, (float) w - 24.0f, 20.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x26));
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (badge, 4.0f, 1.0f);
    g.fillEllipse (20.0f, sf + 118.0f, 8.0f, 8.0f);
    drawText (g, word, { 34.0f, sf + 112.0f, (float) w - 50.0f, 20.0f }, juce::Justification::centredLeft, 12.0f, colour);

    // The hint runs along the bottom, below the badge.
    drawText (g, widthHint (wd, cleared), { 12.0f, sf + 140.0f, (float) w - 24.0f, 12.0f }, juce::Justification::centredLeft, 11.0f,
              P::dimText);
}
} // namespace nuvra
