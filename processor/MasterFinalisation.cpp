/*
 * Turns what a Mastering capture gathered into the frozen master snapshot: loudness range and
 * gated spread from the loudness history, a short-term range, a noise floor from the level
 * history, the whole-capture peak, DC offset, crest factor and band correlations, and a fallback
 * slope. The free functions read their inputs and write only the given snapshot or scratch list.
 * CaptureMemory is the stateful part: take() runs once per tick during the capture, and pick()
 * chooses the snapshot to freeze at its end.
 */
#include "processor/MasterFinalisation.h"

#include "processor/LoudnessMaths.h"
#include "processor/MeasurementAccumulator.h"
#include "processor/SignalGates.h"
#include "reader/LevelMaths.h"

#include <algorithm>
#include <cmath>

namespace nuvra::MasterFinalisation
{
namespace
{
    // Strictly above the threshold, so values equal to it are dropped; a zero or negative count
    // gives an empty list.
    std::vector<float> sortedAbove (const float* values, int count, float threshold)
    {
        std::vector<float> kept;
        kept.reserve ((size_t) std::max (count, 0));

        for (int i = 0; i < count; ++i)
            if (values[i] > threshold)
                kept.push_back (values[i]);

        std::sort (kept.begin(), kept.end());
        return kept;
    }
} // namespace

LoudnessRanges computeLoudnessRanges (const float* history, int count, std::vector<float>& scratch)
{
    // Returning the defaults gives -1 for both measures.
    if (count < 2)
        return {};

    scratch.clear();

    // The strict test drops values at -70, the meters' floor for silence.
    for (int i = 0; i < count; ++i)
        if (history[i] > -70.0f)
            scratch.push_back (history[i]);

    if (scratch.size() < 2)
        return {};

    std::sort (scratch.begin(), scratch.end());

    LoudnessRanges result;
    // Percentiles read the sorted list; the max keeps the range from going negative.
    result.range = std::max (LoudnessMaths::interpolatedPercentile (scratch, 0.95f)
                                 - LoudnessMaths::interpolatedPercentile (scratch, 0.1f),
                             0.0f);

    // The relative gate: 10 LU below the mean energy of what passed the absolute gate. The
    // loudest value always passes it.
    double energy = 0.0;

    // Example: values -20 and -40 give energies 0.01 and 0.0001, mean 0.00505, i.e. -22.97, so the
    // gate is -32.97; lower_bound lands on -20 and the spread is 0.
    for (float v : scratch)
        energy += std::pow (10.0, v / 10.0);

    const auto gate = (float) (10.0 * std::log10 (energy / (double) scratch.size()) - 10.0);
    const auto quietestKept = std::lower_bound (scratch.begin(), scratch.end(), gate);
    // The spread is the loudest value minus the quietest one at or above the gate.
    result.spread = scratch.back() - *quietestKept;
    return result;
}

bool isCaptureLongEnough (int filledSamples, double sampleRate) noexcept
{
    // At 48000 Hz this needs 144000 samples; the max(1, ...) keeps the threshold at least one
    // sample even for very low rates.
    return filledSamples > 0 && (double) filledSamples >= std::max (1.0, std::floor (3.0 * sampleRate));
}

float shortRangeFromHistory (const float* history, int count, float fallback)
{
    const auto s = sortedAbove (history, count, -70.0f);

    // With fewer than ten values above -70 the percentiles would rest on too few points, so the
    // caller's value stands.
    if (s.size() < 10)
        return fallback;

    return juce::jlimit (0.0f, 40.0f, LoudnessMaths::indexPercentile (s, 0.9f) - LoudnessMaths::indexPercentile (s, 0.1f));
}

float noiseFloorFromHistory (const float* levels, int count, float fallback)
{
    const auto s = sortedAbove (levels, count, -90.0f);
    const int m = (int) s.size();

    if (m < 5)
        return fallback;

    // The lowest fifth, rounded down but at least one: 12 values average the lowest 2, 5 values
    // only the lowest one.
    const int k = std::max (1, (int) std::floor ((float) m * 0.2f));
    double sum = 0.0;

    for (int i = 0; i < k; ++i)
        sum += s[(size_t) i];

    return juce::jlimit (-96.0f, 0.0f, (float) (sum / k));
}

void takeCaptureMeasures (AnalysisSnapshot& snapshot, const AnalysisSnapshot& capture) noexcept
{
    snapshot.sibilance = capture.sibilance;
    snapshot.resonance1Hz = capture.resonance1Hz;
    snapshot.resonance1Db = capture.resonance1Db;
    snapshot.resonance2Hz = capture.resonance2Hz;
    snapshot.resonance2Db = capture.resonance2Db;
    snapshot.pitchHz = capture.pitchHz;
    snapshot.pitchStability = capture.pitchStability;
}

void takeWholeCapture (AnalysisSnapshot& snapshot, const MasterCaptureStats::Totals& totals) noexcept
{
    // The negated test also stops on NaN, leaving the whole snapshot untouched.
    if (! (totals.values > 0.0))
        return;

    snapshot.peakDb = LevelMaths::gainToDbKeepingNaN (totals.peak, -70.0f);
    // The clip flag follows the whole capture's highest sample, not the last block's.
    snapshot.sampleClip = snapshot.peakDb > clipThresholdDb;
    // Example: a sample sum of 12 over 1,200,000 values gives an offset of 1e-5.
    snapshot.dcOffset = (float) (std::abs (totals.sampleSum) / totals.values);

    const auto rms = (float) std::sqrt (totals.squareSum / totals.values);
    // Crest factor in dB from the true peak over the RMS of every sample; a silent capture gets 0.
    snapshot.crestDb = rms > 1e-6f ? LevelMaths::gainToDbKeepingNaN (totals.truePeak / rms, -100.0f) : 0.0f;

    // Without a whole frame the range sums are all zero, so the correlations keep their live
    // values.
    if (totals.frames <= 0)
        return;

    float* const correlations[MasterCaptureStats::numRanges] { &snapshot.correlationSub, &snapshot.correlationBass,
                                                               &snapshot.correlationMid, &snapshot.correlationHigh };

    for (int r = 0; r < MasterCaptureStats::numRanges; ++r)
    {
        // Identical channels give 1 and inverted ones -1; a range without energy on either side
        // gets 1, as the live meter treats silence.
        const double norm = std::sqrt (totals.left[r] * totals.right[r]);
        *correlations[r] = norm > 1e-20 ? juce::jlimit (-1.0f, 1.0f, (float) (totals.cross[r] / norm)) : 1.0f;
    }
}

void fillSlopeAndBands (AnalysisSnapshot& snapshot, const double* smoothed) noexcept
{
    // A slope of exactly 0 counts as not yet measured; the negated loudness test also skips NaN.
    if (snapshot.spectralSlope != 0.0f || ! (snapshot.lufsIntegrated > signalGates::noSignalLufs))
        return;

    LoudnessMaths::bandSlope (smoothed, snapshot.spectralSlope);

    // A Sub share of exactly 0 counts as shares not yet filled in.
    if (snapshot.bandShare[0] == 0.0f)
        for (int b = 0; b < numBands; ++b)
            snapshot.bandShare[b] = (float) smoothed[b];
}

void CaptureMemory::take (const AnalysisSnapshot& live)
{
    // The negated comparison also rejects a NaN peak.
    if (! (live.peakDb >= signalPeakDb))
        return;

    // The highest peak of every tick with signal, whether or not that tick is remembered.
    const float highest = held ? std::max (last.peakDb, live.peakDb) : live.peakDb;
    const bool clipped = (held && last.sampleClip) || live.sampleClip || highest > clipThresholdDb;

    // A moment the loudness gate would leave out of the song's loudness (a fade, the decay of the
    // last chord) does not describe the music; the running measures still move on. One block's
    // RMS swings between hits and gaps: the song's is the mean power of its moments.
    const bool atSongLevel = live.lufsShortTerm >= live.lufsIntegrated - 10.0f;

    // The first tick with signal is always remembered, even below song level, so pick() has
    // something from the song.
    if (! held || atSongLevel)
        last = live;

    if (atSongLevel)
    {
        rmsPowerSum += MeasurementAccumulator::levelToPower (live.rmsDb);
        ++rmsTicks;
    }

    // The remembered RMS is replaced by the mean of the song-level ticks, averaged in the power
    // domain through MeasurementAccumulator rather than in dB.
    if (rmsTicks > 0)
        last.rmsDb = (float) MeasurementAccumulator::powerToLevel (rmsPowerSum / rmsTicks);

    // These follow every tick with signal, including those not at song level, so they describe the
    // latest one.
    last.lufsIntegrated = live.lufsIntegrated;
    last.truePeakDb = live.truePeakDb;
    last.truePeakOver = live.truePeakOver;
    last.peakDb = highest;
    last.sampleClip = clipped;
    held = true;
}
} // namespace nuvra::MasterFinalisation
