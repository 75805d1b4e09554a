#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace nuvra
{
/** One step of the guided tour: its title and its text. */
struct WalkthroughStep
{
    const char* title;
    const char* text;
};

/** The rectangles of the parts of the editor that the tour points at, all in the editor's
    coordinates. The editor gathers them; `targetFor` turns them into a step's target. */
struct WalkthroughTargetParts
{
    juce::Rectangle<int> genreButton;
    juce::Rectangle<int> stemsTab, masteringTab;
    /** The channel chips that exist, are visible and are wider than 0. */
    std::vector<juce::Rectangle<int>> channelChips;
    juce::Rectangle<int> contextStrip;
    juce::Rectangle<int> analyzeButton;
    juce::Rectangle<int> textButton, visualButton;
    /** The first and the third reference chip; empty when that chip does not exist. */
    juce::Rectangle<int> firstReference, thirdReference;
    bool hasFirstReference = false, hasThirdReference = false;
    juce::Rectangle<int> spectrumButton;
    juce::Rectangle<int> settingsButton;
};

/** The guided tour without a window: the twelve steps, where the user is in them, and the geometry
    of one step (the card, the undimmed cut-out around the target, the dimmed bands, the buttons)
    and of its animated illustrations. The overlay component paints what this class computes.

    Plain data, message thread only.
*/
class WalkthroughTour
{
public:
    /** The steps in tour order; a step's number is its index in `steps()`. */
    enum Step
    {
        welcome,
        genre,
        modes,
        stemsAndReader,
        howToAnalyze,
        textOrVisuals,
        references,
        spectrumViews,
        maskingRadar,
        phaseAndStereo,
        setup,
        ready
    };

    static constexpr int numSteps = ready + 1;
    static constexpr int lastStep = numSteps - 1;

    /** The twelve steps in tour order. */
    static const std::array<WalkthroughStep, numSteps>& steps();

    /** The three spectrum steps (spectrum views, masking radar, phase and stereo) animate their
        illustration. */
    static bool isAnimatedStep (int step) noexcept { return step >= spectrumViews && step <= phaseAndStereo; }

    /** The part of the editor a step points at, from the parts' rectangles; empty on the steps
        without a target (the card is then centred over the dimmed editor). */
    static juce::Rectangle<int> targetFor (int step, const WalkthroughTargetParts& parts);

    //==============================================================================================
    /** Back to the first step (the phase keeps growing across tours). */
    void restart() noexcept { step = welcome; }

    /** "Next": moves on and returns false, or on the last step ("Done") returns true: the tour ends. */
    bool next() noexcept;

    /** "Back": moves back and returns true, or on the first step does nothing and returns false. */
    bool back() noexcept;

    /** Advances the illustration animation by one 33 ms tick. */
    void advanceAnimation() noexcept { illustrationPhase += 1.0f / 30.0f; }

    bool isBackVisible() const noexcept { return step > 0; }
    /** "Next", or "Done" on the last step. */
    juce::String nextCaption() const { return step == lastStep ? "Done" : "Next"; }
    /** The step counter, e.g. "8 / 12". */
    juce::String counterText() const { return juce::String (step + 1) + " / " + juce::String (numSteps); }

    //==============================================================================================
    // Geometry of the current step on an overlay of `width` x `height`

    /** A target counts only when it is wider and taller than 0. */
    static bool isTarget (juce::Rectangle<int> target) noexcept { return target.getWidth() > 0 && target.getHeight() > 0; }

    /** The card: centred without a target; beside a target taller than half the overlay; else below
        it, or above it when there is no room below. */
    juce::Rectangle<int> cardBounds (int width, int height, juce::Rectangle<int> target) const noexcept;

    /** The undimmed area around a target: the target grown by 6 on every side. */
    static juce::Rectangle<int> cutOut (juce::Rectangle<int> target) noexcept;

    /** The dimmed areas: the whole overlay without a target; with one, the bands above and below the
        cut-out across the full width and left and right of it at its height, each within the overlay
        (empty bands left out). */
    static std::vector<juce::Rectangle<int>> dimmedAreas (int width, int height, juce::Rectangle<int> target);

    struct ButtonBounds
    {
        juce::Rectangle<int> skip, back, next;
    };

    /** "Skip tour" at the card's bottom left, "Back" and "Next" at its bottom right. */
    static ButtonBounds buttonBounds (juce::Rectangle<int> card) noexcept;

    /** The step counter's box, in the button row between "Skip tour" and "Back" (inside the
        transparent "Skip tour" button its text would run into the button's caption). */
    static juce::Rectangle<int> counterBounds (juce::Rectangle<int> card) noexcept;

    /** The box of the step's text: 96 high on the animated steps, the card's height less 102 else. */
    juce::Rectangle<int> textBounds (juce::Rectangle<int> card) const noexcept;

    /** The illustration frame of an animated step, and the inner rectangle drawn into. */
    static juce::Rectangle<int> illustrationFrame (juce::Rectangle<int> card) noexcept;
    static juce::Rectangle<int> illustrationInner (juce::Rectangle<int> frame) noexcept;

    //==============================================================================================
    // The illustrations' motion (p is the illustration phase)

    /** The height (0.06..1) of band bar `index` (0..6, lowest band first). */
    static float bandBarValue (int index, float p) noexcept;

    /** The spectrum curve at t (0..1 across the frame), limited to 0.05..0.95. */
    static float curveValue (float t, float p) noexcept;

    /** The goniometer's dot cloud: fixed places from drand48's generator started at 42, breathing
        with the phase. */
    struct GoniometerDot
    {
        float x, y; // top-left corner of the 2-pixel dot
    };

    static constexpr int numGoniometerDots = 140;

    /** The stereo width the goniometer breathes with: 0.45 + 0.25 sin (0.9 p). */
    static float goniometerWidth (float p) noexcept;

    /** The 140 dots of a goniometer of size d centred on (gx, gy). */
    static std::array<GoniometerDot, numGoniometerDots> goniometerDots (float gx, float gy, float d, float p) noexcept;

    /** drand48's generator: 48-bit linear congruential, multiplier 0x5DEECE66D, increment 11. */
    struct Drand48
    {
        juce::uint64 state = 42;
        /** The next output in 0..1: bits 16 to 47 of the new state over 2^32. */
        double next() noexcept;
    };

    //==============================================================================================
    int step = welcome;
    float illustrationPhase = 0.0f;
};
} // namespace nuvra
