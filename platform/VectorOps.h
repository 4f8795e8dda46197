#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The few vector kernels the convolvers need, over JUCE's SIMD float
    operations. Each takes its length last and allows in-place use where the
    output is also one of the inputs. */
namespace VectorOps
{
/** out[i] = a[i] + b[i] */
inline void add (const float* a, const float* b, float* out, int n) noexcept
{
    juce::FloatVectorOperations::add (out, a, b, n);
}

/** out[i] = a[i] * b[i] */
inline void multiply (const float* a, const float* b, float* out, int n) noexcept
{
    juce::FloatVectorOperations::multiply (out, a, b, n);
}

/** out[i] = a[i] * b[i] + c[i]; out may be c. */
inline void multiplyAdd (const float* a, const float* b, const float* c, float* out, int n) noexcept
{
    if (out != c)
        juce::FloatVectorOperations::copy (out, c, n);
    juce::FloatVectorOperations::addWithMultiply (out, a, b, n);
}

/** out[i] = a[i] * s */
inline void scale (const float* a, float s, float* out, int n) noexcept
{
    juce::FloatVectorOperations::multiply (out, a, s, n);
}

/** acc[i] += a[i] * s */
inline void scaleAdd (const float* a, float s, float* acc, int n) noexcept
{
    juce::FloatVectorOperations::addWithMultiply (acc, a, s, n);
}

/** acc[i] -= a[i] * b[i] */
inline void subtractMultiply (const float* a, const float* b, float* acc, int n) noexcept
{
    juce::FloatVectorOperations::subtractWithMultiply (acc, a, b, n);
}

inline void fill (float* out, float value, int n) noexcept
{
    juce::FloatVectorOperations::fill (out, value, n);
}

inline void clear (float* out, int n) noexcept
{
    juce::FloatVectorOperations::clear (out, n);
}

inline void copy (const float* a, float* out, int n) noexcept
{
    juce::FloatVectorOperations::copy (out, a, n);
}
} // namespace VectorOps
