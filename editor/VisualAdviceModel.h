#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace nuvra
{
/** How a summary card or bar stands against its genre target. Any value other than the first
    three counts as noTarget. */
namespace AdviceStatus
{
    constexpr int inRange = 0;
    constexpr int watch = 1;
    constexpr int actHere = 2;
    constexpr int noTarget = 3;

    /** The fixed colours of the first two statuses (the others follow the colour scheme). */
    inline constexpr juce::uint32 inRangeArgb = 0xff3fb058;
    inline constexpr juce::uint32 watchArgb = 0xffe07b00;

    /** The colour of a status: fixed green, fixed orange, then the scheme's accent for "act
        here" and its dim text colour for no target (and any unknown status). */
    juce::Colour colourOf (int status, juce::Colour accent, juce::Colour dimText) noexcept;
} // namespace AdviceStatus

/** One summary card of the visual advice view. */
struct AdviceRow
{
    juce::String label;      // the caption, e.g. "INTEGRATED LUFS"
    juce::String valueText;  // the measured value as shown
    juce::String targetText; // "target .. to .." (with the excess), or "no genre target"
    int status = AdviceStatus::noTarget;
};

/** One bar line of the visual advice view: a measurement placed against its genre target range on
    a scale from scaleMin (left end of the track) to scaleMax (right end). */
struct AdviceBar
{
    juce::String label;     // a band or channel name
    juce::String detail;    // a smaller second line (frequency range, stem type); empty for none
    juce::String valueText; // the verdict shown at the right
    float targetMin = 0.0f, targetMax = 0.0f; // meaningful only with hasTarget
    float value = 0.0f;
    float scaleMin = 0.0f, scaleMax = 0.0f;
    bool hasTarget = false;
    int status = AdviceStatus::noTarget;
};

/** Where one bar line's parts are drawn, in panel coordinates. */
struct AdviceBarPlacement
{
    juce::Rectangle<float> label, detail, track, targetBand, marker, valueText;
    bool showsDetail = false;
    bool showsTargetBand = false;
};

/** Where a legend entry's colour square and word go. */
struct AdviceLegendEntryPlacement
{
    juce::Rectangle<float> square, text;
};

/** The layout of the visual advice view for a panel size and content: title, a grid of up to four
    cards per row, the subtitle line with its legend, one 30-pixel line per bar and the footer.
    Content below the bottom edge is simply cut off (the view does not scroll). */
class VisualAdviceLayout
{
public:
    static constexpr int cardHeight = 62;
    static constexpr int cardRowStep = 70;
    static constexpr int barLineStep = 30;
    static constexpr float trackX = 134.0f;

    VisualAdviceLayout (int width, int height, int numCards, bool hasSubtitle, int numBars);

    /** The area of the empty-state text. */
    juce::Rectangle<int> getEmptyTextArea() const noexcept;

    juce::Rectangle<int> getTitleArea() const noexcept;

    int getNumColumns() const noexcept { return columns; }
    int getCardWidth() const noexcept { return cardWidth; }

    /** Card i, placed row by row. */
    juce::Rectangle<int> getCardBounds (int index) const noexcept;

    /** The top of the subtitle line: 38 without cards, else below the last card row. */
    int getSubtitleTop() const noexcept { return subtitleTop; }
    juce::Rectangle<int> getSubtitleArea() const noexcept;

    /** The legend entries from right to left ("genre target", "act here", "watch", "in range"),
        given the rounded-up widths of their words. */
    std::array<AdviceLegendEntryPlacement, 4> placeLegend (const std::array<int, 4>& rightToLeftTextWidths) const noexcept;

    /** The top of bar line i. */
    int getBarTop (int index) const noexcept;

    /** Width of the right-hand value column. */
    int getValueColumnWidth() const noexcept { return valueColumnWidth; }

    /** Width of every bar track (never negative). */
    float getTrackWidth() const noexcept { return trackWidth; }

    /** The x position of a value on a bar's track; values outside the scale sit at its ends. */
    float positionOf (const AdviceBar& bar, float value) const noexcept;

    /** Every part of bar line i. */
    AdviceBarPlacement placeBar (const AdviceBar& bar, int index) const noexcept;

    juce::Rectangle<int> getFooterArea() const noexcept;

    /** Where a value lies on a bar's scale, 0 (left end) to 1 (right end); values outside the
        scale are clamped to it, a scale without extent counts as 0.001 wide and a value that is
        not a number sits at the left end. */
    static float scaleFraction (const AdviceBar& bar, float value) noexcept;

private:
    int width, height;
    int numCards, numBars;
    int columns = 1, cardWidth = 0;
    int subtitleTop = 38, barsTop = 38;
    int valueColumnWidth = 0;
    float trackWidth = 0.0f;
};
} // namespace nuvra
