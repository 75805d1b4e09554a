/*
 * Computes the pixel layout of the visual advice view and maps advice statuses to colours. The
 * constructor clamps its inputs to zero or more and works out, once, the column count, card width,
 * subtitle and bar tops, value column width and track width. Every getter and placement method
 * then reads only those fields, so the layout has to be rebuilt whenever the panel size or content
 * changes. A bar value is first turned into a 0..1 fraction of its bar's scale, then into an x
 * position on the track shared by all bars, which starts at trackX.
 */
#include "editor/VisualAdviceModel.h"

#include <cmath>

namespace nuvra
{
juce::Colour AdviceStatus::colourOf (int status, juce::Colour accent, juce::Colour dimText) noexcept
{
    switch (status)
    {
        case inRange: return juce::Colour (inRangeArgb);
        case watch:   return juce::Colour (watchArgb);
        case actHere: return accent;
        // Covers noTarget and any out-of-range status number alike.
        default:      return dimText;
    }
}

namespace
{
constexpr int contentLeft = 12;
constexpr int cardsTop = 38;
constexpr int cardGap = 8;
constexpr int labelWidth = 112;
constexpr int maxValueColumnWidth = 185;
} // namespace

VisualAdviceLayout::VisualAdviceLayout (int widthToUse, int heightToUse, int numCardsToUse, bool hasSubtitle, int numBarsToUse)
    : width (juce::jmax (0, widthToUse)),
      height (juce::jmax (0, heightToUse)),
      numCards (juce::jmax (0, numCardsToUse)),
      numBars (juce::jmax (0, numBarsToUse))
{
    // One to four columns, and still one column with no cards, so the division below never divides
    // by zero.
    columns = juce::jmin (juce::jmax (numCards, 1), 4);
    // One gap per column plus two more are taken off before dividing: width 600 with 4 columns
    // gives (600 - 48) / 4 = 138.
    cardWidth = juce::jmax (0, (width - (columns * cardGap + 2 * cardGap)) / columns);

    if (numCards > 0)
    {
        // Rounded-up division, so 6 cards in 4 columns make 2 rows and subtitleTop = 38 + 2 * 70 +
        // 6 = 184.
        const auto cardRows = (numCards + columns - 1) / columns;
        subtitleTop = cardsTop + cardRowStep * cardRows + 6;
    }

    // Without a subtitle the bars start at subtitleTop itself, which stays 38 when there are no
    // cards.
    barsTop = subtitleTop + (hasSubtitle ? 24 : 0);
    // A quarter of the width, capped at 185: a width of 600 gives 150.
    valueColumnWidth = juce::jmin (width / 4, maxValueColumnWidth);
    // The track gets what is left after the value column and 156 fixed pixels; width 600 with a
    // 150 column gives 294, and narrow panels give 0.
    trackWidth = juce::jmax (0.0f, (float) (width - valueColumnWidth - 156));
}

juce::Rectangle<int> VisualAdviceLayout::getEmptyTextArea() const noexcept
{
    return { 30, 30, juce::jmax (0, width - 60), juce::jmax (0, height - 60) };
}

juce::Rectangle<int> VisualAdviceLayout::getTitleArea() const noexcept
{
    return { contentLeft, 10, juce::jmax (0, width - 2 * contentLeft), 20 };
}

juce::Rectangle<int> VisualAdviceLayout::getCardBounds (int index) const noexcept
{
    // The index is not checked against numCards; later indices simply land further down the grid.
    const auto column = index % columns;
    const auto row = index / columns;
    return { contentLeft + column * (cardWidth + cardGap), cardsTop + row * cardRowStep, cardWidth, cardHeight };
}

juce::Rectangle<int> VisualAdviceLayout::getSubtitleArea() const noexcept
{
    return { contentLeft, subtitleTop, juce::jmax (0, width - 2 * contentLeft), 15 };
}

std::array<AdviceLegendEntryPlacement, 4> VisualAdviceLayout::placeLegend (const std::array<int, 4>& textWidths) const noexcept
{
    std::array<AdviceLegendEntryPlacement, 4> entries;
    // Entries are placed leftwards from the right margin: each takes its text width, then 13
    // pixels holding the 9-pixel square, then a 15-pixel gap before the next entry; negative
    // widths count as 0.
    auto x = (float) (width - contentLeft);
    const auto y = (float) subtitleTop;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto textWidth = (float) juce::jmax (0, textWidths[i]);
        x -= textWidth;
        entries[i].text = { x, y, textWidth, 15.0f };
        x -= 13.0f;
        entries[i].square = { x, y + 4.0f, 9.0f, 9.0f };
        x -= 15.0f;
    }

