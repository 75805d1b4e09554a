#include "processor/KeyTempoDetection.h"

#include "platform/Fft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace nuvra::KeyTempoDetection
{
thread_local std::function<void()> onBlockDone;

namespace
{
    // Krumhansl–Kessler key profiles, starting at the key's root.
    constexpr std::array<double, 12> majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr std::array<double, 12> minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    const char* const noteNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    constexpr int keyOrder = 12;
    constexpr int keyFrame = 1 << keyOrder;

    // The blocks of work between two looks at the stop flag: a second of audio for the envelope
    // (10 ms frames), some minutes of the envelope for a correlation. Each is well under a
    // millisecond of work, and a look costs nothing beside it.
    constexpr int envelopeFramesPerBlock = 100;
    constexpr int correlationFramesPerBlock = 1 << 16;

    /** The owner's stop request, as a detection looks at it after each block of its work. */
    class StopRequest
    {
    public:
        StopRequest (StopFlags flags, const juce::AudioBuffer<float>& buffer) noexcept
            : shouldStop (flags), audio (buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr)
        {
        }

        /** Ends a block of work: true when the owner asked to stop (then and ever after). */
        bool afterBlock()
        {
            if (onBlockDone)
                onBlockDone();

            StopFlags::blockDone (audio);
            stopped = stopped || shouldStop.raised();
            return stopped;
        }

        /** True once afterBlock has seen the request. */
        bool seen() const noexcept { return stopped; }

    private:
        StopFlags shouldStop;
        const float* audio; // what the detection reads, as the test hook knows it
        bool stopped = false;
    };

    /** Normalised autocorrelation of the envelope at a lag, 0 when either part is (nearly) silent
        or when the detection is stopped. */
    float envelopeCorrelation (const std::vector<float>& e, int lag, StopRequest& stop)
    {
        const int count = (int) e.size() - lag;
        double product = 0.0, early = 0.0, late = 0.0;

        for (int from = 0; from < count; from += correlationFramesPerBlock)
        {
            for (int i = from, end = std::min (count, from + correlationFramesPerBlock); i < end; ++i)
            {
                product += (double) e[(size_t) (i + lag)] * e[(size_t) i];
                early += (double) e[(size_t) i] * e[(size_t) i];
                late += (double) e[(size_t) (i + lag)] * e[(size_t) (i + lag)];
            }

            if (stop.afterBlock())
                return 0.0f;
        }

        return early > 1e-6 && late > 1e-6 ? (float) (product / std::sqrt (early * late)) : 0.0f;
    }

    /** Whether the envelope beats with the lag. The tempo search correlates the raw envelope,
        which any sound that merely goes on matches at every lag. A beat needs an envelope that,
        smoothed over 100 ms (so that the roughness of a held chord does not count), swells and
        falls within each period by a quarter of its height on average, and whose fluctuations,
        with the mean removed, still repeat with the period. False when the detection is stopped. */
    bool hasBeatAt (const std::vector<float>& raw, int lag, StopRequest& stop)
    {
        constexpr int smoothing = 10;
        const int F = (int) raw.size() - smoothing + 1;

        if (F <= lag)
            return false;

        std::vector<float> e ((size_t) F);
        double running = 0.0;

        for (int i = 0; i < (int) raw.size(); ++i)
        {
            running += raw[(size_t) i];

            if (i >= smoothing)
                running -= raw[(size_t) (i - smoothing)];

            if (i >= smoothing - 1)
                e[(size_t) (i - smoothing + 1)] = (float) (running / smoothing);
        }

        if (stop.afterBlock())
            return false;

        double depthSum = 0.0;
        int periods = 0;

        for (int start = 0; start + lag <= F; start += lag)
        {
            const auto [lowest, highest] = std::minmax_element (e.begin() + start, e.begin() + start + lag);

            if (*highest > 0.0f)
            {
                depthSum += (double) (*highest - *lowest) / *highest;
                ++periods;
            }
        }

        if (stop.afterBlock() || periods == 0 || depthSum / periods < 0.25)
            return false;

        double mean = 0.0;

        for (float v : e)
            mean += v;

        mean /= F;
        double product = 0.0, early = 0.0, late = 0.0;

        for (int i = 0; i + lag < F; ++i)
        {
            const double a = e[(size_t) i] - mean, b = e[(size_t) (i + lag)] - mean;
            product += a * b;
            early += a * a;
            late += b * b;
        }

        return early > 0.0 && late > 0.0 && product / std::sqrt (early * late) >= 0.1;
    }

    /** The width of a semitone at 1 Hz: a note at f spans f times this. */
    const double semitoneWidth = std::pow (2.0, 1.0 / 24.0) - std::pow (2.0, -1.0 / 24.0);

    /** The pitch class (0 = C .. 11 = B) of a frequency in the piano's range, or -1 outside it. */
    int pitchClassOf (double f) noexcept
    {
        if (f < 27.5 || f > 4186.0)
            return -1;

        const int note = (int) std::round (12.0 * std::log2 (f / 440.0) + 69.0);
        return ((note % 12) + 12) % 12;
    }

    /** The frequency from which a Hann-windowed transform with bins of `binWidth` Hz keeps a tone
        within its own semitone: its main lobe (two bins either side) fits in half a semitone. */
    double tonesStayInTheirSemitoneFrom (double binWidth) noexcept
    {
        return 4.0 * binWidth / semitoneWidth;
    }

    /** One transform length of the chroma: the pitch class of every bin in [lowestHz, belowHz)
        that is narrower than the semitone it sits in, -1 for the others. */
    struct ChromaBins
    {
        int order;
        std::vector<int> pitchClass;
        int first = 0, last = -1;   ///< the bins that take part lie in first..last

        ChromaBins (int transformOrder, double sampleRate, double lowestHz, double belowHz)
            : order (transformOrder), pitchClass ((size_t) (1 << transformOrder) / 2, -1)
        {
            const double binWidth = sampleRate / (1 << order);

            // Below a bin's width in semitones its energy belongs to whichever of several notes is
            // playing: folding it into one pitch class would count a note that is not played.
            for (int k = 1; k < (int) pitchClass.size(); ++k)
            {
                if (const double f = k * binWidth; f >= lowestHz && f < belowHz && f * semitoneWidth >= binWidth)
                {
                    pitchClass[(size_t) k] = pitchClassOf (f);

                    if (pitchClass[(size_t) k] >= 0)
                    {
                        first = last < 0 ? k : first;
                        last = k;
                    }
                }
            }
        }
    };

    /** The order of the transform for the low register: bins of at most 1.5 Hz, which part even
        the lowest notes of a five-string bass (a semitone at 31 Hz spans 1.8 Hz), but no longer
        than the buffer. */
    int lowRegisterOrder (int numSamples, double sampleRate) noexcept
    {
        int order = keyOrder;

        while (order < 17 && sampleRate / (1 << order) > 1.5 && (2 << order) <= numSamples)
            ++order;

        return order;
    }

    /** The magnitudes of the mono mix's Hann-windowed frames of 2^bins.order samples, every `hop`
        samples from the start, summed per pitch class; `frames` receives how many there were.
        Stops after the frame at which the detection is stopped. */
    std::array<double, 12> sumChroma (const juce::AudioBuffer<float>& buffer, int C, const ChromaBins& bins, int hop, int& frames,
                                      StopRequest& stop)
    {
        const int N = buffer.getNumSamples();
        const int frameLength = 1 << bins.order;
        std::vector<float> window ((size_t) frameLength);

        for (int i = 0; i < frameLength; ++i)
            window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameLength - 1))));

        const float* channels[2] { buffer.getReadPointer (0), buffer.getReadPointer (C - 1) };
        platform::Fft fft (bins.order);
        std::vector<float> work ((size_t) (2 * frameLength));
        const auto* spectrum = reinterpret_cast<const std::complex<float>*> (work.data());
        std::array<double, 12> chroma {};
        frames = 0;

        for (int start = 0; (juce::int64) start + frameLength <= N; start += hop, ++frames)
        {
            for (int i = 0; i < frameLength; ++i)
            {
                float m = 0.0f;

                for (int c = 0; c < C; ++c)
                    m += channels[c][start + i];

                work[(size_t) i] = m / (float) C * window[(size_t) i];
            }

            fft.performRealOnlyForwardTransform (work.data(), true);

            for (int k = bins.first; k <= bins.last; ++k)
                if (const int pc = bins.pitchClass[(size_t) k]; pc >= 0)
                    chroma[(size_t) pc] += std::abs (spectrum[k]);

            if (stop.afterBlock())
                break;
        }

        return chroma;
    }

    /** The chroma of the buffer. The key frames' bins are narrower than a semitone only from about
        200 Hz up, and their window spreads a tone over two semitones until about 800 Hz: a bass
        line would be left with its upper harmonics, whose thirds and sevenths are not the notes it
        plays. Below that a longer transform takes over (when the buffer holds one), its magnitudes
        scaled to the key frame's length and its frames counted as many as the key frames, so
        that a note weighs alike in either register. Incomplete when the detection is stopped. */
    std::array<double, 12> bufferChroma (const juce::AudioBuffer<float>& buffer, int C, double sampleRate, StopRequest& stop)
    {
        const int N = buffer.getNumSamples();
        const int lowOrder = lowRegisterOrder (N, sampleRate);
        const double crossover = lowOrder > keyOrder ? tonesStayInTheirSemitoneFrom (sampleRate / keyFrame) : 0.0;
        int keyFrames = 0;
        auto chroma = sumChroma (buffer, C, ChromaBins (keyOrder, sampleRate, crossover, 1.0e9), std::max (2048, N / 200), keyFrames,
                                 stop);

        if (lowOrder == keyOrder || stop.seen())
            return chroma;

        const int lowLength = 1 << lowOrder;
        int lowFrames = 0;
        const auto low = sumChroma (buffer, C, ChromaBins (lowOrder, sampleRate, 0.0, crossover), std::max (lowLength / 2, N / 200), lowFrames,
                                    stop);

        if (stop.seen())
            return chroma;

        const double weight = (double) keyFrames / lowFrames * keyFrame / lowLength;

        for (int pc = 0; pc < 12; ++pc)
            chroma[(size_t) pc] += weight * low[(size_t) pc];

        return chroma;
    }

    /** The key whose profile correlates best with the chroma, or "Unknown" for a chroma without
        energy or without a clear match. */
    juce::String bestMatchingKey (std::array<double, 12> chroma)
    {
        const double largest = *std::max_element (chroma.begin(), chroma.end());

        if (largest < 1e-9)
            return "Unknown";

        for (auto& v : chroma)
            v /= largest;

        double best = -2.0;
        int bestRoot = 0;
        bool bestMinor = false;

        for (int root = 0; root < 12; ++root)
        {
            std::array<double, 12> rotated {};

            for (int i = 0; i < 12; ++i)
                rotated[(size_t) i] = chroma[(size_t) ((root + i) % 12)];

            if (const double major = keyProfileCorrelation (rotated, majorProfile); major > best)
            {
                best = major;
                bestRoot = root;
                bestMinor = false;
            }

            if (const double minor = keyProfileCorrelation (rotated, minorProfile); minor > best)
            {
                best = minor;
                bestRoot = root;
                bestMinor = true;
            }
        }

        if (best < 0.3)
            return "Unknown";

        return juce::String (noteNames[bestRoot]) + (bestMinor ? " Minor" : " Major");
    }

    /** The RMS-like energy (square root of Σ x² over all channels) of every `hop` samples;
        incomplete when the detection is stopped. */
    std::vector<float> frameEnvelope (const juce::AudioBuffer<float>& buffer, int hop, int F, StopRequest& stop)
    {
        std::vector<float> e ((size_t) F);

        for (int from = 0; from < F; from += envelopeFramesPerBlock)
        {
            for (int i = from, end = std::min (F, from + envelopeFramesPerBlock); i < end; ++i)
            {
                double sum = 0.0;

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                {
                    const float* x = buffer.getReadPointer (c) + (juce::int64) i * hop;

                    for (int j = 0; j < hop; ++j)
                        sum += (double) x[j] * x[j];
                }

                e[(size_t) i] = (float) std::sqrt (sum);
            }

            if (stop.afterBlock())
                break;
        }

        return e;
    }

    /** A tempo with the lag of its beat period in envelope frames and the envelope's correlation
        at that lag. */
    struct TempoCandidate
    {
        float tempo = 0.0f;
        int lag = 0;
        float correlation = 0.0f;
    };

    /** The tempo (60..200 BPM in steps of 2) whose beat period correlates best with the
        envelope; tempo 0 where none correlates or when the detection is stopped. */
    TempoCandidate strongestTempo (const std::vector<float>& e, double sampleRate, int hop, StopRequest& stop)
    {
        const int F = (int) e.size();
        TempoCandidate found;
        double tempoPeriod = 0.0;

        for (int bpm = 60; bpm <= 200; bpm += 2)
        {
            const double period = sampleRate * 60.0 / (hop * (double) bpm);
            const int lag = (int) std::floor (period);

            if (lag >= F)
                break;

            // Neighbouring tempi can share a lag (118 and 120 BPM at 10 ms frames) and so correlate
            // equally: the one whose beat period lies closest to that lag is the tempo it measures.
            if (found.tempo > 0.0f && lag == found.lag)
            {
                if (std::abs (period - lag) < std::abs (tempoPeriod - lag))
                {
                    found.tempo = (float) bpm;
                    tempoPeriod = period;
                }

                continue;
            }

            const float c = envelopeCorrelation (e, lag, stop);

            if (stop.seen())
                return {};

            if (c > found.correlation)
            {
                found.correlation = c;
                found.tempo = (float) bpm;
                found.lag = lag;
                tempoPeriod = period;
            }
        }

        return found;
    }
} // namespace

