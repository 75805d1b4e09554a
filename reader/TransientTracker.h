#pragma once

#include <algorithm>
#include <array>

namespace nuvra
{
/** Follows a channel's level with a fast and a slow envelope and derives from them the transient
    index, the attack and decay times of hits, and the floor the level falls to between hits.

    Call `beginBlock`, then `processSample` for every sample, then `endBlock`. Never allocates.
*/
class TransientTracker
{
public:
    /** 1 - exp(-1 / (t × fs × 0.001)): the one-pole step for a time constant of t ms. */
    static double envelopeCoefficient (double milliseconds, double sampleRate) noexcept;

    /** Sets the coefficients for the sample rate and clears every measure. */
    void prepare (double sampleRate) noexcept;

    /** Starts a block. */
    void beginBlock() noexcept
    {
        attackEndedInBlock = false;
        largestRatioInBlock = 1.0;
    }

    /** Follows one sample's level (the largest absolute channel value, after the automatic gain). */
    void processSample (double x) noexcept
    {
        const auto previousFast = fastEnvelope;
        fastEnvelope += (x > fastEnvelope ? fastAttack : fastRelease) * (x - fastEnvelope);
        slowEnvelope += (x > slowEnvelope ? slowAttack : slowRelease) * (x - slowEnvelope);
        const auto fastRose = fastEnvelope > previousFast;

        // The decibel value is monotonic in the ratio, so only the block's largest ratio is kept.
        // The division is taken only where the ratio may beat the largest: a fast level clearly
        // below largest × slow (by far more than two roundings) cannot, so the result is the
        // same as dividing on every sample.
        if (slowEnvelope > 1e-6)
        {
            const auto fast = fastEnvelope > 1e-6 ? fastEnvelope : 1e-6;

            if (fast > largestRatioInBlock * slowEnvelope * (1.0 - 1e-12))
            {
                const auto ratio = fast / slowEnvelope;

                if (ratio > largestRatioInBlock)
                    largestRatioInBlock = ratio;
            }
        }

        followAttack (fastRose);

        if (lowestSinceHit >= 0.0)
        {
            if (fastEnvelope < lowestSinceHit)
                lowestSinceHit = fastEnvelope;

            ++samplesSinceHit;
        }

        if (decayActive)
            followDecay();
    }

    /** Ends a block of n samples: updates the attack time, the transient hold and the tail floor. */
    void endBlock (int numSamples) noexcept;

    /** The held transient strength, dB, 0..30. */
    float getTransientIndex() const noexcept { return transientHold; }
    float getAttackMs() const noexcept { return attackMs; }
    float getDecayMs() const noexcept { return decayMs; }
    float getTailFloorDb() const noexcept { return tailFloorDb; }
    bool isTailFloorValid() const noexcept { return tailFloorValid; }

    /** The gap levels recorded between hits so far (at most 8). */
    int getNumGapLevels() const noexcept { return gapCount; }

    double getFastEnvelope() const noexcept { return fastEnvelope; }
    double getSlowEnvelope() const noexcept { return slowEnvelope; }

private:
    void followAttack (bool fastRose) noexcept
    {
        if (! attackActive)
        {
            if (! (fastRose && fastEnvelope > 2.0 * slowEnvelope))
                return;

            attackActive = true;
            attackCount = 0;
        }

        ++attackCount;

        if (! fastRose)
            endAttack();
        else if (attackCount > attackLimit)
            attackActive = false; // a swell, not a hit: no attack time
    }

    void followDecay() noexcept
    {
        ++decayCount;

        if (fastEnvelope <= 0.1 * decayPeak || decayCount > decayLimit)
        {
            decayActive = false;
            const auto ms = std::min (decayCount * 1000.0 / sampleRate, 3000.0);
            decayMs = 0.5f * (float) ms + 0.5f * decayMs;
        }
    }

    void endAttack() noexcept;

    double sampleRate = 44100.0;
    double fastAttack = 0.0, fastRelease = 0.0, slowAttack = 0.0, slowRelease = 0.0;
    int attackLimit = 0, decayLimit = 0, gapMinimum = 0;

    double fastEnvelope = 0.0, slowEnvelope = 0.0;
    double largestRatioInBlock = 1.0;

    bool attackActive = false, attackEndedInBlock = false;
    int attackCount = 0;
    float attackMs = 5.0f;

    bool decayActive = false;
    int decayCount = 0;
    double decayPeak = 0.0;
    float decayMs = 0.0f;

    float transientHold = 0.0f;

    double lastHitPeak = 0.0, lowestSinceHit = -1.0;
    int samplesSinceHit = 0;

    std::array<float, 8> gapLevels {};
    int gapIndex = 0, gapCount = 0;
    float tailFloorDb = 0.0f;
    bool tailFloorValid = false;
};
} // namespace nuvra
