/*
 * Runs the master-bus meters on the audio thread. Per block, updateMasterLoudness takes the sample
 * peak, pushes K-weighted energies through a 0.4 s sliding window, derives momentary and gated
 * integrated loudness, and feeds the two history rings. updateMasterStereoDynamics then reads the
 * loudness atomics that pass stored and adds RMS, held true peak, transient ratio, stereo image,
 * slope and DC offset to a snapshot, which it publishes through a seqlock. prepare sizes the
 * window and computes the filters; reset zeroes running state without resizing. Other threads see
 * only the atomics, the history rings and the published snapshot.
 */
#include "processor/MasterMeters.h"

#include "processor/LoudnessMaths.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
namespace
{
    constexpr float floorDb = -70.0f;

    // Zero or negative gain and anything below -70 dB read as the floor: 0.5 gives -6.02, 1e-5
    // gives -70 instead of -100.
    float gainToDb (double gain) noexcept
    {
        return gain > 0.0 ? std::max ((float) (20.0 * std::log10 (gain)), floorDb) : floorDb;
    }

    // Band centres of the live slope, Sub .. Air.
    constexpr double slopeCentresHz[numBands] { 45.0, 190.0, 450.0, 1300.0, 3500.0, 6500.0, 14000.0 };

    /** The least-squares slope of the band levels above -65 dB over log2 of their centres, in dB
        per octave; `slope` is left alone with fewer than three such bands. */
    void fitLiveSlope (const float* bandLevels, float& slope) noexcept
    {
        // x is log2 of the band centre, so one unit is one octave and the fitted slope is in dB
        // per octave.
        int k = 0;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;

        for (int b = 0; b < numBands; ++b)
        {
            if (bandLevels[b] <= -65.0f)
                continue;

            const double x = std::log2 (slopeCentresHz[b]), y = bandLevels[b];
            ++k;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }

        if (k >= 3)
        {
            const double D = k * sxx - sx * sx;

            if (std::abs (D) > 1e-10)
                slope = juce::jlimit (-20.0f, 10.0f, (float) ((k * sxy - sy * sx) / D));
        }
    }
} // namespace

MasterMeters::MasterMeters()
{
    // One entry so that a host that skips prepareToPlay cannot make the window index run wild.
    momentaryEnergies.assign (1, 0.0);
}

void MasterMeters::computeKWeighting (double rate, Biquad& shelf, Biquad& highPass) noexcept
{
    {
        const double A = std::pow (10.0, 0.1);
        // w is an angular frequency per sample, so it scales with 1/rate; every coefficient must
        // be recomputed when the rate changes.
        const double w = 10568.157157295256 / rate;
        const double c = std::cos (w), s = std::sin (w);
        const double k = 2.0 * std::sqrt (A) * (s / 2.0) * std::sqrt (A + 1.0 / A);
        const double a0 = (A + 1.0) - (A - 1.0) * c + k;
        // Assigning a fresh stage clears its filter state before the coefficients change.
        shelf = {};
        shelf.b0 = A * ((A + 1.0) + (A - 1.0) * c + k) / a0;
        shelf.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
        shelf.b2 = A * ((A + 1.0) + (A - 1.0) * c - k) / a0;
        shelf.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
        // Every coefficient is divided by a0, so the stages run with a normalised a0 of 1.
        shelf.a2 = ((A + 1.0) - (A - 1.0) * c - k) / a0;
    }
    {
        const double w = 239.6092716892935 / rate;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / 1.0006;
        highPass = {};
        highPass.b0 = (1.0 + c) / 2.0 / (1.0 + alpha);
        highPass.b2 = highPass.b0;
        highPass.b1 = -(1.0 + c) / (1.0 + alpha);
        highPass.a1 = -2.0 * c / (1.0 + alpha);
        highPass.a2 = (1.0 - alpha) / (1.0 + alpha);
    }
}

void MasterMeters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48000 Hz the window holds 19200 per-sample energies; the max keeps at least one slot.
    momentaryWindowLength = std::max (1, juce::roundToInt (0.4 * sampleRate));
    momentaryEnergies.assign ((size_t) momentaryWindowLength, 0.0);
    clearWindowAndGates();
    clearLevelHistory();

    // Both channels get identical coefficients; each keeps its own state.
    for (auto& channel : kWeighting)
        computeKWeighting (sampleRate, channel[0], channel[1]);
}