double keyProfileCorrelation (const std::array<double, 12>& a, const std::array<double, 12>& b) noexcept
{
    double meanA = 0.0, meanB = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        meanA += a[(size_t) i];
        meanB += b[(size_t) i];
    }

    meanA /= 12.0;
    meanB /= 12.0;
    double num = 0.0, varA = 0.0, varB = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        const double da = a[(size_t) i] - meanA, db = b[(size_t) i] - meanB;
        num += da * db;
        varA += da * da;
        varB += db * db;
    }

    const double den = std::sqrt (varA * varB);
    return den > 1e-9 ? num / den : 0.0;
}

juce::int64 workingSamples (juce::int64 frames, double sampleRate) noexcept
{
    // As detectBpm frames the buffer; below 100 Hz it measures nothing.
    if (! (sampleRate >= 100.0) || frames <= 0)
        return 0;

    const auto envelope = frames / (juce::int64) std::floor (sampleRate * 0.01);
    return 2 * envelope;
}

juce::String detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop)
{
    const int N = buffer.getNumSamples();
    const int C = std::min (buffer.getNumChannels(), 2);

    if (N < keyFrame || C <= 0 || ! (sampleRate > 0.0) || buffer.hasBeenCleared())
        return "Unknown";

    StopRequest stop (shouldStop, buffer);
    const auto chroma = bufferChroma (buffer, C, sampleRate, stop);
    return stop.seen() ? "Unknown" : bestMatchingKey (chroma);
}

