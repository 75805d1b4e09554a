#include "editor/NuvraPluginEditor.h"
#include "processor/NuvraAudioProcessor.h"

namespace nuvra
{
// The processor's editor factory lives here, beside the editor, so that the processor's own
// folder never needs to see the editor.
juce::AudioProcessorEditor* NuvraAudioProcessor::createEditor()
{
    return new NuvraPluginEditor (*this);
}
} // namespace nuvra
