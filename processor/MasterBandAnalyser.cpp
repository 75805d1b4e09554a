/*
 * Audio-thread analysis of the master bus's mono mix (the mean of its first two channels) on
 * 2048-sample frames, kept in two independent FIFOs. The band path fills its FIFO each block and
 * follows onset envelopes on every sample. When a frame completes, it removes the offset, windows
 * and transforms the frame, sums power into seven bands, smooths their shares, shares the meters'
 * RMS out as band levels and publishes one ChannelMeasures. The display path publishes a magnitude
 * curve at each completed frame. prepare sets the rate on which the band edges, envelope
 * coefficients and smoothing depend; readers see values only through the sequence-locked
 * hand-overs and the atomic shares.
 */
#include "processor/MasterBandAnalyser.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
MasterBandAnalyser::MasterBandAnalyser()
{
    // Builds the shared window table here, so the audio thread never has to.
    LoudnessMaths::analysisWindow();
}

// Example: an edge at 250 Hz at 48 kHz gives 250 ÷ 23.4375 = 10.67, so bin 10; edges beyond the
// top clamp to 1023.
std::array<int, numBands> MasterBandAnalyser::bandEdges (double rate) noexcept
{
    const double binWidth = rate / frameSize;
    std::array<int, numBands> edges {};

    for (size_t b = 0; b < edges.size(); ++b)
        edges[b] = juce::jlimit (0, numBins - 1, (int) std::floor (BandTable::lowerEdgesHz[b] / binWidth));

    return edges;
}

// Leaves the envelopes, the decay estimate and the level history as they were; only reset clears
// them.
void MasterBandAnalyser::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    restartFramesAndBands();
}

// Both FIFO counts return to 0 so the next frames start fresh, and clearing the ready flag makes
// the next band frame set the shares without smoothing. The published reading and curve stay as
// they are.
void MasterBandAnalyser::restartFramesAndBands() noexcept
{
    spectrumFifo.fill (0.0f);
    bandFifo.fill (0.0f);
    spectrumFifoCount = bandFifoCount = 0;
    spectrumWork.fill (0.0f);

    for (auto& s : smoothedBandShares)
        s.store (0.0, std::memory_order_relaxed);

    smoothedBandsReady = false;
    std::fill (std::begin (bandShares), std::end (bandShares), 0.0f);
    std::fill (std::begin (bandLevels), std::end (bandLevels), -70.0f);
}

void MasterBandAnalyser::reset() noexcept
{
    restartFramesAndBands();
    // Readers see a default-constructed reading in place of the last one until the next band
    // frame.
    reading.publish (ChannelMeasures {});

    rmsDbHistory.fill (0.0f);
    rmsDbHistoryPos = rmsDbHistoryCount = 0;
    fastEnvelope = slowEnvelope = 0.0;
    onsetSamples = 0;
    decayEstimateMs = 0.0f;
    onsetActive = false;
}

float MasterBandAnalyser::mono (const juce::AudioBuffer<float>& buffer, int channels, int index) const noexcept
{
    float sum = 0.0f;

    // Callers pass 1 or 2 channels, so the mean never divides by zero.
    for (int c = 0; c < channels; ++c)
        sum += buffer.getSample (c, index);

    // Halving is exact, so the product equals the quotient without a division per sample.
    return channels == 2 ? sum * 0.5f : sum / (float) channels;
}

void MasterBandAnalyser::copySpectrum (float* destination) const noexcept
{
    const auto copy = spectrum.read();
    std::copy (std::begin (copy.bins), std::end (copy.bins), destination);
}

void MasterBandAnalyser::updateMasterBands (const juce::AudioBuffer<float>& buffer, const MeterInputs& meters) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    // An empty block returns before followDecay, so the envelopes do not advance on it.
    if (n <= 0 || channels <= 0)
        return;

    bool frameReady = false;

    // frameReady only records that at least one frame completed; the analysis then runs once, on
    // what the FIFO holds after the whole block.
    for (int i = 0; i < n; ++i)
    {
        bandFifo[(size_t) bandFifoCount] = mono (buffer, channels, i);

        if (++bandFifoCount == frameSize)
        {
            bandFifoCount = 0;
            frameReady = true;
        }
    }

    // The frame is read in storage order once the whole block is in: when a frame completes in
    // the middle of a block, its start has already been overwritten by the newest samples.
    followDecay (buffer);

    if (frameReady)
        analyseFrame (meters);
}

