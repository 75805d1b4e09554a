/*
 * Draws the popdown's two views and drives its live state. The constructor wires the six buttons
 * and starts the timer; each tick advances SpectrumAnalysis, may forward a band note, and
 * repaints. paint hands the static parts (frame, title, grid and labels of the current view) to
 * CachedBackground, then draws the live layer from the analysis fields on top: per-channel bars,
 * master mark, reference dashes and tags for the band map, or the master and reference curves for
 * the spectrum. Button colours are reapplied whenever the palette key differs from the one stored
 * at the last styling.
 */
#include "editor/ui/SpectrumPopdown.h"

#include "look/ThemePalette.h"
#include "editor/ui/Chips.h"
#include "processor/NuvraAudioProcessor.h"

#include <cmath>
#include <limits>

namespace nuvra
{
namespace
{
using P = ThemePalette;

// The names come from BandTable, while the subtitles and ranges are indexed by the same band
// number, so all three must stay in band order with numBands entries.
constexpr auto columnNames = BandTable::shortNames;
const char* const columnSubtitles[numBands] { "Sub", "Bass", "Lo Mid", "Mids", "Hi Mid", "Highs", "Air" };
const char* const rangeLabels[numBands] { "20-80Hz", "80-300Hz", "300-600Hz", "600-2kHz", "2k-5kHz", "5k-8kHz", "8k-20kHz" };

/** A band map tag: when it shows is decided by the caller. */
struct TagStyle
{
    // word is the label in the column's badge; tint fills the whole column, strip paints a 2 px
    // line along its top, and wordColour colours the label.
    const char* word;
    juce::uint32 tint, strip, wordColour;
};

// A band shows at most one tag; paintBandsView tries masking first, then buildup, then hot.
const TagStyle maskingTag { "masking", 0x33ff3030, 0xbbff3030, 0xffff8080 };
const TagStyle buildupTag { "buildup", 0x2affa040, 0xbbffa040, 0xffffbb60 };
const TagStyle hotTag { "hot", 0x22ffe050, 0xbbffe050, 0xffffe070 };

// Indexed by reference number: the dash colours mark references in the band map and its legend,
// and the curve colours draw them in the spectrum.
const juce::uint32 referenceDashColours[3] { 0xffffd060, 0xff60d0ff, 0xffb060ff };
const juce::uint32 referenceCurveColours[3] { 0xffe8b84a, 0xff4ec96b, 0xffa07ae0 };
// Each pattern is passed to drawDashedLine as two lengths, dash then gap.
const float referenceDashes[3][2] { { 6.0f, 3.0f }, { 4.0f, 3.0f }, { 3.0f, 2.0f } };

juce::Font plainFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

// Font and colour are set on every call because the Graphics context keeps them for whatever is
// drawn next.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j,
               float fontHeight, juce::Colour colour, bool ellipsis = false)
{
    g.setFont (plainFont (fontHeight));
    g.setColour (colour);
    g.drawText (text, area, j, ellipsis);
}

float levelOf (float magnitude)
{
    // Linear magnitude to dB, e.g. 0.1 gives -20; zero or anything at or below 1e-9 gives -84, the
    // bottom of FftScale's range, so log10 never sees zero.
    return magnitude > 1e-9f ? 20.0f * std::log10 (magnitude) : -84.0f;
}
} // namespace

