// The processor's offline analysis, key and tempo, and master finalisation: thin links between
// the processor's members and the plain classes that hold the logic.
#include "processor/NuvraAudioProcessor.h"

#include "processor/KeyTempoDetection.h"
#include "processor/MasterFinalisation.h"
#include "processor/OfflineAnalysis.h"

namespace nuvra
{
AnalysisSnapshot NuvraAudioProcessor::analyzeBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     juce::int64 playhead, const std::atomic<bool>* shouldStop) const
{
    const bool empty = buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0;
    auto snapshot = OfflineAnalysis::analyzeBuffer (buffer, sampleRate > 0.0 ? sampleRate : currentSampleRate.load(), playhead,
                                                    shouldStop);

    if (! empty)
        projectMemory.labelSnapshot (snapshot);

    return snapshot;
}

juce::String NuvraAudioProcessor::detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                            const std::atomic<bool>* shouldStop)
{
    return KeyTempoDetection::detectKey (buffer, sampleRate, shouldStop);
}

float NuvraAudioProcessor::detectBpm (const juce::AudioBuffer<float>& buffer, double sampleRate, const std::atomic<bool>* shouldStop)
{
    return KeyTempoDetection::detectBpm (buffer, sampleRate, shouldStop);
}

double NuvraAudioProcessor::keyProfileCorrelation (const std::array<double, 12>& a, const std::array<double, 12>& b) noexcept
{
    return KeyTempoDetection::keyProfileCorrelation (a, b);
}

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

void NuvraAudioProcessor::beginMasterCapture()
{
    masterCapture = {};
    accumulators.resetMasterAccumulator();
    captureStats.arm();
}

AnalysisSnapshot NuvraAudioProcessor::readMasterForCapture()
{
    auto live = getMasterSnapshot();
    masterCapture.take (live);
    return live;
}

void NuvraAudioProcessor::finishMasterSnapshot()
{
    // Samples near the float limit overflow the capture's sums as they do a file analysis': what
    // is not a measure of audio reads as not measured, as an offline analysis has it.
    auto frozen = masterCapture.pick (getMasterSnapshot());
    MasterFinalisation::takeWholeCapture (frozen, captureStats.read());
    OfflineAnalysis::keepMeasurableValues (frozen);

    masterAnalysis.store (frozen);

    analyzeMasterCapture (frozen);

    double smoothed[numBands];

    for (int b = 0; b < numBands; ++b)
        smoothed[b] = bands.getSmoothedBandShare (b);

    MasterFinalisation::fillSlopeAndBands (frozen, smoothed);
    OfflineAnalysis::keepMeasurableValues (frozen);

    masterAnalysis.store (frozen);
}

void NuvraAudioProcessor::analyzeMasterCapture (AnalysisSnapshot& snapshot)
{
    const double rate = currentSampleRate.load();
    juce::AudioBuffer<float> capture;

    {
        const juce::ScopedLock sl (captureRingLock);

        if (captureRing.getLength() <= 0 || ! MasterFinalisation::isCaptureLongEnough (captureRing.getFilled(), rate))
            return;

        captureRing.copyRecent (capture);
    }

    if (! MasterFinalisation::isCaptureLongEnough (capture.getNumSamples(), rate))
        return;

    const auto offline = analyzeBuffer (capture, rate, -1);
    MasterFinalisation::takeCaptureMeasures (snapshot, offline);

    const auto copyHistory = [] (int count, auto&& valueAt)
    {
        std::vector<float> values ((size_t) std::max (count, 0));

        for (int i = 0; i < count; ++i)
            values[(size_t) i] = valueAt (i);

        return values;
    };

    const auto loudness = copyHistory (meters.getLoudnessHistoryCount(), [this] (int i) { return meters.getLoudnessHistoryValue (i); });
    const auto levels = copyHistory (meters.getLevelHistoryCount(), [this] (int i) { return meters.getLevelHistoryValue (i); });

    snapshot.shortRange = MasterFinalisation::shortRangeFromHistory (loudness.data(), (int) loudness.size(), offline.shortRange);
    snapshot.noiseFloorDb = MasterFinalisation::noiseFloorFromHistory (levels.data(), (int) levels.size(), offline.noiseFloorDb);
}
} // namespace nuvra
