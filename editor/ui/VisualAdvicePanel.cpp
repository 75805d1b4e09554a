/*
 * Paints the chat's visual advice: a title, value cards, an optional subtitle with a colour
 * legend, horizontal bars and a footer, or a centred message when there is nothing to show.
 * setAdviceData and clearAdvice each replace all earlier content and repaint; every paint asks
 * VisualAdviceLayout for the areas from the current size and counts. The 700 ms timer only calls
 * onTick, and the panel lets mouse clicks through.
 */
#include "editor/ui/VisualAdvicePanel.h"

#include "look/ThemePalette.h"

namespace nuvra
{
namespace
{
/** One line of text, vertically centred, never with an ellipsis: a text wider than its area is
    first narrowed (down to 70 % of its width) and only then cut at the area's edge. */
void drawLine (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Rectangle<float> area,
               juce::Justification justification)
{
    const auto textWidth = font.getStringWidthFloat (text);

    // E.g. 200 px of text in 160 px scales to 0.8; in 100 px, 0.5 is raised to 0.7 and the rest is
    // cut. The second test keeps the division off zero.
    if (textWidth > area.getWidth() && textWidth > 0.0f)
        font.setHorizontalScale (juce::jmax (0.7f, area.getWidth() / textWidth));

    g.setFont (font);
    g.drawText (text, area, justification, false);
}

// The order must match the squares in paintLegend and the widths handed to placeLegend.
const juce::StringArray& legendWords()
{
    // Right to left, as the legend is laid out from the right edge.
    static const juce::StringArray words { "genre target", "act here", "watch", "in range" };
    return words;
}
} // namespace

VisualAdvicePanel::VisualAdvicePanel()
    : emptyText ("Run an analysis and the visual view fills in here.")
{
    // With both flags false, clicks go to whatever lies behind the panel.
    setInterceptsMouseClicks (false, false);
    startTimer (700);
}

VisualAdvicePanel::~VisualAdvicePanel()
{
    stopTimer();
}

void VisualAdvicePanel::timerCallback()
{
    if (onTick)
        onTick();
}

void VisualAdvicePanel::setAdviceData (const juce::String& newTitle, std::vector<AdviceRow>&& newRows,
                                       const juce::String& newSubtitle, std::vector<AdviceBar>&& newBars,
                                       const juce::String& newFooter)
{
    title = newTitle;
    subtitle = newSubtitle;
    footer = newFooter;
    rows = std::move (newRows);
    bars = std::move (newBars);
    // The caller's vectors are emptied rather than left moved-from.
    newRows.clear();
    newBars.clear();
    // Clearing the message is what switches paint from the hint to the content.
    emptyText.clear();
    repaint();
}

void VisualAdvicePanel::clearAdvice (const juce::String& text)
{
    title.clear();
    rows.clear();
    subtitle.clear();
    bars.clear();
    footer.clear();
    emptyText = text;
    repaint();
}

juce::Colour VisualAdvicePanel::statusColour (int status)
{
    // The status is mapped by AdviceStatus, given accent and dimText to choose from.
    return AdviceStatus::colourOf (status, ThemePalette::accent, ThemePalette::dimText);
}

juce::Colour VisualAdvicePanel::targetColour()
{
    return ThemePalette::border.brighter (0.25f);
}

void VisualAdvicePanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::inset);

    // Built on every paint from size and counts, so resizes need no resized().
    const VisualAdviceLayout layout (getWidth(), getHeight(), (int) rows.size(), subtitle.isNotEmpty(), (int) bars.size());

    // While a message is set, every content field is ignored.
    if (emptyText.isNotEmpty())
    {
        g.setColour (ThemePalette::dimText);
        g.setFont (juce::Font (13.5f, juce::Font::plain));
        g.drawFittedText (emptyText, layout.getEmptyTextArea(), juce::Justification::centred, 4);
        return;
    }

    g.setColour (ThemePalette::text);
    drawLine (g, title, juce::Font (15.0f, juce::Font::bold), layout.getTitleArea().toFloat(), juce::Justification::centredLeft);

    for (size_t i = 0; i < rows.size(); ++i)
        paintCard (g, rows[i], layout.getCardBounds ((int) i));

    if (subtitle.isNotEmpty())
    {
        g.setColour (ThemePalette::text);
        drawLine (g, subtitle, juce::Font (11.5f, juce::Font::bold), layout.getSubtitleArea().toFloat(),
                  juce::Justification::centredLeft);
        paintLegend (g, layout);
    }

    // placeBar gets the bar and its index and decides whether the detail and target band appear.
    for (size_t i = 0; i < bars.size(); ++i)
        paintBar (g, bars[i], layout.placeBar (bars[i], (int) i));

    if (footer.isNotEmpty())
    {
        g.setColour (ThemePalette::dimText);
        drawLine (g, footer, juce::Font (11.0f, juce::Font::plain), layout.getFooterArea().toFloat(),
                  juce::Justification::centredLeft);
    }
}

