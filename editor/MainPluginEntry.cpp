/*
 * Host entry point: creates a new NuvraAudioProcessor for the plugin host.
 */
#include "processor/NuvraAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new nuvra::NuvraAudioProcessor();
}
