#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/BiquadStage.h"
#include "processor/SeqLockHandOver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace nuvra
{
/** The master-bus meters: K-weighted momentary and integrated loudness, sample and true peak,
    the loudness and level histories, the stereo and dynamics measures and the live master
    snapshot built from them.

    Everything but the readers' accessors runs on the audio thread. The loudness follows the
    K-weighting of BS.1770 in a simplified form: the integrated value gates once per audio block
    instead of on overlapping 400 ms blocks, and the histories sample the 0.4 s momentary value.
*/
class MasterMeters
{
public:
    static constexpr int loudnessHistorySize = 1200;
    static constexpr int levelHistorySize = 400;

    MasterMeters();

    /** Sizes the momentary window, clears the gates and the level history and computes the
        K-weighting for the sample rate. Not real-time safe (sizes a list). */
    void prepare (double sampleRate);

    /** Returns every running measure to its start (the mid/side meters keep their values). */
    void reset() noexcept;

    /** Peak, K-weighted momentary and integrated loudness and the two histories of one block. */
    void updateMasterLoudness (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Builds and publishes the live snapshot of one block; band shares and levels come from the
        last band frame. Returns false (and does nothing) for a block without samples or channels. */
    bool updateMasterStereoDynamics (const juce::AudioBuffer<float>& buffer,
                                     const float* bandShares, const float* bandLevels) noexcept;

    /** The snapshot the audio thread built last; audio thread only. */
    const AnalysisValues& getLastSnapshot() const noexcept { return lastSnapshot; }

    /** The largest interpolated peak (linear) of the last block with samples; audio thread only. */
    float getLastBlockTruePeak() const noexcept { return lastBlockTruePeak; }

    /** A consistent copy of the published live snapshot; any thread. */
    AnalysisValues readLiveSnapshot() const noexcept { return live.read(); }

    float getMomentaryLufs() const noexcept { return momentaryLufs.load(); }
    float getIntegratedLufs() const noexcept { return integratedLufs.load(); }
    float getPeakDb() const noexcept { return peakDb.load(); }
    float getMidRms() const noexcept { return midRms.load(); }
    float getSideRms() const noexcept { return sideRms.load(); }
    float getTruePeakHold() const noexcept { return truePeakHold.load(); }

    /** The loudness history: one momentary value (unclamped) per 0.4 s, ring of 1200. */
    int getLoudnessHistoryCount() const noexcept { return loudnessHistory.count.load(); }
    int getLoudnessHistoryPos() const noexcept { return loudnessHistory.pos.load(); }
    float getLoudnessHistoryValue (int index) const noexcept { return loudnessHistory.at (index); }

    /** The level history: mean-square level of every 3 s of input in dB, ring of 400. */
    int getLevelHistoryCount() const noexcept { return levelHistory.count.load(); }
    int getLevelHistoryPos() const noexcept { return levelHistory.pos.load(); }
    float getLevelHistoryValue (int index) const noexcept { return levelHistory.at (index); }

    /** One stage of the K-weighting filter, direct form I in double precision; passes the
        signal through until it gets coefficients. */
    struct Biquad : BiquadStage<double>
    {
        Biquad() noexcept : BiquadStage<double> { 1.0, 0.0, 0.0, 0.0, 0.0 } {}
    };

    /** The shelf and high-pass coefficients for a sample rate (states cleared). */
    // Not the Reader's KWeightingFilter: the master meter's own coefficients are part of its readings.
    static void computeKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass) noexcept;

private:
    /** A ring of values the audio thread appends to and any thread reads without a lock: every
        element is atomic, and the position and count are released after the value. */
    template <int size>
    struct HistoryRing
    {
        std::array<std::atomic<float>, (size_t) size> values {};
        std::atomic<int> pos { 0 }, count { 0 };

        void append (float value) noexcept
        {
            const int p = pos.load (std::memory_order_relaxed);
            values[(size_t) p].store (value, std::memory_order_relaxed);
            pos.store ((p + 1) % size, std::memory_order_release);
            count.store (std::min (count.load (std::memory_order_relaxed) + 1, size), std::memory_order_release);
        }

        float at (int index) const noexcept
        {
            return juce::isPositiveAndBelow (index, size) ? values[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
        }

        void clear() noexcept
        {
            for (auto& v : values)
                v.store (0.0f, std::memory_order_relaxed);

            pos = 0;
            count = 0;
        }
    };

    /** What one pass over a block's samples finds, before any of it becomes a reading. */
    struct BlockSums
    {
        double squareSum = 0.0, sampleSum = 0.0;
        float largest = 0.0f;
    };

    void clearWindowAndGates() noexcept;
    void clearLevelHistory() noexcept;

    double pushMomentaryEnergies (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept;
    void followLevelHistory (double squareSum, int n, int numChannels) noexcept;
    void followLoudnessHistory (int n, float momentary) noexcept;
    void gateIntegratedLoudness (double momentaryEnergy, float momentary) noexcept;

    static BlockSums sumBlock (const juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept;
    float holdTruePeak (const juce::AudioBuffer<float>& buffer, int numChannels, int n, float samplePeak) noexcept;
    float holdTransientRatio (const juce::AudioBuffer<float>& buffer, int numChannels, int n, double rms) noexcept;
    void measureStereoImage (const juce::AudioBuffer<float>& buffer, int n, AnalysisValues& s) noexcept;
    void followShortTermRange (AnalysisValues& s) noexcept;

    double sampleRate = 44100.0;

    std::atomic<float> momentaryLufs { -70.0f }, integratedLufs { -70.0f }, peakDb { -70.0f };
    std::atomic<float> midRms { 0.0f }, sideRms { 0.0f }, truePeakHold { 0.0f };

    int momentaryWindowLength = 1;
    int momentaryWindowPos = 0;
    double momentaryWindowSum = 0.0;
    std::vector<double> momentaryEnergies;

    double absoluteGatedSum = 0.0;
    int absoluteGatedCount = 0;
    double relativeGatedSum = 0.0;
    int relativeGatedCount = 0;

    HistoryRing<loudnessHistorySize> loudnessHistory;
    int loudnessHistorySamples = 0;

    HistoryRing<levelHistorySize> levelHistory;
    double levelPendingSum = 0.0;
    int levelPendingSamples = 0;

    float transientHold = 0.0f;
    float lastBlockTruePeak = 0.0f;
    float shortTermMaxLufs = -70.0f;
    float shortTermMinLufs = 0.0f; // 0 = not set yet

    Biquad kWeighting[2][2]; // [channel][shelf, high-pass]

    AnalysisValues lastSnapshot;
    SeqLockHandOver<AnalysisValues> live;
};
} // namespace nuvra
