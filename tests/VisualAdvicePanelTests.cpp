/*
 * Checks VisualAdvicePanel from end to end: its empty invitation, how setAdviceData and
 * clearAdvice switch the panel between data and empty text, the timer hook, the colour each status
 * paints under every scheme, and where markers, tracks and target bands land in rendered images.
 * Each pixel check builds a VisualAdviceLayout with the same size, row count, subtitle flag and
 * bar count as the panel, so its placements match what was painted. The show helpers fill the
 * panel with realistic Mastering, Stem and Full Mix data. Their bar scales follow the masterBand,
 * shareBar and channelBar rules, and they feed the snapshot test in every scheme and size.
 */
#include "editor/look/ThemePalette.h"
#include "editor/ui/VisualAdvicePanel.h"
#include "helpers/AdviceTestKit.h"
#include "helpers/GuiTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
using VisualAdvicePanelTest = test::GuiFixture;

// Builds an AdviceRow in aggregate order: label, value text, target text, status. In the data
// here, 0 goes with healthy or in-range readings, 1 with watch, 2 with problems and 3 with no
// target.
AdviceRow card (const char* label, const char* value, const char* target, int status)
{
    return { label, value, target, status };
}

using test::makeAdviceBar;

/** A band bar as the Mastering view builds it: scale four dB beyond the target and the value. */
AdviceBar masterBand (const char* label, const char* detail, const char* verdict, float value, bool hasTarget,
                      float targetMin, float targetMax, int status)
{
    // Without a target the scale follows the value alone, so Air at -24.6 gets -28.6..-20.6. With
    // a target it spans both: Mud at -2.9 against -7..-4 gives lo -7 and hi -2.9, so the scale is
    // -11..1.1.
    const auto lo = hasTarget ? juce::jmin (targetMin, value) : value;
    const auto hi = hasTarget ? juce::jmax (targetMax, value) : value;
    return makeAdviceBar (label, detail, verdict, value, hasTarget, targetMin, targetMax, lo - 4.0f, hi + 4.0f, status);
}

/** A stem band-share bar: scale from 0 to 1.15 times the largest of target, value and 20 %. */
AdviceBar shareBar (const char* label, const char* detail, const juce::String& text, float share, bool hasTarget,
                    float targetMin, float targetMax, int status)
{
    // The scale ignores hasTarget, so a bar without a target still counts its targetMax, which is
    // 0 here. Mud at 24.5 over an 18 max gives 1.15 * 24.5 = 28.175. Sub at 1.2 with a max of 3
    // falls back to the 20 floor, giving 1.15 * 20 = 23.
    return makeAdviceBar (label, detail, text, share, hasTarget, targetMin, targetMax, 0.0f,
                1.15f * juce::jmax (targetMax, share, 20.0f), status);
}

/** A Full Mix channel bar: dB against the mix average, scale at least -10..+10. */
AdviceBar channelBar (const char* label, const char* stemType, const juce::String& text, float value, bool hasTarget,
                      float targetMin, float targetMax, int status)
{
    // The scale adds three dB of margin but is never narrower than -10..+10. The 808 at 5.9
    // against 2..5 gives -1..8.9, which widens to -10..10. The Pad at -9.5 against -8..-4 has a
    // low end of -12.5, so its scale is -12.5..10.
    const auto lo = hasTarget ? juce::jmin (targetMin, value) : value;
    const auto hi = hasTarget ? juce::jmax (targetMax, value) : value;
    return makeAdviceBar (label, stemType, text, value, hasTarget, targetMin, targetMax, juce::jmin (lo - 3.0f, -10.0f),
                juce::jmax (hi + 3.0f, 10.0f), status);
}

// Fills the panel as the Mastering view would, with four loudness cards and seven band bars, so
// that statuses 0 to 3 all appear among them.
void showMastering (VisualAdvicePanel& panel)
{
    std::vector<AdviceRow> rows { card ("INTEGRATED LUFS", "-7.2", "target -9.0 to -7.5  (0.3 out)", 2),
                                  card ("TRUE PEAK dBTP", "-1.4", "target -3.0 to -1.0", 0),
                                  card ("LRA LU", "4.8", "target 3.0 to 7.0", 0),
                                  card ("STEREO WIDTH", "0.62", "no genre target", 3) };
    std::vector<AdviceBar> bars { masterBand ("Sub", "20-80 Hz", "Healthy", -4.1f, true, -8.0f, -4.0f, 0),
                                  masterBand ("Mud", "80-300 Hz", "Buildup (Watch)", -2.9f, true, -7.0f, -4.0f, 1),
                                  masterBand ("Box", "300-600 Hz", "Healthy", -10.5f, true, -12.0f, -8.0f, 0),
                                  masterBand ("Mid", "600 Hz-2 kHz", "Thin (Watch)", -13.1f, true, -12.0f, -7.0f, 1),
                                  masterBand ("Presence", "2-5 kHz", "Harsh (Problem)", -7.5f, true, -15.0f, -11.0f, 2),
                                  masterBand ("Harsh", "5-8 kHz", "Healthy", -19.0f, true, -20.0f, -15.0f, 0),
                                  masterBand ("Air", "8-20 kHz", "n/a", -24.6f, false, 0.0f, 0.0f, 3) };
    // setAdviceData takes the vectors by move, and the next test shows they are empty after the
    // call.
    panel.setAdviceData ("Master bus vs Tech House targets", std::move (rows), "BAND BALANCE (dB below mix RMS)",
                         std::move (bars), "From your last Mastering analysis. NUVRA guides, your ears decide.");
}

