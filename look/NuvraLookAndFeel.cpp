/*
 * Builds the plug-in's look-and-feel from the shared palette: construction loads the saved scheme,
 * setColourScheme rewrites the process-wide palette and then copies its slots into this instance's
 * widget colour ids, and the drawing overrides read ThemePalette directly at paint time. Because
 * the overrides read the palette rather than the colour ids, a scheme applied by any instance
 * changes how this instance's buttons and knobs paint at the next repaint, while its colour ids
 * keep the last copy it made. A text button named settingsButtonName draws a three-bar icon
 * instead of its text.
 */
#include "look/NuvraLookAndFeel.h"

#include "processor/Settings.h"

namespace nuvra
{
NuvraLookAndFeel::NuvraLookAndFeel()
{
    // A text that is not a number reads as 0 (Dark).
    const int saved = loadSetting ("colour_scheme", "0").getIntValue();
    // Out-of-range saved values are clamped, e.g. 7 becomes 3 (Color-blind) and -1 becomes 0
    // (Dark).
    setColourScheme (clampColourScheme (saved));
}

void NuvraLookAndFeel::setColourScheme (NuvraColourScheme scheme)
{
    // The palette must be rewritten first, because every setColour below reads the slot values
    // this call has just set.
    applySchemePalette (scheme);
    using P = ThemePalette;

    setColour (juce::ResizableWindow::backgroundColourId, P::windowBackground);
    setColour (juce::Slider::rotarySliderFillColourId, P::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, P::control);
    setColour (juce::Slider::thumbColourId, P::accentBright);
    setColour (juce::Slider::trackColourId, P::accent);
    setColour (juce::Slider::backgroundColourId, P::control);
    setColour (juce::Label::textColourId, P::text);
    setColour (juce::TextButton::buttonColourId, P::control);
    setColour (juce::TextButton::buttonOnColourId, P::accent);
    setColour (juce::TextButton::textColourOffId, P::dimText);
    setColour (juce::TextButton::textColourOnId, P::text);
    setColour (juce::TextEditor::backgroundColourId, P::control);
    setColour (juce::TextEditor::textColourId, P::text);
    setColour (juce::TextEditor::outlineColourId, P::border);
    setColour (juce::TextEditor::focusedOutlineColourId, P::accent);
    setColour (juce::ScrollBar::thumbColourId, P::grid);
    setColour (juce::ComboBox::backgroundColourId, P::control);
    setColour (juce::ComboBox::textColourId, P::text);
    setColour (juce::ComboBox::outlineColourId, P::border);
    setColour (juce::PopupMenu::backgroundColourId, P::panelBackground);
    setColour (juce::PopupMenu::textColourId, P::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, P::accent);
    // Highlighted menu text is opaque white in every scheme, not a palette slot.
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::headerTextColourId, P::dimText);
    setColour (juce::ToggleButton::textColourId, P::dimText);
    setColour (juce::ToggleButton::tickColourId, P::accentBright);
    setColour (juce::ToggleButton::tickDisabledColourId, P::grid);
}

juce::Colour NuvraLookAndFeel::buttonFillColour (bool toggledOn, bool highlighted, bool down)
{
    // Toggled-on wins over highlight, so an on button keeps accent while hovered; pressing darkens
    // whichever fill was chosen by 20 %.
    auto fill = toggledOn ? ThemePalette::accent
                          : (highlighted ? ThemePalette::control.brighter (0.15f) : ThemePalette::control);
    return down ? fill.darker (0.2f) : fill;
}

void NuvraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool on = button.getToggleState();
    // The shape is inset by one pixel on each side so the 1 px outline stays inside the component;
    // jmax keeps the size at zero for buttons under 2 px.
    const juce::Rectangle<float> shape (1.0f, 1.0f, (float) juce::jmax (0, button.getWidth() - 2),
                                        (float) juce::jmax (0, button.getHeight() - 2));

    g.setColour (buttonFillColour (on, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (shape, 4.0f);
    g.setColour (on ? ThemePalette::accentBright : ThemePalette::border);
    g.drawRoundedRectangle (shape, 4.0f, 1.0f);
}

void NuvraLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    // Only the settings button is drawn here; every other text button gets the stock text drawing.
    if (button.getName() != settingsButtonName)
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    auto colour = shouldDrawButtonAsHighlighted ? ThemePalette::text : ThemePalette::dimText;

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.2f);

    g.setColour (colour);
    // Three 12 x 1.5 px bars, centred horizontally (left edge 6 px left of centre) and 3.5 px
    // apart; on a 24 px high button they centre on y = 8.5, 12 and 15.5.
    const float left = (float) button.getWidth() * 0.5f - 6.0f;
    const float centreY = (float) button.getHeight() * 0.5f;

    for (const float offset : { -3.5f, 0.0f, 3.5f })
        g.fillRoundedRectangle (left, centreY + offset - 0.75f, 12.0f, 1.5f, 0.75f);
}

juce::Font NuvraLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels 20 px high or less get 10 pt text, taller ones 13 pt; the label's own font is not
    // consulted.
    return juce::Font (label.getHeight() <= 20 ? 10.0f : 13.0f, juce::Font::plain);
}

void NuvraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The radius leaves a 4 px margin inside the smaller half-size, using integer halves: 40 x 30
    // gives jmin (20, 15) - 4 = 11.
    const float radius = (float) (juce::jmin (width / 2, height / 2) - 4);
    const float centreX = (float) x + (float) width * 0.5f;
    const float centreY = (float) y + (float) height * 0.5f;
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    // The full track is stroked first and the value arc over it, so the accent covers the track
    // from the start angle up to the current angle.
    track.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (ThemePalette::control);
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (ThemePalette::accent);
    g.strokePath (value, stroke);

    // The knob face, 70 % of the arc radius, is filled after the arcs so it hides their inner
    // side.
    const float inner = radius * 0.7f;
    g.setColour (ThemePalette::panelBackground);
    g.fillEllipse (centreX - inner, centreY - inner, inner * 2.0f, inner * 2.0f);
    g.setColour (ThemePalette::border);
    g.drawEllipse (centreX - inner, centreY - inner, inner * 2.0f, inner * 2.0f, 1.0f);

    const float pointer = inner - 5.0f;
    // Arc angles run clockwise from 12 o'clock while cos and sin start at 3 o'clock, so a quarter
    // turn is subtracted; the pointer ends 5 px inside the face's edge.
    const float screenAngle = angle - juce::MathConstants<float>::halfPi;
    g.setColour (ThemePalette::accentBright);
    g.drawLine (centreX, centreY, centreX + pointer * std::cos (screenAngle), centreY + pointer * std::sin (screenAngle), 2.0f);
}
} // namespace nuvra