SpectrumPopdown::SpectrumPopdown (NuvraAudioProcessor& p) : processor (p), analysis (p)
{
    // Every button first gets toggling off; the next loop turns it back on only for the reference
    // buttons and starts them on, matching showReference's initial values.
    for (auto* b : { &closeButton, &bandsButton, &fftButton, &referenceButtons[0], &referenceButtons[1], &referenceButtons[2] })
    {
        b->setClickingTogglesState (false);
        addAndMakeVisible (b);
    }

    for (int r = 0; r < SpectrumAnalysis::numReferences; ++r)
    {
        auto& b = referenceButtons[r];
        b.setClickingTogglesState (true);
        b.setToggleState (true, juce::dontSendNotification);
        // The toggle state is copied into showReference, which only paintFftView reads; the band
        // map draws references regardless.
        b.onClick = [this, r]
        {
            showReference[r] = referenceButtons[r].getToggleState();
            repaint();
        };
    }

    // Styling here also stores the palette key, so the first paint restyles only if the palette
    // has changed since.
    styleButtons();

    // With onClose set, hiding is left to whoever handles it.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
        else
            setVisible (false);
    };

    bandsButton.onClick = [this] { setView (0); };
    fftButton.onClick = [this] { setView (1); };

    // The timer keeps running while hidden; stopTimer in the destructor runs before members such
    // as analysis are destroyed, which the Timer base's own destructor would only reach after
    // them.
    startTimer (66);
}

SpectrumPopdown::~SpectrumPopdown()
{
    stopTimer();
}

void SpectrumPopdown::styleButtons()
{
    // paint compares this key with the current one to notice a theme change.
    styledPalette = CachedBackground::paletteKey();

    for (auto* b : { &closeButton, &bandsButton, &fftButton, &referenceButtons[0], &referenceButtons[1], &referenceButtons[2] })
    {
        // All six buttons share one scheme; the "on" colours show only on the reference buttons,
        // the only ones that toggle.
        b->setColour (juce::TextButton::buttonColourId, P::control);
        b->setColour (juce::TextButton::textColourOffId, P::dimText);
        b->setColour (juce::TextButton::buttonOnColourId, P::accent);
        b->setColour (juce::TextButton::textColourOnId, P::text);
    }
}

void SpectrumPopdown::setView (int newView)
{
    // Any value other than 1 falls back to the band map.
    view = newView == 1 ? 1 : 0;
    repaint();
}

void SpectrumPopdown::resized()
{
    // The view and close buttons are placed from the right edge, the reference buttons at fixed x
    // 170, 200 and 230; e.g. width 400 puts close at 378, FFT at 334 and Bands at 288.
    const int w = getWidth();
    closeButton.setBounds (w - 22, 2, 20, 14);
    fftButton.setBounds (w - 66, 2, 40, 14);
    bandsButton.setBounds (w - 112, 2, 42, 14);

    for (int r = 0; r < SpectrumAnalysis::numReferences; ++r)
        referenceButtons[r].setBounds (170 + 30 * r, 2, 26, 14);
}

void SpectrumPopdown::timerCallback()
{
    // The tick comes first so the note step sees this tick's state.
    analysis.tick();

    // Notes only while the band map is the popdown's view and its own visible flag is set.
    if (onNote && isVisible() && view == 0)
    {
        // updateNote is reached only under the condition above, so while hidden or in the spectrum
        // view the note state is not advanced; an empty result means no change.
        if (const auto change = analysis.updateNote())
        {
            if (! change->cleared)
                onNote (change->text, change->pairNote);
            else if (onNoteCleared)
                onNoteCleared();
        }
    }

    // Repainted every tick, shown or not.
    repaint();
}

//==================================================================================================
void SpectrumPopdown::paint (juce::Graphics& g)
{
    // A theme switch changes the palette key, so the buttons are recoloured before drawing.
    if (CachedBackground::paletteKey() != styledPalette)
        styleButtons();

    // Size and view go to the background with a lambda that paints frame, title and the view's
    // static grid into its own Graphics, bg, never into g.
    background.draw (g, getWidth(), getHeight(), view, [this] (juce::Graphics& bg)
                     {
                         bg.fillAll (P::panelBackground);
                         bg.setColour (P::border);
                         bg.drawRect (getLocalBounds(), 1);
                         drawText (bg, view == 0 ? "FREQUENCY MAP" : "FFT ANALYZER", { 8.0f, 4.0f, 150.0f, 12.0f },
                                   juce::Justification::centredLeft, 11.0f, P::dimText);

                         if (view == 0)
                             paintBandsBackground (bg);
                         else
                             paintFftBackground (bg);
                     });

    // The live layer always goes over the background, on every paint.
    if (view == 0)
        paintBandsView (g);
    else
        paintFftView (g);
}

