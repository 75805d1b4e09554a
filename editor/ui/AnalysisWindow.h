#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
/** The analysis window's content: the spectrum popdown on the left and the phase popdown on the
    right. It shows the editor's two popdowns as its children but never owns or deletes them. */
class AnalysisCombinedView : public juce::Component
{
public:
    AnalysisCombinedView (juce::Component& spectrumPopdown, juce::Component& phasePopdown);
    ~AnalysisCombinedView() override;

    /** The phase column is max(300, width / 3), at most the whole width; the spectrum gets the rest. */
    void resized() override;

private:
    juce::Component::SafePointer<juce::Component> spectrum, phase;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisCombinedView)
};

/** The floating "NUVRA - Analysis" window. Its close button only hides it: the chat stays in the
    conversation it is in, and the next Spectrum press shows the window again. */
class AnalysisFloatingWindow : public juce::DocumentWindow
{
public:
    AnalysisFloatingWindow();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisFloatingWindow)
};
} // namespace nuvra