// Stem view data uses band shares in percent of the stem's energy, so every scale starts at 0 and
// follows the shareBar rule.
void showStem (VisualAdvicePanel& panel)
{
    std::vector<AdviceRow> rows { card ("SHORT LUFS", "-14.2", "target -16.0 to -12.0", 0),
                                  card ("TRANSIENT", "3.1", "target 4.0 to 9.0  (0.9 out)", 2),
                                  card ("DECAY MS", "182", "target 120 to 260", 0),
                                  card ("WIDTH", "0.18", "target 0.00 to 0.40", 0) };
    std::vector<AdviceBar> bars { shareBar ("Sub", "20-80 Hz", "in range  -48.3 dBFS", 1.2f, true, 0.0f, 3.0f, 0),
                                  shareBar ("Mud", "80-300 Hz", "+6.5 over  -21.4 dBFS", 24.5f, true, 8.0f, 18.0f, 2),
                                  shareBar ("Box", "300-600 Hz", "in range  -25.0 dBFS", 12.0f, true, 8.0f, 16.0f, 0),
                                  shareBar ("Mid", "600 Hz-2 kHz", "in range  -20.3 dBFS", 30.1f, true, 25.0f, 40.0f, 0),
                                  shareBar ("Presence", "2-5 kHz", "squeezed by Mud  -27.9 dBFS", 9.8f, true, 12.0f, 22.0f, 1),
                                  shareBar ("Harsh", "5-8 kHz", "in range  -31.7 dBFS", 4.1f, true, 3.0f, 8.0f, 0),
                                  shareBar ("Air", "8-20 kHz", "squeezed by Mud  -34.1 dBFS", 2.3f, true, 3.0f, 9.0f, 1) };
    panel.setAdviceData ("Lead Vox (vocals) vs Pop", std::move (rows), "BAND SHARE (% of this stem's energy)", std::move (bars),
                         "From this channel's last analysis. NUVRA guides, your ears decide.");
}

void showFullMix (VisualAdvicePanel& panel)
{
    // A single card carries the mix average, with the channel count as its text and status 3,
    // since there is no target to judge it against.
    std::vector<AdviceRow> rows { card ("MIX AVG LUFS", "-18.4", "9 active channels", 3) };
    // The last two channels have no genre rule, so they get hasTarget false and status 3, and
    // their detail is empty.
    std::vector<AdviceBar> bars { channelBar ("Kick", "kick", "in its slot", 4.2f, true, 3.0f, 6.0f, 0),
                                  channelBar ("808", "808", "0.9 dB above its slot", 5.9f, true, 2.0f, 5.0f, 2),
                                  channelBar ("Snare", "snare", "in its slot", 1.4f, true, 0.0f, 3.0f, 0),
                                  channelBar ("Hi-Hats", "hats", "in its slot", -6.8f, true, -8.0f, -3.0f, 0),
                                  channelBar ("Lead Vocal", "vocals", "in its slot", 3.1f, true, 2.0f, 5.0f, 0),
                                  channelBar ("Ad-libs", "vocals", "in its slot", -4.0f, true, -7.0f, -2.0f, 0),
                                  channelBar ("Pad", "pad", "1.5 dB below its slot", -9.5f, true, -8.0f, -4.0f, 2),
                                  channelBar ("Ch 8", "", "no genre rule", -2.2f, false, 0.0f, 0.0f, 3),
                                  channelBar ("FX Riser", "", "no genre rule", -12.2f, false, 0.0f, 0.0f, 3) };
    panel.setAdviceData ("Full Mix vs Hip-Hop hierarchy", std::move (rows), "LEVEL HIERARCHY (dB vs mix average)",
                         std::move (bars), "From your last Full Mix analysis. NUVRA guides, your ears decide.");
}

