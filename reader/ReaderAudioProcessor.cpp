#include "reader/ReaderAudioProcessor.h"

#include "reader/ReaderAudioProcessorEditor.h"
#include "reader/SafeXml.h"

namespace nuvra
{
namespace
{
    constexpr const char* stateTag = "NUVRAReaderState";

    // The state is one element with two short attributes; a project that hands back anything much
    // larger or nested at all holds no state of ours.
    constexpr size_t maxStateBytes = 64 * 1024;
    constexpr int maxStateDepth = 4;
    constexpr int maxStateNodes = 64;
} // namespace

ReaderAudioProcessor::ReaderAudioProcessor() : ReaderAudioProcessor (ReaderLink::defaultBlockName()) {}

ReaderAudioProcessor::ReaderAudioProcessor (std::string blockName)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      holder (std::move (blockName))
{
}

ReaderAudioProcessor::~ReaderAudioProcessor() = default;

bool ReaderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

void ReaderAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    holder.resetPublishCount();
}

void ReaderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // An orphaned Reader neither measures nor publishes; without a block it measures only.
    if (holder.hasSharedBlock() && holder.getSlotIndex() < 0)
        return;

    if (! engine.analyseBlock (buffer))
        return;

    meterLufs.exchange (engine.getMeterLufs());
    meterPeakDb.exchange (engine.getMeterPeakDb());
    holder.publish (engine.getMeasures(), engine.getSampleRate());
}

juce::AudioProcessorEditor* ReaderAudioProcessor::createEditor()
{
    return new ReaderAudioProcessorEditor (*this);
}

void ReaderAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state (stateTag);
    state.setAttribute ("slot", holder.getSlotIndex());
    state.setAttribute ("name", holder.getChannelName());
    copyXmlToBinary (state, destData);
}

void ReaderAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read without the framework's parser, which recurses once per level of nesting: a crafted
    // project would take the host's stack.
    const auto state = SafeXml::readBinaryDocumentElement (data, sizeInBytes, maxStateBytes, maxStateDepth, maxStateNodes);

    if (state == nullptr || ! state->hasTagName (stateTag))
        return;

    holder.restoreSlot (state->getStringAttribute ("slot").getIntValue());

    if (! holder.isHostNameSet())
        holder.setChannelName (state->hasAttribute ("name") ? state->getStringAttribute ("name")
                                                            : juce::String ("Channel 1"));
}

void ReaderAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (properties.name.isNotEmpty())
        holder.setNameFromHost (properties.name);
}
} // namespace nuvra
