/*
 * Turns frames of one channel's samples into band shares and levels, pitch, resonances, harmonic
 * distortion and spectral flatness. prepare sizes every buffer for the rate and takes the window's
 * own transform once. analyseFrame windows the ring, finds the frame's mean offset and hands the
 * transform to analyseTransform, which fills the per-bin power and magnitudes and then runs the
 * band, pitch, envelope, resonance, harmonic and flatness steps in that order. Each step keeps
 * one-pole smoothed state between frames. The harmonic step reads the pitch state the pitch step
 * has just updated, and the resonance step reads the envelope built just before it.
 */
#include "reader/ReaderSpectralAnalyser.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
namespace
{
    // Equal to 10·log10(energy), floored at -70 dB once the amplitude is at most 1e-10, so zero
    // energy never reaches log10.
    double energyToDb (double energy) noexcept
    {
        const auto root = std::sqrt (energy);
        return root > 1e-10 ? 20.0 * std::log10 (root) : -70.0;
    }
} // namespace

ReaderSpectralAnalyser::ReaderSpectralAnalyser() : fft (std::make_unique<platform::Fft> (fftOrder)) {}

// Truncates to the bin at or below the frequency: 2.5 bin widths gives bin 2. Anything at or above
// the last bin, including the NaN or infinity from a zero rate, gives numBins - 1.
int ReaderSpectralAnalyser::frequencyToBin (double frequency, double rate) noexcept
{
    const auto bin = frequency / (rate / frameSize);

    // Compared before the conversion, so that an unusable rate cannot overflow it.
    if (! (bin < numBins - 1))
        return numBins - 1;

    // Negative values, and the 0 of a zero frequency, both land on bin 0.
    return bin > 0.0 ? (int) bin : 0;
}

std::array<int, numReaderBands + 1> ReaderSpectralAnalyser::bandEdges (double rate) noexcept
{
    std::array<int, numReaderBands + 1> result {};

    for (size_t b = 0; b < BandTable::lowerEdgesHz.size(); ++b)
        result[b] = frequencyToBin (BandTable::lowerEdgesHz[b], rate);

    // The top band always ends at the last bin, whatever the table's edges.
    result.back() = numBins - 1;
    return result;
}

void ReaderSpectralAnalyser::prepare (double rate)
{
    sampleRate = rate;
    binHz = rate / frameSize;
    edges = bandEdges (rate);
    // Equals 1 - exp(-T / 3 s), where T is the duration of frameSize samples at this rate.
    shareSmoothing = 1.0 - std::exp (-frameSize / (3.0 * rate));

    ring.assign ((size_t) frameSize, 0.0f);
    ringIndex = 0;
    frameCompleted = false;

    // A Hann window, symmetric because it divides by frameSize - 1.
    window.resize ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (frameSize - 1)));

    // Transforms the window alone and keeps its lowest offsetBins re/im pairs. A constant offset c
    // then has the transform c times these, which analyseTransform subtracts. The buffer is
    // cleared afterwards so no window data leaks into the first frame.
    transform.assign ((size_t) frameSize * 2, 0.0f);
    std::copy (window.begin(), window.end(), transform.begin());
    fft->performRealOnlyForwardTransform (transform.data(), true);
    std::copy (transform.begin(), transform.begin() + 2 * offsetBins, windowLowBins.begin());
    std::fill (transform.begin(), transform.end(), 0.0f);
    frameOffset = 0.0;
    magnitudes.assign ((size_t) numBins, 0.0f);
    envelope.assign ((size_t) numBins, 0.0f);
    power.assign ((size_t) numBins, 0.0);
    prefix.assign ((size_t) numBins + 1, 0.0);

    smoothedShares = {};
    pitchState = confidenceState = 0.0f;
    distortionState = 0.0f;
    oddEvenState = 1.0f;
    flatnessState = 0.0f;
}

