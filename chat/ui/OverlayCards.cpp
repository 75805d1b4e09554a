/*
 * Draws the modal cards that sit over the chat panel: welcome, training consent, bug report and
 * update. Each is a Component that dims its whole area, paints a centred card with paintCard, and
 * places its buttons in resized from the same card-bounds function its paint uses. Bounds are
 * recomputed from the current size on every paint and resize. The bug-report and update cards keep
 * a state that the owner sets through setBugReportState or setUpdateState, and that state picks
 * the captions, the visible buttons and the text. Clicks reach the owner only through
 * std::function callbacks, each checked before it is called.
 */
#include "chat/ui/OverlayCards.h"

#include "look/LogoImage.h"
#include "look/ThemePalette.h"

namespace nuvra
{
//==================================================================================================
void AccentButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    // Pressed takes priority over hover. The colour JUCE passes in is ignored, so the button's own
    // colour IDs have no effect on this look.
    const auto colour = down ? ThemePalette::accentDark : (highlighted ? ThemePalette::accentBright : ThemePalette::accent);
    g.setColour (colour);
    // Insets the fill by 1 px on each side. The jmax keeps the size at zero or more for buttons
    // narrower or shorter than 2 px.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, button.getWidth() - 2),
                            (float) juce::jmax (0, button.getHeight() - 2), 5.0f);
}

void AccentButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The caption is drawn in the window colour on the accent fill, whatever the button's text
    // colours or its hover and pressed state.
    g.setColour (ThemePalette::windowBackground);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==================================================================================================
namespace OverlayCardDrawing
{
    void paintCard (juce::Graphics& g, juce::Rectangle<int> component, juce::Rectangle<float> card,
                    juce::uint8 backdropAlpha, bool withShadow)
    {
        // Covers the whole component, not just the card. The welcome card passes 0xd1 and the
        // other cards pass 0xe0, so the welcome backdrop is slightly lighter.
        g.setColour (ThemePalette::windowBackground.withAlpha (backdropAlpha));
        g.fillRect (component);

        const auto x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();

        if (withShadow)
        {
            // Draws five translucent black layers from the widest (i = 5) to the narrowest, so the
            // overlaps darken towards the card. Each layer spreads 2·i px to each side and reaches
            // 2.5·i px below the card, but starts i/2 px below its top. For i = 5 that is 10 px
            // wider on each side, 12.5 px lower at the bottom, and hidden at the top.
            for (int i = 5; i >= 1; --i)
            {
                const auto f = (float) i;
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x18));
                g.fillRoundedRectangle (x - 2.0f * f, y + f / 2.0f, w + 4.0f * f, h + 2.0f * f, 14.0f);
            }
        }

        // The body is almost opaque (0xf7), so only a trace of the backdrop shows through.
        g.setColour (ThemePalette::panelBackground.withAlpha ((juce::uint8) 0xf7));
        g.fillRoundedRectangle (card, 12.0f);
        g.setColour (ThemePalette::accent);
        // The 3 px accent strip is drawn after the body and before the outline, so the outline
        // still runs over its ends.
        g.fillRoundedRectangle (x, y, w, 3.0f, 2.0f);
        g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (card, 12.0f, 0.75f);
    }

    // Both measuring and drawing go through this one function, so a measured height matches the
    // drawn height for the same text, size, weight and width. The width is clamped at zero so a
    // card narrower than its padding never passes a negative wrap width.
    static juce::TextLayout layOut (const juce::String& text, float height, bool bold, juce::Colour colour, float width)
    {
        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::topLeft);
        attributed.append (text, juce::Font (height, bold ? juce::Font::bold : juce::Font::plain), colour);
        attributed.setWordWrap (juce::AttributedString::byWord);

        juce::TextLayout layout;
        layout.createLayout (attributed, juce::jmax (0.0f, width));
        return layout;
    }

    float measureTextHeight (const juce::String& text, float height, bool bold, float width)
    {
        // Colour does not affect the layout's height, so any colour serves for measuring.
        return layOut (text, height, bold, juce::Colours::black, width).getHeight();
    }

    float drawTextBlock (juce::Graphics& g, const juce::String& text, float height, bool bold, juce::Colour colour,
                         float x, float y, float width)
    {
        const auto layout = layOut (text, height, bold, colour, width);
        // The draw rectangle is exactly as tall as the layout, so nothing is clipped. The returned
        // height lets callers stack blocks by adding it to y.
        layout.draw (g, { x, y, juce::jmax (0.0f, width), layout.getHeight() });
        return layout.getHeight();
    }
} // namespace OverlayCardDrawing

