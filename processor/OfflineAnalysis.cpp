#include "processor/OfflineAnalysis.h"

#include "platform/Fft.h"
#include "processor/LoudnessMaths.h"
#include "processor/MeasureBounds.h"
#include "processor/SignalGates.h"
#include "reader/LevelMaths.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace nuvra
{
thread_local std::function<void (const char*)> OfflineAnalysis::onBlockDone;

namespace
{
    using namespace LoudnessMaths;

    constexpr float levelFloor = -70.0f;

    // The blocks of work between two looks at the stop flag: 2^16 samples of a pass over the
    // buffer, one 3-second block of the dynamics or the short-term series, one spectral frame.
    // Each is a few milliseconds of work at most, and a look costs nothing beside it.
    constexpr int samplesPerBlock = 1 << 16;

    /** The owner's stop request, as the analysis looks at it after each block of a stage's work. */
    class StopRequest
    {
    public:
        StopRequest (StopFlags flags, const juce::AudioBuffer<float>& buffer) noexcept
            : shouldStop (flags), audio (buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr), hook (OfflineAnalysis::onBlockDone != nullptr ? &OfflineAnalysis::onBlockDone : nullptr)
        {
        }

        /** Ends a block of the stage `stage`: true when the owner asked to stop (then and ever after). */
        bool afterBlock (const char* stage)
        {
            if (hook != nullptr)
                (*hook) (stage);

            StopFlags::blockDone (audio);
            stopped = stopped || shouldStop.raised();
            return stopped;
        }

        /** True once afterBlock has seen the request. */
        bool seen() const noexcept { return stopped; }

    private:
        StopFlags shouldStop;
        const float* audio; // what the analysis reads, as the test hook knows it
        const std::function<void (const char*)>* hook;
        bool stopped = false;
    };

    /** The end of the block of work that starts at sample `from` of [0, N): samplesPerBlock
        further, or N. */
    int blockEnd (int from, int N) noexcept
    {
        return N - from > samplesPerBlock ? from + samplesPerBlock : N;
    }

    /** A count of samples (a rate times seconds, worked out in double precision) within
        [1, largest]: whatever rate a buffer claims, the count is bounded before it becomes an int. */
    int samplesWithin (double samples, int largest) noexcept
    {
        return (int) std::clamp (samples, 1.0, (double) std::max (1, largest));
    }

    /** Loudness of a mean square of K-weighted samples, or the floor. */
    float loudnessOf (double meanSquare) noexcept
    {
        return meanSquare > 1e-10 ? (float) LevelMaths::loudnessOfMeanSquare (meanSquare) : levelFloor;
    }

    /** Two K-weighting chains side by side, one per lane of a two-double vector: the lanes run
        the same operations in the same order as a scalar chain would, only both at once. */
    using Pair = double __attribute__ ((vector_size (16)));

    /** The stage `q` twice, from rest. */
    BiquadStage<Pair> pairOf (const MasterMeters::Biquad& q) noexcept
    {
        return { Pair { q.b0, q.b0 }, Pair { q.b1, q.b1 }, Pair { q.b2, q.b2 }, Pair { q.a1, q.a1 }, Pair { q.a2, q.a2 } };
    }

    /** Σ y² of two K-weighted signals, taken piece by piece, filters from rest. */
    class KWeightedEnergies
    {
    public:
        KWeightedEnergies (const MasterMeters::Biquad& shelf, const MasterMeters::Biquad& highPass) noexcept
            : s (pairOf (shelf)), h (pairOf (highPass))
        {
        }

        /** Adds the samples a[0 .. length) and b[0 .. length), which follow those added before. */
        void add (const float* a, const float* b, int length) noexcept
        {
            for (int i = 0; i < length; ++i)
            {
                const Pair y = h.process (s.process (Pair { (double) a[i], (double) b[i] }));
                sum += y * y;
            }
        }

        std::pair<double, double> sums() const noexcept { return { sum[0], sum[1] }; }

    private:
        BiquadStage<Pair> s, h;
        Pair sum {};
    };

    /** Σ y² of the K-weighted samples a[0 .. length) and b[0 .. length), filters from rest. */
    std::pair<double, double> kWeightedEnergies (const float* a, const float* b, int length,
                                                 const MasterMeters::Biquad& shelf, const MasterMeters::Biquad& highPass) noexcept
    {
        KWeightedEnergies energies (shelf, highPass);
        energies.add (a, b, length);
        return energies.sums();
    }

    /** Σ y² of the K-weighted samples [start, start + length) of the channels, filters from rest. */
    double kWeightedEnergy (const float* const* channels, int numChannels, int start, int length,
                            const MasterMeters::Biquad& shelf, const MasterMeters::Biquad& highPass) noexcept
    {
        const float* second = numChannels == 2 ? channels[1] : channels[0];
        const auto [first, other] = kWeightedEnergies (channels[0] + start, second + start, length, shelf, highPass);
        return numChannels == 2 ? first + other : first;
    }

    /** Σ y² of the K-weighted samples of the whole buffer's channels, filters from rest; incomplete
        when the analysis is stopped. */
    double wholeKWeightedEnergy (const float* const* channels, int numChannels, int N, const MasterMeters::Biquad& shelf,
                                 const MasterMeters::Biquad& highPass, StopRequest& stop)
    {
        const float* second = numChannels == 2 ? channels[1] : channels[0];
        KWeightedEnergies energies (shelf, highPass);

        for (int from = 0; from < N; from = blockEnd (from, N))
        {
            energies.add (channels[0] + from, second + from, blockEnd (from, N) - from);

            if (stop.afterBlock ("loudness"))
                break;
        }

        const auto [first, other] = energies.sums();
        return numChannels == 2 ? first + other : first;
    }

    /** The power sums of the loudest and the quietest fifth of every block, over the blocks
        where they are above silence. */
    struct LoudAndQuietSums
    {
        double loudSum = 0.0, quietSum = 0.0;
        int loudCount = 0, quietCount = 0;

        /** Adds one block's values (reordered in place). */
        void addBlock (std::vector<float>& values)
        {
            const int n = (int) values.size();

            if (n == 0)
                return;

            // Only which values fall in the loudest fifth and the quietest fifth matters, not
            // their order, so a selection replaces the full sort.
            const auto meanSquare = [] (auto first, auto last)
            {
                double sum = 0.0;

                for (auto it = first; it != last; ++it)
                    sum += (double) *it * *it;

                return sum / (double) std::distance (first, last);
            };

            const int loudLength = std::max (1, (int) std::floor (0.2 * n));
            std::nth_element (values.begin(), values.begin() + (loudLength - 1), values.end(), std::greater<float>());
            const double loud = std::sqrt (meanSquare (values.begin(), values.begin() + loudLength));

            if (loud > 1e-10)
            {
                loudSum += loud * loud;
                ++loudCount;
            }

            const int quietStart = (int) std::floor (0.8 * n);

            if (quietStart < n)
            {
                if (quietStart > 0)
                    std::nth_element (values.begin(), values.begin() + quietStart, values.end(), std::greater<float>());

                const double quiet = std::sqrt (meanSquare (values.begin() + quietStart, values.end()));

                if (quiet > 1e-10)
                {
                    quietSum += quiet * quiet;
                    ++quietCount;
                }
            }
        }
    };

    /** Dynamic range and noise floor from 3-second blocks of the channel-mean absolute value;
        nothing when the analysis is stopped. */
    void measureDynamics (const float* const* x, int C, int N, double sr, AnalysisSnapshot& s, StopRequest& stop)
    {
        // A block longer than the buffer is the buffer: one block either way.
        const int blockLength = samplesWithin (std::round (sr * 3.0), N);
        const int numBlocks = std::max (1, (int) ((N + (juce::int64) blockLength - 1) / blockLength));

        std::vector<float> values;
        values.reserve ((size_t) std::min (blockLength, N));

        LoudAndQuietSums sums;
        float peakMean = 0.0f;
        const float channelShare = 1.0f / (float) C;

        for (int block = 0; block < numBlocks; ++block)
        {
            const int begin = (int) std::min<juce::int64> ((juce::int64) block * blockLength, N);
            const int end = block == numBlocks - 1 ? N : std::min (begin + blockLength, N);
            values.clear();

            for (int i = begin; i < end; ++i)
            {
                // Each channel's share is halved before the sum (exactly, so the mean is the same),
                // which keeps the mean of two samples near the float limit finite.
                float v = 0.0f;

                for (int c = 0; c < C; ++c)
                    v += std::abs (x[c][i]) * channelShare;

                values.push_back (v);
                peakMean = std::max (peakMean, v);
            }

            sums.addBlock (values);

            if (stop.afterBlock ("dynamics"))
                return;
        }

        if (sums.loudCount > 0 && peakMean > 1e-10f)
            s.dynamicRange = juce::jlimit (0.0f, 40.0f, (float) (20.0 * std::log10 ((double) peakMean)
                                                                  - 20.0 * std::log10 (std::sqrt (sums.loudSum / sums.loudCount))));

        if (sums.quietCount > 0)
            s.noiseFloorDb = juce::jlimit (-96.0f, 0.0f, (float) (20.0 * std::log10 (std::sqrt (sums.quietSum / sums.quietCount))));
    }

    /** The held ratio of a fast to a slow peak envelope, in dB, decaying with a 2-second time
        constant: it describes mainly the last seconds of the buffer. Incomplete when the analysis
        is stopped. */
    float measureTransientRatio (const float* const* x, int C, int N, double sr, StopRequest& stop)
    {
        const auto coefficient = [sr] (double seconds) { return 1.0 - std::exp (-1.0 / (sr * seconds)); };
        const double fastAttack = coefficient (0.001), fastRelease = coefficient (0.02);
        const double slowAttack = coefficient (0.05), slowRelease = coefficient (0.4);
        const float q = (float) std::exp (-1.0 / (2.0 * sr));

        double fast = 0.0, slow = 0.0;
        float held = 0.0f;

        // The ratio's logarithm is only needed when it could beat the decaying held value;
        // `skipBelow` is a ratio that the held value stays above until the next refresh.
        constexpr int refreshInterval = 1024;
        const float decayOverInterval = std::pow (q, (float) refreshInterval);
        double skipBelow = 1.0;

        for (int from = 0; from < N; from = blockEnd (from, N))
        {
            for (int i = from, end = blockEnd (from, N); i < end; ++i)
            {
                if ((i & (refreshInterval - 1)) == 0)
                    skipBelow = std::pow (10.0, (double) (held * decayOverInterval) / 20.0) * (1.0 - 1e-3);

                float a = 0.0f;

                for (int c = 0; c < C; ++c)
                    a = std::max (a, std::abs (x[c][i]));

                fast += ((double) a > fast ? fastAttack : fastRelease) * ((double) a - fast);
                slow += ((double) a > slow ? slowAttack : slowRelease) * ((double) a - slow);

                if (slow <= 1e-6)
                    continue;

                const double ratio = std::max (1e-6, fast) / std::max (1e-6, slow);

                if (ratio <= skipBelow)
                {
                    held = q * held;
                    continue;
                }

                const float r = juce::jlimit (0.0f, 30.0f, 20.0f * std::log10 ((float) ratio));
                held = std::max (q * held, r);
            }

            if (stop.afterBlock ("transients"))
                break;
        }

        return held;
    }

    /** Largest P[k] among bins lo..hi (strictly larger wins, from 0). */
    template <typename Value>
    int strongestBin (const Value* values, int lo, int hi, Value& best) noexcept
    {
        int index = -1;
        best = 0;

        for (int k = lo; k <= hi; ++k)
        {
            if (values[k] > best)
            {
                best = values[k];
                index = k;
            }
        }

        return index;
    }

    double sumBins (const double* values, int lo, int hi) noexcept
    {
        double sum = 0.0;

        for (int k = lo; k <= hi; ++k)
            sum += values[k];

        return sum;
    }

    /** The sums of one pass over the channels that the levels, the DC offset and the stereo
        image are made of. */
    struct LevelSums
    {
        float peak = 0.0f;
        double squares = 0.0, total = 0.0;
        double leftSquares = 0.0, rightSquares = 0.0, leftTimesRight = 0.0, midSquares = 0.0, sideSquares = 0.0;
    };

    /** Sample peak, Σ x², Σ x over all channels and, for two channels, the stereo sums; incomplete
        when the analysis is stopped. */
    LevelSums sumLevels (const float* const* x, int C, int N, StopRequest& stop)
    {
        LevelSums sums;

        for (int c = 0; c < C; ++c)
        {
            const float* ch = x[c];
            float channelPeak = 0.0f;
            double channelSquares = 0.0, channelSum = 0.0;

            for (int from = 0; from < N; from = blockEnd (from, N))
            {
                for (int i = from, end = blockEnd (from, N); i < end; ++i)
                {
                    const float v = ch[i];
                    const float a = std::abs (v);
                    channelPeak = channelPeak > a ? channelPeak : a;
                    channelSquares += (double) v * v;
                    channelSum += v;
                }

                if (stop.afterBlock ("levels"))
                    return sums;
            }

            sums.peak = std::max (sums.peak, channelPeak);
            sums.squares += channelSquares;
            sums.total += channelSum;

            if (c == 0)
                sums.leftSquares = channelSquares;
            else
                sums.rightSquares = channelSquares;
        }

        if (C == 2)
        {
            for (int from = 0; from < N; from = blockEnd (from, N))
            {
                for (int i = from, end = blockEnd (from, N); i < end; ++i)
                {
                    const double l = x[0][i], r = x[1][i];
                    const double mid = 0.5 * (l + r), side = 0.5 * (l - r);
                    sums.leftTimesRight += l * r;
                    sums.midSquares += mid * mid;
                    sums.sideSquares += side * side;
                }

                if (stop.afterBlock ("stereo"))
                    break;
            }
        }

        return sums;
    }

    /** The largest interpolated peak over the channels (linear); incomplete when the analysis is
        stopped. */
    float measureTruePeak (const float* const* x, int C, int N, StopRequest& stop)
    {
        float truePeak = 0.0f;
        const std::function<bool()> afterBlock = [&stop] { return stop.afterBlock ("true peak"); };

        for (int c = 0; c < C && ! stop.seen(); ++c)
            truePeak = interpolatedPeak (x[c], N, truePeak, afterBlock);

        return truePeak;
    }

    /** Correlation, width, left/right imbalance and mono-fold loss; a mono buffer reads as one
        centred source. */
    void measureStereoImage (const LevelSums& sums, int C, int N, AnalysisSnapshot& s) noexcept
    {
        if (C != 2)
        {
            s.correlation = 1.0f;
            s.width = 0.0f;
            s.lrImbalance = 0.0f;
            return;
        }

        const double SLL = sums.leftSquares, SRR = sums.rightSquares, SM = sums.midSquares, SS = sums.sideSquares;
        const double norm = std::sqrt (SLL * SRR);
        s.correlation = norm > 1e-10 ? juce::jlimit (-1.0f, 1.0f, (float) (sums.leftTimesRight / norm)) : 1.0f;

        const double midLevel = std::sqrt (SM / N), sideLevel = std::sqrt (SS / N);
        s.width = midLevel > 1e-6 ? juce::jlimit (0.0f, 2.0f, (float) (sideLevel / midLevel)) : 0.0f;

        const double leftLevel = std::sqrt (SLL / N), rightLevel = std::sqrt (SRR / N);
        const float imbalance = leftLevel > 1e-10 && rightLevel > 1e-10 ? (float) (20.0 * std::log10 (leftLevel / rightLevel)) : 0.0f;
        s.lrImbalance = juce::jlimit (-24.0f, 24.0f, imbalance);

        // Σ ½(xL² + xR²) over Σ mid²: what folding to mono loses.
        const double P = 0.5 * (SLL + SRR);

        if (SM > 1e-20 && P > 1e-20)
            s.monoFoldLoss = juce::jlimit (0.0f, 12.0f, (float) (10.0 * std::log10 (P / SM)));
    }

    /** Σ y² of the K-weighted blocks of `blockLength` samples that start every `hop` samples in
        [S, S + W), each filtered from rest; `stage` names the work to the stop request. Incomplete
        when the analysis is stopped. */
    std::vector<double> shortTermBlockEnergies (const float* const* x, int C, int S, int W, int blockLength, int hop,
                                                const MasterMeters::Biquad& shelf, const MasterMeters::Biquad& highPass,
                                                StopRequest& stop, const char* stage)
    {
        const int B = blockLength, H = hop;
        std::vector<double> blockEnergies;

        for (juce::int64 start = S; B > 0 && start + B <= (juce::int64) S + W; start += H)
        {
            // A mono buffer fills both lanes of the filter with two neighbouring blocks.
            if (C == 1 && start + H + B <= (juce::int64) S + W)
            {
                const auto [first, second] = kWeightedEnergies (x[0] + start, x[0] + start + H, B, shelf, highPass);
                blockEnergies.push_back (first);
                blockEnergies.push_back (second);
                start += H;
            }
            else
            {
                blockEnergies.push_back (kWeightedEnergy (x, C, (int) start, B, shelf, highPass));
            }

            if (stop.afterBlock (stage))
                break;
        }

        return blockEnergies;
    }

    /** Whether a short-term block of `blockLength` samples with K-weighted energy `energy` plays:
        its loudness is above the no-signal gate. */
    bool blockPlays (double energy, int blockLength) noexcept
    {
        const double m = energy / blockLength;
        return m > 1e-10 && LevelMaths::loudnessOfMeanSquare (m) > signalGates::noSignalLufs;
    }

    /** A play-head position for a window that holds the music, when the window at [S, S + W)
        holds none while the buffer plays elsewhere (a stem that enters after the window, a play
        head past a stem's end): the start of the first short-term block that plays after S, else
        the position that ends the window with the last block that plays before it. -1 when no
        block of the buffer plays, or when the analysis is stopped. */
    juce::int64 whereTheMusicPlays (const float* const* x, int C, int N, int S, int W, int blockLength, int hop,
                                    const MasterMeters::Biquad& shelf, const MasterMeters::Biquad& highPass, StopRequest& stop)
    {
        const auto energies = shortTermBlockEnergies (x, C, 0, N, blockLength, hop, shelf, highPass, stop, "music search");
        juce::int64 lastEnd = -1;

        if (stop.seen())
            return -1;

        for (size_t b = 0; b < energies.size(); ++b)
        {
            if (! blockPlays (energies[b], blockLength))
                continue;

            const auto start = (juce::int64) b * hop;

            if (start >= S)
                return start;

            lastEnd = start + blockLength;
        }

        return lastEnd < 0 ? -1 : std::max<juce::int64> (0, lastEnd - W);
    }

    /** The silent fraction, the loudest and quietest block, the loudness range and the short range
        of the short-term loudness series. */
    void measureShortTermSeries (const std::vector<double>& blockEnergies, int blockLength, AnalysisSnapshot& s)
    {
        std::vector<float> loud;
        loud.reserve (32);
        int blocks = 0, silentBlocks = 0;

        for (double energy : blockEnergies)
        {
            ++blocks;
            const double m = energy / blockLength;
            const float level = loudnessOf (m);

            if (m > 1e-10 && level > levelFloor)
                loud.push_back (level);
            else
                ++silentBlocks;
        }

        s.silentFraction = blocks > 0 ? (float) silentBlocks / (float) blocks : 1.0f;
        std::sort (loud.begin(), loud.end());
        const int n = (int) loud.size();

        if (n >= 1)
        {
            s.lufsShortTermMax = loud.back();
            s.lufsShortTermMin = loud.front();
        }

        if (n >= 2)
            s.loudnessRange = juce::jlimit (0.0f, 30.0f, indexPercentile (loud, 0.95f) - indexPercentile (loud, 0.1f));

        if (n >= 4)
            s.shortRange = juce::jlimit (0.0f, 40.0f, indexPercentile (loud, 0.9f) - indexPercentile (loud, 0.1f));
    }

    /** Frames overlap by three quarters. The squared Hann windows of frames a quarter apart add
        up to a constant, so every sample of the window weighs the same in the mean spectrum, and
        a beat counts alike wherever it falls relative to the frames. */
    constexpr int frameHop = frameSize / 4;

    /** The mean power spectra of a window's 2048-sample frames: of the mono mix and, for two
        channels, of each channel and their cross spectrum; and the strongest 80 Hz .. 2 kHz bin
        of every mono frame. */
    class WindowSpectra
    {
    public:
        WindowSpectra (double sampleRate, bool twoChannels, int expectedFrames)
            : binWidth (sampleRate / frameSize), stereo (twoChannels),
              peakLo (frameBin (80.0, sampleRate)), peakHi (frameBin (2000.0, sampleRate))
        {
            framePeaks.reserve ((size_t) std::max (1, expectedFrames));
        }

        WindowSpectra (const WindowSpectra&) = delete;
        WindowSpectra& operator= (const WindowSpectra&) = delete;

        /** Adds one frame: offsets taken out, windowed; `r` is null for one channel. */
        void addFrame (const float* l, const float* r) noexcept
        {
            // A DC offset is no sound: taken out before the window, which would spread it from bin 0
            // into the lowest bins of the Sub band.
            if (r == nullptr)
            {
                windowed (monoWork, l, leftMeans.of (l));
                fft.performRealOnlyForwardTransform (monoWork, true);

                // Power per bin, written over the front of the work buffer (bin k reads 2k and 2k + 1).
                for (int k = 0; k < numBins; ++k)
                {
                    const float re = monoWork[2 * k], im = monoWork[2 * k + 1];
                    monoWork[k] = re * re + im * im;
                    mono[k] += monoWork[k];
                }

                notePeak();
                return;
            }

            windowed (leftWork, l, leftMeans.of (l));
            windowed (rightWork, r, rightMeans.of (r));
            accumulateStereo();

            // The transform is linear: the mono frame's bins are the means of the two channels'.
            for (int k = peakLo; k <= peakHi; ++k)
            {
                const float re = 0.5f * (leftWork[2 * k] + rightWork[2 * k]);
                const float im = 0.5f * (leftWork[2 * k + 1] + rightWork[2 * k + 1]);
                monoWork[k] = re * re + im * im;
            }

            notePeak();
        }

        /** Turns the sums of `frames` frames into means. With two channels the mono spectrum is
            |XL + XR|² / 4 = (|XL|² + |XR|² + 2 Re(XL·conj XR)) / 4 per bin, from the sums. */
        void finish (int frames) noexcept
        {
            for (int k = 0; k < numBins; ++k)
                mono[k] = (stereo ? (left[k] + right[k] + 2.0 * cross[k]) / 4.0 : mono[k]) / frames;
        }

        /** For a window shorter than one frame: its `count` samples, zero-padded, stand in as the
            one frame, the mono one unweighted. */
        void takeShortWindow (const float* l, const float* r, int count) noexcept
        {
            std::fill (work.begin(), work.end(), 0.0f);

            for (int i = 0; i < count; ++i)
            {
                monoWork[i] = r != nullptr ? (l[i] + r[i]) / 2.0f : l[i];

                if (r != nullptr)
                {
                    leftWork[i] = l[i] * window[(size_t) i];
                    rightWork[i] = r[i] * window[(size_t) i];
                }
            }

            fft.performRealOnlyForwardTransform (monoWork, true);

            for (int k = 0; k < numBins; ++k)
            {
                const float re = monoWork[2 * k], im = monoWork[2 * k + 1];
                mono[k] = re * re + im * im;
            }

            if (r != nullptr)
                accumulateStereo();
        }

        /** Whether every power and cross sum is a finite number. */
        bool isFinite() const noexcept
        {
            return std::all_of (spectra.begin(), spectra.end(), [] (double v) { return std::isfinite (v); });
        }

        const double binWidth;
        const bool stereo;
        const int peakLo, peakHi;

        std::vector<double> spectra = std::vector<double> ((size_t) 4 * numBins);
        double* const mono = spectra.data();
        double* const left = mono + numBins;
        double* const right = left + numBins;
        double* const cross = right + numBins;

        std::vector<float> framePeaks;

    private:
        /** Notes the frequency of the strongest frame-peak bin of the mono frame's power, which
            monoWork holds from bin peakLo to peakHi. */
        void notePeak()
        {
            float best = 0.0f;
            const int peakBin = strongestBin (monoWork, peakLo, peakHi, best);

            if (peakBin >= 0 && best > 1e-16f)
                framePeaks.push_back ((float) (peakBin * binWidth));
        }

        /** The means of frames that follow each other a quarter frame apart, each quarter of the
            signal summed once. */
        class FrameMeans
        {
        public:
            /** The mean of the 2048 samples from `frame`. */
            float of (const float* frame) noexcept
            {
                constexpr int quarter = frameSize / 4;
                const bool follows = previous != nullptr && frame == previous + quarter;

                for (int q = 0; q < 4; ++q)
                {
                    if (follows && q < 3)
                    {
                        sums[q] = sums[q + 1];
                        continue;
                    }

                    double sum = 0.0;

                    for (int i = q * quarter; i < (q + 1) * quarter; ++i)
                        sum += frame[i];

                    sums[q] = sum;
                }

                previous = frame;
                return (float) ((sums[0] + sums[1] + sums[2] + sums[3]) / frameSize);
            }

        private:
            const float* previous = nullptr;
            double sums[4] {};
        };

        /** dest[i] = (src[i] − offset) · window[i] over one frame. */
        void windowed (float* __restrict dest, const float* __restrict src, float offset) const noexcept
        {
            const float* __restrict w = window.data();

            for (int i = 0; i < frameSize; ++i)
                dest[i] = (src[i] - offset) * w[i];
        }

        /** Transforms leftWork and rightWork and adds their power and cross spectra. */
        void accumulateStereo() noexcept
        {
            fft.performRealOnlyForwardTransform (leftWork, true);
            fft.performRealOnlyForwardTransform (rightWork, true);

            const float* __restrict a = leftWork;
            const float* __restrict b = rightWork;
            double* __restrict sumL = left;
            double* __restrict sumR = right;
            double* __restrict sumX = cross;

            for (int k = 0; k < numBins; ++k)
            {
                const double lr = a[2 * k], li = a[2 * k + 1];
                const double rr = b[2 * k], ri = b[2 * k + 1];
                sumL[k] += lr * lr + li * li;
                sumR[k] += rr * rr + ri * ri;
                sumX[k] += lr * rr + li * ri;
            }
        }

        FrameMeans leftMeans, rightMeans;

        const std::array<float, frameSize>& window = analysisWindow();
        platform::Fft fft { 11 };
        std::vector<float> work = std::vector<float> ((size_t) 3 * 2 * frameSize);
        float* const monoWork = work.data();
        float* const leftWork = monoWork + 2 * frameSize;
        float* const rightWork = leftWork + 2 * frameSize;
    };

    /** Band shares and levels, sibilance and the spectral slope of the mean mono spectrum; the
        levels share out the buffer's linear RMS `rms`. */
    void measureBands (const double* mono, double sr, float rms, AnalysisSnapshot& s) noexcept
    {
        const auto bin = [sr] (double hz) { return frameBin (hz, sr); };

        // Bands: a boundary bin counts in both neighbours; bin 0 (DC) belongs to none.
        int edges[numBands + 1];

        for (int b = 0; b < numBands; ++b)
            edges[b] = bin (BandTable::lowerEdgesHz[(size_t) b]);

        edges[0] = std::max (edges[0], 1);
        edges[numBands] = numBins - 1;
        double bandSums[numBands] {};
        double bandTotal = 1e-12;

        for (int b = 0; b < numBands; ++b)
        {
            bandSums[b] = sumBins (mono, edges[b], edges[b + 1]);
            bandTotal += bandSums[b];
        }

        for (int b = 0; b < numBands; ++b)
            s.bandShare[b] = (float) (bandSums[b] / bandTotal);

        const double sibilanceBase = sumBins (mono, bin (4000.0), numBins - 1);
        s.sibilance = sibilanceBase > 1e-20 ? (float) (sumBins (mono, bin (6000.0), bin (10000.0)) / sibilanceBase) : 0.0f;

        const double scale = bandTotal > 1e-30 ? (double) rms * rms / bandTotal : 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            const double v = std::sqrt (bandSums[b] * scale);
            s.bandDb[b] = v > 1e-10 ? (float) (20.0 * std::log10 (v)) : levelFloor;
        }

        bandSlope (bandSums, s.spectralSlope);
    }

    /** The correlation of the two channels in the Sub, Bass, Mid and High ranges. */
    void measureBandCorrelations (const WindowSpectra& spectra, double sr, AnalysisSnapshot& s) noexcept
    {
        const auto correlationBetween = [&] (double lo, double hi)
        {
            const int a = frameBin (lo, sr), b = frameBin (hi, sr);
            const double SL = sumBins (spectra.left, a, b), SR = sumBins (spectra.right, a, b), SX = sumBins (spectra.cross, a, b);
            const double norm = std::sqrt (SL * SR);
            return norm > 1e-20 ? juce::jlimit (-1.0f, 1.0f, (float) (SX / norm)) : 1.0f;
        };

        s.correlationSub = correlationBetween (20.0, 120.0);
        s.correlationBass = correlationBetween (120.0, 300.0);
        s.correlationMid = correlationBetween (300.0, 4000.0);
        s.correlationHigh = correlationBetween (4000.0, 20000.0);
    }

    /** The pitch (strongest 80 Hz .. 2 kHz bin of the mean magnitudes) and, from the peaks of its
        first five harmonics, the distortion and the odd-to-even balance. */
    void measurePitchAndHarmonics (const float* mag, const WindowSpectra& spectra, AnalysisSnapshot& s) noexcept
    {
        float pitchMagnitude = 0.0f;
        const int f0 = strongestBin (mag, spectra.peakLo, spectra.peakHi, pitchMagnitude);

        if (! (f0 >= 1 && pitchMagnitude > 1e-10f))
        {
            s.pitchHz = 0.0f;
            return;
        }

        s.pitchHz = (float) (f0 * spectra.binWidth);
        float harmonic[6] {};

        for (int h = 1; h <= 5; ++h)
        {
            if (h * f0 >= numBins)
                continue;

            for (int k = std::max (0, h * f0 - 1); k <= std::min (numBins - 1, h * f0 + 1); ++k)
                harmonic[h] = std::max (harmonic[h], mag[k]);
        }

        const auto sq = [] (float v) { return v * v; };

        if (harmonic[1] > 1e-10f)
            s.thdPercent = juce::jlimit (0.0f, 100.0f, 100.0f * std::sqrt (sq (harmonic[2]) + sq (harmonic[3]) + sq (harmonic[4]) + sq (harmonic[5])) / harmonic[1]);

        const float even = sq (harmonic[2]) + sq (harmonic[4]);
        s.oddEvenRatio = even > 1e-20f ? std::sqrt (sq (harmonic[3]) + sq (harmonic[5])) / std::sqrt (even) : 1.0f;
    }

    /** Pitch stability: the spread of the frame peaks around their median, in cents; 0 where
        the peaks are too few or the sound is too percussive or has no pitch. */
    void measurePitchStability (const std::vector<float>& framePeaks, AnalysisSnapshot& s)
    {
        if (framePeaks.size() >= 3)
        {
            // Only the median is needed: a selection puts it where a full sort would.
            auto sorted = framePeaks;
            std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
            const float median = sorted[sorted.size() / 2];

            if (median > 1.0f)
            {
                double squaredCents = 0.0;
                int count = 0;

                for (float p : framePeaks)
                {
                    if (p > 1.0f)
                    {
                        const double d = 1200.0 * std::log2 ((double) p / median);
                        squaredCents += d * d;
                        ++count;
                    }
                }

                if (count >= 2)
                    s.pitchStability = juce::jlimit (0.0f, 500.0f, (float) std::sqrt (squaredCents / count));
            }
        }

        if (s.spectralFrames < 1 || (float) framePeaks.size() / (float) s.spectralFrames < 0.2f
            || s.transientRatio > 15.0f || s.pitchHz <= 0.0f)
            s.pitchStability = 0.0f;
    }

    /** The mean of each bin's neighbourhood of ±20 bins (cut at the ends), into `localMean`. */
    void neighbourhoodMeans (const float* mag, float* localMean) noexcept
    {
        double running = 0.0;
        int lo = 0, hi = -1;

        for (int m = 0; m < numBins; ++m)
        {
            const int wantLo = std::max (0, m - 20), wantHi = std::min (m + 20, numBins - 1);

            while (hi < wantHi)
                running += mag[++hi];

            while (lo < wantLo)
                running -= mag[lo++];

            localMean[m] = (float) (running / (hi - lo + 1));
        }
    }

    struct Resonance
    {
        float hz, prominenceDb;
    };

    /** Resonances: narrow peaks between 150 Hz and 4 kHz standing at least 8 dB above their
        neighbourhood, the most prominent first. */
    std::vector<Resonance> findResonances (const float* mag, const float* localMean, double sr, double binWidth)
    {
        const int first = frameBin (150.0, sr) + 1;
        const int end = std::min (frameBin (4000.0, sr), numBins - 2);
        std::vector<Resonance> found;

        for (int k = std::max (first, 1); k <= end - 1; ++k)
        {
            if (localMean[k] < 1e-10f || mag[k] < mag[k - 1] || mag[k] < mag[k + 1])
                continue;

            const float prominence = 20.0f * std::log10 (mag[k] / localMean[k]);

            if (prominence < 8.0f)
                continue;

            const float threshold = 0.7071f * mag[k];
            int width = 0;

            for (int j = k; j >= first && mag[j] > threshold; --j)
                ++width;

            for (int j = k; j < end && mag[j] > threshold; ++j)
                ++width;

            if (width <= 12)
                found.push_back ({ (float) (k * binWidth), prominence });
        }

        std::sort (found.begin(), found.end(), [] (const Resonance& a, const Resonance& b) { return a.prominenceDb > b.prominenceDb; });
        return found;
    }

    /** The audio an analysis reads: the buffer itself, or `silence` sized like it for a buffer
        marked as cleared, whose memory may be stale. */
    const juce::AudioBuffer<float>& readableAudio (const juce::AudioBuffer<float>& buffer, int C,
                                                   juce::AudioBuffer<float>& silence)
    {
        if (! buffer.hasBeenCleared())
            return buffer;

        silence.setSize (C, buffer.getNumSamples());
        silence.clear();
        return silence;
    }
} // namespace

