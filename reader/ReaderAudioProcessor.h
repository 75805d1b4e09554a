/*
 * Declares the Reader plug-in processor, which owns a slot holder and a measurement engine.
 * prepareToPlay readies the engine, and processBlock runs each block through the engine and hands
 * the measures to the holder for publishing. Two atomic floats carry the meter readings from the
 * audio thread to the editor. The saved state holds the slot index and the channel name, but a
 * name already set by the host is kept over the saved one. Only matching mono or matching stereo
 * input and output layouts are accepted.
 */
#pragma once

#include "reader/ReaderMeasurementEngine.h"
#include "reader/ReaderSlotHolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace nuvra
{
/** The Reader plug-in: passes its channel through unchanged, measures it and publishes the
    measures into its slot of the shared block. */
class ReaderAudioProcessor : public juce::AudioProcessor
{
public:
    ReaderAudioProcessor();
    /** Tests use their own shared block. */
    explicit ReaderAudioProcessor (std::string blockName);
    ~ReaderAudioProcessor() override;

    const juce::String getName() const override { return "NUVRA Reader"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Stores a saved channel name (empty becomes "Channel"). Message thread. */
    void setChannelName (const juce::String& name) { holder.setChannelName (name); }

    juce::String getChannelName() const { return holder.getChannelName(); }
    int getSlotIndex() const noexcept { return holder.getSlotIndex(); }
    const ReaderSlotHolder& getSlotHolder() const noexcept { return holder; }
    const ReaderMeasurementEngine& getEngine() const noexcept { return engine; }

    float getMeterLufs() const noexcept { return meterLufs.load(); }
    float getMeterPeakDb() const noexcept { return meterPeakDb.load(); }

private:
    // Declared before the engine, so it is constructed first and destroyed last.
    ReaderSlotHolder holder;
    ReaderMeasurementEngine engine;
    // Written by processBlock on the audio thread and read by the editor through the getters. Both
    // start at -70, the engine's level floor, so the meters show that value until a block has been
    // measured.
    std::atomic<float> meterLufs { -70.0f };
    std::atomic<float> meterPeakDb { -70.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaderAudioProcessor)
};
} // namespace nuvra