void ReaderSpectralAnalyser::analyseFrame (double rmsDb, ReaderMeasures& out) noexcept
{
    frameCompleted = false;

    std::copy (ring.begin(), ring.end(), transform.begin());
    std::fill (transform.begin() + frameSize, transform.end(), 0.0f);
    juce::FloatVectorOperations::multiply (transform.data(), window.data(), frameSize);

    double sum = 0.0;

    for (const auto v : ring)
        sum += v;

    // The plain mean of the unwindowed ring is the frame's DC offset that the low-bin correction
    // removes.
    frameOffset = sum / frameSize;
    fft->performRealOnlyForwardTransform (transform.data(), true);

    analyseTransform (transform.data(), rmsDb, out);
    // Reset so that analyseTransform, when reached without this method, subtracts no offset.
    frameOffset = 0.0;
}

// Reads bins as interleaved re/im pairs, bin k at 2k and 2k + 1. Power is kept in double precision
// and magnitude in float.
void ReaderSpectralAnalyser::analyseTransform (const float* bins, double rmsDb, ReaderMeasures& out) noexcept
{
    bool finite = true;

    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const auto re = bins[2 * k];
        const auto im = bins[2 * k + 1];
        power[k] = (double) re * re + (double) im * im;
        magnitudes[k] = std::sqrt (re * re + im * im);
        finite = finite && std::isfinite (magnitudes[k]);
    }

    // An overloaded frame would leave NaN in every smoothed state for good: it is not measured.
    if (! finite)
        return;

    // A DC offset is no sound, but the window spreads it from bin 0 into the lowest bins of the
    // Sub band. The bands see the transform of the frame without its offset: by linearity, the
    // offset times the window's own transform taken off those bins.
    for (size_t k = 0; k < (size_t) offsetBins; ++k)
    {
        const auto re = bins[2 * k] - frameOffset * windowLowBins[2 * k];
        const auto im = bins[2 * k + 1] - frameOffset * windowLowBins[2 * k + 1];
        bandPowerLow[k] = re * re + im * im;
    }

    // The order matters: analyseResonances needs the envelope that buildEnvelope builds from this
    // frame's magnitudes. analyseHarmonics needs the pitch state that analysePitch has just moved.
    analyseBands (rmsDb, out);
    analysePitch (out);
    buildEnvelope();
    analyseResonances (out);
    analyseHarmonics (out);
    analyseFlatness (out);
}

void ReaderSpectralAnalyser::analyseBands (double rmsDb, ReaderMeasures& out) noexcept
{
    std::array<double, numReaderBands> energies {};
    double total = 0.0;

    for (size_t b = 0; b < energies.size(); ++b)
    {
        // Bin 0 is the DC offset, not sound: at usual rates the Sub band's lower edge falls on
        // it, and a channel with an offset would read as all sub-bass.
        for (auto k = std::max (edges[b], 1); k <= edges[b + 1]; ++k)
            energies[b] += k < offsetBins ? bandPowerLow[(size_t) k] : power[(size_t) k];

        total += energies[b];
    }

    // When total is exactly 0, z equals 1e-30 and scale becomes 0, so every band level reads -70
    // dB. Band levels divide the block's RMS power in proportion to band energy: at -20 dB RMS
    // (power 0.01), a band holding half the energy gets 0.005, which is -23.0 dB.
    const auto z = total + 1e-30;
    const auto gain = std::pow (10.0, rmsDb / 20.0);
    const auto scale = z > 1e-30 ? gain * gain / z : 0.0;

    for (size_t b = 0; b < energies.size(); ++b)
    {
        // Shares are smoothed but levels are not: the levels follow each frame directly.
        smoothedShares[b] += shareSmoothing * (energies[b] / z - smoothedShares[b]);
        out.bandShares[b] = (float) smoothedShares[b];
        out.bandLevelsDb[b] = (float) energyToDb (energies[b] * scale);
    }
}