void SpectrumPopdown::paintBandsBackground (juce::Graphics& g) const
{
    // Geometry shared with paintBandsView: seven columns over w - 24 from x 12, each bar 4 px
    // narrower than its column, plot from y 54 down to yb. E.g. w 500, h 300 gives cw 68, bw 64,
    // yb 250, ph 196.
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cw = (w - 24.0f) / 7.0f, bw = cw - 4.0f;
    const float yb = h - 50.0f, ph = h - 104.0f;

    const char* const gridLabels[3] { "25", "50", "75" };

    for (int i = 0; i < 3; ++i)
    {
        // Lines at 25, 50 and 75 % of ph above the baseline; with ph 196 they fall at y 201, 152
        // and 103.
        const float y = yb - ph * 0.25f * (float) (i + 1);
        g.setColour (P::text.withAlpha (0.08f));
        g.fillRect (12.0f, y, w - 28.0f, 1.0f);
        drawText (g, gridLabels[i], { 0.0f, (float) (int) y - 5.0f, 10.0f, 10.0f }, juce::Justification::centredRight, 8.0f,
                  P::grid.withAlpha (0.5f));
    }

    for (int n = 0; n < numBands; ++n)
    {
        const float x0 = 12.0f + (float) n * cw;

        // Below 104 px of height ph is not positive and the column shading is skipped.
        if (ph > 0.0f)
        {
            g.setColour (P::text.withAlpha (n % 2 == 0 ? 0.04f : 0.024f));
            g.fillRect (x0, 54.0f, bw, ph);

            // A 4 px divider fills the gap after each column except the last.
            if (n < numBands - 1)
            {
                g.setColour (P::text.withAlpha (0.09f));
                g.fillRect (x0 + bw, 54.0f, 4.0f, ph);
            }
        }

        drawText (g, columnNames[(size_t) n], { x0, 28.0f, bw, 12.0f }, juce::Justification::centred, 12.0f, P::dimText);
        drawText (g, columnSubtitles[n], { x0, 41.0f, bw, 11.0f }, juce::Justification::centred, 9.0f, P::dimText.withAlpha (0.45f));
        drawText (g, rangeLabels[n], { x0, (float) (int) yb + 5.0f, bw, 11.0f }, juce::Justification::centred, 10.0f,
                  P::dimText.darker (0.15f));
    }
}

