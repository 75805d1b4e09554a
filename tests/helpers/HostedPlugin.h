#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace nuvra::test
{
/** Loads a built VST3 bundle through the framework's own VST3 hosting, as a DAW would, and
    prepares it to play stereo in and out. Null when the bundle cannot be loaded. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate, int blockSize);

/** The description the host reads from a bundle (name, vendor, version, category...). */
std::unique_ptr<juce::PluginDescription> describePlugin (const juce::String& bundlePath);

/** The state a host hands back to a hosted VST3 plug-in, carrying `componentState` as the plug-in's
    own saved bytes (the framework's hosting wraps them in its "VST3PluginState" element). */
juce::MemoryBlock hostStateWithComponentState (const juce::MemoryBlock& componentState);

/** The plug-in's own saved bytes inside a host state; empty when there are none. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

/** What the plug-in's getStateInformation wrote, inside its component state: the framework's VST3
    wrapper appends data of its own (ending "JUCEPrivateData"), which it takes off again before a
    restore reaches the plug-in. */
juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& componentState);

/** The plug-in's own saved state (as the host would save it) read back as XML; null when there is none. */
std::unique_ptr<juce::XmlElement> savedOwnState (juce::AudioPluginInstance& plugin);

/** The bytes the plug-in's getStateInformation wrote, taken from a host's save of it. */
juce::MemoryBlock savedOwnBytes (juce::AudioPluginInstance& plugin);

/** Runs `buffer` through the plug-in in blocks of `blockSize` samples, in place. */
void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize);
} // namespace nuvra::test