float detectBpm (const juce::AudioBuffer<float>& buffer, double sampleRate, StopFlags shouldStop)
{
    const int N = buffer.getNumSamples();

    // Below 100 Hz the 10 ms frame would hold no sample.
    if (sampleRate < 100.0 || sampleRate > N || buffer.getNumChannels() <= 0 || buffer.hasBeenCleared())
        return 0.0f;

    const int hop = (int) std::floor (sampleRate * 0.01);
    const int F = N / hop;

    if (F < 10)
        return 0.0f;

    StopRequest stop (shouldStop, buffer);
    const auto e = frameEnvelope (buffer, hop, F, stop);

    if (stop.seen())
        return 0.0f;

    const auto [tempo, tempoLag, best] = strongestTempo (e, sampleRate, hop, stop);

    if (tempo <= 0.0f || ! hasBeatAt (e, tempoLag, stop))
        return 0.0f;

    if (tempo >= 58.0f && tempo <= 78.0f)
    {
        const int halfLag = (int) std::floor ((float) (sampleRate * 60.0 / (hop * 2.0 * tempo)));

        if (halfLag > 0 && halfLag < F && envelopeCorrelation (e, halfLag, stop) >= 0.7f * best)
            return tempo * 2.0f;
    }

    return stop.seen() ? 0.0f : tempo;
}
} // namespace nuvra::KeyTempoDetection