// A harmonic product spectrum. Each bin from 50 Hz up to 4000 Hz (capped at bin 255) is multiplied
// by the magnitudes at 2, 3 and 4 times its index. Harmonics past the last bin are skipped.
void ReaderSpectralAnalyser::analysePitch (ReaderMeasures& out) noexcept
{
    const auto lo = std::max (1, (int) (50.0 / binHz));
    const auto hi = std::min ((int) (4000.0 / binHz), 255);

    double largest = 0.0, sum = 0.0;
    auto bestBin = lo;

    for (auto k = lo; k <= hi; ++k)
    {
        double product = magnitudes[(size_t) k];

        for (int h = 2; h <= 4; ++h)
            if (h * k < numBins)
                product *= magnitudes[(size_t) (h * k)];

        if (product > largest)
        {
            largest = product;
            bestBin = k;
        }

        sum += product;
    }

    double ratio = 0.0;

    // If lo > hi because the bins are very wide, the loop never ran: the ratio stays 0 and bestBin
    // stays lo.
    if (lo <= hi)
    {
        const auto mean = sum / (hi - lo + 1);
        ratio = mean > 1e-30 ? largest / mean : 0.0;
    }

    // Confidence comes from how far the best product stands above the mean product. A ratio of 3
    // or less gives 0, 20 or more gives 1, and 11.5 gives 0.5.
    const auto c = (float) std::clamp ((ratio - 3.0) / 17.0, 0.0, 1.0);
    // The pitch moves towards the best bin by 0.4·c per frame, so at zero confidence it stays
    // where it is.
    pitchState = (float) (bestBin * binHz) * 0.4f * c + (1.0f - 0.4f * c) * pitchState;
    confidenceState = 0.15f * c + 0.85f * confidenceState;

    // Below a smoothed confidence of 0.1, no pitch (0 Hz) is reported, although pitchState is
    // kept.
    out.pitchHz = confidenceState > 0.1f ? pitchState : 0.0f;
    out.pitchConfidence = confidenceState;
}

// The envelope is a 41-bin moving average (k ± 20, narrower at the ends). The prefix sums give
// each bin's mean in constant time.
void ReaderSpectralAnalyser::buildEnvelope() noexcept
{
    prefix[0] = 0.0;
    for (size_t k = 0; k < (size_t) numBins; ++k)
        prefix[k + 1] = prefix[k] + magnitudes[k];

    for (int k = 0; k < numBins; ++k)
    {
        const auto first = std::max (0, k - 20);
        const auto last = std::min (numBins - 1, k + 20);
        envelope[(size_t) k] = (float) ((prefix[(size_t) last + 1] - prefix[(size_t) first]) / (last - first + 1));
    }
}

// Looks for the two most prominent narrow peaks between 150 and 4000 Hz that stand out from the
// envelope.
void ReaderSpectralAnalyser::analyseResonances (ReaderMeasures& out) noexcept
{
    const auto lo = std::clamp ((int) (150.0 / binHz), 1, numBins - 2);
    const auto hi = std::clamp ((int) (4000.0 / binHz), lo + 1, numBins - 2);

    int bestBin = -1, secondBin = -1;
    float bestDb = 0.0f, secondDb = 0.0f;

    for (auto k = lo + 1; k < hi; ++k)
    {
        const auto m = magnitudes[(size_t) k];
        const auto env = envelope[(size_t) k];

        // Only local maxima are kept; the loop bounds keep k - 1 and k + 1 inside the range.
        if (env < 1e-10f || m < magnitudes[(size_t) k - 1] || m < magnitudes[(size_t) k + 1])
            continue;

        const auto prominence = 20.0f * std::log10 (m / env);

        if (prominence < 8.0f)
            continue;

        // Walks out from the peak to where the magnitude drops to 0.7071 of it, half its power,
        // stopping at lo and hi. A peak whose span exceeds 12 bins counts as broad, not a
        // resonance.
        const auto halfPower = 0.7071f * m;
        auto j = k;
        while (j > lo && magnitudes[(size_t) j] > halfPower)
            --j;

        auto i = k;
        while (i < hi && magnitudes[(size_t) i] > halfPower)
            ++i;

        if (i - j > 12)
            continue;

        // A new best pushes the old best into second place.
        if (bestBin < 0 || prominence > bestDb)
        {
            secondBin = bestBin;
            secondDb = bestDb;
            bestBin = k;
            bestDb = prominence;
        }
        else if (secondBin < 0 || prominence > secondDb)
        {
            secondBin = k;
            secondDb = prominence;
        }
    }

    const auto smooth = [this] (float& hz, float& db, int bin, float prominence)
    {
        hz = 0.85f * hz + 0.15f * (bin >= 0 ? (float) (bin * binHz) : 0.0f);
        db = 0.85f * db + 0.15f * (bin >= 0 ? prominence : 0.0f);

        // The frequency is cleared together with the level. With no peak found, a level of 10 dB
        // decays to 8.5, 7.2, 6.1, 5.2 and 4.4, then clears on the sixth frame.
        if (db < 4.0f)
            hz = db = 0.0f;
    };

    smooth (resonance1Hz, resonance1Db, bestBin, bestDb);
    smooth (resonance2Hz, resonance2Db, secondBin, secondDb);

    out.resonance1Hz = resonance1Hz;
    out.resonance1Db = resonance1Db;
    out.resonance2Hz = resonance2Hz;
    out.resonance2Db = resonance2Db;
}