// Turns a scheme into a file-name fragment by indexing getColourSchemeNames with the enum's
// integer value, then swapping spaces for hyphens and lowercasing, so a name like "A B" becomes
// "a-b". This only works while the enum order matches the order of that names list.
juce::String schemeFileName (NuvraColourScheme scheme)
{
    return getColourSchemeNames()[(int) scheme].replace (" ", "-").toLowerCase();
}
} // namespace

// An unfilled panel shows the default invitation, takes no mouse clicks for itself or its
// children, and owns no child components.
TEST_F (VisualAdvicePanelTest, StartsEmptyWithTheInvitationAndNothingElse)
{
    VisualAdvicePanel panel;
    panel.setSize (516, 380);
    EXPECT_EQ (panel.getEmptyText(), "Run an analysis and the visual view fills in here.");
    bool clicks = true, childClicks = true;
    panel.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (panel.getNumChildComponents(), 0);

    // The middle strip must hold more than 100 pixels unlike the inset colour, which only the
    // centred text can supply, while the top and bottom bands must hold none.
    const auto image = test::snapshot (panel, "visual-advice-empty");
    // Only the centred text: the title line and the corners stay the inset colour.
    EXPECT_EQ (test::countPixelsUnlike (image, { 0, 0, 516, 30 }, ThemePalette::inset, 2), 0);
    EXPECT_GT (test::countPixelsUnlike (image, { 30, 170, 456, 40 }, ThemePalette::inset, 8), 100);
    EXPECT_EQ (test::countPixelsUnlike (image, { 0, 300, 516, 80 }, ThemePalette::inset, 2), 0);
}

// setAdviceData clears the empty text, and clearAdvice puts the given text back and drops the
// rows, bars and title.
TEST_F (VisualAdvicePanelTest, SetAdviceDataTakesTheListsAndClearAdviceEmptiesEverything)
{
    VisualAdvicePanel panel;
    std::vector<AdviceRow> rows { card ("LRA LU", "4.8", "target 3.0 to 7.0", 0) };
    std::vector<AdviceBar> bars { masterBand ("Sub", "20-80 Hz", "Healthy", -6.0f, true, -8.0f, -4.0f, 0) };

    panel.setAdviceData ("Title", std::move (rows), "SUB", std::move (bars), "Footer");
    EXPECT_TRUE (rows.empty());
    EXPECT_TRUE (bars.empty());
    EXPECT_TRUE (panel.getEmptyText().isEmpty());
    EXPECT_EQ (panel.getRows().size(), 1u);
    EXPECT_EQ (panel.getBars().size(), 1u);

    panel.clearAdvice ("Run a Full Mix analysis and the level hierarchy across your channels appears here.");
    EXPECT_TRUE (panel.getRows().empty());
    EXPECT_TRUE (panel.getBars().empty());
    EXPECT_TRUE (panel.getTitle().isEmpty());
    EXPECT_EQ (panel.getEmptyText(), "Run a Full Mix analysis and the level hierarchy across your channels appears here.");

    // Data after a clear wins again, even with empty lists.
    panel.setAdviceData ({}, {}, {}, {}, {});
    EXPECT_TRUE (panel.getEmptyText().isEmpty());
}

TEST_F (VisualAdvicePanelTest, TimerCallsTheTickWhenSet)
{
    VisualAdvicePanel panel;
    // No onTick is set yet, so this call must do nothing and must not fail.
    panel.timerCallback();

    int ticks = 0;
    // Each timerCallback runs onTick once, so two calls give two ticks.
    panel.onTick = [&] { ++ticks; };
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_EQ (ticks, 2);
}

