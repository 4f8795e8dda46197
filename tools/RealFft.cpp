/*
 * Wraps FFTW's one-dimensional real transforms around two buffers and two plans that each object
 * makes once and reuses. The pointer methods copy the caller's data into a buffer, execute the
 * plan and copy the result out; the vector overloads allocate the output and delegate to them.
 * Because the buffers are shared by both directions, calls on one object must not overlap.
 */
#include "tools/RealFft.h"

#include <algorithm>
#include <cstring>
#include <fftw3.h>
#include <mutex>

namespace
{
/** FFTW's planner is not thread-safe; executing plans is. */
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}
} // namespace

struct RealFft::Plans
{
    // The plans are tied to these two arrays, so the arrays must live as long as the plans do.
    double* time = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;
};

RealFft::RealFft (int size) : n (size), plans (std::make_unique<Plans>())
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    plans->time = fftw_alloc_real (std::size_t (n));
    plans->spectrum = fftw_alloc_complex (std::size_t (bins()));
    plans->forward = fftw_plan_dft_r2c_1d (n, plans->time, plans->spectrum, FFTW_ESTIMATE);
    plans->inverse = fftw_plan_dft_c2r_1d (n, plans->spectrum, plans->time, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftw_destroy_plan (plans->forward);
    fftw_destroy_plan (plans->inverse);
    fftw_free (plans->time);
    fftw_free (plans->spectrum);
}

void RealFft::forward (const double* time, int count, std::complex<double>* spectrum)
{
    count = std::clamp (count, 0, n);
    std::copy (time, time + count, plans->time);
    // Clears what an earlier call left beyond the new samples.
    std::fill (plans->time + count, plans->time + n, 0.0);
    fftw_execute (plans->forward);
    std::memcpy (static_cast<void*> (spectrum), plans->spectrum, std::size_t (bins()) * sizeof (fftw_complex));
}

void RealFft::inverse (const std::complex<double>* spectrum, double* time)
{
    // The complex-to-real plan overwrites its input, which is our own buffer.
    std::memcpy (plans->spectrum, static_cast<const void*> (spectrum), std::size_t (bins()) * sizeof (fftw_complex));
    fftw_execute (plans->inverse);
    // FFTW leaves out the factor 1/N: with n = 8, eight ones give X[0] = 8 and would come back as
    // eights.
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i)
        time[i] = plans->time[i] * scale;
}

std::vector<std::complex<double>> RealFft::forward (const std::vector<double>& time)
{
    std::vector<std::complex<double>> out ((std::size_t) bins());
    forward (time.data(), int (std::min (time.size(), std::size_t (n))), out.data());
    return out;
}

std::vector<double> RealFft::inverse (const std::vector<std::complex<double>>& spectrum)
{
    std::vector<double> out ((std::size_t) n);
    // Too short a spectrum gives n zeros; surplus bins are ignored.
    if (spectrum.size() >= std::size_t (bins()))
        inverse (spectrum.data(), out.data());
    return out;
}

int nextPowerOfTwo (int n)
{
    // Doubles until n is reached: 300 gives 512, and 256 stays 256.
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
