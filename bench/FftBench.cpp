// The FFT candidates at the frame sizes the analyses use (2048 points for the Reader, the master
// meters and the offline spectra; 4096 for key detection): the framework's own engine and FFTW
// through platform::Fft, on a buffer as operator new aligns it and on one offset by a float.
#include "platform/Fft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

namespace
{
template <typename Transform>
void forwardTransform (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto offset = (size_t) state.range (1);
    const auto size = (size_t) 1 << order;
    Transform fft (order);
    std::vector<float> frame (2 * size), work (2 * size + offset);
    std::minstd_rand random (5);

    for (size_t i = 0; i < size; ++i)
        frame[i] = (float) random() / (float) std::minstd_rand::max() - 0.5f;

    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.end(), work.begin() + (std::ptrdiff_t) offset);
        fft.performRealOnlyForwardTransform (work.data() + offset, true);
        benchmark::DoNotOptimize (work.data());
    }
}
} // namespace

BENCHMARK (forwardTransform<juce::dsp::FFT>)->Name ("Fft/framework")->Args ({ 11, 0 })->Args ({ 12, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (forwardTransform<nuvra::platform::Fft>)->Name ("Fft/fftw")->Args ({ 11, 0 })->Args ({ 11, 1 })->Args ({ 12, 0 })->Args ({ 12, 1 })->Unit (benchmark::kMicrosecond);