// Each scheme row lists the expected act-here colour, the no-target colour and the raw target
// colour, and targetColour is checked against that raw value brightened by 0.25.
TEST_F (VisualAdvicePanelTest, StatusColoursPerScheme)
{
    // The first two are fixed, "act here" is the accent, everything else the dim text colour.
    const struct
    {
        NuvraColourScheme scheme;
        juce::uint32 actHere, noTarget, target;
    } cases[] = {
        { NuvraColourScheme::dark, 0xffc01e36, 0xff6a728a, 0xff1e2130 },
        { NuvraColourScheme::highContrast, 0xffff2040, 0xffcccccc, 0xff555555 },
        { NuvraColourScheme::light, 0xffbb0020, 0xff333333, 0xffaaaaaa },
        { NuvraColourScheme::colourBlind, 0xff1e60c0, 0xff6a728a, 0xff1e2130 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (schemeFileName (c.scheme));
        // applySchemePalette changes shared palette state that the static statusColour and
        // targetColour read, so each case applies its scheme before reading them.
        applySchemePalette (c.scheme);
        EXPECT_EQ (VisualAdvicePanel::statusColour (0), juce::Colour (0xff3fb058));
        EXPECT_EQ (VisualAdvicePanel::statusColour (1), juce::Colour (0xffe07b00));
        EXPECT_EQ (VisualAdvicePanel::statusColour (2), juce::Colour (c.actHere));
        EXPECT_EQ (VisualAdvicePanel::statusColour (3), juce::Colour (c.noTarget));
        // Status 7 lies outside the four used statuses and still takes the no-target colour.
        EXPECT_EQ (VisualAdvicePanel::statusColour (7), juce::Colour (c.noTarget));
        EXPECT_EQ (VisualAdvicePanel::targetColour(), juce::Colour (c.target).brighter (0.25f));

        // What is painted: one bar per status, the marker in its status colour over the track.
        VisualAdvicePanel panel;
        panel.setSize (640, 300);
        std::vector<AdviceBar> bars;

        // This gives values 3, 13, 23 and 33 on a 0..40 scale with a 20..30 target, except status
        // 3, which has no target. The four markers therefore sit at different points along their
        // tracks.
        for (int status = 0; status < 4; ++status)
            bars.push_back (makeAdviceBar ("Band", "", "verdict", (float) status * 10.0f + 3.0f, status != 3, 20.0f, 30.0f, 0.0f, 40.0f, status));

        // The panel consumes its vector, so a copy goes in and the originals stay available for
        // placeBar.
        std::vector<AdviceBar> copy (bars);
        panel.setAdviceData ("t", {}, {}, std::move (copy), {});
        const auto image = test::renderComponent (panel);
        // The layout uses the panel's size, no rows, no subtitle and four bars, so placeBar
        // returns the same geometry the panel painted.
        const VisualAdviceLayout layout (640, 300, 0, false, 4);

        for (int status = 0; status < 4; ++status)
        {
            SCOPED_TRACE (status);
            const auto placement = layout.placeBar (bars[(size_t) status], status);
            const auto markerCentre = placement.marker.getCentre().toInt();
            EXPECT_TRUE (test::pixelIs (image, markerCentre.x, markerCentre.y, VisualAdvicePanel::statusColour (status)));
            // Marker stands two pixels above the track.
            EXPECT_TRUE (test::pixelIs (image, markerCentre.x, (int) placement.track.getY() - 1, VisualAdvicePanel::statusColour (status)));
            // Four pixels into the track the fill is still the plain control colour, and x 5 at
            // the same height lies left of the bar column, in plain inset colour.
            EXPECT_TRUE (test::pixelIs (image, (int) placement.track.getX() + 4, (int) placement.track.getCentreY(), ThemePalette::control));
            EXPECT_TRUE (test::pixelIs (image, 5, (int) placement.track.getCentreY(), ThemePalette::inset));

            // The no-target bar has no target band to probe.
            if (status != 3)
            {
                EXPECT_TRUE (test::pixelIs (image, (int) placement.targetBand.getCentreX(), (int) placement.track.getCentreY(),
                                            VisualAdvicePanel::targetColour()));
            }
        }
    }
}

// Values of -500 and +500 on a -10..10 scale must not be drawn past either end of the track.
TEST_F (VisualAdvicePanelTest, MarkerOfAValueOffTheScaleStaysAtTheTrackEnd)
{
    VisualAdvicePanel panel;
    panel.setSize (640, 200);
    std::vector<AdviceBar> bars { makeAdviceBar ("Low", "", "far below", -500.0f, true, -5.0f, 5.0f, -10.0f, 10.0f, 2),
                                  makeAdviceBar ("High", "", "far above", 500.0f, true, -5.0f, 5.0f, -10.0f, 10.0f, 2) };
    panel.setAdviceData ("t", {}, {}, std::move (bars), {});
    const auto image = test::renderComponent (panel);

    const VisualAdviceLayout layout (640, 200, 0, false, 2);
    // The test takes the track's left edge as x 134, and the right edge adds the layout's track
    // width to it.
    const auto trackLeft = 134, trackRight = 134 + (int) layout.getTrackWidth();
    const auto accent = ThemePalette::accent;

    // Status 2 paints in the accent colour. It appears just inside the left end on the first bar's
    // track line, while the pixel just outside that end stays inset colour, so the low marker is
    // held at the track end.
    EXPECT_TRUE (test::pixelIs (image, trackLeft + 1, layout.getBarTop (0) + 13, accent));
    EXPECT_TRUE (test::pixelIs (image, trackLeft - 2, layout.getBarTop (0) + 4, ThemePalette::inset));
    // The same check is mirrored at the right end for the +500 value.
    EXPECT_TRUE (test::pixelIs (image, trackRight - 2, layout.getBarTop (1) + 13, accent));
    EXPECT_TRUE (test::pixelIs (image, trackRight + 1, layout.getBarTop (1) + 4, ThemePalette::inset));
}

TEST_F (VisualAdvicePanelTest, SnapshotsOfRealisticViewsInEverySchemeAndSize)
{
    // Panel sizes inside the chat panel: the Stems tab (one stem) and the Full Mix / Mastering
    // tabs, at the default editor size 1020 x 680 and at the smallest, 780 x 540.
    const struct
    {
        const char* name;
        void (*show) (VisualAdvicePanel&);
        int width, height;
    } views[] = {
        { "stem-default", showStem, 676, 498 },
        { "stem-smallest", showStem, 516, 380 },
        { "mastering-default", showMastering, 1016, 462 },
        { "mastering-smallest", showMastering, 776, 353 },
        { "fullmix-default", showFullMix, 1016, 462 },
        { "fullmix-smallest", showFullMix, 776, 353 },
    };

    // Every scheme is combined with every view, and each pair gets its own stored snapshot named
    // after the view and the scheme.
    for (const auto scheme : test::allColourSchemes)
    {
        applySchemePalette (scheme);

        for (const auto& view : views)
        {
            SCOPED_TRACE (juce::String (view.name) + " " + schemeFileName (scheme));
            VisualAdvicePanel panel;
            panel.setSize (view.width, view.height);
            view.show (panel);
            const auto image = test::snapshot (panel, "visual-advice-" + juce::String (view.name) + "-" + schemeFileName (scheme));

            // Title, the first card and the first bar's track are drawn.
            const VisualAdviceLayout layout (view.width, view.height, (int) panel.getRows().size(), true, (int) panel.getBars().size());
            EXPECT_GT (test::countPixelsUnlike (image, { 12, 10, 200, 20 }, ThemePalette::inset), 50);
            // The first card starts at x 12 and y 38, so a point five pixels inside its right edge
            // and 31 rows down must show the card's control fill.
            EXPECT_TRUE (test::pixelIs (image, 12 + layout.getCardWidth() - 5, 38 + 31, ThemePalette::control));
            // At x 136 the track may be covered by the target band, so the check passes on either
            // the control colour within tolerance 24 or the target colour.
            EXPECT_TRUE (test::pixelIs (image, 136, layout.getBarTop (0) + 13, ThemePalette::control, 24)
                         || test::pixelIs (image, 136, layout.getBarTop (0) + 13, VisualAdvicePanel::targetColour()));
        }
    }
}

TEST_F (VisualAdvicePanelTest, WithoutSubtitleNeitherLegendNorSubtitleLineIsDrawn)
{
    VisualAdvicePanel panel;
    panel.setSize (800, 300);
    std::vector<AdviceRow> rows { card ("LRA LU", "4.8", "target 3.0 to 7.0", 0) };
    std::vector<AdviceBar> bars { masterBand ("Sub", "20-80 Hz", "Healthy", -6.0f, true, -8.0f, -4.0f, 0) };
    // The subtitle and footer are empty, so the matching layout below is built with its subtitle
    // flag false.
    panel.setAdviceData ("Title", std::move (rows), {}, std::move (bars), {});
    const auto image = test::renderComponent (panel);

    // The bar line starts right below the card row, where the subtitle line would be.
    const VisualAdviceLayout layout (800, 300, 1, false, 1);
    // The bar top is asserted first because the pixel checks below use 114 directly.
    ASSERT_EQ (layout.getBarTop (0), 114);
    // Row 127 is the track line of the single bar, which is either bare track or target band at x
    // 300.
    EXPECT_TRUE (test::pixelIs (image, 300, 114 + 13, ThemePalette::control, 24)
                 || test::pixelIs (image, 300, 114 + 13, VisualAdvicePanel::targetColour()));
    // No legend at the right end of that line: only the value text's area holds anything.
    EXPECT_EQ (test::countPixelsUnlike (image, { 400, 114, 400 - 185 - 12 - 8, 5 }, ThemePalette::inset), 0);
    // The legend strip starts at x 400 and is 400 - 185 - 12 - 8 = 195 wide and five rows tall.
    // Below y 150 nothing is drawn, because one card, one bar and no footer leave the rest of the
    // panel plain.
    EXPECT_EQ (test::countPixelsUnlike (image, { 0, 150, 800, 150 }, ThemePalette::inset), 0);
}