    return entries;
}

int VisualAdviceLayout::getBarTop (int index) const noexcept
{
    return barsTop + barLineStep * index;
}

float VisualAdviceLayout::scaleFraction (const AdviceBar& bar, float value) noexcept
{
    // A zero-width or inverted scale counts as 0.001 wide, so the division below never divides by
    // zero.
    const auto span = juce::jmax (bar.scaleMax - bar.scaleMin, 0.001f);
    const auto fraction = (value - bar.scaleMin) / span;

    // A value or scale that is not a number has no place on the track: the left end.
    if (std::isnan (fraction))
        return 0.0f;

    // On a scale from -10 to 10, the value 5 gives 0.75; values of -20 and 20 clamp to 0 and 1.
    return juce::jlimit (0.0f, 1.0f, fraction);
}

float VisualAdviceLayout::positionOf (const AdviceBar& bar, float value) const noexcept
{
    return trackX + trackWidth * scaleFraction (bar, value);
}

AdviceBarPlacement VisualAdviceLayout::placeBar (const AdviceBar& bar, int index) const noexcept
{
    AdviceBarPlacement placement;
    const auto y = (float) getBarTop (index);
    const auto trackRight = trackX + trackWidth;

    placement.showsDetail = bar.detail.isNotEmpty();
    placement.label = { (float) contentLeft, y, (float) labelWidth, placement.showsDetail ? 15.0f : 26.0f };

    if (placement.showsDetail)
        placement.detail = { (float) contentLeft, y + 15.0f, (float) labelWidth, 12.0f };

    placement.track = { trackX, y + 5.0f, trackWidth, 16.0f };

    if (bar.hasTarget)
    {
        const auto a = positionOf (bar, bar.targetMin);
        const auto b = positionOf (bar, bar.targetMax);
        // At least 2 pixels so that a range finer than the track still shows, kept on the track.
        const auto bandWidth = juce::jmin (juce::jmax (std::abs (b - a), 2.0f), juce::jmax (trackWidth, 2.0f));
        // The band starts at the lower of its two ends, pulled left so that it ends at the track's
        // right end at the latest, and never starts left of trackX.
        const auto left = juce::jmax (trackX, juce::jmin (juce::jmin (a, b), trackRight - bandWidth));
        placement.targetBand = { left, y + 5.0f, bandWidth, 16.0f };
        placement.showsTargetBand = true;
    }

    // The marker stands 2 pixels above and below the track and never beyond its ends.
    const auto markerLeft = juce::jlimit (trackX, juce::jmax (trackX, trackRight - 3.0f), positionOf (bar, bar.value) - 1.5f);
    placement.marker = { markerLeft, y + 3.0f, 3.0f, 20.0f };

    // The value column is right-aligned to the same 12-pixel margin used on the left.
    placement.valueText = { (float) (width - valueColumnWidth - contentLeft), y + 3.0f, (float) valueColumnWidth, 20.0f };
    return placement;
}

juce::Rectangle<int> VisualAdviceLayout::getFooterArea() const noexcept
{
    // The footer sits where a bar after the last one would start, 4 pixels lower.
    return { contentLeft, getBarTop (numBars) + 4, juce::jmax (0, width - 2 * contentLeft), 15 };
}
} // namespace nuvra
