#include "processor/OfflineAnalysis.h"

#include "helpers/AnalysisSignals.h"
#include "helpers/Ebur128Reference.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    constexpr double comparisonRate = 44100.0;
    namespace sig = test::signals;

    /** One comparison: the allowed differences (ours − reference) and, where our variant differs
        by design, the expected offset. */
    struct Comparison
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double integratedOffset, integratedTolerance;
        double rangeTolerance;
        double truePeakOffset, truePeakTolerance;
    };

    juce::AudioBuffer<float> alternatingLevels (double seconds, double quietDb)
    {
        const double quiet = std::pow (10.0, quietDb / 20.0);
        return sig::make (2, (int) (seconds * comparisonRate), [quiet] (int, int i)
                          {
                              const double amplitude = (i / (int) (10 * comparisonRate)) % 2 == 0 ? 0.3 : 0.3 * quiet;
                              return (float) (amplitude * std::sin (sig::twoPi * 1000.0 * i / comparisonRate));
                          });
    }

    juce::AudioBuffer<float> toneThenSilence()
    {
        const int N = (int) (20 * comparisonRate);
        return sig::make (2, N, [N] (int, int i) { return i < N / 2 ? (float) (0.3 * std::sin (sig::twoPi * 1000.0 * i / comparisonRate)) : 0.0f; });
    }

    juce::AudioBuffer<float> quarterRateSine()
    {
        // Samples at ±0.707 of a full-scale sine: the peak lies between the samples.
        return sig::make (2, (int) (10 * comparisonRate), [] (int, int i) { return (float) std::sin (sig::twoPi * 0.25 * i + juce::MathConstants<double>::pi / 4.0); });
    }
} // namespace

TEST (Ebur128ComparisonTest, OwnLoudnessVariantsStayWithinTheirTolerances)
{
    const int twenty = (int) (20 * comparisonRate);
    std::vector<Comparison> cases;
    // Steady material: the ungated, whole-buffer loudness and the K-weighting constants agree
    // with the standard's to a few hundredths.
    cases.push_back ({ "1 kHz tone", sig::sine (2, twenty, comparisonRate, 1000.0, 0.5), 0.0, 0.3, 0.5, 0.0, 0.1 });
    cases.push_back ({ "100 Hz tone", sig::sine (2, twenty, comparisonRate, 100.0, 0.5), 0.0, 0.3, 0.5, 0.0, 0.1 });
    cases.push_back ({ "5 kHz tone", sig::sine (1, twenty, comparisonRate, 5000.0, 0.5), 0.0, 0.3, 0.5, 0.0, 0.2 });
    // Broadband noise overshoots between its samples far more than a cubic through four of them
    // shows: the interpolated true peak reads about 3 dB under the reference's.
    cases.push_back ({ "white noise", sig::noise (2, twenty, 0.3), 0.0, 0.3, 0.5, -2.9, 0.5 });
    cases.push_back ({ "music", sig::music (30.0, comparisonRate), 0.0, 0.5, 1.0, 0.0, 0.3 });
    // Sections 10 dB apart: no section falls under the standard's relative gate, so the two agree;
    // the ranges are both about 10 LU.
    cases.push_back ({ "10 dB steps", alternatingLevels (60.0, -10.0), 0.0, 0.3, 1.0, 0.0, 0.1 });
    // Half silence: the reference gates it away, the whole-buffer value is 3 dB lower by design.
    cases.push_back ({ "tone then silence", toneThenSilence(), -3.01, 0.3, 1.0, 0.0, 0.1 });
    // The cubic interpolation under-reads a peak that lies midway between two samples at a
    // quarter of the sample comparisonRate.
    cases.push_back ({ "quarter-comparisonRate sine", quarterRateSine(), 0.0, 0.3, 0.5, -1.2, 0.3 });

    for (const auto& c : cases)
    {
        const auto ours = OfflineAnalysis::analyzeBuffer (c.audio, comparisonRate, -1);
        const auto reference = test::Ebur128Reference::measure (c.audio, comparisonRate);

        const double integratedDifference = ours.lufsIntegrated - reference.integratedLufs;
        const double rangeDifference = ours.loudnessRange - reference.loudnessRange;
        const double truePeakDifference = ours.truePeakDb - reference.truePeakDb;

        std::cout << "[ measured ] " << c.name << ": integrated " << ours.lufsIntegrated << " vs " << reference.integratedLufs
                  << ", range " << ours.loudnessRange << " vs " << reference.loudnessRange
                  << ", true peak " << ours.truePeakDb << " vs " << reference.truePeakDb << std::endl;

        EXPECT_NEAR (integratedDifference, c.integratedOffset, c.integratedTolerance) << c.name;
        EXPECT_NEAR (rangeDifference, 0.0, c.rangeTolerance) << c.name;
        EXPECT_NEAR (truePeakDifference, c.truePeakOffset, c.truePeakTolerance) << c.name;
    }
}
} // namespace nuvra
