#pragma once

#include "platform/Fft.h"
#include "processor/AnalysisRecords.h"
#include "processor/LoudnessMaths.h"
#include "processor/SeqLockHandOver.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace nuvra
{
/** The 1024-bin display curve: |X[k]| / 2048 of a Hann-windowed 2048-sample frame. */
struct SpectrumCurve
{
    float bins[1024] {};
};

/** The two spectrum paths of the master bus, both on 2048-sample frames of the mono mix:
    the seven-band analysis that keeps the smoothed band shares and builds the processor's own
    "Master Bus" reading, and the display spectrum for the editor.

    Audio thread, except for the readers' accessors, which copy through a sequence-checked
    hand-over and never make the audio thread wait.
*/
class MasterBandAnalyser
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int numBins = 1024;
    static constexpr int rmsHistorySize = 300;

    /** What the band frame takes from the meters of the same block. */
    struct MeterInputs
    {
        const AnalysisValues* frontSnapshot = nullptr;
        float integratedLufs = -70.0f;
        float momentaryLufs = -70.0f;
        float peakDb = -70.0f;
        float masterLoudnessRange = -1.0f;
        int loudnessHistoryCount = 0;
    };

    MasterBandAnalyser();

    /** Restarts both FIFOs and the band state for a sample rate. */
    void prepare (double sampleRate) noexcept;

    /** Returns the band state, the envelopes and the reading to their start; the display curve
        keeps showing its last frame. */
    void reset() noexcept;

    /** Feeds the band FIFO with one block and analyses a frame when one completed during it. */
    void updateMasterBands (const juce::AudioBuffer<float>& buffer, const MeterInputs& meters) noexcept;

    /** Feeds the display FIFO; every completed frame publishes a new curve. */
    void feedDisplaySpectrum (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Audio thread: shares and levels as left by the last band frame. */
    const float* getBandShares() const noexcept { return bandShares; }
    const float* getBandLevels() const noexcept { return bandLevels; }

    /** The smoothed shares; any thread (each value is one atomic double). */
    double getSmoothedBandShare (int band) const noexcept { return smoothedBandShares[(size_t) band].load (std::memory_order_relaxed); }
    bool areSmoothedBandsReady() const noexcept { return smoothedBandsReady.load(); }

    /** Any thread: a consistent copy of the last published "Master Bus" measures. */
    ChannelMeasures readMasterReading() const noexcept { return reading.read(); }

    /** Any thread: a consistent copy of the last display curve (zeros before the first frame). */
    void copySpectrum (float* destination) const noexcept;

    /** The 2048-point analysis window, shared with the offline analysis (never rewritten). */
    const std::array<float, frameSize>& getWindow() const noexcept { return LoudnessMaths::analysisWindow(); }

    /** Band edges as FFT bins for a sample rate: e0..e6 of the seven bands. */
    static std::array<int, numBands> bandEdges (double sampleRate) noexcept;

private:
    void restartFramesAndBands() noexcept;
    void analyseFrame (const MeterInputs& meters) noexcept;

    /** Removes the offset of the band FIFO's frame, windows and transforms it; returns its power
        per bin (written over the front of the work buffer). */
    const float* transformBandFrame() noexcept;

    /** Adds each band's power over its bins into `energy` (seven values). */
    static void sumBandEnergies (const float* power, double sampleRate, double* energy) noexcept;

    /** The band shares of this frame, smoothed over about 3 s (the first frame taken as it is). */
    void smoothBandShares (const double* energy, double total) noexcept;

    /** The band levels: the master's RMS shared out in proportion to the band energies. */
    void shareOutBandLevels (const double* energy, double total, float rmsDb) noexcept;

    /** Keeps the frame's RMS level and returns the spread (standard deviation, dB) of the kept
        levels; 0 before four frames. */
    float followLevelVariance (float rmsDb) noexcept;

    /** Geometric over arithmetic mean of the magnitudes above DC, 0..1. */
    static float spectralFlatness (const float* power) noexcept;
    void followDecay (const juce::AudioBuffer<float>& buffer) noexcept;
    float mono (const juce::AudioBuffer<float>& buffer, int channels, int index) const noexcept;

    double sampleRate = 44100.0;
    platform::Fft fft { 11 };

    std::array<float, frameSize> bandFifo {};
    int bandFifoCount = 0;
    alignas (16) std::array<float, 2 * frameSize> bandWork {}; // aligned: the FFT's vectorised plan
    std::array<std::atomic<double>, numBands> smoothedBandShares {};
    std::atomic<bool> smoothedBandsReady { false };
    float bandShares[numBands] {};
    float bandLevels[numBands] { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };

    std::array<float, rmsHistorySize> rmsDbHistory {};
    int rmsDbHistoryPos = 0;
    int rmsDbHistoryCount = 0;

    double fastEnvelope = 0.0, slowEnvelope = 0.0;
    bool onsetActive = false;
    int onsetSamples = 0;
    float decayEstimateMs = 0.0f;

    std::array<float, frameSize> spectrumFifo {};
    int spectrumFifoCount = 0;
    alignas (16) std::array<float, 2 * frameSize> spectrumWork {};
    SpectrumCurve curve;

    SeqLockHandOver<ChannelMeasures> reading;
    SeqLockHandOver<SpectrumCurve> spectrum;
};
} // namespace nuvra
