#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/StopFlags.h"

#include <atomic>
#include <functional>

namespace nuvra
{
/** Measures a complete audio buffer that is already in memory (a decoded stem or reference, a mix
    of stems, the master capture) and returns one AnalysisSnapshot with every measure filled:
    levels, loudness, true peak, dynamics, noise floor, transients, stereo image, the short-term
    loudness series, the spectral measures and a low-confidence verdict.

    Stateless: every call owns its working memory and reads nothing shared but the immutable
    analysis window, so any number of calls may run at once on any threads except the audio
    thread (it allocates). Genre and skill level are left at their defaults; the processor fills
    them in.
*/
class OfflineAnalysis
{
public:
    /** Analyses the first two channels of `buffer` at `sampleRate` (which must be above 0).
        A negative `playheadSamples` analyses the whole buffer; otherwise the windowed measures
        cover up to 30 s from that position, pulled back to end at the buffer's end.

        Given stop flags, every stage whose work grows with the buffer's length looks at them
        after every block of that work (2^16 samples of a pass, a 3-second block, a spectral
        frame), so an owner that is closing waits a few milliseconds at most, whatever the
        length. Once a flag is true the analysis ends there and the snapshot is incomplete: it
        stands for nothing and must not be used. */
    static AnalysisSnapshot analyzeBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                           juce::int64 playheadSamples, StopFlags shouldStop = {});

    /** The spectral stage: frames of 2048 samples over the window [start, start + length) of the
        first `numChannels` (1 or 2) channels; writes the band, spectral, harmonic, pitch and
        resonance fields and `spectralFrames` of `snapshot`, reading its `transientRatio`.
        `rms` is the linear RMS of the whole buffer. When a stop flag turns true the stage ends
        after the frame it is on and writes nothing. */
    static void analyzeBufferSpectrum (const juce::AudioBuffer<float>& buffer, int numChannels,
                                       int windowStart, int windowLength, double sampleRate,
                                       float rms, AnalysisSnapshot& snapshot, StopFlags shouldStop = {});

    /** The most that analyzeBuffer holds besides the buffer, of what grows with the buffer's
        length, for `frames` frames at `sampleRate`, in samples of 4 bytes: the spectral frames'
        peaks (and the copy their median is picked from) and the once-a-second short-term series
        of the window and of the whole buffer. The rest of its working memory is bounded whatever the length: the
        transforms and one 3-second block of the dynamics. */
    static juce::int64 workingSamples (juce::int64 frames, double sampleRate) noexcept;

    /** The analysis window for a play-head position: {start, length}. */
    static std::pair<int, int> chooseWindow (int numSamples, double sampleRate, juce::int64 playheadSamples) noexcept;

    /** Puts every measure that is not a number, or lies beyond what any audio can measure (the
        bounds a saved analysis is read back with), back to its "nothing measured" value: samples
        near the float limit overflow sums and transforms. The flags are left as they are. */
    static void keepMeasurableValues (AnalysisValues& values) noexcept;

    /** The reasons why a snapshot's measures are thin, as the note the report prints, or an empty
        text when there is none. */
    static juce::String lowConfidenceNote (const AnalysisSnapshot& snapshot);

    /** Test hook: when set on a thread, the analyses on that thread call it after every block of
        their work, with the name of the stage, just before they look at their stop flag. */
    static thread_local std::function<void (const char* stage)> onBlockDone;
};
} // namespace nuvra
