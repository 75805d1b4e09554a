#pragma once

#include "processor/AccumulatorBank.h"
#include "processor/AnalysisClaims.h"
#include "processor/AnalysisRecords.h"
#include "processor/BackgroundJobs.h"
#include "processor/CaptureRing.h"
#include "processor/ChannelLink.h"
#include "processor/ChosenStemTypes.h"
#include "processor/MasterBandAnalyser.h"
#include "processor/MasterCaptureStats.h"
#include "processor/MasterFinalisation.h"
#include "processor/MasterMeters.h"
#include "processor/MeasurableBlock.h"
#include "processor/RefusedState.h"
#include "processor/SharedAnalysis.h"
#include "processor/SharedProjectMemory.h"
#include "processor/StemReferenceSlots.h"
#include "processor/StopFlags.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace nuvra
{
/** The main plug-in's audio processor. It sits on the master bus, passes its audio through
    unchanged, measures it on the audio thread (meters, bands, display spectrum, the 30 s capture
    ring), reads the Readers' slots for the rest of the plug-in and keeps the project memory.

    Threads: the host's audio thread runs processBlock and never waits or allocates there; the
    message thread runs everything else. Values the audio thread produces reach other threads
    as atomics or through sequence-checked hand-overs of plain records; texts (genre, skill level,
    channel names) are attached on the reading side.

    The stem and reference slots are a private member reached through their own operations
    (getSlots()); the project memory (projectMemory) holds everything a saved project carries
    besides them, the session id and the stem-type choices included.
*/
class NuvraAudioProcessor : public juce::AudioProcessor
{
public:
    /** A processor on the default shared block. */
    NuvraAudioProcessor();
    /** A processor on the named shared block (tests use their own). */
    explicit NuvraAudioProcessor (std::string blockName);
    ~NuvraAudioProcessor() override;

    //==============================================================================================
    const juce::String getName() const override { return "NUVRA"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    /** A new NuvraPluginEditor on this processor (defined beside the editor). */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================================
    // Stem and reference slots

    /** The 32 stem and 3 reference slots: loaders, copies of what they hold, the analyses' copy,
        analyse and store, the sum of the stems and the restore (see StemReferenceSlots). */
    StemReferenceSlots& getSlots() noexcept { return slots; }
    const StemReferenceSlots& getSlots() const noexcept { return slots; }

    //==============================================================================================
    // Project genre, skill level, session id and stem-type choices (held by projectMemory)

    /** Stores the genre the user picked for the project (a change of the user's; the editor's own
        first choice goes to projectMemory.setGenre). Message thread. */
    void setSelectedGenre (const juce::String& newGenre)
    {
        projectMemory.setGenre (newGenre);
        projectMemory.noteUserChange();
    }
    /** A copy of the project's genre. */
    juce::String getSelectedGenre() const { return projectMemory.getGenre(); }
    /** The genre, or nothing while another thread holds the project memory (views keep theirs). */
    std::optional<juce::String> tryGetSelectedGenre() const { return projectMemory.tryGetGenre(); }
    void setSkillLevel (const juce::String& newSkillLevel) { projectMemory.setSkillLevel (newSkillLevel); }
    juce::String getSkillLevel() const { return projectMemory.getSkillLevel(); }

    /** The project's identifier (32 hexadecimal digits), made by the first save or restore; any
        thread. */
    juce::String getSessionId() const { return projectMemory.getSessionId(); }

    /** The user's stem-type choice for channel 0..31; empty for automatic and for any other index. */
    juce::String getStemTypeOverride (int channel) const { return projectMemory.getStemTypeChoice (channel); }
    /** Stores the choice for channel 0..31 (an empty type: automatic again) in this project only;
        nothing for any other index. */
    void setStemTypeOverride (int channel, const juce::String& type) { projectMemory.setStemTypeChoice (channel, type); }

    /** The project's choices under the names their channels show now: a live or lost Reader's
        name, else the loaded stem's name. Report builders classify with it. Message thread. */
    ChosenStemTypes getChosenStemTypes();

    //==============================================================================================
    // Master meters and live values (any thread unless said otherwise)

    /** A consistent copy of the live master snapshot with the current genre and skill level. */
    AnalysisSnapshot getMasterSnapshot() const;

    /** The same without the genre and skill level: takes no lock (the views' timers). */
    AnalysisSnapshot readLiveMasterSnapshot() const { return AnalysisSnapshot (meters.readLiveSnapshot()); }

    /** Returns every running master measure to its start. Audio thread only (processBlock calls
        it when playback starts near the project start). */
    void resetMeters() noexcept;

    /** Copies the display spectrum (1024 magnitudes) into `destination`. */
    void copyMasterSpectrum (float* destination) const noexcept { bands.copySpectrum (destination); }

    float getMasterMomentaryLufs() const noexcept { return meters.getMomentaryLufs(); }
    float getMasterIntegratedLufs() const noexcept { return meters.getIntegratedLufs(); }
    float getMasterPeakDb() const noexcept { return meters.getPeakDb(); }
    float getMasterMidRms() const noexcept { return meters.getMidRms(); }
    float getMasterSideRms() const noexcept { return meters.getSideRms(); }
    float getTruePeakHold() const noexcept { return meters.getTruePeakHold(); }

    /** The host reported "playing" for the last block (in the stand-alone program: audio runs). */
    bool isTransportPlaying() const noexcept { return transportPlaying.load(); }
    /** The host's play-head position at the last block, in samples. */
    juce::int64 getPlayheadSamples() const noexcept { return playheadSamples.load(); }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }

    /** The stand-alone wrapper's play head never reports "playing"; there, running audio counts as
        playing. On by default only in the stand-alone program. */
    void setRunningAudioCountsAsPlaying (bool shouldCount) noexcept { runningAudioCountsAsPlaying = shouldCount; }

    const MasterMeters& getMasterMeters() const noexcept { return meters; }
    /** What the audio thread has gathered over the current capture. */
    MasterCaptureStats::Totals readCaptureTotals() const noexcept { return captureStats.read(); }
    const MasterBandAnalyser& getBandAnalyser() const noexcept { return bands; }
    const CaptureRing& getCaptureRing() const noexcept { return captureRing; }
    /** The 2048-point analysis window shared with the offline analysis. */
    const std::array<float, MasterBandAnalyser::frameSize>& getHannWindow() const noexcept { return bands.getWindow(); }

    /** How often resetMeters has run (test aid). */
    int getMeterResetCount() const noexcept { return meterResetCount.load(); }

    //==============================================================================================
    // Reader channels (message thread)

    /** Channel i's reading from a live Reader; channel 0 falls back to the "Master Bus" reading. */
    ChannelReading readChannelSlot (int channel);
    int countLiveChannels() { return channelLink.countLiveChannels(); }
    bool isChannelLive (int channel) { return channelLink.isChannelLive (channel); }
    juce::String getChannelName (int channel) const { return channelLink.getChannelName (channel); }
    /** Absent, live or stale. */
    ChannelLink::Status getChannelStatus (int channel) { return channelLink.getChannelStatus (channel); }
    /** The base name of the shared block the channels are read from. */
    const std::string& getSharedBlockName() const noexcept { return channelLink.getBlockName(); }

    /** The base name of the shared block the Readers publish into (views that read it themselves). */
    const std::string& getReaderBlockName() const noexcept { return channelLink.getBlockName(); }

    /** The processor's own reading of its input, named "Master Bus" once one was built. */
    ChannelReading getMasterReading() const;

    //==============================================================================================
    // Averages over time (message thread; every operation holds accumulatorLock)

    void addChannelReading (int channel, const ChannelReading& reading) { accumulators.addChannelReading (channel, reading); }
    void addChannelBandShares (int channel, const float* shares) { accumulators.addChannelBandShares (channel, shares); }
    void addMasterSnapshot (const AnalysisSnapshot& snapshot) { accumulators.addMasterSnapshot (snapshot); }
    void addMasterBandShares (const float* shares) { accumulators.addMasterBandShares (shares); }
    /** Clears the 32 channel accumulators; the master's is cleared by beginMasterCapture. */
    void resetAccumulators() { accumulators.resetAccumulators(); }
    int getChannelFrameCount (int channel) const { return accumulators.getChannelFrameCount (channel); }
    int getChannelBandFrameCount (int channel) const { return accumulators.getChannelBandFrameCount (channel); }
    int getMasterFrameCount() const { return accumulators.getMasterFrameCount(); }
    void getAveragedChannelReading (int channel, ChannelReading& reading) const { accumulators.getAveragedChannelReading (channel, reading); }
    void getChannelBandAverages (int channel, float* averagesOut) const { accumulators.getChannelBandAverages (channel, averagesOut); }
    void getAveragedMasterSnapshot (AnalysisSnapshot& snapshot) const { accumulators.getAveragedMasterSnapshot (snapshot); }

    //==============================================================================================
    // Offline analysis (message thread and worker threads, never the audio thread)

    /** Measures a buffer in memory (see OfflineAnalysis); a `sampleRate` of 0 or less means the
        processor's current rate. Genre and skill level are the project's at the time of the call.
        A stop flag that turns true ends the analysis early with an incomplete snapshot. */
    AnalysisSnapshot analyzeBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 playheadSamples,
                                    StopFlags shouldStop = {}) const;

    /** Key and tempo (see KeyTempoDetection); a stop flag that turns true makes them give up
        within a few milliseconds with a result that must not be used. */
    static juce::String detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop = {});
    static float detectBpm (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop = {});
    static double keyProfileCorrelation (const std::array<double, 12>& a, const std::array<double, 12>& b) noexcept;

    //==============================================================================================
    // Master analysis finalisation (message thread)

    /** Loudness ranges and spread from the loudness history (-1 when there is too little). */
    void updateLoudnessRange();
    /** A capture starts (the transport plays): forgets the master snapshot the previous capture
        kept, starts the master averages afresh and has the audio thread gather the capture's own
        highest sample, DC offset, crest factor and band correlations from its next block on. */
    void beginMasterCapture();
    /** One tick of a capture: a copy of the live master snapshot, which is also kept for the
        finalisation while the master carries signal (see MasterFinalisation::CaptureMemory). */
    AnalysisSnapshot readMasterForCapture();

    /** Freezes the capture's last master snapshot with signal (the live one when the capture kept
        none), with the peak, DC offset, crest factor and band correlations of every block since
        the capture started, into masterAnalysis (which makes it ready), then stores it again
        merged with an analysis of the captured audio. All on the calling thread:
        beginMasterFinalisation, then completeMasterFinalisation. */
    void finishMasterSnapshot();

    /** What the master's finalisation reads of the processor, taken at one moment: hosts go on
        processing after a stop, so the analysis that follows works on these copies. */
    struct MasterMoment
    {
        MasterMoment() = default;
        MasterMoment (MasterMoment&&) = default;
        MasterMoment& operator= (MasterMoment&&) = default;

        /** The captured copy's pages go back to the system: the allocator would keep its megabytes. */
        ~MasterMoment() { giveBackPages (capture); }

        AnalysisSnapshot frozen;                    ///< the frozen snapshot with the capture's totals
        juce::AudioBuffer<float> capture;           ///< the capture ring's last 30 s; empty when under 3 s
        double sampleRate = 0.0;
        std::vector<float> loudnessHistory, levelHistory;
        double smoothedBandShares[numBands] {};
        juce::uint64 number = 0;                    ///< which finalisation this is
    };

    /** The finalisation's reads (message thread): freezes the snapshot as finishMasterSnapshot
        does, stores it into masterAnalysis (which makes it ready) and copies the capture ring, the
        meters' histories and the smoothed band shares for completeMasterFinalisation. */
    MasterMoment beginMasterFinalisation();

    /** The rest of the finalisation, on any thread but the audio thread: the offline analysis of
        the captured copy (at least 3 s) with the history-based short-term range and noise floor,
        the slope and bands, stored into masterAnalysis unless a later finalisation has begun
        since. A `shouldStop` that turns true stores nothing. */
    void completeMasterFinalisation (const MasterMoment& moment, const std::atomic<bool>* shouldStop = nullptr);

    /** finishMasterSnapshot with its analysis on a background job, for the message thread: the
        reads happen now, the rest on the job. Returns an event signalled once the job has stored
        the analysis (or given up, or was refused); null when there was no captured audio to
        analyse and the whole finalisation is done. */
    std::shared_ptr<juce::WaitableEvent> finishMasterSnapshotInBackground();

    //==============================================================================================
    // Members the report builders, chat panel and editor share (see the locks below)

    std::atomic<float> loudnessSpread { -1.0f };
    /** The finalised master analysis (finishMasterSnapshot stores it); readers take copies. */
    SharedAnalysis masterAnalysis;
    /** The master snapshot of the last Full Mix analysis whose answer arrived; readers take copies. */
    SharedAnalysis fullMixAnalysis;
    /** A master analysis has been finalised; stays true for the processor's lifetime. */
    bool masterAnalysisReady() const noexcept { return masterAnalysis.isReady(); }
    /** A Full Mix analysis has stored its master snapshot; stays true for the processor's lifetime. */
    bool fullMixAnalysed() const noexcept { return fullMixAnalysis.isReady(); }

    /** The reference analyses under way, one claim per reference slot (see ReferenceSections):
        whoever needs a reference's analysis while another thread makes it waits for that one
        instead of analysing the file a second time. */
    AnalysisClaims referenceAnalyses { StemReferenceSlots::numReferenceSlots };

    /** The project memory: session id, genre, skill level, baselines, dismissed topics,
        conversation lines and stem-type choices, saved with the project; readers take copies. */
    SharedProjectMemory projectMemory;
    /** Tells an open chat, on the message thread, that a restored project state replaced the
        conversation lines. */
    juce::ChangeBroadcaster chatHistoryRestored;

    /** How many changes the user has made to the project (its memory and its slots). Any thread. */
    juce::uint32 getUserChangeCount() const noexcept
    {
        return projectMemory.getUserChangeCount() + slots.getUserChangeCount();
    }

    /** Why the project's saved data could not be read, once per refused state, while the bytes are
        kept to be saved again unchanged; empty otherwise. The editor shows it. */
    juce::String takeRefusedStateNotice() { return refusedState.takeNotice(); }

    /** True while a refused state's bytes are what the next save hands back. */
    bool isKeepingRefusedState() const { return refusedState.isHolding(); }

    std::atomic<float> fullMixLoudnessRange { -1.0f }, masterLoudnessRange { -1.0f };

    //==============================================================================================
    // Background work (stem and reference analysis, the posts and downloads of the relay client)

    /** Runs `job` on a thread of its own that the processor stops and joins before any of its
        members is destroyed; the job should return soon after its stop flag turns true (or after
        `onStop`, which wakes a job that waits on the network). False once the processor is being
        destroyed. */
    bool startBackgroundJob (BackgroundJobs::Job job, std::function<void()> onStop = {})
    {
        return backgroundJobs.start (std::move (job), std::move (onStop));
    }

    /** Background jobs that have not returned yet. */
    int countRunningBackgroundJobs() const { return backgroundJobs.countRunning(); }

