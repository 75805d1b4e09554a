#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/SeqLockHandOver.h"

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

    /** A consistent copy of the published live snapshot; any thread. */
    AnalysisValues readLiveSnapshot() const noexcept { return live.read(); }

    float getMomentaryLufs() const noexcept { return momentaryLufs.load(); }
    float getIntegratedLufs() const noexcept { return integratedLufs.load(); }
    float getPeakDb() const noexcept { return peakDb.load(); }
    float getMidRms() const noexcept { return midRms.load(); }
    float getSideRms() const noexcept { return sideRms.load(); }
    float getTruePeakHold() const noexcept { return truePeakHold.load(); }

    /** The loudness history: one momentary value (unclamped) per 0.4 s, ring of 1200. */
    int getLoudnessHistoryCount() const noexcept { return loudnessHistoryCount.load(); }
    int getLoudnessHistoryPos() const noexcept { return loudnessHistoryPos.load(); }
    float getLoudnessHistoryValue (int index) const noexcept;

    /** The level history: mean-square level of every 3 s of input in dB, ring of 400. */
    int getLevelHistoryCount() const noexcept { return levelHistoryCount.load(); }
    int getLevelHistoryPos() const noexcept { return levelHistoryPos.load(); }
    float getLevelHistoryValue (int index) const noexcept;

    /** One stage of the K-weighting filter, direct form I in double precision. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    };

    /** The shelf and high-pass coefficients for a sample rate (states cleared). */
    // Not the Reader's KWeightingFilter: the master meter's own coefficients are part of its readings.
    static void computeKWeighting (double sampleRate, Biquad& shelf, Biquad& highPass) noexcept;

private:
    void clearWindowAndGates() noexcept;
    void clearLevelHistory() noexcept;
    void appendLoudness (float value) noexcept;
    void appendLevel (float value) noexcept;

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

    // Written by the audio thread, read elsewhere without a lock: every element is atomic.
    std::array<std::atomic<float>, loudnessHistorySize> loudnessHistory {};
    std::atomic<int> loudnessHistoryPos { 0 }, loudnessHistoryCount { 0 };
    int loudnessHistorySamples = 0;

    std::array<std::atomic<float>, levelHistorySize> levelHistory {};
    std::atomic<int> levelHistoryPos { 0 }, levelHistoryCount { 0 };
    double levelPendingSum = 0.0;
    int levelPendingSamples = 0;

    float transientHold = 0.0f;
    float shortTermMaxLufs = -70.0f;
    float shortTermMinLufs = 0.0f; // 0 = not set yet

    Biquad kWeighting[2][2]; // [channel][shelf, high-pass]

    AnalysisValues lastSnapshot;
    SeqLockHandOver<AnalysisValues> live;
};
} // namespace nuvra
