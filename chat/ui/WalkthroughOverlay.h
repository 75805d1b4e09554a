#pragma once

#include "chat/WalkthroughTour.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nuvra
{
/** The guided tour over the editor: dims everything except the part the current step explains and
    shows a card with the step's title and text, a step counter, "Skip tour", "Back" and "Next"
    ("Done" on the last step), and on the three spectrum steps a small animated illustration.

    It takes every click over its area, the cut-out included, so the editor below cannot be used
    while the tour shows; only its three buttons react. Hidden after construction; the editor adds
    it as a child, keeps it at its own size and starts it.

    Message thread only. The 33 ms timer runs only on the animated steps and repaints only the card.
*/
class WalkthroughOverlay : public juce::Component,
                           public juce::Timer
{
public:
    WalkthroughOverlay();
    ~WalkthroughOverlay() override;

    /** The rectangle, in the overlay's coordinates, that step `index` points at; no step has a
        target while it is not set. */
    std::function<juce::Rectangle<int> (int)> getTargetBounds;
    /** Called when the tour ends by "Done" or "Skip tour". */
    std::function<void()> onFinished;
    /** Called with the step index each time a step is shown. */
    std::function<void (int)> onStepChanged;

    /** Presents the current step: tells the owner, runs the timer on animated steps only, shows
        "Back" from the second step on, captions "Done" on the last step, lays out and repaints. */
    void showStep();

    /** The card of the current step in the overlay's coordinates. */
    juce::Rectangle<int> getCardBounds() const;

    /** The current step's target, empty when it has none. */
    juce::Rectangle<int> currentTarget() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    /** Advances the illustration and repaints the card. */
    void timerCallback() override;

    /** The card's buttons paint their own colours (transparent, or the accent for "Next") instead
        of the editor's button look. */
    struct TourBtnLaf : juce::LookAndFeel_V4
    {
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                                   bool isHighlighted, bool isDown) override;
    };

    WalkthroughTour tour;
    TourBtnLaf buttonLaf;
    juce::TextButton skipButton { "Skip tour" };
    juce::TextButton backButton { "Back" };
    juce::TextButton nextButton { "Next" };

private:
    void finish();
    void applyButtonColours();
    void paintIllustration (juce::Graphics&, juce::Rectangle<int> card) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WalkthroughOverlay)
};
} // namespace nuvra