void OfflineAnalysis::keepMeasurableValues (AnalysisValues& v) noexcept
{
    using namespace measureBounds;
    using Field = float AnalysisValues::*;
    const AnalysisValues none;

    const auto keep = [&v, &none] (std::initializer_list<Field> fields, float low, float high)
    {
        for (const auto field : fields)
            v.*field = within (v.*field, low, high, none.*field);
    };

    using A = AnalysisValues;
    keep ({ &A::lufsShortTerm, &A::lufsIntegrated, &A::lufsShortTermMax, &A::lufsShortTermMin, &A::peakDb, &A::truePeakDb,
            &A::rmsDb, &A::noiseFloorDb }, lowestDb, highestDb);
    keep ({ &A::dynamicRange, &A::transientRatio, &A::loudnessRange, &A::shortRange, &A::crestDb }, 0.0f, widestSpanDb);
    keep ({ &A::spectralSlope }, -widestSpanDb, widestSpanDb);
    keep ({ &A::correlation, &A::correlationSub, &A::correlationBass, &A::correlationMid, &A::correlationHigh }, -1.0f, 1.0f);
    keep ({ &A::sibilance, &A::silentFraction }, 0.0f, 1.0f);
    keep ({ &A::width }, 0.0f, 2.0f);
    keep ({ &A::lrImbalance }, -24.0f, 24.0f);
    keep ({ &A::monoFoldLoss }, 0.0f, 12.0f);
    keep ({ &A::thdPercent }, 0.0f, 100.0f);
    keep ({ &A::oddEvenRatio, &A::pitchStability }, 0.0f, largestRatio);
    // An offset too large to measure is still an offset: it stays at the bound, which reads as
    // excessive, where "nothing measured" (0) would read as healthy. A saved analysis keeps it.
    v.dcOffset = v.dcOffset >= 0.0f && v.dcOffset <= largestRatio ? v.dcOffset : largestRatio;
    keep ({ &A::analysisSeconds }, 0.0f, longestSeconds);
    keep ({ &A::pitchHz, &A::resonance1Hz, &A::resonance2Hz }, lowestHz, highestHz);
    keep ({ &A::resonance1Db, &A::resonance2Db }, -widestSpanDb, widestSpanDb);

    for (int b = 0; b < numBands; ++b)
    {
        v.bandShare[b] = within (v.bandShare[b], 0.0f, 1.0f, none.bandShare[b]);
        v.bandDb[b] = within (v.bandDb[b], lowestDb, highestDb, none.bandDb[b]);
    }

    // A resonance is a frequency with its prominence: one without the other is none.
    if (v.resonance1Hz == 0.0f || v.resonance1Db == 0.0f)
        v.resonance1Hz = v.resonance1Db = 0.0f;

    if (v.resonance2Hz == 0.0f || v.resonance2Db == 0.0f)
        v.resonance2Hz = v.resonance2Db = 0.0f;
}

