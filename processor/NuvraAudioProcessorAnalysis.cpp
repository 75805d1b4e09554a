// The processor's offline analysis, key and tempo, and master finalisation: thin links between
// the processor's members and the plain classes that hold the logic.
#include "processor/NuvraAudioProcessor.h"

#include "processor/KeyTempoDetection.h"
#include "processor/MasterFinalisation.h"
#include "processor/OfflineAnalysis.h"

namespace nuvra
{
// Falls back to the processor's current sample rate when the caller passes none, and hands only a
// buffer with samples and channels to projectMemory for labelling.
AnalysisSnapshot NuvraAudioProcessor::analyzeBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     juce::int64 playhead, StopFlags shouldStop) const
{
    // Worked out before the analysis: an empty buffer yields a default snapshot, which is returned
    // unlabelled.
    const bool empty = buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0;
    auto snapshot = OfflineAnalysis::analyzeBuffer (buffer, sampleRate > 0.0 ? sampleRate : currentSampleRate.load(), playhead,
                                                    shouldStop);

    if (! empty)
        projectMemory.labelSnapshot (snapshot);

    return snapshot;
}

juce::String NuvraAudioProcessor::detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                            StopFlags shouldStop)
{
    return KeyTempoDetection::detectKey (buffer, sampleRate, shouldStop);
}

float NuvraAudioProcessor::detectBpm (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop)
{
    return KeyTempoDetection::detectBpm (buffer, sampleRate, shouldStop);
}

double NuvraAudioProcessor::keyProfileCorrelation (const std::array<double, 12>& a, const std::array<double, 12>& b) noexcept
{
    return KeyTempoDetection::keyProfileCorrelation (a, b);
}

// Copies the meter's loudness history into a contiguous vector for computeLoudnessRanges. The one
// range is stored as both the full-mix and the master range.
void NuvraAudioProcessor::updateLoudnessRange()
{
    const int count = meters.getLoudnessHistoryCount();
    std::vector<float> history ((size_t) std::max (count, 0));

    for (int i = 0; i < count; ++i)
        history[(size_t) i] = meters.getLoudnessHistoryValue (i);

    const auto ranges = MasterFinalisation::computeLoudnessRanges (history.data(), count, loudnessScratch);
    fullMixLoudnessRange.store (ranges.range);
    masterLoudnessRange.store (ranges.range);
    loudnessSpread.store (ranges.spread);
}

// Starts a fresh capture. Call it before readMasterForCapture feeds it and before
// beginMasterFinalisation reads from it.
void NuvraAudioProcessor::beginMasterCapture()
{
    masterCapture = {};
    accumulators.resetMasterAccumulator();
    captureStats.arm();
}

// Each live snapshot goes into the capture, and the caller gets it back unchanged.
AnalysisSnapshot NuvraAudioProcessor::readMasterForCapture()
{
    auto live = getMasterSnapshot();
    masterCapture.take (live);
    return live;
}

void NuvraAudioProcessor::finishMasterSnapshot()
{
    completeMasterFinalisation (beginMasterFinalisation());
}