void VisualAdvicePanel::paintCard (juce::Graphics& g, const AdviceRow& row, juce::Rectangle<int> card) const
{
    const auto area = card.toFloat();
    g.setColour (ThemePalette::control);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (area, 6.0f, 0.75f);

    const auto x = area.getX() + 9.0f, y = area.getY(), w = juce::jmax (0.0f, area.getWidth() - 18.0f);
    const juce::Font small (10.5f, juce::Font::plain);

    g.setColour (ThemePalette::dimText);
    drawLine (g, row.label, small, { x, y + 6.0f, w, 13.0f }, juce::Justification::centredLeft);
    g.setColour (statusColour (row.status));
    // The value alone takes the status colour; label and target stay dim.
    drawLine (g, row.valueText, juce::Font (19.0f, juce::Font::bold), { x, y + 20.0f, w, 22.0f }, juce::Justification::centredLeft);
    g.setColour (ThemePalette::dimText);
    drawLine (g, row.targetText, small, { x, y + 44.0f, w, 13.0f }, juce::Justification::centredLeft);
}

void VisualAdvicePanel::paintLegend (juce::Graphics& g, const VisualAdviceLayout& layout) const
{
    const juce::Font font (10.5f, juce::Font::plain);
    const auto& words = legendWords();
    // Widths are rounded up so placeLegend never reserves less than the text needs.
    std::array<int, 4> widths {};

    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = (int) std::ceil (font.getStringWidthFloat (words[(int) i]));

    // Same order as legendWords: target, act here, watch, in range.
    const juce::Colour squares[] = { targetColour(), statusColour (AdviceStatus::actHere),
                                     statusColour (AdviceStatus::watch), statusColour (AdviceStatus::inRange) };
    const auto entries = layout.placeLegend (widths);
    g.setFont (font);

    // entries indexes the four-entry words and squares, so placeLegend must return at most four.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        g.setColour (ThemePalette::dimText);
        g.drawText (words[(int) i], entries[i].text, juce::Justification::centredLeft, false);
        g.setColour (squares[i]);
        g.fillRect (entries[i].square);
    }
}

void VisualAdvicePanel::paintBar (juce::Graphics& g, const AdviceBar& bar, const AdviceBarPlacement& placement) const
{
    g.setColour (ThemePalette::text);
    drawLine (g, bar.label, juce::Font (12.5f, juce::Font::plain), placement.label, juce::Justification::centredRight);

    if (placement.showsDetail)
    {
        g.setColour (ThemePalette::dimText);
        drawLine (g, bar.detail, juce::Font (10.0f, juce::Font::plain), placement.detail, juce::Justification::centredRight);
    }

    g.setColour (ThemePalette::control);
    g.fillRoundedRectangle (placement.track, 4.0f);

    // Drawn order is track, target band, marker, so the marker stays on top.
    if (placement.showsTargetBand)
    {
        g.setColour (targetColour());
        g.fillRoundedRectangle (placement.targetBand, 3.0f);
    }

    const auto colour = statusColour (bar.status);
    g.setColour (colour);
    g.fillRoundedRectangle (placement.marker, 1.5f);
    // The value text keeps the status colour set for the marker.
    drawLine (g, bar.valueText, juce::Font (11.5f, juce::Font::plain), placement.valueText, juce::Justification::centredRight);
}
} // namespace nuvra
