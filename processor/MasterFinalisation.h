#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/MasterCaptureStats.h"

#include <vector>

namespace nuvra
{
/** The pieces of freezing a master analysis at the end of a Mastering capture, as pure functions
    over copies of the audio thread's histories, so that the processor only gathers inputs. */
namespace MasterFinalisation
{
    /** Loudness range (p95 − p10 of the interpolated percentiles, at least 0) of the history
        values above -70, and the spread (largest − smallest) of those the loudness gate keeps:
        above -70 and no more than 10 LU below the mean loudness (in energy) of the values above
        -70, so a fade-out and the quiet after a song do not count as the song's dynamics. Both
        -1 with fewer than two values above -70. */
    struct LoudnessRanges
    {
        float range = -1.0f;
        float spread = -1.0f;
    };

    /** `scratch` is reused as the work list. */
    LoudnessRanges computeLoudnessRanges (const float* history, int count, std::vector<float>& scratch);

    /** Whether a capture of `filledSamples` holds the 3 s the offline part needs. */
    bool isCaptureLongEnough (int filledSamples, double sampleRate) noexcept;

    /** p90 − p10 (index percentiles) of the history values above -70, clamped to 0..40, with at
        least 10 such values; otherwise `fallback`. */
    float shortRangeFromHistory (const float* history, int count, float fallback);

    /** Mean of the lowest fifth (at least one) of the level values above -90, clamped to -96..0,
        with at least 5 such values; otherwise `fallback`. */
    float noiseFloorFromHistory (const float* levels, int count, float fallback);

    /** Takes the measures only a whole capture can give from its offline analysis `capture`:
        sibilance, resonances, pitch and pitch stability; the rest of `snapshot` stays live. */
    void takeCaptureMeasures (AnalysisSnapshot& snapshot, const AnalysisSnapshot& capture) noexcept;

    /** Takes what only the whole capture's audio can tell (`totals` from the audio thread) into
        `snapshot`: the highest sample as the peak and its clip flag, the DC offset over every
        sample, the true peak over the RMS of every sample as the crest factor, and the
        correlation of the Sub, Bass, Mid and High ranges. Nothing changes when the capture saw no
        block; the correlations stay when it saw no whole frame. */
    void takeWholeCapture (AnalysisSnapshot& snapshot, const MasterCaptureStats::Totals& totals) noexcept;

    /** For a snapshot without a slope but with signal (integrated loudness above -60): the slope
        from the smoothed band shares, and the band shares themselves when its Sub share is 0. */
    void fillSlopeAndBands (AnalysisSnapshot& snapshot, const double* smoothedBandShares) noexcept;

    /** What a capture keeps of the master for its finalisation. Hosts go on processing after the
        transport stops, so when a capture ends the live snapshot describes the silence after the
        song; the finalisation freezes instead the last snapshot taken while the master carried
        signal at the song's own level (short-term loudness within 10 LU of the integrated), with
        the RMS of all such ticks (mean power), the integrated loudness and true peak of the latest
        tick with signal, the highest peak of every tick with signal and a clip seen on any. */
    struct CaptureMemory
    {
        /** A master peak at or above this many dBFS carries signal (the capture's own test). */
        static constexpr float signalPeakDb = -60.0f;

        /** Takes one tick's live snapshot. */
        void take (const AnalysisSnapshot& live);

        /** The snapshot to freeze: the remembered one, or `live` when no tick carried signal. */
        const AnalysisSnapshot& pick (const AnalysisSnapshot& live) const noexcept { return held ? last : live; }

        bool held = false;
        AnalysisSnapshot last;
        double rmsPowerSum = 0.0;
        int rmsTicks = 0;
    };
} // namespace MasterFinalisation
} // namespace nuvra
