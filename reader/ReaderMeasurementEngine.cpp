/*
 * Measures one block of audio for the Reader. analyseBlock skips any block holding a NaN or
 * infinity and takes the peak from the largest magnitude bit pattern. It then feeds every sample
 * to the weighting filters and loudness tracker, the spectral analyser and the transient follower,
 * while summing squares for RMS, correlation and stereo width. Results collect in a ReaderMeasures
 * that the processor publishes after each analysed block. An automatic gain lifts quiet material
 * toward a peak of 0.5, by at most 100 times, before the spectral and transient stages.
 */
#include "reader/ReaderMeasurementEngine.h"

#include "reader/LevelMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace nuvra
{
namespace
{
    constexpr double readerLevelFloorDb = -70.0;

    /** The bit pattern of an infinite float's magnitude; NaNs lie above it. */
    constexpr int32_t infinityBits = 0x7f800000;

    /** The largest bit pattern of the samples' magnitudes. For non-negative floats the order of
        the bit patterns is the order of the values, and unlike float max() with its NaN rules it
        runs four lanes at a time; a result of infinityBits or more means a NaN or infinity. */
    int32_t largestMagnitudeBits (const float* data, int n) noexcept
    {
        using Four = int32_t __attribute__ ((vector_size (16)));
        Four lanes {};
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            Four bits;
            std::memcpy (&bits, data + i, sizeof (bits));
            // Clearing the sign bit turns each pattern into its magnitude's pattern, so -0.5 and
            // 0.5 compare equal. Each lane keeps its own running maximum.
            bits &= 0x7fffffff;
            lanes = lanes > bits ? lanes : bits;
        }

        int32_t largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));

        for (; i < n; ++i)
        {
            int32_t bits;
            std::memcpy (&bits, data + i, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffff);
        }

        return largest;
    }
} // namespace

ReaderMeasurementEngine::ReaderMeasurementEngine() = default;

void ReaderMeasurementEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    samplesMeasured = 0.0;

    for (auto& filter : weighting)
        filter.prepare (sampleRate);

    loudness.prepare (sampleRate);
    transients.prepare (sampleRate);
    spectral.prepare (sampleRate);

    peakFollower = 0.0;
    autoGain = 1.0;

    crestRing = {};
    crestIndex = 0;
    crestSum = crestSumOfSquares = 0.0;

    // The spectral values stay as published until the next frame; everything else starts again.
    auto fresh = ReaderMeasures();
    std::copy (std::begin (measures.bandShares), std::end (measures.bandShares), fresh.bandShares);
    std::copy (std::begin (measures.bandLevelsDb), std::end (measures.bandLevelsDb), fresh.bandLevelsDb);
    fresh.pitchHz = measures.pitchHz;
    fresh.pitchConfidence = measures.pitchConfidence;
    fresh.thdPercent = measures.thdPercent;
    fresh.oddEvenRatio = measures.oddEvenRatio;
    fresh.spectralFlatness = measures.spectralFlatness;
    fresh.resonance1Hz = measures.resonance1Hz;
    fresh.resonance1Db = measures.resonance1Db;
    fresh.resonance2Hz = measures.resonance2Hz;
    fresh.resonance2Db = measures.resonance2Db;
    measures = fresh;
}

bool ReaderMeasurementEngine::analyseBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto numChannels = std::min (buffer.getNumChannels(), 2);

    // Returning false tells the processor not to publish. An empty buffer, an unset sample rate or
    // an unprepared spectral stage therefore publishes nothing.
    if (n <= 0 || numChannels <= 0 || ! (sampleRate > 0.0) || ! spectral.isPrepared())
        return false;

    const auto* left = buffer.getReadPointer (0);
    // With one channel both pointers name channel 0, and the one-channel path never reads right.
    const auto* right = buffer.getReadPointer (numChannels - 1);

    // Any NaN or infinity leaves the block unmeasured. The sums of squares for the level come
    // from the per-sample pass below, which runs only on a finite block.
    auto largestBits = largestMagnitudeBits (left, n);

    if (numChannels == 2)
        largestBits = std::max (largestBits, largestMagnitudeBits (right, n));

    // Returns true without touching the measures or the sample count, so the processor republishes
    // the last measured values unchanged.
    if (largestBits >= infinityBits)
        return true;

    samplesMeasured += n;

    float peakFloat;
    // The bits belong to a non-negative finite float, so reading them back gives the block's
    // absolute peak.
    std::memcpy (&peakFloat, &largestBits, sizeof (peakFloat));
    const auto peak = (double) peakFloat;
    const auto peakDb = LevelMaths::gainToDb (peak, readerLevelFloorDb);
    measures.peakDb = (float) peakDb;

    updateAutoGain (buffer.hasBeenCleared() ? 0.0 : peak, n);

    transients.beginBlock();

    if (numChannels == 2)
        followSamples<2> (left, right, n);
    else
        followSamples<1> (left, right, n);

    const auto sumOfSquares = numChannels == 2 ? sumLL + sumRR : sumLL;
    // The mean square covers every sample of every measured channel. For example, a 512-sample
    // stereo block divides the sum by 1024.
    const auto rmsDb = LevelMaths::gainToDb (std::sqrt (sumOfSquares / ((double) n * numChannels)), readerLevelFloorDb);
    measures.rmsDb = (float) rmsDb;

    measures.momentaryLufs = (float) loudness.getMomentaryLufs();
    measures.loudnessRange = loudness.getLoudnessRange();

    // Spectral values change only when a frame has filled. Between frames the earlier values stay
    // in measures.
    if (spectral.hasCompletedFrame())
        spectral.analyseFrame (rmsDb, measures);

    updateCrestSpread (std::max (peakDb - rmsDb, 0.0));

    if (numChannels == 2)
    {
        const auto root = std::sqrt (sumLL * sumRR);
        // When the product of the channels' sums of squares is at most 1e-10, as with near-silent
        // channels, the block reads as fully correlated instead of dividing by almost zero.
        measures.correlation = root > 1e-10 ? (float) std::clamp (sumLR / root, -1.0, 1.0) : 1.0f;

        const auto midRms = std::sqrt (sumMid / n);
        // Width is side RMS over mid RMS, clamped to 0..2. Identical channels give 0, and a mid
        // RMS at or below 1e-6 also gives 0.
        measures.stereoWidth = midRms > 1e-6 ? (float) std::clamp (std::sqrt (sumSide / n) / midRms, 0.0, 2.0) : 0.0f;
    }
    else
    {
        measures.correlation = 1.0f;
        measures.stereoWidth = 0.0f;
    }

    transients.endBlock (n);
    measures.transientIndex = transients.getTransientIndex();
    measures.attackMs = transients.getAttackMs();
    measures.decayMs = transients.getDecayMs();
    // The delay estimate reuses the decay time. The wet share rises linearly from 0 at a 20 ms
    // decay to 1 at 220 ms, so a 120 ms decay gives 0.5.
    measures.delayMs = measures.decayMs;
    measures.delayWet = std::clamp ((measures.decayMs - 20.0f) / 200.0f, 0.0f, 1.0f);
    measures.tailFloorDb = transients.getTailFloorDb();
    measures.tailFloorValid = transients.isTailFloorValid();
    measures.secondsAnalysed = (float) (samplesMeasured / sampleRate);
    return true;
}