// The quick, synchronous half of finalisation. It freezes and publishes the live result, then
// gathers everything the slow half needs into a self-contained MasterMoment: the audio copy, the
// histories and the band shares. The slow half can then run on another thread without touching
// live meters.
NuvraAudioProcessor::MasterMoment NuvraAudioProcessor::beginMasterFinalisation()
{
    MasterMoment moment;

    // Samples near the float limit overflow the capture's sums as they do a file analysis': what
    // is not a measure of audio reads as not measured, as an offline analysis has it.
    moment.frozen = masterCapture.pick (getMasterSnapshot());
    MasterFinalisation::takeWholeCapture (moment.frozen, captureStats.read());
    OfflineAnalysis::keepMeasurableValues (moment.frozen);

    {
        const juce::ScopedLock sl (masterFinalisationLock);
        // The number tags this finalisation. completeMasterFinalisation publishes its result only
        // if no later begin has bumped the counter meanwhile.
        moment.number = ++masterFinalisations;
        masterAnalysis.store (moment.frozen);
    }

    moment.sampleRate = currentSampleRate.load();

    {
        const juce::ScopedLock sl (captureRingLock);

        // The ring is copied only when it holds enough audio; otherwise moment.capture stays
        // empty.
        if (captureRing.getLength() > 0 && MasterFinalisation::isCaptureLongEnough (captureRing.getFilled(), moment.sampleRate))
            captureRing.copyRecent (moment.capture);
    }

    // The histories matter only when the capture will be analysed offline.
    if (MasterFinalisation::isCaptureLongEnough (moment.capture.getNumSamples(), moment.sampleRate))
    {
        const auto copyHistory = [] (int count, auto&& valueAt)
        {
            std::vector<float> values ((size_t) std::max (count, 0));

            for (int i = 0; i < count; ++i)
                values[(size_t) i] = valueAt (i);

            return values;
        };

        moment.loudnessHistory = copyHistory (meters.getLoudnessHistoryCount(), [this] (int i) { return meters.getLoudnessHistoryValue (i); });
        moment.levelHistory = copyHistory (meters.getLevelHistoryCount(), [this] (int i) { return meters.getLevelHistoryValue (i); });
    }
    else
    {
        // An empty capture tells completeMasterFinalisation to skip the offline pass and only
        // refine the frozen snapshot.
        moment.capture.setSize (0, 0);
    }

    for (int b = 0; b < numBands; ++b)
        moment.smoothedBandShares[b] = bands.getSmoothedBandShare (b);

    return moment;
}

void NuvraAudioProcessor::completeMasterFinalisation (const MasterMoment& moment, const std::atomic<bool>* shouldStop)
{
    auto snapshot = moment.frozen;

    if (moment.capture.getNumSamples() > 0)
    {
        // A play head of -1 makes the analysis cover the whole captured buffer rather than a
        // 30-second window.
        const auto offline = analyzeBuffer (moment.capture, moment.sampleRate, -1, shouldStop);

        // A stopped analysis is incomplete, so nothing is stored; the frozen snapshot published at
        // the start stays in place.
        if (shouldStop != nullptr && shouldStop->load())
            return;

        MasterFinalisation::takeCaptureMeasures (snapshot, offline);
        snapshot.shortRange = MasterFinalisation::shortRangeFromHistory (moment.loudnessHistory.data(), (int) moment.loudnessHistory.size(),
                                                                         offline.shortRange);
        snapshot.noiseFloorDb = MasterFinalisation::noiseFloorFromHistory (moment.levelHistory.data(), (int) moment.levelHistory.size(),
                                                                           offline.noiseFloorDb);
    }

    MasterFinalisation::fillSlopeAndBands (snapshot, moment.smoothedBandShares);
    OfflineAnalysis::keepMeasurableValues (snapshot);

    const juce::ScopedLock sl (masterFinalisationLock);

    // A finalisation begun later has already stored its frozen result; this older one must not
    // overwrite it.
    if (moment.number == masterFinalisations)
        masterAnalysis.store (snapshot);
}

std::shared_ptr<juce::WaitableEvent> NuvraAudioProcessor::finishMasterSnapshotInBackground()
{
    auto moment = std::make_shared<const MasterMoment> (beginMasterFinalisation());

    // With no audio to analyse, the remaining work is cheap and runs here. The nullptr return
    // means there is nothing to wait for.
    if (moment->capture.getNumSamples() <= 0)
    {
        completeMasterFinalisation (*moment);
        return nullptr;
    }

    // A manual-reset event, so once signalled it stays signalled for every waiter.
    auto done = std::make_shared<juce::WaitableEvent> (true);

    // The event is signalled whatever becomes of the job, so that nothing waits for it in vain.
    const bool started = startBackgroundJob ([this, moment, done] (const BackgroundJobs::StopFlag& stop)
    {
        // Signals in its destructor, so the event fires however completeMasterFinalisation ends,
        // including a stopped early return.
        const struct Signal
        {
            ~Signal() { event.signal(); }
            juce::WaitableEvent& event;
        } signal { *done };

        completeMasterFinalisation (*moment, &stop);
    });

    // The job never ran, so only the frozen snapshot stays published, and the event is signalled
    // by hand.
    if (! started)
        done->signal();

    return done;
}
} // namespace nuvra
