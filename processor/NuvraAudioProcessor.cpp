#include "processor/NuvraAudioProcessor.h"

#include "processor/PluginState.h"

#include <cmath>

namespace nuvra
{
NuvraAudioProcessor::NuvraAudioProcessor() : NuvraAudioProcessor (ReaderLink::defaultBlockName()) {}

NuvraAudioProcessor::NuvraAudioProcessor (std::string blockName)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      runningAudioCountsAsPlaying (wrapperType == wrapperType_Standalone),
      channelLink (std::move (blockName))
{
    // A project's files are decoded off the message thread when it is restored: many long stems
    // would otherwise hold up the host's whole user interface while the project opens.
    slots.setBackgroundDecoder ([this] (BackgroundJobs::Job job) { return startBackgroundJob (std::move (job)); });
}

NuvraAudioProcessor::~NuvraAudioProcessor()
{
    // Background jobs read the slots and the measures: they end before anything else does.
    backgroundJobs.stopAndJoinAll();
}

void NuvraAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
    meters.prepare (sampleRate);
    bands.prepare (sampleRate);
    captureStats.prepare (sampleRate);
    {
        const juce::ScopedLock sl (captureRingLock);
        captureRing.prepare (sampleRate);
    }
}

void NuvraAudioProcessor::releaseResources()
{
    // In the stand-alone program the audio device has stopped: so has "playback".
    if (runningAudioCountsAsPlaying)
        transportPlaying.exchange (false);
}

void NuvraAudioProcessor::readPlayHead() noexcept
{
    bool playing = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const juce::int64 samples = position->getTimeInSamples().orFallback (0);
            playheadSamples.exchange (samples);
            playing = position->getIsPlaying();

            // A start near the project start (or without a position) begins a fresh measurement.
            if (playing && ! transportPlaying.load() && samples < (juce::int64) std::floor (2.0 * currentSampleRate))
                resetMeters();
        }
    }

    if (runningAudioCountsAsPlaying && ! playing)
    {
        // The stand-alone wrapper's play head never plays; audio arriving means the user plays.
        playing = true;

        if (! transportPlaying.load())
            resetMeters();
    }

    transportPlaying.exchange (playing);
}

void NuvraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    readPlayHead();

    // The audio passes on as it came; the meters read samples that are no audio as silence.
    measurable.forEachPiece (buffer, [this] (const juce::AudioBuffer<float>& block) { measureBlock (block); });
}

void NuvraAudioProcessor::measureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    meters.updateMasterLoudness (buffer);
    meters.updateMasterStereoDynamics (buffer, bands.getBandShares(), bands.getBandLevels());

    MasterBandAnalyser::MeterInputs inputs;
    inputs.frontSnapshot = &meters.getLastSnapshot();
    inputs.integratedLufs = meters.getIntegratedLufs();
    inputs.momentaryLufs = meters.getMomentaryLufs();
    inputs.peakDb = meters.getPeakDb();
    inputs.masterLoudnessRange = masterLoudnessRange.load();
    inputs.loudnessHistoryCount = meters.getLoudnessHistoryCount();
    bands.updateMasterBands (buffer, inputs);

    captureRing.write (buffer);
    captureStats.add (buffer, meters.getLastBlockTruePeak());
    bands.feedDisplaySpectrum (buffer);
}

void NuvraAudioProcessor::resetMeters() noexcept
{
    meters.reset();
    fullMixLoudnessRange.exchange (-1.0f);
    masterLoudnessRange.exchange (-1.0f);
    loudnessSpread.exchange (-1.0f);
    captureRing.reset();
    bands.reset();
    meterResetCount.fetch_add (1);
}

AnalysisSnapshot NuvraAudioProcessor::getMasterSnapshot() const
{
    AnalysisSnapshot snapshot (meters.readLiveSnapshot());
    projectMemory.labelSnapshot (snapshot);
    return snapshot;
}

ChannelReading NuvraAudioProcessor::getMasterReading() const
{
    const auto measures = bands.readMasterReading();
    return ChannelReading (measures, measures.active ? juce::String ("Master Bus") : juce::String());
}

ChannelReading NuvraAudioProcessor::readChannelSlot (int channel)
{
    ChannelReading reading;

    if (channelLink.readLiveSlot (channel, reading))
        return reading;

    return channel == 0 ? getMasterReading() : ChannelReading {};
}

ChosenStemTypes NuvraAudioProcessor::getChosenStemTypes()
{
    ChosenStemTypes chosen;
    const auto choices = projectMemory.getStemTypeChoices();
    channelLink.reopenIfClosed();

    for (int channel = 0; channel < StemReferenceSlots::numStemSlots; ++channel)
    {
        const auto& type = choices[(size_t) channel];

        if (type.isEmpty())
            continue;

        // The name the channel's chip shows: its Reader's, else the stem loaded on it.
        auto name = channelLink.getChannelName (channel);

        if (name.isEmpty())
            if (const auto stem = slots.getStemSlotState (channel); stem.loaded)
                name = stem.name;

        chosen.add (name, type);
    }

    return chosen;
}

void NuvraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A project whose NUVRA data could not be read gets that data back as it was, until the user
    // changes something here.
    if (refusedState.copyIfUnchanged (destData, getUserChangeCount()))
        return;

    // Any thread: the project memory and the slots each hand out a consistent copy under their own
    // lock while the message thread goes on changing them.
    PluginState::writeBinary (*PluginState::createElement (projectMemory.copyForSaving(), slots), destData);
}

void NuvraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto reading = PluginState::read (data, sizeInBytes);
    auto& restored = reading.state;

    if (! restored.has_value())
    {
        projectMemory.makeSessionIdIfMissing();

        if (reading.refusal.isNotEmpty())
            refusedState.hold (data, (size_t) sizeInBytes, reading.refusal, getUserChangeCount());

        return;
    }

    refusedState.release();
    projectMemory.restore (restored->memory);
    chatHistoryRestored.sendChangeMessage();

    slots.restoreSavedSlots (restored->references, restored->stems);
    slots.postReloadJobs (restored->getReferenceReloadList(), restored->getStemReloadList());
}
} // namespace nuvra