template <int numChannels>
void ReaderMeasurementEngine::followSamples (const float* left, const float* right, int n) noexcept
{
    static_assert (numChannels == 1 || numChannels == 2);

    // Both gains stay fixed for the whole block, because autoGain changes only in updateAutoGain,
    // before this loop. The double form scales the transient follower and the float form scales
    // the spectral input.
    const auto gain = autoGain;
    const auto frameGain = (float) autoGain;
    sumLL = sumRR = sumLR = sumMid = sumSide = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto l = left[i];

        if constexpr (numChannels == 2)
        {
            const auto r = right[i];
            const auto wl = weighting[0].process (l);
            const auto wr = weighting[1].process (r);
            loudness.addEnergy (wl * wl + wr * wr);

            spectral.pushSample ((l + r) / 2.0f * frameGain);

            const double dl = l, dr = r;
            sumLL += dl * dl;
            sumRR += dr * dr;
            sumLR += dl * dr;
            const auto mid = (dl + dr) / 2.0, side = (dl - dr) / 2.0;
            sumMid += mid * mid;
            sumSide += side * side;

            transients.processSample (std::max (std::abs (l), std::abs (r)) * gain);
        }
        else
        {
            const auto wl = weighting[0].process (l);
            loudness.addEnergy (wl * wl);
            spectral.pushSample (l * frameGain);
            sumLL += (double) l * l;
            transients.processSample (std::abs (l) * gain);
        }
    }
}

void ReaderMeasurementEngine::updateAutoGain (double blockPeak, int n) noexcept
{
    // The follower decays with a 5 s time constant and jumps to any higher block peak. The target
    // gain is 0.5 over that peak, clamped to 1..100, so a peak of 0.25 gives 2. A peak at or below
    // 1e-7 leaves the target at 1.
    peakFollower = std::max (peakFollower * std::exp (-n / (5.0 * sampleRate)), blockPeak);
    const auto target = peakFollower > 1e-7 ? std::clamp (0.5 / peakFollower, 1.0, 100.0) : 1.0;
    // One-pole smoothing toward the target with a 1 s time constant. For example, 480 samples at
    // 48 kHz move the gain about 1% of the way.
    autoGain += (1.0 - std::exp (-n / sampleRate)) * (target - autoGain);
}

void ReaderMeasurementEngine::updateCrestSpread (double crestDb) noexcept
{
    const auto crest = (float) crestDb;
    // The new crest replaces the oldest one in the ring, and the running sums change by the
    // difference. The spread therefore covers the last crestRingLength blocks, with unfilled slots
    // counting as 0 after prepare.
    const auto old = crestRing[(size_t) crestIndex];
    crestRing[(size_t) crestIndex] = crest;
    crestSum += (double) crest - old;
    crestSumOfSquares += (double) crest * crest - (double) old * old;

    if (++crestIndex == crestRingLength)
    {
        // Fresh sums once per lap, so rounding cannot build up over a long session.
        crestIndex = 0;
        crestSum = crestSumOfSquares = 0.0;

        for (auto value : crestRing)
        {
            crestSum += value;
            crestSumOfSquares += (double) value * value;
        }
    }

    const auto mean = crestSum / crestRingLength;
    // Variance is the mean of squares minus the square of the mean. Rounding can push it slightly
    // below zero, hence the check before the square root. For example, crests of 10 and 14 in a
    // two-slot ring give mean 12, variance 4 and a spread of 2.
    const auto variance = crestSumOfSquares / crestRingLength - mean * mean;
    measures.dynVariance = variance > 0.0 ? (float) std::sqrt (variance) : 0.0f;
}
} // namespace nuvra
