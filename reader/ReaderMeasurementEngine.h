#pragma once

#include "reader/KWeightingFilter.h"
#include "reader/LoudnessTracker.h"
#include "reader/ReaderSharedBlock.h"
#include "reader/ReaderSpectralAnalyser.h"
#include "reader/TransientTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace nuvra
{
/** Measures one channel block by block for its Reader.

    `prepare` allocates everything; `analyseBlock` runs on the audio thread and never allocates,
    locks or logs. Only the first two channels of a buffer are read.
*/
class ReaderMeasurementEngine
{
public:
    static constexpr int crestRingLength = 50;

    ReaderMeasurementEngine();

    /** Sets the sample rate and restarts every measurement (the block size is not needed). The
        published spectral values carry over until the next frame. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Measures one block (the buffer is only read). Returns false when nothing was measured and
        nothing should be published: an empty buffer, or not prepared yet.

        A block holding NaN or infinite samples is not measured, so that it cannot spoil the
        running states; the measures of the last sound block are kept and true is returned. */
    bool analyseBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    /** The measures after the last block, ready to publish. */
    const ReaderMeasures& getMeasures() const noexcept { return measures; }

    double getSampleRate() const noexcept { return sampleRate; }

    /** Momentary loudness and block peak for the status window. */
    float getMeterLufs() const noexcept { return measures.momentaryLufs; }
    float getMeterPeakDb() const noexcept { return measures.peakDb; }

    /** The gain that brings the spectral and envelope inputs towards half scale (1..100). */
    double getAutoGain() const noexcept { return autoGain; }

    const LoudnessTracker& getLoudness() const noexcept { return loudness; }
    const TransientTracker& getTransients() const noexcept { return transients; }
    const ReaderSpectralAnalyser& getSpectralAnalyser() const noexcept { return spectral; }

private:
    template <int numChannels>
    void followSamples (const float* left, const float* right, int numSamples) noexcept;

    void updateAutoGain (double blockPeak, int numSamples) noexcept;
    void updateCrestSpread (double crestDb) noexcept;

    double sampleRate = 44100.0;
    double samplesMeasured = 0.0;

    std::array<KWeightingFilter, 2> weighting;
    LoudnessTracker loudness;
    TransientTracker transients;
    ReaderSpectralAnalyser spectral;

    double peakFollower = 0.0;
    double autoGain = 1.0;

    std::array<float, crestRingLength> crestRing {};
    int crestIndex = 0;
    double crestSum = 0.0, crestSumOfSquares = 0.0;

    // Per-block stereo sums, filled while following the samples.
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0, sumMid = 0.0, sumSide = 0.0;

    ReaderMeasures measures;
};
} // namespace nuvra