using namespace OverlayCardDrawing;

namespace
{
/** A card of at most `maxWidth` x `maxHeight`, 12 px inside each edge, centred. */
juce::Rectangle<float> centredCard (const juce::Component& c, int maxWidth, int maxHeight)
{
    // Keeps a 12 px margin on each side. For example, a 600×500 component with a 520×420 limit
    // gives a 520×420 card at (40, 40).
    const auto w = (float) juce::jmin (c.getWidth() - 24, maxWidth);
    const auto h = (float) juce::jmin (c.getHeight() - 24, maxHeight);
    return { ((float) c.getWidth() - w) / 2.0f, ((float) c.getHeight() - h) / 2.0f, w, h };
}

// Sets both the off and on text colours so the caption looks the same whatever the button's toggle
// state.
void setTextColours (juce::TextButton& button, juce::Colour colour)
{
    button.setColour (juce::TextButton::textColourOffId, colour);
    button.setColour (juce::TextButton::textColourOnId, colour);
}
} // namespace

//==================================================================================================
namespace
{
struct WelcomeRow
{
    const char* title;
    const char* text;
};

// WelcomeOverlay::paint loops k from 0 to 2 and indexes this array directly, so it must keep three
// rows.
constexpr WelcomeRow welcomeRows[] {
    { "Stems", "Load audio onto channel chips. Click any chip for per-stem EQ, dynamics and spectral feedback - tuned to that exact instrument." },
    { "Full Mix", "Switch to Full Mix for cross-channel masking detection, frequency buildup analysis and group-level compression advice." },
    { "Mastering", "Use Mastering mode for platform-specific loudness targets - Spotify, Apple Music, clubs and vinyl - all in one place." },
};
} // namespace

// These toggle colours are set again on every paint; setting them here covers the time before the
// first paint.
WelcomeOverlay::WelcomeOverlay()
{
    dontShowToggle.setColour (juce::ToggleButton::textColourId, ThemePalette::dimText);
    dontShowToggle.setColour (juce::ToggleButton::tickColourId, ThemePalette::accent);
    dontShowToggle.setColour (juce::ToggleButton::tickDisabledColourId, ThemePalette::grid);
    addAndMakeVisible (dontShowToggle);

    startButton.setLookAndFeel (&startButtonLook);
    // "Get started" and a click outside the card both go through dismissWelcome, so onDone fires
    // the same way for each.
    startButton.onClick = [this] { dismissWelcome(); };
    addAndMakeVisible (startButton);
}

WelcomeOverlay::~WelcomeOverlay()
{
    // Detaches startButtonLook so the button holds no reference to it when the members are
    // destroyed.
    startButton.setLookAndFeel (nullptr);
}

void WelcomeOverlay::dismissWelcome()
{
    // onDone runs while the overlay is still visible and receives the toggle state as it is at
    // dismissal.
    if (onDone)
        onDone (dontShowToggle.getToggleState());

    // Only hides the overlay; showing it again or deleting it is left to the owner.
    setVisible (false);
}

