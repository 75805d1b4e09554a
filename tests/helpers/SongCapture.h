#pragma once

#include "helpers/ProcessorTestKit.h"
#include "helpers/SongMaker.h"

#include "platform/Clock.h"
#include "processor/NuvraAudioProcessor.h"
#include "reader/ReaderAudioProcessor.h"
#include "report/ReportBuilderState.h"

#include <map>
#include <memory>

namespace nuvra::test
{
/** A host playing a song: every stem through its own Reader plug-in on the test's shared block
    (the stem's name given as the host's track name), the mix through the main processor, in
    480-sample blocks at 48 kHz, so that three blocks make one 30 ms tick of the capture timer. The
    clock advances 30 ms per tick. After the song, or after stop(), the transport stops and the host
    goes on processing silence, as hosts do. */
class SongHost
{
public:
    static constexpr int blockSize = 480;
    static constexpr double tickMs = 30.0;

    SongHost (const song::Song& songToPlay, const std::string& blockName, NuvraAudioProcessor& mainProcessor)
        : song (songToPlay), processor (mainProcessor)
    {
        const double rate = song.options.sampleRate;
        samplesPerTick = (int) std::lround (rate * tickMs / 1000.0);

        for (const auto& stem : song.stems)
        {
            auto reader = std::make_unique<ReaderAudioProcessor> (blockName);
            reader->prepareToPlay (rate, blockSize);
            juce::AudioProcessor::TrackProperties properties;
            properties.name = stem.name;
            reader->updateTrackProperties (properties);
            channels[stem.name] = reader->getSlotIndex();
            readers.push_back (std::move (reader));
        }

        playHead.playing = true;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSize);
    }

    ~SongHost() { processor.setPlayHead (nullptr); }

    /** The Reader channel (slot) that carries the named stem, -1 when none. */
    int channelOf (const juce::String& stemName) const
    {
        const auto found = channels.find (stemName);
        return found != channels.end() ? found->second : -1;
    }

    /** The transport stops; the host keeps processing (silence). */
    void stop() noexcept { playHead.playing = false; }

    /** The transport starts (again) where it stopped. */
    void play() noexcept { playHead.playing = true; }

    /** The song's position goes back to its start (the transport state is kept). */
    void rewind() noexcept { position = 0; }

    /** The song's position moves to `seconds` into it (the transport state is kept). */
    void moveTo (double seconds) noexcept { position = (int) std::lround (seconds * song.options.sampleRate); }

    bool isPlaying() const noexcept { return playHead.playing; }

    /** The song's position: the samples played so far. */
    int positionSamples() const noexcept { return position; }

    /** Whether the song's music has been played to its end. */
    bool songEnded() const noexcept { return position >= song.musicSamples; }

    /** Processes one tick of audio through every Reader and the main processor. */
    void playTick()
    {
        for (int done = 0; done < samplesPerTick; done += blockSize)
        {
            const int n = std::min (blockSize, samplesPerTick - done);
            const bool audible = playHead.playing && position + n <= song.mix.getNumSamples();

            for (size_t s = 0; s < readers.size(); ++s)
                processReader (*readers[s], audible ? &song.stems[s].audio : nullptr, n);

            juce::AudioBuffer<float> block (2, n);
            fill (block, audible ? &song.mix : nullptr);
            playHead.timeInSamples = position;
            processor.processBlock (block, midi);

            if (playHead.playing)
                position += n;

            if (position >= song.mix.getNumSamples())
                playHead.playing = false;
        }

        clockMs += tickMs;
        clock.set (clockMs);
    }

private:
    void fill (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>* source) const
    {
        block.clear();

        if (source != nullptr)
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, *source, c, position, block.getNumSamples());
    }

    void processReader (ReaderAudioProcessor& reader, const juce::AudioBuffer<float>* source, int n)
    {
        juce::AudioBuffer<float> block (2, n);
        fill (block, source);
        reader.processBlock (block, midi);
    }

    const song::Song& song;
    NuvraAudioProcessor& processor;
    std::vector<std::unique_ptr<ReaderAudioProcessor>> readers;
    std::map<juce::String, int> channels;
    ScriptedPlayHead playHead;
    juce::MidiBuffer midi;
    int samplesPerTick = 1440;
    int position = 0;
    double clockMs = 5'000'000.0;
    platform::ScopedFakeClock clock { clockMs };
};