juce::int64 OfflineAnalysis::workingSamples (juce::int64 frames, double sr) noexcept
{
    if (! (sr > 0.0) || frames <= 0)
        return 0;

    // At most one frame peak per spectral frame, twice (the list and the copy its median is
    // picked from); the window's block energies (doubles), its loud block levels and the whole
    // buffer's block energies (doubles) when the window moves to where the file plays.
    const auto framePeaks = frames / frameHop + 1;
    const auto blocks = frames / (juce::int64) std::max (1.0, std::floor (sr)) + 1;
    return 2 * framePeaks + 5 * blocks;
}

std::pair<int, int> OfflineAnalysis::chooseWindow (int N, double sr, juce::int64 playhead) noexcept
{
    if (playhead < 0)
        return { 0, N };

    const int W = (int) std::min (std::floor (sr * 30.0), (double) N);
    const int start = playhead >= N ? 0 : (int) std::min<juce::int64> (playhead, std::max (0, N - W));
    return { start, W };
}

juce::String OfflineAnalysis::lowConfidenceNote (const AnalysisSnapshot& s)
{
    juce::StringArray reasons;

    if (s.analysisSeconds > 0.0f && s.analysisSeconds < 3.0f)
        reasons.add ("only " + juce::String (s.analysisSeconds, 1) + "s analyzed (need 3s+ for reliable LUFS/LRA)");

    if (s.silentFraction > 0.6f)
        reasons.add (juce::String ((int) (s.silentFraction * 100.0f)) + "% of the window is silent -- spectral balance reflects noise floor");

    if (s.spectralFrames < 3)
        reasons.add ("only " + juce::String (s.spectralFrames) + " FFT frame(s) -- spectral data is a single snapshot");

    if (s.rmsDb > -70.0f && s.rmsDb < -50.0f)
        reasons.add ("signal is very quiet (" + juce::String (s.rmsDb, 1) + " dBFS RMS) -- may be a tail, FX bus, or empty stem");

    return reasons.isEmpty() ? juce::String() : "Low confidence: " + reasons.joinIntoString ("; ") + ".";
}