juce::Rectangle<int> WelcomeOverlay::getCardBounds() const noexcept
{
    // The card keeps a fixed 500×430 size and is centred with integer division. In a smaller
    // component its origin goes negative and its edges are clipped.
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void WelcomeOverlay::mouseUp (const juce::MouseEvent& e)
{
    // Clicks on the child buttons go to those buttons. Clicks on the card body fall inside these
    // bounds and are ignored, so only a release on the dimmed backdrop dismisses.
    if (! getCardBounds().contains (e.getPosition()))
        dismissWelcome();
}

void WelcomeOverlay::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    const auto cx = card.getX(), cy = card.getY();

    // The toggle's colours follow the scheme at paint time like everything else on the card.
    dontShowToggle.setColour (juce::ToggleButton::textColourId, ThemePalette::dimText);
    dontShowToggle.setColour (juce::ToggleButton::tickColourId, ThemePalette::accent);
    dontShowToggle.setColour (juce::ToggleButton::tickDisabledColourId, ThemePalette::grid);

    paintCard (g, getLocalBounds(), card.toFloat(), 0xd1, true);

    const auto logo = getLogoImage();

    // Scales the logo to 36 px high while keeping its aspect ratio, and centres it at cx + 250,
    // the middle of the 500 px card. For example, a 300×100 image becomes 108×36 drawn from cx +
    // 196. The height check also avoids a division by zero.
    if (logo.isValid() && logo.getHeight() > 0)
    {
        const auto w = juce::roundToInt ((double) logo.getWidth() * 36.0 / (double) logo.getHeight());
        g.drawImage (logo, juce::roundToInt ((double) cx + 250.0) - w / 2, cy + 18, w, 36,
                     0, 0, logo.getWidth(), logo.getHeight());
    }
    else
    {
        g.setColour (ThemePalette::text);
        g.setFont (juce::Font (22.0f, juce::Font::bold));
        // The text fallback spans the full card width so it is centred like the logo.
        g.drawText ("NUVRA", cx, cy + 18, cardWidth, 32, juce::Justification::centred, false);
    }

    g.setColour (ThemePalette::dimText);
    g.setFont (juce::Font (11.5f, juce::Font::plain));
    // 444 is the card width of 500 less a 28 px margin on each side; the divider and the row texts
    // use the same column.
    g.drawText ("AI Mixing Advisor  |  Real-time  |  In your DAW", cx + 28, cy + 60, 444, 18, juce::Justification::centred, false);

    g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0x2e));
    g.fillRect (cx + 28, cy + 84, 444, 1);

    for (int k = 0; k < 3; ++k)
    {
        // Rows start 98 px below the card top and are spaced 72 px apart, so their tops sit at 98,
        // 170 and 242.
        const auto y = cy + 98 + 72 * k;
        g.setColour (ThemePalette::accent);
        // The 6 px bullet sits 5 to 11 px into the 20 px title line, close to its middle.
        g.fillEllipse ((float) cx + 28.0f, (float) y + 5.0f, 6.0f, 6.0f);

        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (welcomeRows[k].title, cx + 40, y, 90, 20, juce::Justification::centredLeft, true);

        g.setColour (ThemePalette::dimText);
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        // Row text gets at most three lines and may be squeezed to 90 % width before being
        // truncated.
        g.drawFittedText (welcomeRows[k].text, cx + 138, y, 334, 54, juce::Justification::topLeft, 3, 0.9f);

        // Dividers go only between rows. Each sits 64 px below its row's top, which is 8 px above
        // the next row.
        if (k < 2)
        {
            g.setColour (ThemePalette::border);
            g.fillRect ((float) cx + 38.0f, (float) y + 64.0f, 444.0f, 0.75f);
        }
    }
}

void WelcomeOverlay::resized()
{
    const auto card = getCardBounds();
    // The toggle and the start button sit 378 to 380 px below the card top, under the last row,
    // which ends at 296. Both are placed relative to the card so they move with it.
    dontShowToggle.setBounds (card.getX() + 36, card.getY() + 380, 200, 24);
    startButton.setBounds (card.getX() + 370, card.getY() + 378, 106, 30);
}

//==================================================================================================
namespace
{
enum class ConsentRowKind
{
    title,
    heading,
    body
};

// size is the font height in px, and gap is the space added below the block before the next row.
struct ConsentRow
{
    ConsentRowKind kind;
    float size;
    bool bold;
    float gap;
    const char* text;
};

// getConsentCardBounds measures this table and paint draws it, both in this order. A new or longer
// row therefore makes the card taller without any other change.
constexpr ConsentRow consentRows[] {
    { ConsentRowKind::title, 17.0f, true, 8.0f, "HOW NUVRA USES YOUR SESSIONS" },
    { ConsentRowKind::body, 12.5f, false, 10.0f,
      "NUVRA's advice improves by training on real sessions. Training on yours is optional: you can switch it off "
      "at any time under TRAINING in the settings." },
    { ConsentRowKind::heading, 11.0f, true, 4.0f, "WHAT IS SAVED" },
    { ConsentRowKind::body, 12.5f, false, 10.0f,
      "The measurement numbers from your analyses (loudness, band levels, dynamics, tails), your channel names, your "
      "questions and NUVRA's answers, and labels like genre and instrument type." },
    { ConsentRowKind::heading, 11.0f, true, 4.0f, "WHAT IS NOT SAVED" },
    { ConsentRowKind::body, 12.5f, false, 10.0f,
      "Your audio. Not a single sample of sound ever leaves your computer; NUVRA measures it locally and only the "
      "numbers are sent. Channel names and anything you type are stored as written, so avoid typing personal details "
      "into the chat." },
    { ConsentRowKind::heading, 11.0f, true, 4.0f, "YOUR DATA AND DELETION" },
    { ConsentRowKind::body, 12.5f, false, 10.0f,
      "Training records carry no name, email, account id or machine id, so nothing in them points back to you. That is "
      "also why they cannot be picked out individually: there is no 'your' record to find." },
};

// The body case breaks out to the shared return, which also covers any value outside the three
// listed.
juce::Colour consentRowColour (ConsentRowKind kind)
{
    switch (kind)
    {
        case ConsentRowKind::title:   return ThemePalette::accent;
        case ConsentRowKind::heading: return ThemePalette::dimText;
        case ConsentRowKind::body:    break;
    }

    return ThemePalette::text;
}
} // namespace

