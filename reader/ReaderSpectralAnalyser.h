#pragma once

#include "platform/Fft.h"
#include "reader/ReaderSharedBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace nuvra
{
/** The Reader's frequency-domain measures, taken from 2048-sample Hann-windowed frames: the share
    and level of the seven bands, pitch with its confidence, the two strongest narrow resonances,
    harmonic distortion and odd/even ratio at the pitch, and spectral flatness.

    Samples arrive one at a time through `pushSample`; once a frame is complete the owner calls
    `analyseFrame` at the end of its block. Only `prepare` allocates.
*/
class ReaderSpectralAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int numBins = frameSize / 2;

    ReaderSpectralAnalyser();

    /** Sizes and clears the frame ring and work buffers and restarts the smoothed states; the
        published values and the smoothed resonances carry over. */
    void prepare (double sampleRate);

    /** True once `prepare` has sized the buffers. */
    bool isPrepared() const noexcept { return ring.size() == (size_t) frameSize; }

    /** Adds one (gain-adjusted, channel-averaged) sample to the frame ring. */
    void pushSample (float value) noexcept
    {
        ring[(size_t) ringIndex] = value;

        if (++ringIndex == frameSize)
        {
            ringIndex = 0;
            frameCompleted = true;
        }
    }

    /** True when the ring completed a frame since the last analysis. */
    bool hasCompletedFrame() const noexcept { return frameCompleted; }

    /** Windows and transforms the ring as it stands and updates the measures in `out`.
        `rmsDb` is the level of the block that completed the frame. */
    void analyseFrame (double rmsDb, ReaderMeasures& out) noexcept;

    /** Updates the measures from one transformed frame: bin k's real and imaginary parts at
        2k and 2k + 1, for k = 0..1023. */
    void analyseTransform (const float* bins, double rmsDb, ReaderMeasures& out) noexcept;

    /** f / (fs / 2048), truncated, within 0..1023. */
    static int frequencyToBin (double frequency, double sampleRate) noexcept;

    /** The lower edges of the seven bands, then the upper edge of Air, as bins: edges at 20, 80,
        300, 600, 2000, 5000 and 8000 Hz, and 1023. Both edges of a band belong to it. */
    static std::array<int, numReaderBands + 1> bandEdges (double sampleRate) noexcept;

    const std::vector<float>& getMagnitudes() const noexcept { return magnitudes; }
    const std::vector<float>& getSpectralEnvelope() const noexcept { return envelope; }
    const std::vector<float>& getWindow() const noexcept { return window; }

private:
    void analyseBands (double rmsDb, ReaderMeasures& out) noexcept;
    void analysePitch (ReaderMeasures& out) noexcept;
    void buildEnvelope() noexcept;
    void analyseResonances (ReaderMeasures& out) noexcept;
    void analyseHarmonics (ReaderMeasures& out) noexcept;
    void analyseFlatness (ReaderMeasures& out) noexcept;
    float harmonicMagnitude (int harmonic, int pitchBin) const noexcept;

    std::unique_ptr<platform::Fft> fft;
    double sampleRate = 44100.0;

    // The lowest bins of the window's own transform, where a frame's DC offset lands, and the
    // offset of the frame being analysed (0 for a transform handed in from outside).
    static constexpr int offsetBins = 4;
    std::array<double, 2 * offsetBins> windowLowBins {};
    std::array<double, offsetBins> bandPowerLow {};
    double frameOffset = 0.0;
    double binHz = 44100.0 / frameSize;
    std::array<int, numReaderBands + 1> edges {};
    double shareSmoothing = 0.0;

    std::vector<float> ring;
    int ringIndex = 0;
    bool frameCompleted = false;
    std::vector<float> window, transform, magnitudes, envelope;
    std::vector<double> power, prefix;

    std::array<double, numReaderBands> smoothedShares {};
    float pitchState = 0.0f, confidenceState = 0.0f;
    float distortionState = 0.0f, oddEvenState = 1.0f, flatnessState = 0.0f;
    float resonance1Hz = 0.0f, resonance1Db = 0.0f, resonance2Hz = 0.0f, resonance2Db = 0.0f;
};
} // namespace nuvra
