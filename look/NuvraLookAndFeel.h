#pragma once

#include "look/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
/** The component name that makes a text button draw the three-bar settings icon instead of text. */
inline constexpr const char* settingsButtonName = "__settings__";

/** The look of the framework's widgets in the main plug-in: copies palette slots into this
    instance's colour ids and draws buttons, label fonts and rotary sliders in the product's style.

    Constructing one reads the saved scheme and applies it to the process-wide palette, so every
    editor opens in the scheme the user picked last. Buttons are always filled from the palette:
    the colour a button passes to drawButtonBackground is not used.
*/
class NuvraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Reads "colour_scheme" from the settings file (0 when absent or not a number, clamped to
        0..3) and applies it. */
    NuvraLookAndFeel();

    /** Applies `scheme` to the palette, then copies the palette into this instance's colour ids.
        Other instances keep their colours until they do the same. */
    void setColourScheme (NuvraColourScheme scheme);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The fill of a button: accent when toggled on, else control (brighter when highlighted),
        darker while pressed. */
    static juce::Colour buttonFillColour (bool toggledOn, bool highlighted, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvraLookAndFeel)
};
} // namespace nuvra