ConsentOverlay::ConsentOverlay()
{
    agreeButton.setLookAndFeel (&agreeButtonLook);
    // Hides the card before calling onAgree, so the callback already sees it hidden.
    agreeButton.onClick = [this]
    {
        setVisible (false);

        if (onAgree)
            onAgree();
    };
    addAndMakeVisible (agreeButton);
}

ConsentOverlay::~ConsentOverlay()
{
    agreeButton.setLookAndFeel (nullptr);
}

juce::Rectangle<float> ConsentOverlay::getConsentCardBounds() const
{
    // The 68 px taken from the text width is the 34 px padding on each side that paint uses when
    // it draws at card x + 34.
    const auto w = (float) juce::jmin (getWidth() - 24, 540);
    const auto textWidth = w - 68.0f;
    // The 26 px start matches the first text y used in paint.
    auto total = 26.0f;

    for (const auto& row : consentRows)
        total += measureTextHeight (row.text, row.size, row.bold, textWidth) + row.gap;

    // The 62 px added below the text holds the 34 px button, the 18 px margin under it, and a 10
    // px gap above it. The height is capped at the component height less 24, but the text is not
    // shortened to match.
    const auto h = juce::jmin ((float) (getHeight() - 24), total + 62.0f);
    return { ((float) getWidth() - w) / 2.0f, ((float) getHeight() - h) / 2.0f, w, h };
}

void ConsentOverlay::paint (juce::Graphics& g)
{
    const auto card = getConsentCardBounds();
    paintCard (g, getLocalBounds(), card, 0xe0, true);

    // This must use the same 68 px as the measurement, or the drawn blocks would differ in height
    // from the card computed for them.
    const auto width = juce::jmax (card.getWidth() - 68.0f, 0.0f);
    auto y = card.getY() + 26.0f;

    // Each block advances y by its drawn height plus its row's gap, the same sum the measurement
    // adds.
    for (const auto& row : consentRows)
        y += drawTextBlock (g, row.text, row.size, row.bold, consentRowColour (row.kind), card.getX() + 34.0f, y, width) + row.gap;
}

void ConsentOverlay::resized()
{
    const auto card = getConsentCardBounds();
    // Centres the 220 px button horizontally with its bottom 18 px above the card's bottom edge.
    agreeButton.setBounds ((int) (card.getX() + card.getWidth() / 2.0f) - 110, (int) (card.getBottom() - 18.0f) - 34, 220, 34);
}

//==================================================================================================
BugReportOverlay::BugReportOverlay()
{
    // Multi-line with word wrap, so long descriptions wrap instead of scrolling sideways.
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    descriptionEditor.setScrollbarsShown (true);
    addAndMakeVisible (descriptionEditor);

    // Clicks go through onBugReportSend so the state checks apply to every send.
    sendReportButton.onClick = [this] { onBugReportSend(); };
    // Cancel only hides the card; it leaves the state and the typed text as they are.
    cancelButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (sendReportButton);
    addAndMakeVisible (cancelButton);
}