void MasterBandAnalyser::followDecay (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Fast and slow envelopes over every sample; an onset lasts until the slow envelope catches
    // up (or 2 s pass), and its length feeds a running estimate. Run on every block, not only on
    // the blocks that end a band frame, so the estimate does not depend on the host's block size.
    const int channels = std::min (buffer.getNumChannels(), 2);
    // One-pole coefficients 1 − e^(−1/(τ·rate)): at 48 kHz the 2 ms fast attack spans 96 samples,
    // giving about 0.0104.
    const double fastAttack = 1.0 - std::exp (-1.0 / (0.002 * sampleRate));
    const double fastRelease = 1.0 - std::exp (-1.0 / (0.02 * sampleRate));
    const double slowAttack = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));
    const double slowRelease = 1.0 - std::exp (-1.0 / (0.4 * sampleRate));
    const int onsetLimit = (int) std::floor (2.0 * sampleRate);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double x = std::abs (mono (buffer, channels, i));
        fastEnvelope += (x - fastEnvelope) * (x > fastEnvelope ? fastAttack : fastRelease);
        slowEnvelope += (x - slowEnvelope) * (x > slowEnvelope ? slowAttack : slowRelease);

        // An onset starts when the fast envelope exceeds the slow one by 20 %; while one is active
        // the same test does not restart it, and the count runs on.
        if (fastEnvelope > 1.2 * slowEnvelope && ! onsetActive)
        {
            onsetActive = true;
            onsetSamples = 0;
        }
        else if (onsetActive)
        {
            ++onsetSamples;

            if (slowEnvelope >= fastEnvelope || onsetSamples > onsetLimit)
            {
                // Each finished onset moves the estimate a tenth of the way: 24000 samples at 48
                // kHz are 500 ms, which lifts an estimate of 0 to 50 ms.
                decayEstimateMs = (float) (0.9 * decayEstimateMs + 0.1 * (onsetSamples * 1000.0 / sampleRate));
                onsetActive = false;
            }
        }
    }

}

void MasterBandAnalyser::analyseFrame (const MeterInputs& meters) noexcept
{
    // Without a snapshot, the RMS, width, correlation, transient and clip values come from a
    // default AnalysisValues.
    const AnalysisValues front = meters.frontSnapshot != nullptr ? *meters.frontSnapshot : AnalysisValues {};

    const float* power = transformBandFrame();

    double energy[numBands] {};
    sumBandEnergies (power, sampleRate, energy);

    // Starting at 1e-30 keeps every division by the total finite on a silent frame, whose shares
    // then come out as 0.
    double N = 1e-30;

    for (double e : energy)
        N += e;

    smoothBandShares (energy, N);
    shareOutBandLevels (energy, N, front.rmsDb);

    ChannelMeasures r;
    r.active = true;
    // Integrated loudness is used once it rises above -69 LUFS, and the momentary value before
    // that.
    r.loudnessLufs = meters.integratedLufs > -69.0f ? meters.integratedLufs : meters.momentaryLufs;
    r.peakDb = meters.peakDb;
    r.rmsDb = front.rmsDb;
    // Crest is clamped at 0 dB when the RMS reads above the peak.
    r.crestDb = std::max (r.peakDb - r.rmsDb, 0.0f);
    std::copy (std::begin (bandShares), std::end (bandShares), r.bandShare);
    std::copy (std::begin (bandLevels), std::end (bandLevels), r.bandDb);
    r.width = front.width;
    r.correlation = front.correlation;
    r.transientIndex = juce::jlimit (0.0f, 30.0f, front.transientRatio);
    r.oddEvenRatio = 1.0f;
    r.clipping = front.sampleClip;
    r.dynVariance = followLevelVariance (front.rmsDb);
    r.flatness = spectralFlatness (power);
    // A flatness of 1 (noise-like) gives 0, and a flatness near 0 (tonal) about 0.6.
    r.pitchConfidence = juce::jlimit (0.0f, 0.8f, (1.0f - r.flatness) * 0.6f);
    r.bodyDecayMs = juce::jlimit (0.0f, 2000.0f, decayEstimateMs);
    r.loudnessRange = meters.masterLoudnessRange >= 0.0f ? meters.masterLoudnessRange : 0.0f;
    // Each loudness-history entry counts as 0.4 s, so 25 entries read as 10 s.
    r.secondsAnalysed = (float) meters.loudnessHistoryCount * 0.4f;
    reading.publish (r);
}

const float* MasterBandAnalyser::transformBandFrame() noexcept
{
    const auto& window = LoudnessMaths::analysisWindow();
    bandWork.fill (0.0f);

    // A DC offset is no sound: taken out before the window, which would spread it from bin 0 into
    // the lowest bins of the Sub band.
    const float offset = LoudnessMaths::frameMean (bandFifo.data());

    for (int i = 0; i < frameSize; ++i)
        bandWork[(size_t) i] = (bandFifo[(size_t) i] - offset) * window[(size_t) i];

    fft.performRealOnlyForwardTransform (bandWork.data(), true);

    // Power per bin, written over the front of the work buffer (bin k reads 2k and 2k + 1 >= k).
    float* power = bandWork.data();

    for (int k = 0; k < numBins; ++k)
    {
        const float re = bandWork[(size_t) (2 * k)], im = bandWork[(size_t) (2 * k + 1)];
        power[k] = re * re + im * im;
    }

    return power;
}