void MasterMeters::reset() noexcept
{
    // Zeroing the slots in place instead of resizing keeps reset free of allocation.
    std::fill (momentaryEnergies.begin(), momentaryEnergies.end(), 0.0);
    clearWindowAndGates();

    for (auto& channel : kWeighting)
        for (auto& stage : channel)
            stage.clearState();

    truePeakHold.store (0.0f);
    momentaryLufs.store (floorDb);
    integratedLufs.store (floorDb);
    peakDb.store (floorDb);

    loudnessHistory.clear();
    loudnessHistorySamples = 0;

    shortTermMaxLufs = floorDb;
    shortTermMinLufs = 0.0f;

    clearLevelHistory();

    // Publishing the empty snapshot stops other threads from reading values from before the reset.
    lastSnapshot = {};
    live.publish (lastSnapshot);
}

void MasterMeters::clearWindowAndGates() noexcept
{
    momentaryWindowPos = 0;
    // The running sum must be cleared together with the slots (assign in prepare, fill in reset),
    // or it would stop matching the window's contents.
    momentaryWindowSum = 0.0;
    absoluteGatedSum = relativeGatedSum = 0.0;
    absoluteGatedCount = relativeGatedCount = 0;
    transientHold = 0.0f;
}

void MasterMeters::clearLevelHistory() noexcept
{
    levelHistory.clear();
    levelPendingSum = 0.0;
    levelPendingSamples = 0;
}

void MasterMeters::updateMasterLoudness (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Only the first two channels are metered.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, n));

    peakDb.store (gainToDb (peak));

    const double squareSum = pushMomentaryEnergies (buffer, numChannels, n);

    // Unfilled slots are zero, so after a reset the momentary value rises over the first 0.4 s;
    // -0.691 is the BS.1770 offset.
    const double momentaryEnergy = momentaryWindowSum / momentaryWindowLength;
    const float momentary = momentaryEnergy > 1e-10 ? (float) (10.0 * std::log10 (momentaryEnergy) - 0.691) : floorDb;
    // Only the published value is clamped to -70..0; the histories and gates receive the unclamped
    // momentary.
    momentaryLufs.store (juce::jlimit (floorDb, 0.0f, momentary));

    // These run after the window update, so they see this block's momentary value.
    followLevelHistory (squareSum, n, numChannels);
    followLoudnessHistory (n, momentary);
    gateIntegratedLoudness (momentaryEnergy, momentary);
}

/** K-weights the block into the 0.4 s window of per-sample energies; returns the block's plain
    sum of squares. */
double MasterMeters::pushMomentaryEnergies (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
{
    double squareSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // The K-weighted squares of the channels are summed, not averaged, as BS.1770 sums channel
        // powers.
        double e = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            const double x = buffer.getSample (c, i);
            squareSum += x * x;
            const double y = kWeighting[c][1].process (kWeighting[c][0].process (x));
            e += y * y;
        }

        auto& slot = momentaryEnergies[(size_t) momentaryWindowPos];
        // A sliding sum: the slot's old energy leaves as the new one enters, so the window mean
        // costs no loop.
        momentaryWindowSum -= slot;
        slot = e;
        momentaryWindowSum += e;
        // A wrap instead of a remainder: an integer division on every sample's dependency chain.
        if (++momentaryWindowPos >= momentaryWindowLength)
            momentaryWindowPos = 0;
    }

    return squareSum;
}

/** One mean-square level per 3 s of input. */
void MasterMeters::followLevelHistory (double squareSum, int n, int numChannels) noexcept
{
    levelPendingSum += squareSum;
    levelPendingSamples += n * numChannels;

    // The threshold counts values, not frames: 48000 Hz stereo needs 288000. The entry is written
    // at the first block crossing it and the surplus is not carried over.
    if (levelPendingSamples >= std::max (1, (int) std::floor (3.0 * sampleRate)) * std::max (1, numChannels))
    {
        const double ms = levelPendingSum / levelPendingSamples;
        // Silence (mean square up to 1e-12) is written as -96, and entries are clamped to -96..0.
        levelHistory.append (ms > 1e-12 ? juce::jlimit (-96.0f, 0.0f, (float) (10.0 * std::log10 (ms))) : -96.0f);
        levelPendingSum = 0.0;
        levelPendingSamples = 0;
    }
}

/** The momentary value once per 0.4 s of input, the remainder carried to the next block. */
void MasterMeters::followLoudnessHistory (int n, float momentary) noexcept
{
    loudnessHistorySamples += n;
    const int historyStep = std::max (1, (int) std::floor (0.4 * sampleRate));

    // Example at 48000 Hz: the step is 19200, so 512-sample blocks append once after 38 blocks
    // with 256 samples carried. A block longer than a step appends the same value more than once.
    while (loudnessHistorySamples >= historyStep)
    {
        loudnessHistorySamples -= historyStep;
        loudnessHistory.append (momentary);
    }
}

