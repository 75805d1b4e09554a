#pragma once

#include "editor/spectrum/PhaseReadout.h"
#include "editor/ui/CachedBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nuvra
{
class NuvraAudioProcessor;

/** The live stereo view of the master bus: an impressionistic goniometer, a phase-correlation
    meter, a stereo-width meter, a verdict badge and a width hint.

    The goniometer is a 160 × 160 picture that the 50 ms timer updates in place (a translucent fade
    and 14 dots per tick); paint only scales it and draws a few shapes over it. It reads only the
    processor's atomic master meters and its double-buffered live snapshot, takes no lock and feeds
    nothing. Message thread only; the owner lays it out.
*/
class PhasePopdown : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int goniometerSize = 160;

    explicit PhasePopdown (NuvraAudioProcessor& processor);
    ~PhasePopdown() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One 50 ms step: smoothing, the goniometer picture, a repaint. */
    void timerCallback() override;

    /** Called by the "x" button; without it the button hides the popdown. */
    std::function<void()> onClose;

    NuvraAudioProcessor& processor;
    juce::Image goniometer;
    juce::Random random;
    juce::TextButton closeButton { "x" };
    PhaseReadout readout;
    float holdWidth = 0.0f;
    int holdTicks = 0;

private:
    /** Gives the "x" button the palette's colours: it sits in the analysis window, outside the
        editor's look-and-feel, so a scheme change reaches it only through here. */
    void styleCloseButton();
    void drawIntoGoniometer (float correlation, float mid, float side);
    void clearGoniometer();
    void paintStaticParts (juce::Graphics&) const;

    CachedBackground background;
    juce::Colour goniometerFill;
    juce::uint64 styledPalette = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhasePopdown)
};
} // namespace nuvra