AnalysisSnapshot OfflineAnalysis::analyzeBuffer (const juce::AudioBuffer<float>& buffer, double sr, juce::int64 playheadSamples,
                                                 StopFlags shouldStop)
{
    StopRequest stop (shouldStop, buffer);
    AnalysisSnapshot s;
    const int N = buffer.getNumSamples();
    const int C = std::min (buffer.getNumChannels(), 2);

    if (N <= 0 || C <= 0 || ! (sr > 0.0))
        return s;

    juce::AudioBuffer<float> silence;
    const auto& audio = readableAudio (buffer, C, silence);
    const float* x[2] {};

    for (int c = 0; c < C; ++c)
        x[c] = audio.getReadPointer (c);

    const auto sums = sumLevels (x, C, N, stop);

    if (stop.seen())
        return s;

    s.peakDb = LevelMaths::gainToDbKeepingNaN (sums.peak, levelFloor);
    const float rms = (float) std::sqrt (sums.squares / ((double) C * N));
    s.rmsDb = LevelMaths::gainToDbKeepingNaN (rms, levelFloor);

    measureDynamics (x, C, N, sr, s, stop);

    if (stop.seen())
        return s;

    // Whole-buffer loudness: no gating, so silence inside the buffer lowers it.
    MasterMeters::Biquad shelf, highPass;
    makeKWeighting (sr, shelf, highPass);
    const float wholeLoudness = loudnessOf (wholeKWeightedEnergy (x, C, N, shelf, highPass, stop) / N);

    if (stop.seen())
        return s;

    s.lufsShortTerm = s.lufsIntegrated = wholeLoudness;
    const float truePeak = measureTruePeak (x, C, N, stop);

    if (stop.seen())
        return s;

    s.truePeakDb = LevelMaths::gainToDbKeepingNaN (truePeak, levelFloor);
    s.sampleClip = s.peakDb > clipThresholdDb;
    s.truePeakOver = s.truePeakDb > -1.0f;

    measureStereoImage (sums, C, N, s);
    s.dcOffset = (float) (std::abs (sums.total) / ((double) C * N));
    s.transientRatio = measureTransientRatio (x, C, N, sr, stop);

    if (stop.seen())
        return s;

    // Short-term loudness series over the analysis window: 3-second blocks every second.
    auto [S, W] = chooseWindow (N, sr, playheadSamples);
    const int blockLength = (int) std::min (std::floor (sr * 3.0), (double) W);
    const int hop = samplesWithin (std::floor (sr), N);
    auto blockEnergies = shortTermBlockEnergies (x, C, S, W, blockLength, hop, shelf, highPass, stop, "short-term");

    if (stop.seen())
        return s;

    // A window at the play head that holds no music while the file plays elsewhere would describe
    // the file's noise floor as its sound: the window moves to where the file plays, as if the
    // play head stood there. A file that plays in its window, or nowhere, keeps its window.
    if (playheadSamples >= 0 && std::none_of (blockEnergies.begin(), blockEnergies.end(),
                                              [blockLength] (double e) { return blockPlays (e, blockLength); }))
    {
        if (const auto playing = whereTheMusicPlays (x, C, N, S, W, blockLength, hop, shelf, highPass, stop); playing >= 0)
        {
            std::tie (S, W) = chooseWindow (N, sr, playing);
            blockEnergies = shortTermBlockEnergies (x, C, S, W, blockLength, hop, shelf, highPass, stop, "short-term");
        }

        if (stop.seen())
            return s;
    }

    s.analysisSeconds = (float) (W / sr);
    measureShortTermSeries (blockEnergies, blockLength, s);
    analyzeBufferSpectrum (audio, C, S, W, sr, rms, s, shouldStop);

    s.crestDb = rms > 1e-6f ? LevelMaths::gainToDbKeepingNaN (truePeak / rms, -100.0f) : 0.0f;
    keepMeasurableValues (s);

    s.confidenceNote = lowConfidenceNote (s);
    s.lowConfidence = s.confidenceNote.isNotEmpty();
    return s;
}

