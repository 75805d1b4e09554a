#pragma once

#include "reader/ReaderSharedBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace nuvra
{
/** Measures one channel block by block for its Reader.

    `prepare` allocates everything; `analyseBlock` runs on the audio thread and never allocates,
    locks or logs.
*/
class ReaderMeasurementEngine
{
public:
    ReaderMeasurementEngine();

    /** Sets the sample rate and clears every measure and history. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Measures one block (the buffer is only read). */
    void analyseBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    /** The measures after the last block, ready to publish. */
    const ReaderMeasures& getMeasures() const noexcept { return measures; }

    double getSampleRate() const noexcept { return sampleRate; }

    /** Momentary loudness and block peak for the status window. */
    float getMeterLufs() const noexcept { return measures.momentaryLufs; }
    float getMeterPeakDb() const noexcept { return measures.peakDb; }

private:
    double sampleRate = 44100.0;
    int64_t samplesMeasured = 0;
    ReaderMeasures measures;
};
} // namespace nuvra
