/*
 * Lays out the editor's spectrum and phase popdowns side by side inside the floating analysis
 * window, which hides rather than closes.
 */
#include "editor/ui/AnalysisWindow.h"

namespace nuvra
{
AnalysisCombinedView::AnalysisCombinedView (juce::Component& spectrumPopdown, juce::Component& phasePopdown)
    : spectrum (&spectrumPopdown), phase (&phasePopdown)
{
    addAndMakeVisible (spectrumPopdown);
    addAndMakeVisible (phasePopdown);
}

AnalysisCombinedView::~AnalysisCombinedView()
{
    // The popdowns belong to the editor: hand them back rather than leave them pointing at us.
    for (auto& child : { spectrum, phase })
        if (auto* c = child.getComponent(); c != nullptr && c->getParentComponent() == this)
            removeChildComponent (c);
}

void AnalysisCombinedView::resized()
{
    const int w = getWidth(), h = getHeight();
    // Width 600 gives phase 300 and spectrum 300; width 1200 gives 400 and 800; width 250 gives
    // phase all 250 and spectrum 0.
    const int pw = juce::jmin (juce::jmax (300, w / 3), w);

    // Either SafePointer is null once its popdown has been deleted, so each is checked before use.
    if (phase != nullptr)
        phase->setBounds (w - pw, 0, pw, h);

    if (spectrum != nullptr)
        spectrum->setBounds (0, 0, w - pw, h);
}

AnalysisFloatingWindow::AnalysisFloatingWindow()
    : juce::DocumentWindow ("NUVRA - Analysis", juce::Colour (0xff10121a), juce::DocumentWindow::closeButton, true)
{
}

void AnalysisFloatingWindow::closeButtonPressed()
{
    setVisible (false);
}
} // namespace nuvra