void OfflineAnalysis::analyzeBufferSpectrum (const juce::AudioBuffer<float>& buffer, int C, int S, int W,
                                             double sr, float rms, AnalysisSnapshot& s, StopFlags shouldStop)
{
    StopRequest stop (shouldStop, buffer);
    C = juce::jlimit (1, 2, std::min (C, buffer.getNumChannels()));
    const int N = buffer.getNumSamples();
    const float* x0 = buffer.getReadPointer (0);
    const float* x1 = C == 2 ? buffer.getReadPointer (1) : nullptr;

    WindowSpectra spectra (sr, x1 != nullptr, W >= frameSize ? (W - frameSize) / frameHop + 1 : 0);
    int F = 0;

    for (juce::int64 start = S; start + frameSize <= (juce::int64) S + W; start += frameHop, ++F)
    {
        spectra.addFrame (x0 + start, x1 != nullptr ? x1 + start : nullptr);

        if (stop.afterBlock ("spectrum"))
            return;
    }

    if (F >= 1)
        spectra.finish (F);
    else
        spectra.takeShortWindow (x0 + S, x1 != nullptr ? x1 + S : nullptr, std::max (0, std::min (frameSize, N - S)));

    s.spectralFrames = std::max (F, 1);

    // Samples near the float limit overflow the transform: such a spectrum measures nothing.
    if (! spectra.isFinite())
        return;

    measureBands (spectra.mono, sr, rms, s);

    if (spectra.stereo)
        measureBandCorrelations (spectra, sr, s);

    std::vector<float> magnitudes ((size_t) 2 * numBins);
    float* mag = magnitudes.data();
    float* localMean = mag + numBins;

    for (int k = 0; k < numBins; ++k)
        mag[k] = (float) std::sqrt (spectra.mono[k]);

    measurePitchAndHarmonics (mag, spectra, s);
    measurePitchStability (spectra.framePeaks, s);

    neighbourhoodMeans (mag, localMean);
    const auto found = findResonances (mag, localMean, sr, spectra.binWidth);

    if (found.size() >= 1)
    {
        s.resonance1Hz = found[0].hz;
        s.resonance1Db = found[0].prominenceDb;
    }

    if (found.size() >= 2)
    {
        s.resonance2Hz = found[1].hz;
        s.resonance2Db = found[1].prominenceDb;
    }
}
} // namespace nuvra
