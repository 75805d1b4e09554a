#pragma once

#include "editor/VisualAdviceModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace nuvra
{
/** The VISUAL alternative to the chat history: a picture of the last analysis of the current view,
    drawn as a title, a grid of summary cards and a list of bars that place each measurement against
    its genre target. It only paints what it is given; its owner refreshes the content from the
    panel's own 700 ms timer (onTick), which runs for the panel's whole life.

    Takes no mouse clicks and has no children; content below its bottom edge is cut off.
*/
class VisualAdvicePanel : public juce::Component,
                          private juce::Timer
{
public:
    /** Called on every timer tick when set. */
    std::function<void()> onTick;

    /** Starts empty with the invitation to run an analysis, and starts the timer. */
    VisualAdvicePanel();
    ~VisualAdvicePanel() override;

    /** Shows this content (the lists are moved in) and repaints. */
    void setAdviceData (const juce::String& title, std::vector<AdviceRow>&& rows, const juce::String& subtitle,
                        std::vector<AdviceBar>&& bars, const juce::String& footer);

    /** Drops the content and shows only `text`, centred; repaints. */
    void clearAdvice (const juce::String& text);

    /** The text shown instead of content; empty while content shows. */
    const juce::String& getEmptyText() const noexcept { return emptyText; }
    const juce::String& getTitle() const noexcept { return title; }
    const std::vector<AdviceRow>& getRows() const noexcept { return rows; }
    const std::vector<AdviceBar>& getBars() const noexcept { return bars; }

    /** The colour of a status in the current colour scheme. */
    static juce::Colour statusColour (int status);

    /** The colour of a genre target band (and its legend square) in the current scheme. */
    static juce::Colour targetColour();

    void paint (juce::Graphics&) override;

    /** The timer's work, callable directly (tests drive timers by hand). */
    void timerCallback() override;

private:
    void paintCard (juce::Graphics&, const AdviceRow&, juce::Rectangle<int> card) const;
    void paintLegend (juce::Graphics&, const VisualAdviceLayout&) const;
    void paintBar (juce::Graphics&, const AdviceBar&, const AdviceBarPlacement&) const;

    juce::String title, subtitle, footer;
    juce::String emptyText;
    std::vector<AdviceRow> rows;
    std::vector<AdviceBar> bars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualAdvicePanel)
};
} // namespace nuvra
