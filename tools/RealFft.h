#pragma once

#include <complex>
#include <memory>
#include <vector>

/** Real-signal transforms in double precision (FFTW), for the data-making programs. Forward is
    unscaled, X[k] = sum x[n] e^(-2 pi i k n / N) for k = 0 ... N/2; inverse divides by N, so the
    two undo each other. One object per thread; objects may live on different threads. */
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const { return n; }
    int bins() const { return n / 2 + 1; }

    /** `count` (at most size()) samples in, zeros after them; bins() values out. */
    void forward (const double* time, int count, std::complex<double>* spectrum);
    /** bins() values in, size() samples out. */
    void inverse (const std::complex<double>* spectrum, double* time);

    /** `time` holds at most size() samples; missing ones are zero. */
    std::vector<std::complex<double>> forward (const std::vector<double>& time);
    std::vector<double> inverse (const std::vector<std::complex<double>>& spectrum);

private:
    struct Plans;
    int n;
    std::unique_ptr<Plans> plans;
};

/** The smallest power of two not below n (1 for n <= 1). */
int nextPowerOfTwo (int n);