// Takes the largest of the three bins around n·pitchBin, so a harmonic lying between bins is still
// found. Returns 0 past the last bin.
float ReaderSpectralAnalyser::harmonicMagnitude (int harmonic, int pitchBin) const noexcept
{
    const auto a = harmonic * pitchBin;

    if (a >= numBins)
        return 0.0f;

    return std::max ({ magnitudes[(size_t) std::max (a - 1, 0)], magnitudes[(size_t) a],
                       magnitudes[(size_t) std::min (a + 1, numBins - 1)] });
}

void ReaderSpectralAnalyser::analyseHarmonics (ReaderMeasures& out) noexcept
{
    // Measured only while the pitch is trusted (confidence above 0.5) and above 50 Hz.
    if (confidenceState > 0.5f && pitchState > 50.0f)
    {
        // The smoothed pitch creeps up to a bin's centre from below and, with a confidence under
        // 1, settles a rounding step short of it; truncating would then take every harmonic from
        // the bin below. The nearest bin is the one the pitch came from.
        const auto k0 = std::clamp ((int) std::lround (pitchState / binHz), 1, numBins - 1);
        std::array<double, 6> h {};

        for (int n = 1; n <= 5; ++n)
            h[(size_t) n] = harmonicMagnitude (n, k0);

        // With h1 = 1, h2 = 0.1 and h3 = 0.05, THD is 100·√0.0125 ≈ 11.2 %. It is clamped to
        // 0..100 before smoothing.
        const auto thd = h[1] > 1e-10 ? 100.0 * std::sqrt (h[2] * h[2] + h[3] * h[3] + h[4] * h[4] + h[5] * h[5]) / h[1]
                                      : 0.0;
        distortionState = (float) (0.2 * std::clamp (thd, 0.0, 100.0) + 0.8 * distortionState);

        const auto even = h[2] * h[2] + h[4] * h[4];
        // With no even-harmonic energy the ratio counts as 1, not as an infinite value.
        const auto oddEven = even > 1e-20 ? std::sqrt (h[3] * h[3] + h[5] * h[5]) / std::sqrt (even) : 1.0;
        oddEvenState = (float) (0.2 * oddEven + 0.8 * oddEvenState);
    }
    else
    {
        // Without a trusted pitch, THD fades by 0.8 per frame and the odd/even ratio relaxes
        // towards 1, the fixed point of 0.8x + 0.2.
        distortionState *= 0.8f;
        oddEvenState = 0.8f * oddEvenState + 0.2f;
    }

    out.thdPercent = distortionState;
    out.oddEvenRatio = oddEvenState;
}

// Geometric mean over arithmetic mean of power from bin 1 up to 16 kHz. For example, powers 1 and
// 4 give 2 / 2.5 = 0.8. Noise reads near 1 and a pure tone near 0.
void ReaderSpectralAnalyser::analyseFlatness (ReaderMeasures& out) noexcept
{
    const auto last = std::min ((int) (16000.0 / binHz), numBins - 1);

    if (last > 0)
    {
        double logSum = 0.0, sum = 0.0;

        for (auto k = 1; k <= last; ++k)
        {
            // The 1e-30 keeps log away from zero for empty bins.
            const auto p = (double) magnitudes[(size_t) k] * magnitudes[(size_t) k] + 1e-30;
            logSum += std::log (p);
            sum += p;
        }

        const auto flatness = std::clamp (std::exp (logSum / last) / (sum / last), 0.0, 1.0);
        flatnessState = (float) (0.9 * flatnessState + 0.1 * flatness);
    }

    // When last is 0, the smoothed value from earlier frames is published unchanged.
    out.spectralFlatness = flatnessState;
}
} // namespace nuvra
