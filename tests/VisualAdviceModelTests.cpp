/*
 * Checks the pixel geometry VisualAdviceLayout builds from a panel width and height, a card count,
 * a subtitle flag and a bar count, and the colour AdviceStatus::colourOf picks for a status index.
 * Cards come first in a grid of up to four columns, then the optional subtitle, then one 30-pixel
 * row per bar, then the footer. Each row splits into a label column, a track and a value column on
 * the right. placeBar maps a bar's value and target onto that track through scaleFraction,
 * clamping so nothing leaves the track even for infinite, NaN or degenerate scales.
 */
#include "editor/VisualAdviceModel.h"
#include "helpers/AdviceTestKit.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nuvra;

namespace
{
// Gives a bar labelled "Mid" with the two text arguments left empty; by default the bar has no
// target.
AdviceBar makeBar (float value, float scaleMin, float scaleMax, bool hasTarget = false, float targetMin = 0.0f, float targetMax = 0.0f)
{
    return test::makeAdviceBar ("Mid", {}, {}, value, hasTarget, targetMin, targetMax, scaleMin, scaleMax);
}

// Non-finite inputs used to check that scaleFraction and placeBar still return finite positions.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (VisualAdviceModel, NewRecordsHaveNoTarget)
{
    // A default-built record starts as noTarget, so a bar never shows a target band unless one is
    // set.
    EXPECT_EQ (AdviceRow().status, AdviceStatus::noTarget);
    EXPECT_EQ (AdviceBar().status, AdviceStatus::noTarget);
    EXPECT_FALSE (AdviceBar().hasTarget);
}

TEST (VisualAdviceModel, StatusColours)
{
    // Indices 0 and 1 map to fixed colours that ignore the arguments. Index 2 returns accent.
    // Index 3 and any index out of range, such as -1 or 42, fall back to dim.
    const juce::Colour accent (0xffc01e36), dim (0xff6a728a);
    EXPECT_EQ (AdviceStatus::colourOf (0, accent, dim), juce::Colour (0xff3fb058));
    EXPECT_EQ (AdviceStatus::colourOf (1, accent, dim), juce::Colour (0xffe07b00));
    EXPECT_EQ (AdviceStatus::colourOf (2, accent, dim), accent);
    EXPECT_EQ (AdviceStatus::colourOf (3, accent, dim), dim);
    EXPECT_EQ (AdviceStatus::colourOf (-1, accent, dim), dim);
    EXPECT_EQ (AdviceStatus::colourOf (42, accent, dim), dim);
}

TEST (VisualAdviceModel, BarsPlaceValueAndTargetOnTheTrack)
{
    // Panel 800 wide: value column min(200, 185) = 185, track from 134 over 800 - 185 - 156 = 459.
    const VisualAdviceLayout layout (800, 600, 0, true, 6);
    ASSERT_EQ (layout.getValueColumnWidth(), 185);
    ASSERT_FLOAT_EQ (layout.getTrackWidth(), 459.0f);
    // The track starts at 134, which is the 12-pixel margin, the 112-pixel label column and a
    // 10-pixel gap.
    const auto trackLeft = 134.0f, trackRight = 134.0f + 459.0f;

    const struct
    {
        const char* name;
        AdviceBar bar;
        float markerCentre;          // expected centre of the value marker
        float bandLeft, bandRight;   // expected target band (ignored without target)
    } cases[] = {
        // Mastering-style band bar: target -12..-6 dB, scale lo - 4 .. hi + 4.
        { "inside its target", makeBar (-9.0f, -16.0f, -2.0f, true, -12.0f, -6.0f), trackLeft + 459.0f * 0.5f, trackLeft + 459.0f * (4.0f / 14.0f), trackLeft + 459.0f * (10.0f / 14.0f) },
        { "below its target", makeBar (-20.0f, -24.0f, -2.0f, true, -12.0f, -6.0f), trackLeft + 459.0f * (4.0f / 22.0f), trackLeft + 459.0f * (12.0f / 22.0f), trackLeft + 459.0f * (18.0f / 22.0f) },
        { "above its target", makeBar (0.0f, -16.0f, 4.0f, true, -12.0f, -6.0f), trackLeft + 459.0f * (16.0f / 20.0f), trackLeft + 459.0f * (4.0f / 20.0f), trackLeft + 459.0f * (10.0f / 20.0f) },
        { "on the target's edge", makeBar (-6.0f, -16.0f, -2.0f, true, -12.0f, -6.0f), trackLeft + 459.0f * (10.0f / 14.0f), trackLeft + 459.0f * (4.0f / 14.0f), trackLeft + 459.0f * (10.0f / 14.0f) },
        { "no target", makeBar (-9.0f, -13.0f, -5.0f), trackLeft + 459.0f * 0.5f, 0.0f, 0.0f },
        // Stem share bar: scale 0 .. 1.15 * max (targetMax, value, 20).
        { "share inside", makeBar (15.0f, 0.0f, 23.0f, true, 10.0f, 20.0f), trackLeft + 459.0f * (15.0f / 23.0f), trackLeft + 459.0f * (10.0f / 23.0f), trackLeft + 459.0f * (20.0f / 23.0f) },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto placement = layout.placeBar (c.bar, index);
        // With no cards, the bars start at 38. The subtitle pushes them down by 24, and each bar
        // row is 30 high.
        const auto top = 38.0f + 24.0f + 30.0f * (float) index;
        ++index;

        // The track starts 5 pixels into the row and is 16 high. The 20-high marker starts at 3,
        // so it overhangs the track by 2 pixels above and below.
        EXPECT_EQ (placement.track, juce::Rectangle<float> (trackLeft, top + 5.0f, 459.0f, 16.0f));
        EXPECT_NEAR (placement.marker.getCentreX(), c.markerCentre, 0.01f);
        EXPECT_FLOAT_EQ (placement.marker.getY(), top + 3.0f);
        EXPECT_FLOAT_EQ (placement.marker.getWidth(), 3.0f);
        EXPECT_FLOAT_EQ (placement.marker.getHeight(), 20.0f);
        EXPECT_EQ (placement.showsTargetBand, c.bar.hasTarget);

        if (c.bar.hasTarget)
        {
            EXPECT_NEAR (placement.targetBand.getX(), c.bandLeft, 0.01f);
            EXPECT_NEAR (placement.targetBand.getRight(), c.bandRight, 0.01f);
            EXPECT_FLOAT_EQ (placement.targetBand.getY(), placement.track.getY());
            EXPECT_FLOAT_EQ (placement.targetBand.getHeight(), 16.0f);
        }

        // The value text sits right-aligned at 800 - 185 - 12 = 603, the width of the value column
        // inside the right margin.
        EXPECT_EQ (placement.valueText, juce::Rectangle<float> (800.0f - 185.0f - 12.0f, top + 3.0f, 185.0f, 20.0f));
        EXPECT_GE (placement.marker.getX(), trackLeft);
        EXPECT_LE (placement.marker.getRight(), trackRight);
    }
}

TEST (VisualAdviceModel, ValuesOutsideTheScaleStayOnTheDrawnTrack)
{
    // A 640-wide panel gives a 160-pixel value column, a quarter of the width and under the 185
    // cap seen at 800. The track is therefore 640 - 160 - 156 = 324.
    const VisualAdviceLayout layout (640, 400, 1, false, 1);
    const auto trackLeft = 134.0f, trackRight = 134.0f + layout.getTrackWidth();
    ASSERT_FLOAT_EQ (layout.getTrackWidth(), 640.0f - 160.0f - 156.0f);

    const struct
    {
        const char* name;
        AdviceBar bar;
        float fraction;
    } cases[] = {
        { "far below", makeBar (-80.0f, -20.0f, 0.0f), 0.0f },
        { "far above", makeBar (+30.0f, -20.0f, 0.0f), 1.0f },
        { "minus infinity", makeBar (-inf, -20.0f, 0.0f), 0.0f },
        { "plus infinity", makeBar (inf, -20.0f, 0.0f), 1.0f },
        { "not a number", makeBar (notANumber, -20.0f, 0.0f), 0.0f },
        { "scale without extent, value on it", makeBar (5.0f, 5.0f, 5.0f), 0.0f },
        { "scale without extent, value above", makeBar (5.0005f, 5.0f, 5.0f), 0.5f },
        { "scale without extent, value far above", makeBar (6.0f, 5.0f, 5.0f), 1.0f },
        { "reversed scale", makeBar (3.0f, 10.0f, 0.0f), 0.0f },
        { "scale not a number", makeBar (3.0f, notANumber, 10.0f), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Out-of-scale values clamp to 0 or 1, and NaN values or NaN scales give 0. A reversed
        // scale also gives 0. A scale with no extent gives 0 at its value and rises to 1 above it,
        // reaching 0.5 at 0.0005 over.
        EXPECT_NEAR (VisualAdviceLayout::scaleFraction (c.bar, c.bar.value), c.fraction, 1.0e-3f);

        const auto marker = layout.placeBar (c.bar, 0).marker;
        EXPECT_GE (marker.getX(), trackLeft);
        EXPECT_LE (marker.getRight(), trackRight);
        // Checks that no NaN or infinity reaches the drawn rectangle.
        EXPECT_TRUE (std::isfinite (marker.getX()));
    }

    // A target reaching outside the scale is cut at the track's ends.
    const auto wide = layout.placeBar (makeBar (0.0f, -10.0f, 10.0f, true, -50.0f, 50.0f), 0).targetBand;
    // A target from -50 to 50 on a -10 to 10 scale is cut to exactly the two track ends.
    EXPECT_FLOAT_EQ (wide.getX(), trackLeft);
    EXPECT_FLOAT_EQ (wide.getRight(), trackRight);
}

TEST (VisualAdviceModel, NarrowTargetStillShowsTwoPixelsOnTheTrack)
{
    const VisualAdviceLayout layout (800, 600, 0, false, 1);
    const auto trackRight = 134.0f + layout.getTrackWidth();

    for (const float at : { -10.0f, 0.0f, 10.0f, 20.0f })
    {
        SCOPED_TRACE (at);
        // A target 0.0001 wide is widened to 2 pixels. Even when the target lies at or past the
        // scale ends (20 is above the maximum of 10), the band stays on the track within 1e-4.
        const auto band = layout.placeBar (makeBar (0.0f, -10.0f, 10.0f, true, at, at + 0.0001f), 0).targetBand;
        EXPECT_FLOAT_EQ (band.getWidth(), 2.0f);
        EXPECT_GE (band.getX(), 134.0f);
        EXPECT_LE (band.getRight(), trackRight + 1.0e-4f);
    }

    // A range given the wrong way round still covers it.
    const auto swapped = layout.placeBar (makeBar (0.0f, -10.0f, 10.0f, true, 5.0f, -5.0f), 0).targetBand;
    // The range 5 to -5 on a -10 to 10 scale covers fractions 0.25 to 0.75 once its ends are
    // swapped.
    EXPECT_NEAR (swapped.getX(), 134.0f + layout.getTrackWidth() * 0.25f, 0.01f);
    EXPECT_NEAR (swapped.getRight(), 134.0f + layout.getTrackWidth() * 0.75f, 0.01f);
}

TEST (VisualAdviceModel, CardGridAndLinePositions)
{
    const struct
    {
        int width, cards;
        bool subtitle;
        // Columns are the card count capped at 4, with at least 1. With 4 columns the card width
        // is (width - 48) / 4. A 30-wide panel gives 0. The subtitle sits 14 below the last card
        // row, and the first bar starts 24 below that when there is a subtitle.
        int columns, cardWidth, subtitleTop, firstBarTop;
    } cases[] = {
        { 800, 0, true, 1, 776, 38, 62 },
        { 800, 0, false, 1, 776, 38, 38 },
        { 800, 1, true, 1, 776, 114, 138 },
        { 800, 4, true, 4, (800 - 48) / 4, 114, 138 },
        { 800, 5, true, 4, (800 - 48) / 4, 184, 208 },
        { 516, 4, true, 4, (516 - 48) / 4, 114, 138 },
        { 516, 8, false, 4, (516 - 48) / 4, 184, 184 },
        { 30, 3, true, 3, 0, 114, 138 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " wide, " + juce::String (c.cards) + " cards");
        const VisualAdviceLayout layout (c.width, 400, c.cards, c.subtitle, 7);
        EXPECT_EQ (layout.getNumColumns(), c.columns);
        EXPECT_EQ (layout.getCardWidth(), c.cardWidth);
        EXPECT_EQ (layout.getSubtitleTop(), c.subtitleTop);
        EXPECT_EQ (layout.getBarTop (0), c.firstBarTop);
        EXPECT_EQ (layout.getBarTop (3), c.firstBarTop + 90);
        // The footer begins 4 pixels below the last of the 7 bar rows.
        EXPECT_EQ (layout.getFooterArea().getY(), c.firstBarTop + 7 * 30 + 4);
    }

    // Five cards: four in the first row, the fifth starts the second row at the left.
    const VisualAdviceLayout five (800, 600, 5, true, 0);
    // Cards are 188 wide on a 196 step, leaving an 8-pixel gap. Rows are 62 high and 70 apart, so
    // the fifth card wraps to y 108 at the left margin.
    EXPECT_EQ (five.getCardBounds (0), juce::Rectangle<int> (12, 38, 188, 62));
    EXPECT_EQ (five.getCardBounds (3), juce::Rectangle<int> (12 + 3 * 196, 38, 188, 62));
    EXPECT_EQ (five.getCardBounds (4), juce::Rectangle<int> (12, 108, 188, 62));
}

TEST (VisualAdviceModel, LabelTakesTheUpperLineOnlyWithADetail)
{
    const VisualAdviceLayout layout (800, 600, 0, false, 2);
    auto bar = makeBar (0.0f, -1.0f, 1.0f);
    auto placement = layout.placeBar (bar, 0);
    EXPECT_FALSE (placement.showsDetail);
    // Without detail text, the label fills 26 pixels from the bar top. With detail, the label
    // shrinks to 15 pixels and the 12-pixel detail sits right under it; here that is at row 1, so
    // y 68 is 38 + 30.
    EXPECT_EQ (placement.label, juce::Rectangle<float> (12.0f, 38.0f, 112.0f, 26.0f));

    bar.detail = "80-300 Hz";
    placement = layout.placeBar (bar, 1);
    EXPECT_TRUE (placement.showsDetail);
    EXPECT_EQ (placement.label, juce::Rectangle<float> (12.0f, 68.0f, 112.0f, 15.0f));
    EXPECT_EQ (placement.detail, juce::Rectangle<float> (12.0f, 83.0f, 112.0f, 12.0f));
}

TEST (VisualAdviceModel, LegendReadsInRangeWatchActHereGenreTargetFromTheRight)
{
    const VisualAdviceLayout layout (800, 600, 0, true, 0);
    // Widths of "genre target", "act here", "watch", "in range".
    const auto entries = layout.placeLegend ({ 60, 45, 30, 40 });

    // The first entry's text ends at 788, the right margin. Its 9-pixel square sits 13 to the left
    // of the text and 4 below the top. Each later entry starts 15 pixels left of the previous
    // square.
    EXPECT_EQ (entries[0].text, juce::Rectangle<float> (728.0f, 38.0f, 60.0f, 15.0f));
    EXPECT_EQ (entries[0].square, juce::Rectangle<float> (715.0f, 42.0f, 9.0f, 9.0f));
    EXPECT_EQ (entries[1].text, juce::Rectangle<float> (655.0f, 38.0f, 45.0f, 15.0f));
    EXPECT_EQ (entries[3].square.getX(), 715.0f - 15.0f - 45.0f - 13.0f - 15.0f - 30.0f - 13.0f - 15.0f - 40.0f - 13.0f);
}

TEST (VisualAdviceModel, EmptyTextAreaNeverNegative)
{
    // The empty-state text is inset 30 pixels on every side. On a 40 by 20 panel the size clamps
    // to zero instead of going negative, and a 100-wide panel clamps the track width to 0.
    EXPECT_EQ (VisualAdviceLayout (400, 300, 0, false, 0).getEmptyTextArea(), juce::Rectangle<int> (30, 30, 340, 240));
    EXPECT_EQ (VisualAdviceLayout (40, 20, 0, false, 0).getEmptyTextArea(), juce::Rectangle<int> (30, 30, 0, 0));
    EXPECT_FLOAT_EQ (VisualAdviceLayout (100, 100, 0, false, 0).getTrackWidth(), 0.0f);
}