private:
    void readPlayHead() noexcept;
    /** Every master measure of one block (or piece of one) whose samples are all finite. */
    void measureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    MasterMeters meters;
    MasterBandAnalyser bands;
    CaptureRing captureRing;
    MasterCaptureStats captureStats;
    MeasurableBlock measurable; // audio thread only
    std::atomic<double> currentSampleRate { 44100.0 }; // read by offline analyses on other threads

    AccumulatorBank accumulators;
    std::vector<float> loudnessScratch;
    MasterFinalisation::CaptureMemory masterCapture; // message thread only
    // Finalisations counted, so that one finishing late never overwrites a later one's analysis.
    juce::CriticalSection masterFinalisationLock;
    juce::uint64 masterFinalisations = 0;
    // prepareToPlay may reallocate the capture ring; a finalisation copying it holds this too.
    juce::CriticalSection captureRingLock;

    std::atomic<bool> transportPlaying { false };
    std::atomic<juce::int64> playheadSamples { 0 };
    bool runningAudioCountsAsPlaying = false;
    std::atomic<int> meterResetCount { 0 };

    ChannelLink channelLink;
    StemReferenceSlots slots;
    RefusedState refusedState;

    // Last, so that even without the destructor's explicit stop it would go first.
    BackgroundJobs backgroundJobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvraAudioProcessor)
};
} // namespace nuvra