void MasterMeters::gateIntegratedLoudness (double momentaryEnergy, float momentary) noexcept
{
    // Gated once per block: the relative gate uses the absolute-gated mean at this moment.
    if (momentary > floorDb)
    {
        absoluteGatedSum += momentaryEnergy;
        ++absoluteGatedCount;
    }

    if (absoluteGatedCount > 0)
    {
        const double absoluteGatedEnergy = absoluteGatedSum / absoluteGatedCount;

        // The relative gate sits 10 LU below the absolute-gated mean, which already includes this
        // block: with that mean at -20 LUFS, a block at -35 passes the absolute gate but not the
        // relative one.
        if (momentary > floorDb && momentary >= (10.0 * std::log10 (absoluteGatedEnergy) - 0.691) - 10.0)
        {
            relativeGatedSum += momentaryEnergy;
            ++relativeGatedCount;
        }

        // Until any block passes the relative gate, the integrated value falls back to the
        // absolute-gated mean.
        const double integratedEnergy = relativeGatedCount > 0 ? relativeGatedSum / relativeGatedCount : absoluteGatedEnergy;
        integratedLufs.store (juce::jlimit (floorDb, 0.0f, (float) (10.0 * std::log10 (integratedEnergy) - 0.691)));
    }
}

bool MasterMeters::updateMasterStereoDynamics (const juce::AudioBuffer<float>& buffer,
                                               const float* bandShares, const float* bandLevels) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    if (n <= 0 || numChannels <= 0)
        return false;

    // The loudness fields come from the atomics updateMasterLoudness stored, so calling it first
    // gives this block's values.
    AnalysisValues s;
    s.lufsShortTerm = momentaryLufs.load();
    s.lufsIntegrated = integratedLufs.load();
    s.peakDb = peakDb.load();

    const auto sums = sumBlock (buffer, numChannels, n);
    // The RMS spans this block's samples of the first two channels only.
    const double rms = std::sqrt (sums.squareSum / ((double) n * numChannels));
    s.rmsDb = gainToDb (rms);
    s.dynamicRange = std::max (s.peakDb - s.rmsDb, 0.0f);

    // The reported true peak is the value held since the last reset, not this block's.
    s.truePeakDb = gainToDb (holdTruePeak (buffer, numChannels, n, sums.largest));
    // An over is a true peak above -1 dB; a sample clip is a sample peak above -0.3 dB.
    s.truePeakOver = s.truePeakDb > -1.0f;
    s.sampleClip = s.peakDb > -0.3f;

    s.transientRatio = holdTransientRatio (buffer, numChannels, n, rms);

    // The stereo image needs a second channel; for mono its fields keep their defaults.
    if (buffer.getNumChannels() >= 2)
        measureStereoImage (buffer, n, s);

    // bandShares must hold numBands values.
    std::copy (bandShares, bandShares + numBands, s.bandShare);
    // A fresh snapshot keeps its default slope when fewer than three bands are loud enough.
    fitLiveSlope (bandLevels, s.spectralSlope);

    s.dcOffset = (float) (std::abs (sums.sampleSum) / ((double) n * numChannels));
    followShortTermRange (s);

    // The audio thread keeps its own copy for getLastSnapshot; other threads read the published
    // one.
    lastSnapshot = s;
    live.publish (s);
    return true;
}

MasterMeters::BlockSums MasterMeters::sumBlock (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
{
    BlockSums sums;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);

        for (int i = 0; i < n; ++i)
        {
            sums.squareSum += (double) x[i] * x[i];
            sums.sampleSum += x[i];
            sums.largest = std::max (sums.largest, std::abs (x[i]));
        }
    }

    return sums;
}

/** Raises the held true peak to this block's; returns the held value. */
float MasterMeters::holdTruePeak (const juce::AudioBuffer<float>& buffer, int numChannels, int n, float samplePeak) noexcept
{
    // A cubic through four neighbours, looked at in eighths between two samples.
    float m = samplePeak;

    // The four-point cubic needs at least four samples; the peak starts from the block's sample
    // peak, so it never falls below it.
    for (int c = 0; c < numChannels && n >= 4; ++c)
        m = LoudnessMaths::interpolatedPeak (buffer.getReadPointer (c), n, m);

    lastBlockTruePeak = m;
    float held = truePeakHold.load();

    // The loop only ever raises the hold: a failed compare_exchange_weak reloads held, and the
    // loop ends once m no longer exceeds it.
    while (m > held && ! truePeakHold.compare_exchange_weak (held, m))
    {
    }

    return truePeakHold.load();
}

