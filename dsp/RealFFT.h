#pragma once

#include <cstddef>

/** Real transforms of 2^order samples on FFTW, always out of place into the
    caller's buffers: FFTW takes work space from the heap on every in-place real
    transform (the framework's FFT class only offers those), and none out of place.

    The plans are made in the constructor, never on the audio thread, under one
    lock for the whole process (FFTW's planner is not thread-safe); forward and
    inverse are safe on any thread and allocate nothing. */
class RealFFT
{
public:
    /** The buffers a transform may be run on. Plans for 64-byte aligned buffers use FFTW's
        vector code throughout and run two to three times as fast. */
    enum class Buffers
    {
        anyAlignment,
        aligned64
    };

    explicit RealFFT (int order, Buffers buffers = Buffers::anyAlignment);
    ~RealFFT();

    RealFFT (const RealFFT&) = delete;
    RealFFT& operator= (const RealFFT&) = delete;

    int getSize() const noexcept { return size; }

    /** size() real samples into size() / 2 + 1 complex bins, interleaved (re, im),
        so `spectrum` holds size() + 2 floats. `time` is not changed. */
    void forward (const float* time, float* spectrum) const noexcept;

    /** size() / 2 + 1 interleaved bins back into size() real samples, scaled so
        that inverse (forward (x)) = x. `spectrum` is used as work space. */
    void inverse (float* spectrum, float* time) const noexcept;

    /** As inverse, without the scaling by 1 / size(): for spectra that carry it already. */
    void inverseUnscaled (float* spectrum, float* time) const noexcept;

private:
    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