void BugReportOverlay::onBugReportSend()
{
    // In the sent state the button reads CLOSE, so a click here closes the card instead of sending
    // again.
    if (state == sent)
    {
        setVisible (false);
        return;
    }

    // While sending, further clicks are ignored.
    if (state != ready)
        return;

    const auto text = descriptionEditor.getText().trim();

    // An empty or whitespace-only description is ignored silently.
    if (text.isEmpty())
        return;

    // The state changes to sending before onSend runs, so a second click during the send returns
    // early at the check above.
    state = sending;
    sendReportButton.setButtonText ("SENDING...");
    descriptionEditor.setEnabled (false);
    repaint();

    // The owner is expected to report the outcome through setBugReportState; until it does, the
    // card stays in the sending state.
    if (onSend)
        onSend (text);
}

void BugReportOverlay::setBugReportState (State newState)
{
    state = newState;

    switch (newState)
    {
        case ready:   sendReportButton.setButtonText ("SEND REPORT"); break;
        case sending: sendReportButton.setButtonText ("SENDING..."); break;
        case sent:    sendReportButton.setButtonText ("CLOSE"); break;
        case failed:  sendReportButton.setButtonText ("TRY AGAIN"); break;
        default:      break;
    }

    // A failure is stored as ready at once, after the caption is set to TRY AGAIN. The next click
    // then passes the ready check and resends the same text.
    if (state == failed)
        state = ready;

    // The editor is enabled only in the ready state, so it becomes editable again after a failure.
    descriptionEditor.setEnabled (state == ready);
    repaint();
}

juce::Rectangle<float> BugReportOverlay::getCardBounds() const
{
    return centredCard (*this, 520, 420);
}

void BugReportOverlay::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    paintCard (g, getLocalBounds(), card, 0xe0, false);

    const auto x = (int) card.getX() + 24, w = (int) card.getWidth() - 48;

    g.setColour (ThemePalette::accent);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("REPORT A BUG", x, (int) card.getY() + 18, w, 22, juce::Justification::centredLeft, true);

    g.setColour (ThemePalette::text);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (state == sent ? "Sent. Thank you -- this goes straight to the developer."
                              : "What happened, and what did you expect instead?",
                x, (int) card.getY() + 46, w, 18, juce::Justification::centredLeft, true);

    g.setColour (ThemePalette::dimText);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    // The footnote is positioned from the editor's bottom edge, which is set in resized, so it
    // tracks the editor's height.
    g.drawFittedText ("Attached automatically: plugin version, OS, DAW, sample rate, buffer size, settings. Never any audio.",
                      x, descriptionEditor.getBottom() + 6, w, 30, juce::Justification::centredLeft, 2, 1.0f);
}

void BugReportOverlay::resized()
{
    const auto card = getCardBounds();
    // c is the card's centre. The two 150 px buttons leave a 12 px gap around it: cancel runs from
    // c − 156 to c − 6 and send from c + 6 to c + 156.
    const auto c = (int) (card.getX() + card.getWidth() / 2.0f);
    const auto b = (int) (card.getBottom() - 16.0f) - 32;
    // The editor starts 86 px below the card top, under the title at 18 and the prompt at 46.
    const auto t = (int) (card.getY() + 86.0f);

    sendReportButton.setBounds (c + 6, b, 150, 32);
    cancelButton.setBounds (c - 156, b, 150, 32);
    // The 52 px left under the editor holds the footnote, which starts 6 px below it and is 30 px
    // tall. In a 420 px card the buttons' top is 372 px down, so the editor gets 372 − 86 − 52 =
    // 234 px. A very short card clamps this to 0.
    descriptionEditor.setBounds ((int) (card.getX() + 24.0f), t, (int) (card.getWidth() - 48.0f), juce::jmax (0, b - t - 52));
}

//==================================================================================================
UpdateOverlay::UpdateOverlay()
{
    // The download and second buttons share one look-and-feel object.
    downloadButton.setLookAndFeel (&agreeButtonLook);
    secondButton.setLookAndFeel (&agreeButtonLook);

    downloadButton.onClick = [this]
    {
        if (onDownload)
            onDownload();
    };
    secondButton.onClick = [this]
    {
        if (onSecondAction)
            onSecondAction();
    };
    laterButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (downloadButton);
    addAndMakeVisible (laterButton);
    // The second button starts hidden; setUpdateState shows it only for the downloaded and failed
    // states.
    addChildComponent (secondButton);
}

UpdateOverlay::~UpdateOverlay()
{
    downloadButton.setLookAndFeel (nullptr);
    secondButton.setLookAndFeel (nullptr);
}

