#pragma once

#include "editor/spectrum/SpectrumAnalysis.h"
#include "editor/ui/CachedBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace nuvra
{
class NuvraAudioProcessor;

/** The geometry of the spectrum plot of a w × h popdown: the plot (12, 22, W, H) with a log
    frequency scale 20 Hz..20 kHz and a level scale -84..-12 dB. */
struct FftScale
{
    float w, h;
    float W = w - 52.0f, H = h - 50.0f;

    float x (float f) const { return 12.0f + W * std::log (juce::jlimit (20.0f, 20000.0f, f) / 20.0f) / std::log (1000.0f); }
    float y (float dB) const { return 22.0f + H * (1.0f - (juce::jlimit (-84.0f, -12.0f, dB) + 84.0f) / 72.0f); }
    float bottom() const { return 22.0f + H; }
};

/** The live frequency view of the main plug-in: a band map of the seven bands ("FREQUENCY MAP":
    a thin bar per channel, the master's profile, the references' marks and a masking, buildup or
    hot tag per band) or the master's log-frequency spectrum with the reference curves ("FFT
    ANALYZER").

    Its 66 ms timer runs from construction to destruction, shown or not, because it is what feeds
    the processor's averaging accumulators (see SpectrumAnalysis). While the popdown is visible in
    the band map it also sends a note about the most pressing band problem to onNote.

    Message thread only. The owner lays it out.
*/
class SpectrumPopdown : public juce::Component,
                        private juce::Timer
{
public:
    explicit SpectrumPopdown (NuvraAudioProcessor& processor);
    ~SpectrumPopdown() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One tick of the live state, the note step and a repaint (the timer's work). */
    void timerCallback() override;

    /** Shows the band map (0) or the spectrum (1). */
    void setView (int newView);
    int getView() const noexcept { return view; }

    /** Receives a new note; `pairNote` is true for a masking note. */
    std::function<void (const juce::String& text, bool pairNote)> onNote;
    /** Called when the note state changes to "no note". */
    std::function<void()> onNoteCleared;
    /** Called by the "x" button; without it the button hides the popdown. */
    std::function<void()> onClose;

    NuvraAudioProcessor& processor;
    juce::TextButton closeButton { "x" };
    juce::TextButton bandsButton { "Bands" };
    juce::TextButton fftButton { "FFT" };
    bool showReference[SpectrumAnalysis::numReferences] { true, true, true };
    juce::TextButton referenceButtons[SpectrumAnalysis::numReferences] { juce::TextButton ("R1"), juce::TextButton ("R2"),
                                                                         juce::TextButton ("R3") };
    SpectrumAnalysis analysis;

private:
    void styleButtons();
    void paintBandsView (juce::Graphics&);
    void paintFftView (juce::Graphics&);
    void paintBandsBackground (juce::Graphics&) const;
    void paintFftBackground (juce::Graphics&) const;

    /** The line through bins firstBin..lastBin, one point per pixel column at its loudest bin. */
    template <typename LevelOfBin>
    static juce::Path buildCurve (const FftScale&, float hz, int firstBin, int lastBin, LevelOfBin&& levelOfBin);

    int view = 0;
    CachedBackground background;
    juce::uint64 styledPalette = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumPopdown)
};
} // namespace nuvra
