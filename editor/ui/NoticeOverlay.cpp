/*
 * Shows a full-size overlay that dims the editor and draws a centred card with a title,
 * word-wrapped body text and a button that hides it again; the fixed texts for the two known
 * notices are defined here too. show() stores the texts, makes the overlay visible, brings it to
 * the front and places the button. paint() and resized() both take the card from getCardBounds(),
 * so the button and the text always sit against the same card.
 */
#include "editor/ui/NoticeOverlay.h"

#include "look/ThemePalette.h"

namespace nuvra
{
const juce::String NoticeOverlay::noChannelsTitle { "No channels detected" };
const juce::String NoticeOverlay::noChannelsText {
    "Place NUVRA Reader on each channel strip in your DAW, then click Analyze to start the listening window.\n\n"
    "To work on the master bus on its own, switch to the Mastering tab."
};

const juce::String NoticeOverlay::unreadProjectTitle { "Project data not read" };

// The caller's reason is spliced in as given, after the first sentence and before the blank line.
juce::String NoticeOverlay::unreadProjectText (const juce::String& reason)
{
    return "NUVRA could not read what this project saved for it. " + reason
         + "\n\nNothing was changed: until you change something in NUVRA, saving the project keeps that data "
           "as it was.";
}

NoticeOverlay::NoticeOverlay()
{
    // The button keeps the accent of the scheme it was made with; the card follows the palette.
    gotItButton.setColour (juce::TextButton::buttonColourId, ThemePalette::accent);
    gotItButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    // Uses the overlay's own ButtonLook, so the fill comes from the buttonColourId set above.
    gotItButton.setLookAndFeel (&buttonLook);
    gotItButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (gotItButton);

    // Clicks on the backdrop and the card stop here; only the button takes them.
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

NoticeOverlay::~NoticeOverlay()
{
    // Detaches the look before the members go, so the button no longer refers to it.
    gotItButton.setLookAndFeel (nullptr);
}

void NoticeOverlay::ButtonLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                      bool highlighted, bool down)
{
    // Hover brightens the fill and a press darkens whichever fill was chosen, so the two states
    // can stack.
    auto fill = highlighted ? background.brighter (0.15f) : background;

    if (down)
        fill = fill.darker (0.2f);

    g.setColour (fill);
    // Inset by one pixel on every side; jmax stops the size going negative on a button smaller
    // than 2 pixels.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, button.getWidth() - 2), (float) juce::jmax (0, button.getHeight() - 2), 4.0f);
}

void NoticeOverlay::show (const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body = newBody;
    setVisible (true);
    toFront (true);
    // Places the button against the card bounds for the current size before the repaint.
    resized();
    repaint();
}

juce::Rectangle<float> NoticeOverlay::getCardBounds() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // For example, a 300-wide overlay gives a 276-wide card starting at x = 12.
    const float cw = juce::jmin (w - 24.0f, 430.0f);
    const float ch = juce::jmin (h - 24.0f, 215.0f);
    return { (w - cw) / 2.0f, (h - ch) / 2.0f, cw, ch };
}

void NoticeOverlay::resized()
{
    const auto card = getCardBounds();
    // The 120 x 30 button is centred on the card, with its bottom 16 pixels above the card's
    // bottom; a card running from y 0 to 215 puts it at y = 169.
    gotItButton.setBounds ((int) (card.getX() + card.getWidth() / 2.0f) - 60, (int) (card.getBottom() - 16.0f) - 30, 120, 30);
}

void NoticeOverlay::paint (juce::Graphics& g)
{
    using P = ThemePalette;
    const auto card = getCardBounds();
    const float x = card.getX(), y = card.getY(), cw = card.getWidth();
    // Leaves 26 pixels of padding on each side of the text; jmax keeps the width from going
    // negative on a tiny card.
    const float textWidth = juce::jmax (cw - 52.0f, 0.0f);

    g.fillAll (P::windowBackground.withAlpha ((juce::uint8) 0xd9));

    g.setColour (P::panelBackground);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (P::accent);
    // A 3-pixel accent strip along the card's top edge.
    g.fillRoundedRectangle (x, y, cw, 3.0f, 2.0f);
    g.setColour (P::border.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (card, 10.0f, 0.75f);

    g.setColour (P::text);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (x + 26.0f, y + 18.0f, textWidth, 20.0f), juce::Justification::centredLeft, false);

    // Laid out at its own height: a long text runs on below the card rather than being cut.
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (body, juce::Font (12.5f, juce::Font::plain), P::dimText);

    juce::TextLayout layout;
    layout.createLayout (text, textWidth);
    // The body starts 48 pixels below the card top, under the 20-pixel title row that starts at
    // 18.
    layout.draw (g, { x + 26.0f, y + 48.0f, textWidth, layout.getHeight() });
}
} // namespace nuvra