void UpdateOverlay::setUpdateState (State newState)
{
    state = newState;
    // In the offer state DOWNLOAD NOW shows. While downloading, neither accent button shows,
    // leaving only LATER. After a download or a failure, the second button shows with the caption
    // that fits that outcome.
    downloadButton.setVisible (state == offer);
    secondButton.setVisible (state == downloaded || state == failed);
    secondButton.setButtonText (state == failed ? "OPEN UPDATE PAGE" : "SHOW FILE");
    laterButton.setButtonText (state == downloaded ? "CLOSE" : "LATER");
    resized();
    repaint();
}

juce::Rectangle<float> UpdateOverlay::getCardBounds() const
{
    return centredCard (*this, 500, 340);
}

void UpdateOverlay::paint (juce::Graphics& g)
{
    // LATER keeps the inherited look but the card's own colours, which follow the scheme.
    laterButton.setColour (juce::TextButton::buttonColourId, ThemePalette::control);
    // Sets both text colours so LATER keeps the dim colour whatever its toggle state.
    setTextColours (laterButton, ThemePalette::dimText);

    const auto card = getCardBounds();
    paintCard (g, getLocalBounds(), card, 0xe0, false);

    const auto left = card.getX() + 26.0f;
    const auto width = juce::jmax (card.getWidth() - 52.0f, 0.0f);
    auto y = card.getY() + 24.0f;

    // Each block adds its drawn height plus a gap to y, so the blocks stack however far each one
    // wraps.
    y += drawTextBlock (g, "UPDATE AVAILABLE", 17.0f, true, ThemePalette::accent, left, y, width) + 10.0f;
    y += drawTextBlock (g, titleText, 13.5f, false, ThemePalette::text, left, y, width) + 10.0f;

    // The "What's new" line is drawn only when there is text, with its prefix added here.
    if (whatsNewText.isNotEmpty())
        y += drawTextBlock (g, "What's new: " + whatsNewText, 12.5f, false, ThemePalette::dimText, left, y, width) + 12.0f;

    switch (state)
    {
        case downloading:
            // A negative progress means the size is unknown, so only a text line is drawn without
            // a bar.
            if (progress < 0.0f)
            {
                drawTextBlock (g, "Downloading...", 12.0f, false, ThemePalette::dimText, left, y, width);
                break;
            }

            g.setColour (ThemePalette::control);
            g.fillRoundedRectangle (left, y, width, 10.0f, 5.0f);
            g.setColour (ThemePalette::accent);
            // The fill is capped at full width and kept at least 10 px so its rounded ends still
            // render. For example, a 448 px track at 0.5 fills 224 px.
            g.fillRoundedRectangle (left, y, juce::jmax (width * juce::jmin (progress, 1.0f), 10.0f), 10.0f, 5.0f);
            y += 18.0f;
            // The int cast truncates the percentage, so 0.999 shows as 99%.
            drawTextBlock (g, "Downloading... " + juce::String ((int) (progress * 100.0f)) + "%", 12.0f, false,
                           ThemePalette::dimText, left, y, width);
            break;

        case downloaded:
            y += drawTextBlock (g, "Downloaded. Close your DAW, then run the installer. The new version loads on your next launch.",
                                12.5f, false, ThemePalette::text, left, y, width)
               + 6.0f;
            drawTextBlock (g, savedText, 11.0f, false, ThemePalette::dimText, left, y, width);
            break;

        case failed:
            drawTextBlock (g, "Download failed. You can get the installer from the update page instead.", 12.5f, false,
                           ThemePalette::text, left, y, width);
            break;

        // The offer state adds nothing below the description; the download button is its only
        // action.
        case offer:
        default:
            break;
    }
}

void UpdateOverlay::resized()
{
    const auto card = getCardBounds();
    // All the buttons share one row, 34 px tall, with its bottom 18 px above the card's bottom
    // edge.
    const auto b = (int) (card.getBottom() - 18.0f) - 34;
    downloadButton.setBounds ((int) card.getX() + 26, b, 210, 34);
    // Shares the download button's rectangle; setUpdateState never shows both at once.
    secondButton.setBounds ((int) card.getX() + 26, b, 210, 34);
    // LATER is right-aligned with a 26 px margin: right − 136 + 110 = right − 26.
    laterButton.setBounds ((int) card.getRight() - 136, b, 110, 34);
}
} // namespace nuvra