/** What the chat panel's capture timer does on each 30 ms tick while it captures, and what the
    spectrum popdown's 66 ms timer adds to the accumulators meanwhile (here every other tick), for
    tests without a window. Mastering captures end on a stop or a long silence and finalise the
    master analysis; other captures end after 500 ticks. */
class CaptureTicks
{
public:
    CaptureTicks (NuvraAudioProcessor& p, ReportBuilderState& builderState, bool masteringCapture)
        : processor (p), state (builderState), mastering (masteringCapture)
    {
    }

    /** The capture starts (the transport plays): channel accumulators and the capture summary are
        cleared and the master's capture memory starts afresh. */
    void start()
    {
        processor.resetAccumulators();
        state.captureSummary = {};
        processor.beginMasterCapture();
        ticks = stopCounter = masterFramesFed = 0;
        masterFinalised = false;
    }

    /** One tick; false once the capture has ended. */
    bool tick()
    {
        ++ticks;

        if (ticks % 2 == 0)
            feedAccumulators();

        if (! mastering)
        {
            for (int channel = 0; channel < ReportBuilderState::numChannels; ++channel)
                state.captureSummary[(size_t) channel].add (processor.readChannelSlot (channel));

            return ticks < 500;
        }

        const auto master = processor.readMasterForCapture();

        if (ticks < 166)
            return true;

        if (! processor.isTransportPlaying())
        {
            finaliseOnce();
            return ++stopCounter < 10;
        }

        if (master.peakDb < -60.0f)
        {
            if (stopCounter == 0)
                finaliseOnce();

            return ++stopCounter < 66;
        }

        stopCounter = 0;
        masterFinalised = false;
        return true;
    }

    int ticks = 0;
    bool masterFinalised = false;
    /** Master snapshots fed to the averages (those above their -60 dBFS gate) since the start. */
    int masterFramesFed = 0;

private:
    void finaliseOnce()
    {
        if (masterFinalised)
            return;

        processor.updateLoudnessRange();
        processor.finishMasterSnapshot();
        masterFinalised = true;
    }

    void feedAccumulators()
    {
        for (int channel = 0; channel < ReportBuilderState::numChannels; ++channel)
        {
            const auto reading = processor.readChannelSlot (channel);
            auto& seen = lastUpdateCount[(size_t) channel];

            if (reading.active && reading.updateCount != seen && reading.rmsDb > -65.0f)
            {
                processor.addChannelBandShares (channel, reading.bandShare);
                processor.addChannelReading (channel, reading);
            }

            seen = reading.updateCount;
        }

        if (processor.getMasterPeakDb() > -65.0f)
        {
            const auto master = processor.getMasterSnapshot();
            processor.addMasterBandShares (master.bandShare);
            processor.addMasterSnapshot (master);
            masterFramesFed += master.peakDb > -60.0f ? 1 : 0;
        }
    }

    NuvraAudioProcessor& processor;
    ReportBuilderState& state;
    bool mastering;
    int stopCounter = 0;
    std::array<int64_t, ReportBuilderState::numChannels> lastUpdateCount {};
};

/** Plays `host` and ticks `capture` as the chat panel does from the moment the transport plays
    until the capture ends; the host stops the transport once the song is over and keeps
    processing silence. Returns the number of ticks. */
inline int runCapture (SongHost& host, CaptureTicks& capture)
{
    host.playTick();
    capture.start();

    for (int guard = 0; guard < 5000; ++guard)
    {
        if (host.songEnded())
            host.stop();

        host.playTick();

        if (! capture.tick())
            break;
    }

    return capture.ticks;
}
} // namespace nuvra::test
