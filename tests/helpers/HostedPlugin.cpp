/*
 * Hosts a built VST3 bundle through JUCE's VST3 format and peels apart the layers of its saved
 * state. A host state is XML whose IComponent element carries the component state in base64. The
 * component state is the plug-in's own bytes followed by a JUCEPrivateData trailer.
 * componentStateOf and pluginStateOf strip these layers in turn, and hostStateWithComponentState
 * builds the outer one back. processInBlocks feeds a long buffer through processBlock in
 * fixed-size pieces.
 */
#include "helpers/HostedPlugin.h"

#include <cstring>

namespace nuvra::test
{
std::unique_ptr<juce::PluginDescription> describePlugin (const juce::String& bundlePath)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // The build passes the bundle as ".../Contents/<arch>/../.."; the host wants the bundle itself.
    format.findAllTypesForFile (types, juce::File (bundlePath).getFullPathName());

    if (types.isEmpty())
        return nullptr;

    // Only the first type found in the bundle is described.
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    const auto description = describePlugin (bundlePath);

    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    // The error text is dropped; a failed load shows only as null.
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    // Buses are enabled and the rate and block size set before prepareToPlay, so the plug-in
    // prepares for its full layout.
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::MemoryBlock hostStateWithComponentState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock result;

    // A host state that is not JUCE binary XML, or has no IComponent, gives an empty block.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            result.fromBase64Encoding (component->getAllSubText());

    return result;
}

juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& componentState)
{
    static const juce::String marker ("JUCEPrivateData");
    const auto size = componentState.getSize();
    const auto markerSize = (size_t) marker.length();

    // The trailer holds the private data, 8 further bytes, its little-endian 64-bit length, then
    // the marker. A state too short for this, or not ending in the marker, is returned whole.
    if (size < markerSize + 16
        || std::memcmp (static_cast<const char*> (componentState.getData()) + size - markerSize, marker.toRawUTF8(), markerSize) != 0)
        return componentState;

    juce::uint64 privateSize = 0;
    componentState.copyTo (&privateSize, (int) (size - markerSize - 8), 8);
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    // A length larger than the state leaves the state unchanged.
    if (privateSize + markerSize + 16 > size)
        return componentState;

    // With the 15-character marker and 100 bytes of private data, a 1000-byte state keeps its
    // first 1000 - 100 - 15 - 16 = 869 bytes.
    return { componentState.getData(), size - (size_t) privateSize - markerSize - 16 };
}

std::unique_ptr<juce::XmlElement> savedOwnState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto own = componentStateOf (saved);
    return juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
}

juce::MemoryBlock savedOwnBytes (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    return pluginStateOf (componentStateOf (saved));
}

void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The block is as wide as the plug-in's inputs and outputs too; channels beyond the buffer are
    // cleared to silence on each pass and never copied back.
    const int channels = juce::jmax (buffer.getNumChannels(), plugin.getTotalNumInputChannels(),
                                     plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block is shorter: 1000 samples in blocks of 512 go as 512, then 488.
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        block.setSize (channels, n, false, false, true);
        block.clear();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, buffer, ch, start, n);

        plugin.processBlock (block, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, start, block, ch, 0, n);
    }
}
} // namespace nuvra::test
