#include "reader/ReaderMeasurementEngine.h"

namespace nuvra
{
ReaderMeasurementEngine::ReaderMeasurementEngine() = default;

void ReaderMeasurementEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    samplesMeasured = 0;
    measures = {};
}

void ReaderMeasurementEngine::analyseBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    samplesMeasured += buffer.getNumSamples();
    measures.secondsAnalysed = (float) ((double) samplesMeasured / sampleRate);
}
} // namespace nuvra
