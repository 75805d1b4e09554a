/*
 * Turns time constants into one-pole coefficients and sample counts (prepare), closes a hit and
 * records the level gap since the previous one (endAttack), and folds each block's attack count,
 * largest fast-to-slow ratio and gap levels into the smoothed attack time, the held transient
 * index and the median tail floor (endBlock). endBlock reads the flags that beginBlock resets, so
 * each block must run beginBlock, then processSample per sample, then endBlock.
 */
#include "reader/TransientTracker.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
double TransientTracker::envelopeCoefficient (double milliseconds, double sampleRate) noexcept
{
    // For 1 ms at 48000 Hz the time constant is 48 samples, so the step is 1 - exp(-1/48), about
    // 0.0206 of the distance to the input per sample.
    return 1.0 - std::exp (-1.0 / (milliseconds * sampleRate * 0.001));
}

void TransientTracker::prepare (double newSampleRate) noexcept
{
    *this = TransientTracker();
    sampleRate = newSampleRate;
    fastAttack = envelopeCoefficient (1.0, sampleRate);
    fastRelease = envelopeCoefficient (20.0, sampleRate);
    slowAttack = envelopeCoefficient (50.0, sampleRate);
    slowRelease = envelopeCoefficient (400.0, sampleRate);
    // Limits are in samples: at 48000 Hz an attack may last 24000 samples, a decay 144000, and
    // hits closer than 9600 samples record no gap.
    attackLimit = (int) (0.5 * sampleRate);
    decayLimit = (int) (3.0 * sampleRate);
    gapMinimum = (int) (0.2 * sampleRate);
}

void TransientTracker::endAttack() noexcept
{
    attackActive = false;
    attackEndedInBlock = true;

    decayActive = true;
    decayCount = 0;
    // followDecay ends the decay once the fast envelope falls to a tenth of this peak.
    decayPeak = fastEnvelope;

    // A gap is recorded only when an earlier hit exists, its lowest level is being tracked, and
    // enough samples have passed; e.g. lowest 0.01 after a 0.5 peak gives 20 × log10(0.02), about
    // -34 dB.
    if (lastHitPeak > 1e-6 && lowestSinceHit >= 0.0 && samplesSinceHit >= gapMinimum)
    {
        const auto gap = 20.0 * std::log10 (std::max (lowestSinceHit, 1e-7) / lastHitPeak);
        gapLevels[(size_t) gapIndex] = (float) std::clamp (gap, -80.0, 0.0);
        // Eight-slot ring: the ninth gap overwrites the oldest, and gapCount stops at 8.
        gapIndex = (gapIndex + 1) % (int) gapLevels.size();
        gapCount = std::min (gapCount + 1, (int) gapLevels.size());
    }

    lastHitPeak = fastEnvelope;
    lowestSinceHit = fastEnvelope;
    samplesSinceHit = 0;
}

void TransientTracker::endBlock (int numSamples) noexcept
{
    // 70 % new, 30 % old: 240 samples at 48000 Hz is 5 ms, so a prior 10 ms becomes 6.5 ms.
    if (attackEndedInBlock && attackCount > 0)
        attackMs = 0.7f * (float) (attackCount * 1000.0 / sampleRate) + 0.3f * attackMs;

    const auto largestTransient = (float) std::clamp (20.0 * std::log10 (largestRatioInBlock), 0.0, 30.0);
    // The hold falls with a 2-second time constant; a 512-sample block at 48000 Hz scales it by
    // about 0.995 unless this block's transient is larger.
    transientHold = std::max ((float) (transientHold * std::exp (-numSamples / (2.0 * sampleRate))), largestTransient);

    if (gapCount >= 3 && transientHold > 5.0f)
    {
        // At most eight values: an insertion sort into a local copy.
        std::array<float, 8> held {};

        for (int i = 0; i < gapCount; ++i)
        {
            auto j = i;

            for (; j > 0 && held[(size_t) j - 1] > gapLevels[(size_t) i]; --j)
                held[(size_t) j] = held[(size_t) j - 1];

            held[(size_t) j] = gapLevels[(size_t) i];
        }

        const auto middle = gapCount / 2;
        // Median of the sorted gaps: for four gaps, middle is 2 and the floor is the mean of
        // held[1] and held[2].
        tailFloorDb = (gapCount % 2 != 0) ? held[(size_t) middle]
                                           : 0.5f * (held[(size_t) middle - 1] + held[(size_t) middle]);
        tailFloorValid = true;
    }
    else
    {
        tailFloorValid = false;
    }
}
} // namespace nuvra