void MasterBandAnalyser::sumBandEnergies (const float* power, double rate, double* energy) noexcept
{
    const auto edges = bandEdges (rate);

    for (int b = 0; b < numBands; ++b)
    {
        // Bin 0 (DC) belongs to no band: an offset is not sub-bass.
        const int lo = std::max (edges[(size_t) b], 1);
        // Each band runs up to and including the next band's lower-edge bin, so that bin is summed
        // into both neighbours; the last band ends at bin 1023.
        const int hi = b + 1 < numBands ? edges[(size_t) b + 1] : numBins - 1;

        for (int k = lo; k <= hi; ++k)
            energy[b] += power[k];
    }
}

void MasterBandAnalyser::smoothBandShares (const double* energy, double total) noexcept
{
    // Per-frame coefficient for a 3 s time constant with one frame per 2048 samples: at 48 kHz, 1
    // − e^(−2048/144000) ≈ 0.0141.
    const double alpha = 1.0 - std::exp (-(double) frameSize / (3.0 * sampleRate));
    const bool firstFrame = ! smoothedBandsReady.load();

    for (int b = 0; b < numBands; ++b)
    {
        const double raw = energy[b] / total;
        auto& smoothed = smoothedBandShares[(size_t) b];
        // Relaxed order: each share is read on its own, so a reader may see shares of two
        // different frames side by side.
        const double previous = smoothed.load (std::memory_order_relaxed);
        const double next = firstFrame ? raw : previous + alpha * (raw - previous);
        smoothed.store (next, std::memory_order_relaxed);
        bandShares[b] = (float) next;
    }

    // Stored after every share, so a reader that loads true and then reads the shares sees at
    // least the first frame's values.
    smoothedBandsReady = true;
}

void MasterBandAnalyser::shareOutBandLevels (const double* energy, double total, float rmsDb) noexcept
{
    const double g = std::pow (10.0, rmsDb / 20.0);
    // W scales the band energies so that their total equals the RMS power g². With two equal bands
    // and -10 dB RMS, each band reads about -13.0 dB; on a silent frame W is 0 and every level is
    // -70.
    const double W = total > 1e-30 ? g * g / total : 0.0;

    for (int b = 0; b < numBands; ++b)
    {
        const double level = std::sqrt (energy[b] * W);
        bandLevels[b] = level > 1e-10 ? (float) (20.0 * std::log10 (level)) : -70.0f;
    }
}

float MasterBandAnalyser::followLevelVariance (float rmsDb) noexcept
{
    rmsDbHistory[(size_t) rmsDbHistoryPos] = rmsDb;
    // Ring of 300 frame levels; until it is full, the first count slots are exactly the ones
    // written, so the sum below reads only real values.
    rmsDbHistoryPos = (rmsDbHistoryPos + 1) % rmsHistorySize;
    rmsDbHistoryCount = std::min (rmsDbHistoryCount + 1, rmsHistorySize);

    if (rmsDbHistoryCount < 4)
        return 0.0f;

    double sum = 0.0, squares = 0.0;

    for (int i = 0; i < rmsDbHistoryCount; ++i)
    {
        sum += rmsDbHistory[(size_t) i];
        squares += (double) rmsDbHistory[(size_t) i] * rmsDbHistory[(size_t) i];
    }

    const double mean = sum / rmsDbHistoryCount;
    // Population variance as E[x²] − mean², clamped at 0 where rounding would take it below zero.
    return (float) std::sqrt (std::max (0.0, squares / rmsDbHistoryCount - mean * mean));
}

float MasterBandAnalyser::spectralFlatness (const float* power) noexcept
{
    double logSum = 0.0, magnitudeSum = 0.0;

    for (int k = 1; k < numBins; ++k)
    {
        // The 1e-10 keeps the logarithm finite; on a silent frame every m is 1e-10, the two means
        // are equal and the flatness is 1.
        const double m = std::sqrt ((double) power[k]) + 1e-10;
        logSum += std::log (m);
        magnitudeSum += m;
    }

    return magnitudeSum > 1e-10
               ? juce::jlimit (0.0f, 1.0f, (float) (std::exp (logSum / (numBins - 1)) / (magnitudeSum / (numBins - 1))))
               : 0.0f;
}

void MasterBandAnalyser::feedDisplaySpectrum (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    if (n <= 0 || channels <= 0)
        return;

    // Unlike the band path, the frame is analysed the moment it fills, while the FIFO holds it in
    // time order from index 0; no offset is removed.
    for (int i = 0; i < n; ++i)
    {
        spectrumFifo[(size_t) spectrumFifoCount] = mono (buffer, channels, i);

        if (++spectrumFifoCount < frameSize)
            continue;

        spectrumFifoCount = 0;
        const auto& window = LoudnessMaths::analysisWindow();

        for (int j = 0; j < frameSize; ++j)
            spectrumWork[(size_t) j] = spectrumFifo[(size_t) j] * window[(size_t) j];

        // The upper half is cleared before every transform, so it holds no values from the
        // previous frame.
        std::fill (spectrumWork.begin() + frameSize, spectrumWork.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (spectrumWork.data(), true);

        for (int k = 0; k < numBins; ++k)
            curve.bins[k] = spectrumWork[(size_t) k] / (float) frameSize;

        spectrum.publish (curve);
    }
}
} // namespace nuvra
