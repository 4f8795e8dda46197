#include "dsp/RealFFT.h"

#include "platform/VectorOps.h"

#include <fftw3.h>
#include <hwy/aligned_allocator.h>
#include <mutex>

namespace
{
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFFT::RealFFT (int order, Buffers buffers) : size (1 << order)
{
    // Planned on scratch arrays; the transforms run on the caller's, which need no
    // particular alignment unless the plan is made for aligned ones.
    auto time = hwy::AllocateAligned<float> ((size_t) size);
    auto spectrum = hwy::AllocateAligned<float> ((size_t) size + 2);
    const auto flags = FFTW_ESTIMATE | (buffers == Buffers::anyAlignment ? FFTW_UNALIGNED : 0u);

    const std::lock_guard<std::mutex> lock (plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()), flags);
    inversePlan = fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (spectrum.get()), time.get(), flags);
}

RealFFT::~RealFFT()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealFFT::forward (const float* time, float* spectrum) const noexcept
{
    // A real-to-complex plan out of place leaves its input as it was.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFFT::inverse (float* spectrum, float* time) const noexcept
{
    inverseUnscaled (spectrum, time);
    VectorOps::scale (time, 1.0f / (float) size, time, size);
}

void RealFFT::inverseUnscaled (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum), time);
}
