#pragma once

namespace nuvra
{
/** One biquad stage in direct form I: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2. `Value` is a
    double, or a vector of doubles that runs the same operations in the same order on every lane
    (several independent filters at once, each bit-identical to a scalar one). */
template <typename Value>
struct BiquadStage
{
    Value b0, b1, b2, a1, a2;
    Value x1 {}, x2 {}, y1 {}, y2 {};

    /** Filters one sample and moves the states on. */
    Value process (Value x) noexcept
    {
        const Value y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Forgets the past samples; the coefficients stay. */
    void clearState() noexcept { x1 = x2 = y1 = y2 = Value {}; }
};
} // namespace nuvra