/** The first 5 ms of the block against the block RMS, the onset peak held with 100 ms decay. */
float MasterMeters::holdTransientRatio (const juce::AudioBuffer<float>& buffer, int numChannels, int n, double rms) noexcept
{
    // The onset is 5 ms, at least one sample and at most the block: 240 samples at 48000 Hz.
    const int onsetLength = std::min (std::max (1, (int) std::floor (0.005 * sampleRate)), n);
    float p = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        p = std::max (p, buffer.getMagnitude (c, 0, onsetLength));

    // The per-block decay is exp(-n / (0.1·rate)), so the hold's time constant is 100 ms for any
    // block size: 512 samples at 48000 Hz give about 0.899.
    const double d = std::exp (-1.0 / (0.1 * sampleRate / n));
    transientHold = std::max ((float) (transientHold * d), p);
    // In dB, clamped to 0..30; a silent block reads 0.
    return rms > 1e-6 ? juce::jlimit (0.0f, 30.0f, (float) (20.0 * std::log10 (transientHold / rms))) : 0.0f;
}

/** Correlation, width, left/right imbalance and mono-fold loss of the first two channels; also
    publishes the mid and side levels. */
void MasterMeters::measureStereoImage (const juce::AudioBuffer<float>& buffer, int n, AnalysisValues& s) noexcept
{
    const float* l = buffer.getReadPointer (0);
    const float* rr = buffer.getReadPointer (1);
    double EL = 0, ER = 0, EM = 0, ES = 0, X = 0, T = 0, F = 0;

    for (int i = 0; i < n; ++i)
    {
        const double a = l[i], b = rr[i];
        const double mid = (a + b) * 0.5, side = (a - b) * 0.5;
        EL += a * a;
        ER += b * b;
        EM += mid * mid;
        ES += side * side;
        X += a * b;
        T += a * a + b * b;
        // F is twice the mid power, the power of the mono fold; identical channels give T = F (0
        // dB loss), a silent channel gives T = 2F (about 3 dB).
        F += 2.0 * mid * mid;
    }

    const double norm = std::sqrt (EL * ER);
    // Silence on either channel reads as a correlation of 1.
    s.correlation = norm > 1e-10 ? juce::jlimit (-1.0f, 1.0f, (float) (X / norm)) : 1.0f;

    const double midLevel = std::sqrt (EM / n), sideLevel = std::sqrt (ES / n);
    // Side over mid, clamped to 0..2; a signal without mid reads 0.
    s.width = midLevel > 1e-6 ? juce::jlimit (0.0f, 2.0f, (float) (sideLevel / midLevel)) : 0.0f;
    // Published as linear RMS, not dB.
    midRms.store ((float) midLevel);
    sideRms.store ((float) sideLevel);

    const double leftLevel = std::sqrt (EL / n), rightLevel = std::sqrt (ER / n);
    // Positive when the left channel is louder; clamped to ±24 dB, and 0 when either side is
    // silent.
    s.lrImbalance = leftLevel > 1e-10 && rightLevel > 1e-10
                        ? juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (leftLevel / rightLevel)))
                        : 0.0f;

    // Both sums must exceed 1e-20, otherwise the loss reads 0; it is clamped to 0..12 dB.
    s.monoFoldLoss = T > 1e-20 && F > 1e-20 ? juce::jlimit (0.0f, 12.0f, (float) (10.0 * std::log10 (T / F))) : 0.0f;
}

/** The loudest and quietest momentary loudness above the floor since the last reset. */
void MasterMeters::followShortTermRange (AnalysisValues& s) noexcept
{
    const float momentary = momentaryLufs.load();

    if (momentary > floorDb)
    {
        shortTermMaxLufs = std::max (momentary, shortTermMaxLufs);

        // 0 marks the minimum as unset, so the first momentary value above the floor always
        // becomes it.
        if (shortTermMinLufs == 0.0f || momentary < shortTermMinLufs)
            shortTermMinLufs = momentary;
    }

    s.lufsShortTermMax = shortTermMaxLufs;
    // An unset minimum is reported as the -70 floor.
    s.lufsShortTermMin = shortTermMinLufs != 0.0f ? shortTermMinLufs : floorDb;
}
} // namespace nuvra
