#pragma once

#include <complex>
#include <memory>

namespace nuvra::platform
{
/** A real-input forward FFT of 2^order points with the calling conventions of juce::dsp::FFT
    (in-place, interleaved real and imaginary parts), computed by a private copy of FFTW in single
    precision.

    Each binary links its own copy of FFTW with its symbols hidden, so two plug-in binaries in one
    host process never share a planner. The planner is made thread-safe once, before the first
    plan, so objects may be built and destroyed on any thread at once. Construction plans (and
    allocates): build the object outside the audio thread. The perform methods neither allocate nor
    lock, and one object may run transforms on several threads at once on different buffers.
*/
class Fft
{
public:
    /** Plans the transforms of 2^order points. */
    explicit Fft (int order);
    ~Fft();

    Fft (const Fft&) = delete;
    Fft& operator= (const Fft&) = delete;

    /** Transforms 2^order real samples in place. The buffer holds 2 × 2^order floats; afterwards
        bin k's real and imaginary parts are at 2k and 2k + 1 for k = 0..2^order / 2. Unless
        `ignoreNegativeFreqs` is set, the bins above the middle are filled with the conjugates of
        those below it; when it is set, the floats after bin 2^order / 2 are left as they were.
        A buffer aligned as operator new aligns (16 bytes) runs the faster, vectorised transform. */
    void performRealOnlyForwardTransform (float* inputOutputData, bool ignoreNegativeFreqs = false) const noexcept;

    /** As performRealOnlyForwardTransform, then writes the magnitude of every bin over the start
        of the buffer (2^order / 2 + 1 values when ignoring negative frequencies, else 2^order) and
        zeroes the rest of it. */
    void performFrequencyOnlyForwardTransform (float* inputOutputData, bool ignoreNegativeFreqs = false) const noexcept;

    /** The number of points, 2^order. */
    int getSize() const noexcept { return size; }

private:
    struct Plans;

    int size;
    std::unique_ptr<Plans> plans;
};
} // namespace nuvra::platform
