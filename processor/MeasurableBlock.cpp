#include "processor/MeasurableBlock.h"

#include <cmath>

namespace nuvra
{
bool MeasurableBlock::isFinite (const juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();

    for (int c = 0; c < std::min (block.getNumChannels(), 2); ++c)
    {
        const float* x = block.getReadPointer (c);

        // x - x is 0 for a number and NaN for a NaN or an infinity; one test per channel.
        float probe = 0.0f;

        for (int i = 0; i < n; ++i)
            probe += x[i] - x[i];

        if (probe != 0.0f)
            return false;
    }

    return true;
}

void MeasurableBlock::copyFinite (const float* source, float* destination, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        destination[i] = std::isfinite (source[i]) ? source[i] : 0.0f;
}
} // namespace nuvra
