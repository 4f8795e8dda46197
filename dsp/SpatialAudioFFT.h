#pragma once

#include <cstdint>
#include <vector>

/** In-place decimation-in-frequency complex transform of n interleaved complex values with
    radix-4 stages; n must be a power of four. The twiddles are W[k] = exp(-2 pi i k / n) for
    k < 3n/4. The output is left in base-4 digit-reversed order. The inverse conjugates the input,
    runs the forward stages, conjugates the output and scales it by 1/n. */
void Radix4FFT_DIF_Seq_f32 (float* data, float* twiddles, int n, int inverse);

/** The radix-2 counterpart (twiddles for k < n/2, output bit-reversed). */
void Radix2FFT_DIF_Seq_f32 (float* data, float* twiddles, int n, int inverse);

/** Real transform of N samples computed as a complex transform of M = N/2 values and a split into
    the bins 0 ... M. Forward is unscaled; forward followed by inverse returns the input. */
class SpatialAudioRealTransform
{
public:
    /** n must be a power of two of at least 4. Allocates; never called on the audio thread. */
    explicit SpatialAudioRealTransform (int n = 4);

    int size() const { return n; }
    int bins() const { return m + 1; }
    int radix() const { return radixUsed; }

    /** Transforms n real samples in `timeInOut` (which is used as work space and destroyed) into
        bins() interleaved complex values in `spectrum`. */
    void forward (float* timeInOut, float* spectrum) const;

    /** Transforms bins() interleaved complex values in `spectrum` back into n real samples. */
    void inverse (const float* spectrum, float* time) const;

    /** As forward, with the bins written split: real parts to `re`, imaginary parts to `im`. */
    void forwardSplit (float* timeInOut, float* re, float* im) const;

    /** As inverse, with the bins read split. */
    void inverseSplit (const float* re, const float* im, float* time) const;

private:
    void complexTransform (float* data, bool inverse) const;
    /** The split of the complex transform into bins, written with a stride between values. */
    void splitForward (const float* z, float* re, float* im, int stride) const;
    void joinInverse (const float* re, const float* im, int stride, float* z) const;

    int n = 0, m = 0, radixUsed = 2;
    std::vector<std::uint32_t> permutation;
    mutable std::vector<float> twiddles; // the stage functions take a non-const table
    std::vector<float> splitTwiddles;    // (sin, cos) of 2 pi k / n for k < m
};
