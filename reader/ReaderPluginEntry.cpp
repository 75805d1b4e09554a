/*
 * Creates the Reader's audio processor when the plug-in wrapper asks for one.
 */
#include "reader/ReaderAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new nuvra::ReaderAudioProcessor();
}
