#include "platform/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

// In the core library (it is what fftwf_make_planner_thread_safe calls), though not in fftw3.h.
extern "C" void fftwf_set_planner_hooks (void (*before) (void), void (*after) (void));

namespace nuvra::platform
{
namespace
{
    std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    void lockPlanner() { plannerMutex().lock(); }
    void unlockPlanner() { plannerMutex().unlock(); }

    /** The planner keeps binary-wide tables, and only plan execution is thread-safe. Before the
        first plan in this binary, on whichever thread that is, every planner entry (making and
        destroying plans) is put behind one lock: what fftwf_make_planner_thread_safe does, with
        our own mutex. */
    void makePlannerThreadSafe() noexcept
    {
        static const bool done = []
        {
            plannerMutex();
            fftwf_set_planner_hooks (lockPlanner, unlockPlanner);
            return true;
        }();
        (void) done;
    }

    /** FFTW runs a plan on new buffers whose alignment class is that of the buffer it was made
        on; the aligned plan is made on an fftwf_malloc buffer, whose class is 0. */
    bool isAligned (float* p) noexcept
    {
        return fftwf_alignment_of (p) == 0;
    }
} // namespace

// Two in-place plans: one made on an aligned buffer, which may use vector loads and is only run on
// equally aligned buffers, and one for any buffer. FFTW_ESTIMATE picks the algorithm by rule, not by
// timing, so every run computes the same numbers.
struct Fft::Plans
{
    fftwf_plan aligned = nullptr, unaligned = nullptr;
};

Fft::Fft (int order) : size (1 << order), plans (std::make_unique<Plans>())
{
    makePlannerThreadSafe();

    if (size <= 1)
        return;

    auto* planning = fftwf_alloc_real ((size_t) size + 2);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (planning);
    plans->aligned = fftwf_plan_dft_r2c_1d (size, planning, spectrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    plans->unaligned = fftwf_plan_dft_r2c_1d (size, planning, spectrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT | FFTW_UNALIGNED);
    fftwf_free (planning);
}

Fft::~Fft()
{
    if (plans->aligned != nullptr)
        fftwf_destroy_plan (plans->aligned);

    if (plans->unaligned != nullptr)
        fftwf_destroy_plan (plans->unaligned);
}

void Fft::performRealOnlyForwardTransform (float* data, bool ignoreNegativeFreqs) const noexcept
{
    if (size <= 1)
        return;

    auto* spectrum = reinterpret_cast<fftwf_complex*> (data);
    fftwf_execute_dft_r2c (isAligned (data) ? plans->aligned : plans->unaligned, data, spectrum);

    if (! ignoreNegativeFreqs)
    {
        auto* bins = reinterpret_cast<std::complex<float>*> (data);

        for (int i = size / 2 + 1; i < size; ++i)
            bins[i] = std::conj (bins[size - i]);
    }
}

void Fft::performFrequencyOnlyForwardTransform (float* data, bool ignoreNegativeFreqs) const noexcept
{
    if (size <= 1)
        return;

    performRealOnlyForwardTransform (data, ignoreNegativeFreqs);
    const auto* bins = reinterpret_cast<const std::complex<float>*> (data);
    const auto limit = ignoreNegativeFreqs ? size / 2 + 1 : size;

    // Bin i is read from floats 2i and 2i + 1, never below the float i being written.
    for (int i = 0; i < limit; ++i)
        data[i] = std::abs (bins[i]);

    std::fill (data + limit, data + 2 * size, 0.0f);
}
} // namespace nuvra::platform
