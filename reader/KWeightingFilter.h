#pragma once

namespace nuvra
{
/** The two-stage loudness weighting of one channel: a high shelf (about +4 dB above 1.7 kHz)
    followed by a 38 Hz high-pass, each a biquad in transposed direct form II, in double precision.
*/
// The master meter keeps its own K-weighting (MasterMeters): each meter's coefficients are part of its readings.
class KWeightingFilter
{
public:
    /** One biquad's coefficients, normalised so that a0 = 1. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The high-shelf stage for a sample rate. */
    static Coefficients makeShelf (double sampleRate) noexcept;

    /** The high-pass stage for a sample rate. */
    static Coefficients makeHighPass (double sampleRate) noexcept;

    /** Builds both stages for the sample rate and clears their states. */
    void prepare (double sampleRate) noexcept;

    /** Clears both stages' states. */
    void reset() noexcept;

    /** Filters one sample through both stages. */
    double process (double x) noexcept
    {
        const auto y1 = shelf.b0 * x + s1z1;
        s1z1 = shelf.b1 * x - shelf.a1 * y1 + s1z2;
        s1z2 = shelf.b2 * x - shelf.a2 * y1;

        const auto y2 = highPass.b0 * y1 + s2z1;
        s2z1 = highPass.b1 * y1 - highPass.a1 * y2 + s2z2;
        s2z2 = highPass.b2 * y1 - highPass.a2 * y2;
        return y2;
    }

    const Coefficients& getShelf() const noexcept { return shelf; }
    const Coefficients& getHighPass() const noexcept { return highPass; }

private:
    Coefficients shelf, highPass;
    double s1z1 = 0.0, s1z2 = 0.0, s2z1 = 0.0, s2z2 = 0.0;
};
} // namespace nuvra
