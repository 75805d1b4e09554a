/*
 * Builds the coefficients of both weighting stages for a sample rate and clears the filter's four
 * state values. prepare() must run before process() and again whenever the rate changes. Each
 * stage is divided through by its a0, so process() leaves it out.
 */
#include "reader/KWeightingFilter.h"

#include <cmath>

namespace nuvra
{
KWeightingFilter::Coefficients KWeightingFilter::makeShelf (double sampleRate) noexcept
{
    // 2π × 1681.974450955533 Hz, and a gain of 3.99984385397 dB.
    const auto w0 = 10568.157157295256 / sampleRate;
    // a is the shelf's amplitude: 10 to the power of the gain in dB over 40.
    const auto a = std::pow (10.0, 0.09999609634925);
    const auto alpha = std::sin (w0) / std::sqrt (2.0);
    const auto c = std::cos (w0);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * alpha;

    const auto a0 = (a + 1.0) - (a - 1.0) * c + twoRootAAlpha;

    Coefficients k;
    k.b0 = a * ((a + 1.0) + (a - 1.0) * c + twoRootAAlpha) / a0;
    k.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    k.b2 = a * ((a + 1.0) + (a - 1.0) * c - twoRootAAlpha) / a0;
    k.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    k.a2 = ((a + 1.0) - (a - 1.0) * c - twoRootAAlpha) / a0;
    return k;
}

KWeightingFilter::Coefficients KWeightingFilter::makeHighPass (double sampleRate) noexcept
{
    // 2π × 38.13547087602444 Hz with Q = 0.5.
    const auto w0 = 239.6122302906118 / sampleRate;
    // With Q = 0.5, alpha = sin(w0) / (2Q) reduces to sin(w0).
    const auto alpha = std::sin (w0);
    const auto c = std::cos (w0);
    const auto a0 = 1.0 + alpha;

    Coefficients k;
    k.b0 = (1.0 + c) / 2.0 / a0;
    k.b1 = -(1.0 + c) / a0;
    k.b2 = k.b0;
    k.a1 = -2.0 * c / a0;
    k.a2 = (1.0 - alpha) / a0;
    return k;
}

void KWeightingFilter::prepare (double sampleRate) noexcept
{
    shelf = makeShelf (sampleRate);
    highPass = makeHighPass (sampleRate);
    reset();
}

void KWeightingFilter::reset() noexcept
{
    s1z1 = s1z2 = s2z1 = s2z2 = 0.0;
}
} // namespace nuvra
