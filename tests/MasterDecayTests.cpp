#include "processor/MasterBandAnalyser.h"

#include "helpers/AnalysisSignals.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    /** The "Master Bus" body decay after feeding `audio` in blocks of `blockSize`. */
    float decayAfter (const juce::AudioBuffer<float>& audio, double rate, int blockSize)
    {
        MasterBandAnalyser bands;
        bands.prepare (rate);
        MasterBandAnalyser::MeterInputs inputs;
        juce::AudioBuffer<float> block (audio.getNumChannels(), blockSize);

        for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < audio.getNumChannels(); ++c)
                block.copyFrom (c, 0, audio, c, start, blockSize);

            bands.updateMasterBands (block, inputs);
        }

        return bands.readMasterReading().bodyDecayMs;
    }

    /** Plucks: a 200 Hz tone every half second, decaying with a 60 ms time constant. */
    juce::AudioBuffer<float> plucks (double rate, double seconds)
    {
        namespace sig = test::signals;
        return sig::make (2, (int) (rate * seconds), [rate] (int, int i)
                          {
                              const double t = std::fmod (i / rate, 0.5);
                              return (float) (0.8 * std::exp (-t / 0.06) * std::sin (sig::twoPi * 200.0 * i / rate));
                          });
    }
} // namespace

TEST (MasterDecayTest, DecayEstimateDoesNotDependOnTheBlockSize)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        // 2048 × 64 samples: every block size below ends a band frame on the same sample.
        const auto audio = plucks (rate, 2048.0 * 64 / rate);
        const float large = decayAfter (audio, rate, 2048);

        EXPECT_GT (large, 20.0f) << rate;

        for (int blockSize : { 128, 256, 512, 1024 })
            EXPECT_EQ (decayAfter (audio, rate, blockSize), large) << rate << " " << blockSize;
    }
}
} // namespace nuvra