void SpectrumPopdown::paintBandsView (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cw = (w - 24.0f) / 7.0f, bw = cw - 4.0f;
    const float yb = h - 50.0f, ph = h - 104.0f;

    // active lists the indices of channels with channelActive set, in order, and n counts them.
    int active[SpectrumAnalysis::numChannels];
    int n = 0;

    for (int i = 0; i < SpectrumAnalysis::numChannels; ++i)
        if (analysis.channelActive[i])
            active[n++] = i;

    // Starting at 1e-9 keeps the division below finite when every master value is zero.
    float largest = 1e-9f;

    for (float v : analysis.masterBandHold)
        largest = juce::jmax (largest, v);

    for (int k = 0; k < numBands; ++k)
    {
        const float x0 = 12.0f + (float) k * cw;

        const TagStyle* tag = analysis.bandMasked[k]                                 ? &maskingTag
                              : analysis.buildupCode[k] >= 3                          ? &buildupTag
                              : analysis.bandSeverity[k] >= 2                         ? &hotTag
                                                                                      : nullptr;
        if (tag != nullptr)
        {
            g.setColour (juce::Colour (tag->tint));
            // jmax keeps the tint height from going negative on a short popdown.
            g.fillRect (x0, 54.0f, bw, juce::jmax (0.0f, ph));
            g.setColour (juce::Colour (tag->strip));
            g.fillRect (x0, 54.0f, bw, 2.0f);
            g.setColour (juce::Colour (0xcc080a10));
            g.fillRoundedRectangle (x0 + 2.0f, 57.0f, bw - 4.0f, 13.0f, 3.0f);
            drawText (g, tag->word, { x0, 58.0f, bw, 13.0f }, juce::Justification::centred, 9.0f, juce::Colour (tag->wordColour), true);
        }

        if (n > 0)
        {
            // Each active channel gets an equal share of the bar with a 1 px gap: bw 64 with four
            // channels gives 16 px slots, 15 px bars. Values are heights as fractions of ph, 1
            // reaching the top.
            const float sw = bw / (float) n;

            for (int j = 0; j < n; ++j)
            {
                const int ch = active[j];
                const float v = analysis.channelBandHold[ch][k];
                // Colours repeat every 16 channels, so channel 16 takes channel 0's colour.
                g.setColour (juce::Colour (channelColours[(size_t) (ch % 16)]).withAlpha ((juce::uint8) 0xcc));
                g.fillRect (x0 + (float) j * sw, yb - ph * v, sw - 1.0f, ph * v);
            }
        }

        // The master is scaled to its loudest band and square-rooted, lifting quiet bands: a band
        // at a quarter of the loudest sits at half height, the loudest at full height.
        const float m = std::sqrt (analysis.masterBandHold[k] / largest);
        g.setColour (P::text.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (x0, yb - ph * m - 1.0f, bw, 2.0f);

        for (int r = 0; r < SpectrumAnalysis::numReferences; ++r)
        {
            const auto& ref = analysis.references[(size_t) r];

            // Only analysed references are marked; showReference is not consulted here.
            if (! ref.analysed)
                continue;

            const float y = yb - ph * ref.bandShare[k] - 1.0f;
            g.setColour (juce::Colour (referenceDashColours[r]).withAlpha ((juce::uint8) 0xbf));
            g.drawDashedLine ({ x0, y, x0 + bw, y }, referenceDashes[r], 2, 1.5f);
        }
    }

    // Legend
    if (n == 0)
    {
        // With no active channel only this hint is drawn; the Master and Ref entries are left out.
        drawText (g, "Place NUVRA Reader on channel strips to see per-channel masking", { 0.0f, h - 24.0f, w, 14.0f },
                  juce::Justification::centred, 13.0f, P::grid.brighter (0.6f));
        return;
    }

    const auto labelColour = P::dimText.brighter (0.1f);
    int shownReferences = 0;

    // Each shown reference reserves 54 px, the step used for Ref entries below.
    for (const auto& ref : analysis.references)
        shownReferences += ref.analysed ? 1 : 0;

    // Channel entries leave room for the Master and Ref entries while they can stay readable;
    // with many channels they fill the row and the entries after them are cut at the edge.
    float iw = juce::jmin ((w - 24.0f - 62.0f - 54.0f * (float) shownReferences) / (float) n, 90.0f);

    // E.g. w 500, three channels, two references: (500 - 24 - 62 - 108) / 3 = 102, capped to 90;
    // with eight channels 306 / 8 is under 40, so the width becomes 476 / 8 = 59.5.
    if (iw < 40.0f)
        iw = juce::jmin ((w - 24.0f) / (float) n, 90.0f);
    float x = 12.0f;

    for (int j = 0; j < n; ++j)
    {
        const int ch = active[j];
        g.setColour (juce::Colour (channelColours[(size_t) (ch % 16)]));
        g.fillRect (x, h - 19.0f, 7.0f, 7.0f);
        const auto& name = analysis.channelNames[ch];
        // An unnamed channel is shown by its 1-based number, e.g. index 2 as "Ch 3".
        drawText (g, name.isNotEmpty() ? name : "Ch " + juce::String (ch + 1), { x + 10.0f, h - 22.0f, iw - 12.0f, 14.0f },
                  juce::Justification::centredLeft, 12.0f, labelColour, true);
        x += iw;
    }

    // The swatch uses the same colour and alpha as the master mark in the columns.
    g.setColour (P::text.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (x, h - 16.0f, 14.0f, 2.0f);
    drawText (g, "Master", { x + 18.0f, h - 22.0f, 44.0f, 14.0f }, juce::Justification::centredLeft, 12.0f, labelColour, true);
    // 62 px per Master entry, the amount reserved for it in the width above.
    x += 62.0f;

    for (int r = 0; r < SpectrumAnalysis::numReferences; ++r)
    {
        if (! analysis.references[(size_t) r].analysed)
            continue;

        g.setColour (juce::Colour (referenceDashColours[r]).withAlpha ((juce::uint8) 0xcc));
        g.fillRect (x, h - 16.0f, 5.0f, 2.0f);
        g.fillRect (x + 7.0f, h - 16.0f, 5.0f, 2.0f);
        drawText (g, "Ref " + juce::String (r + 1), { x + 16.0f, h - 22.0f, 34.0f, 14.0f }, juce::Justification::centredLeft, 12.0f,
                  labelColour, true);
        x += 54.0f;
    }
}

void SpectrumPopdown::paintFftBackground (juce::Graphics& g) const
{
    // The plot sits at (12, 22) with W = w - 52 and H = h - 50; w 500, h 300 gives 448 × 250.
    const FftScale s { (float) getWidth(), (float) getHeight() };

    g.setColour (P::control);
    g.fillRect (12.0f, 22.0f, s.W, s.H);

    if (s.H > 0.0f)
    {
        g.setColour (P::border.withAlpha (0.5f));

        // Positions are truncated to whole pixels so the 1 px lines stay sharp.
        for (float f : { 20.0f, 30.0f, 50.0f, 80.0f, 100.0f, 200.0f, 300.0f, 500.0f, 800.0f, 1000.0f, 2000.0f, 3000.0f, 5000.0f,
                         8000.0f, 10000.0f, 20000.0f })
            g.fillRect ((float) (int) s.x (f), 22.0f, 1.0f, s.H);
    }

    if (s.W > 0.0f)
    {
        // A line every 6 dB from -84 to -12, with -18 and -48 stronger; with H 250, -48 dB lands
        // at 22 + 250 × 0.5 = 147.
        for (int dB = -84; dB <= -12; dB += 6)
        {
            g.setColour (P::border.withAlpha (dB == -18 || dB == -48 ? 0.7f : 0.35f));
            g.fillRect (12.0f, (float) (int) s.y ((float) dB), s.W, 1.0f);
        }
    }

    const std::pair<float, const char*> frequencies[] { { 20.0f, "20" },    { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" },
                                                        { 500.0f, "500" },  { 1000.0f, "1K" }, { 2000.0f, "2K" },  { 5000.0f, "5K" },
                                                        { 10000.0f, "10K" }, { 20000.0f, "20K" } };

    // Each label is 28 px wide, centred on its line, just under the plot.
    for (auto [f, label] : frequencies)
        drawText (g, label, { (float) (int) s.x (f) - 14.0f, (float) (int) s.bottom() + 3.0f, 28.0f, 11.0f },
                  juce::Justification::centred, 10.0f, P::dimText);

    // Level labels every 12 dB from -78 to -18, right of the plot.
    for (int dB = -78; dB <= -18; dB += 12)
        drawText (g, juce::String (dB), { (float) (int) (12.0f + s.W) + 4.0f, (float) (int) s.y ((float) dB) - 6.0f, 34.0f, 11.0f },
                  juce::Justification::centredLeft, 10.0f, P::dimText);
}

void SpectrumPopdown::paintFftView (juce::Graphics& g)
{
    const FftScale s { (float) getWidth(), (float) getHeight() };
    const double rate = processor.getCurrentSampleRate();
    // hz is the spacing between bins; at 48 kHz it is 48000 / 2048 = 23.4375 Hz.
    const float hz = rate > 0.0 ? (float) (rate / 2048.0) : 21.5f;

    // The plotted bins: from the first at or above 20 Hz to the last at or below 20 kHz.
    int firstBin = 1, lastBin = 0;

    // Bin 0 is never plotted. At 23.4375 Hz bin 1 already reaches 20 Hz, and the last bin at or
    // below 20 kHz is 853, if spectrumSize allows.
    while (firstBin < SpectrumAnalysis::spectrumSize && (float) firstBin * hz < 20.0f)
        ++firstBin;

    for (int b = firstBin; b < SpectrumAnalysis::spectrumSize && (float) b * hz <= 20000.0f; ++b)
        lastBin = b;

    // With no bin in range only the frame is drawn.
    if (lastBin >= firstBin)
    {
        // The fill closes down to the bottom under the first and last plotted bins.
        const auto line = buildCurve (s, hz, firstBin, lastBin, [this] (int b) { return levelOf (analysis.fftHold[b]); });
        auto fill = line;
        fill.lineTo (s.x ((float) lastBin * hz), s.bottom());
        fill.lineTo (s.x ((float) firstBin * hz), s.bottom());
        fill.closeSubPath();

        g.setColour (P::highlight);
        g.fillPath (fill);
        g.setColour (P::info);
        g.strokePath (line, juce::PathStrokeType (1.5f));

        const float masterLufs = processor.getMasterIntegratedLufs();

        for (int r = 0; r < SpectrumAnalysis::numReferences; ++r)
        {
            if (! analysis.referenceCurveTaken[r] || ! showReference[r])
                continue;

            const float refLufs = analysis.references[(size_t) r].integratedLufs;
            // References are shifted by the loudness difference so they compare at the master's
            // level: master -14, reference -10 gives 10^(-4/20) ≈ 0.63, 4 dB lower. Either value
            // at or below -69 leaves the curve unscaled.
            const float gain = masterLufs > -69.0f && refLufs > -69.0f ? std::pow (10.0f, (masterLufs - refLufs) / 20.0f) : 1.0f;
            const auto* curve = analysis.referenceCurves[r];
            const auto refLine = buildCurve (s, hz, firstBin, lastBin, [curve, gain] (int b) { return levelOf (gain * curve[b]); });

            auto refFill = refLine;
            // The reference fill closes to the plot's full width, not to the first and last bins.
            refFill.lineTo (12.0f + s.W, s.bottom());
            refFill.lineTo (12.0f, s.bottom());
            refFill.closeSubPath();

            const juce::Colour colour (referenceCurveColours[r]);
            g.setColour (colour.withAlpha ((juce::uint8) 0x0f));
            g.fillPath (refFill);
            g.setColour (colour.withAlpha ((juce::uint8) 0xa6));
            g.strokePath (refLine, juce::PathStrokeType (1.2f));
        }
    }

    g.setColour (P::border);
    // The frame is drawn last so it sits over the curves.
    g.drawRect (juce::Rectangle<float> (12.0f, 22.0f, s.W, s.H), 1.0f);
}

template <typename LevelOfBin>
juce::Path SpectrumPopdown::buildCurve (const FftScale& s, float hz, int firstBin, int lastBin, LevelOfBin&& levelOfBin)
{
    // Above a few hundred hertz many bins share one pixel column on the log scale: each column
    // gets one point, at its loudest bin, so the line keeps every peak with far fewer segments.
    juce::Path path;
    // The int minimum marks that no column has been started yet.
    int column = std::numeric_limits<int>::min();
    juce::Point<float> best;

    bool started = false;

    // The first emitted point starts the subpath; every later one extends it.
    auto emit = [&path, &started] (juce::Point<float> p)
    {
        if (started)
            path.lineTo (p);
        else
            path.startNewSubPath (p);

        started = true;
    };

    for (int b = firstBin; b <= lastBin; ++b)
    {
        const juce::Point<float> p (s.x ((float) b * hz), s.y (levelOfBin (b)));

        // Moving to a new column flushes the previous column's best point. A smaller y is higher,
        // hence louder; only y is replaced, so the point keeps the x of the column's first bin.
        if ((int) p.x != column)
        {
            if (column != std::numeric_limits<int>::min())
                emit (best);

            column = (int) p.x;
            best = p;
        }
        else if (p.y < best.y)
        {
            best.y = p.y;
        }
    }

    // Flushes the last column; callers pass lastBin >= firstBin, so best has been set.
    emit (best);
    return path;
}
} // namespace nuvra
