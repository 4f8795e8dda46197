// Cost of the live renderer per 512-sample stretch, beside its predecessor (bench/baseline)
// on the same data, and of its transforms beside FFTW's; and of its sum of products (the
// step that streams the room's filters) beside the time to read that step's data once.
//   build/bench/auralith_bench --benchmark_filter=Render
// "rt%" is the share of real time at 48 kHz.

#include "BenchShare.h"
#include "bench/baseline/BaselineSpatialAudioRender.h"
#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "dsp/SpatialAudioFFT.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/SpatialAudioRoomData.h"
#include "dsp/SpectrumKernels.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <random>

namespace
{
// One timed call covers 512 samples, about 10.67 ms of sound at 48 kHz. At B = 64 that is exactly
// eight blocks; at B = 192 it is two and two thirds, so the cost of a call is an average over
// iterations.
constexpr int stretch = 512;
constexpr double rate = 48000.0;

// Draws the real part, then the imaginary part, of each value from the caller's generator. The
// generator is passed by reference and moves on, so a fixed seed and a fixed order of calls give
// the same data on every run.
std::vector<std::complex<float>> randomSpectra (std::size_t count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d (-0.01f, 0.01f);
    std::vector<std::complex<float>> v (count);
    for (auto& x : v)
        x = { d (rng), d (rng) };
    return v;
}

// Builds a tagged encoder block of random filters for two sources: first-branch spectra per
// source, partition and channel, followed by tail spectra that do not depend on the channel count.
std::vector<std::uint8_t> encoder (int blockSize, int p1, int p2, int channels, std::mt19937& rng)
{
    // The tail's block is the smallest power of two that is not below the first branch's length.
    // Both layouts used here have 1920 samples (10 x 192 and 30 x 64), so half becomes 2048 and
    // the tail has 2049 bins.
    int half = 1;
    while (half < p1 * blockSize)
        half <<= 1;
    SpatialAudioRoomData::TaggedBlockFields f;
    f.encoder = true;
    f.blockSize = std::uint32_t (blockSize);
    f.channels = std::uint32_t (channels);
    f.bins = std::uint32_t (blockSize + 65);
    f.partitionsOrEars = std::uint32_t (p1);
    f.sources = 2;
    f.tailBins = std::uint32_t (half + 1);
    f.tailPartitions = std::uint32_t (p2);
    f.tailRecordsPerPartition = 2;
    // The payload must agree with the fields above. For order 3 with B = 64 and 30 x 100
    // partitions: 2 * 30 * 16 * 129 = 123840 first-branch values plus 2 * 100 * 2049 = 409800 tail
    // values, 533640 in all.
    const auto count = std::size_t (2 * p1 * channels) * f.bins + std::size_t (2 * p2) * f.tailBins;
    return SpatialAudioRoomData::writeTaggedBlock (f, randomSpectra (count, rng));
}

// The decoder counterpart: one spectrum per ear and channel. The encoder flag and the tail fields
// keep their defaults, and partitionsOrEars here counts the ears.
std::vector<std::uint8_t> decoder (int blockSize, int channels, std::mt19937& rng)
{
    SpatialAudioRoomData::TaggedBlockFields f;
    f.blockSize = std::uint32_t (blockSize);
    f.channels = std::uint32_t (channels);
    f.bins = std::uint32_t (blockSize + 65);
    f.partitionsOrEars = 2;
    return SpatialAudioRoomData::writeTaggedBlock (f, randomSpectra (std::size_t (2 * channels) * f.bins, rng));
}

/** Args: order and block size B: 192 with the default branches (10 x 100 partitions) and a
    random decoder, or 64, the built-in decoder's, with 30 x 100 partitions (the same response
    length). */
template <typename Renderer>
void BM_Render (benchmark::State& state)
{
    const int order = int (state.range (0));
    // The block size alone selects the data set: 64 takes the built-in decoder, any other value
    // the 192 layout.
    const bool builtIn = state.range (1) == 64;
    const int channels = (order + 1) * (order + 1);
    // The seed is fixed and the draws come in the same order for both renderer types, so for equal
    // arguments they get identical filters and input.
    std::mt19937 rng (1);
    Renderer r (order);
    bool loaded = false;
    if (builtIn)
    {
        const auto enc = encoder (64, 30, 100, channels, rng);
        const auto* dec = SpatialAudioBuiltInDecoders::forSampleRate (rate);
        loaded = r.ReloadData (enc.data(), enc.size(), dec->getData(), dec->getSize());
    }
    else
    {
        const auto enc = encoder (192, 10, 100, channels, rng);
        const auto dec = decoder (192, channels, rng);
        loaded = r.ReloadData (enc.data(), enc.size(), dec.data(), dec.size());
    }
    if (! loaded)
    {
        state.SkipWithError ("data rejected");
        return;
    }

    std::vector<float> left (stretch), right (stretch);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (int i = 0; i < stretch; ++i)
    {
        left[std::size_t (i)] = d (rng);
        right[std::size_t (i)] = d (rng);
    }
    std::vector<float> l (stretch), rr (stretch);
    for (auto _ : state)
    {
        // Process writes its output over its input, so both channels are restored for each call;
        // otherwise the renderer would be fed its own output. The two copies are part of the
        // measured time.
        l = left;
        rr = right;
        float* io[2] = { l.data(), rr.data() };
        r.Process (io, io, 2, stretch);
        benchmark::DoNotOptimize (l.data());
    }
    realTimeShare (state, stretch);
    state.SetLabel (builtIn ? "30 x 100 partitions" : "10 x 100 partitions");
}
BENCHMARK_TEMPLATE (BM_Render, BaselineSpatialAudioRender)
    ->Name ("Render/before")
    ->ArgNames ({ "order", "B" })
    ->Args ({ 3, 192 })
    ->Args ({ 5, 192 })
    ->Args ({ 3, 64 })
    ->Args ({ 5, 64 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_Render, SpatialAudioRender)
    ->Name ("Render/now")
    ->ArgNames ({ "order", "B" })
    ->Args ({ 3, 192 })
    ->Args ({ 5, 192 })
    ->Args ({ 3, 64 })
    ->Args ({ 5, 64 })
    ->Unit (benchmark::kMicrosecond);

// The initialisers exist for their calls, which register the pairs during static initialisation.
// The strings must match the benchmark names exactly, as composed from Name, ArgNames and Args
// above.
[[maybe_unused]] const bool ratios[] = {
    BenchRatios::add ("live renderer, order 5, B = 64: now / before", "Render/now/order:5/B:64", "Render/before/order:5/B:64"),
    BenchRatios::add ("live renderer, order 3, B = 64: now / before", "Render/now/order:3/B:64", "Render/before/order:3/B:64"),
    BenchRatios::add ("live renderer, order 5, B = 192: now / before", "Render/now/order:5/B:192", "Render/before/order:5/B:192"),
};

/** The built-in decoder's blocks: B = 64 with 30 first-branch partitions. */
constexpr int builtInBlock = 64, builtInFirstPartitions = 30;

/** Bytes the sum of products reads per block at an order: each filter spectrum of every
    channel, source and partition, and each delay-line slot (SpatialAudioRender::soundFieldBytes). */
constexpr long soundFieldBytes (int order)
{
    // The "+ 1" stands for the delay line beside the channels' filters: order 3 reads 2 * 30 * 17
    // = 1020 spectra, order 5 reads 2 * 30 * 37 = 2220. Rows count with their padding, and twice
    // for real and imaginary parts.
    const long channels = (order + 1) * (order + 1);
    const long spectrumFloats = 2 * (long) SpectrumKernels::paddedRow ((std::size_t) builtInBlock + 65);
    return 2L * builtInFirstPartitions * (channels + 1) * spectrumFloats * (long) sizeof (float);
}

/** The sum of products alone, one block's worth per iteration, on the data of a loaded
    renderer (B = 64, 30 x 100 partitions). */
void BM_RenderSoundField (benchmark::State& state)
{
    const int order = int (state.range (0));
    std::mt19937 rng (1);
    SpatialAudioRender r (order);
    const auto enc = encoder (builtInBlock, builtInFirstPartitions, 100, (order + 1) * (order + 1), rng);
    const auto* dec = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    if (! r.ReloadData (enc.data(), enc.size(), dec->getData(), dec->getSize()))
    {
        state.SkipWithError ("data rejected");
        return;
    }
    // The count is also needed without a renderer, to name and size the read benchmark, so it is
    // computed separately. This check stops the run if the two ever differ, since the ratio to
    // plain reading would then compare different amounts of data.
    if ((long) r.soundFieldBytes() != soundFieldBytes (order))
    {
        state.SkipWithError ("the bytes counted here are not the renderer's");
        return;
    }
    // Some signal in the delay lines.
    std::vector<float> l (stretch, 0.25f), rr (stretch, -0.25f);
    float* io[2] = { l.data(), rr.data() };
    r.Process (io, io, 2, stretch);

    for (auto _ : state)
    {
        // No new input arrives between iterations, so each one repeats the same block's sum. The
        // clobber makes the compiler treat the results in memory as used.
        r.sumSoundField();
        benchmark::ClobberMemory();
    }
    // One iteration is a single block of 64 samples here, not a stretch of 512.
    realTimeShare (state, builtInBlock);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) soundFieldBytes (order));
}
BENCHMARK (BM_RenderSoundField)->Name ("RenderSoundField")->ArgName ("order")->Arg (3)->Arg (5)->Unit (benchmark::kMicrosecond);

// The byte counts in the names come from the same function that sizes the read benchmark's
// arguments, so the names match. The last two entries carry 1/8 because one sum covers 64 samples
// while one renderer call covers 512.
[[maybe_unused]] const bool soundFieldRatios[] = {
    BenchRatios::add ("live renderer's sum of products, order 5, B = 64 / reading its data once",
                      "RenderSoundField/order:5",
                      "ReadBandwidth/bytes:" + std::to_string (soundFieldBytes (5))),
    BenchRatios::add ("live renderer's sum of products, order 3, B = 64 / reading its data once",
                      "RenderSoundField/order:3",
                      "ReadBandwidth/bytes:" + std::to_string (soundFieldBytes (3))),
    BenchRatios::add ("live renderer, order 5, B = 64: sum of products / whole renderer",
                      "RenderSoundField/order:5",
                      "Render/now/order:5/B:64",
                      1.0 / 8.0),
    BenchRatios::add ("live renderer, order 3, B = 64: sum of products / whole renderer",
                      "RenderSoundField/order:3",
                      "Render/now/order:3/B:64",
                      1.0 / 8.0),
};

/** One forward and one inverse real transform of the given size. */
void BM_OurRealTransform (benchmark::State& state)
{
    const int n = int (state.range (0));
    SpatialAudioRealTransform t (n);
    // A real transform of n points has n / 2 + 1 complex bins, hence n + 2 floats for the
    // spectrum.
    std::vector<float> time (std::size_t (n), 0.5f), work (std::size_t (n), 0.0f), spectrum (std::size_t (n + 2), 0.0f),
        back (std::size_t (n), 0.0f);
    for (auto _ : state)
    {
        // forward takes a writable buffer, so it gets a fresh copy each time; the copy is timed
        // too.
        work = time;
        t.forward (work.data(), spectrum.data());
        t.inverse (spectrum.data(), back.data());
        benchmark::DoNotOptimize (back.data());
    }
}
// These sizes fit the bins used above: 129, 257 and 2049 bins belong to 256, 512 and 4096 points.
BENCHMARK (BM_OurRealTransform)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);

// The same round trip with FFTW, out of place. No input copy is needed: the forward plan leaves
// its real input intact, and the spectrum that the inverse destroys is rewritten by the next
// forward transform.
void BM_FftwRealTransform (benchmark::State& state)
{
    const int n = int (state.range (0));
    auto* time = fftwf_alloc_real (std::size_t (n));
    auto* spectrum = fftwf_alloc_complex (std::size_t (n / 2 + 1));
    auto* back = fftwf_alloc_real (std::size_t (n));
    auto forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
    auto inverse = fftwf_plan_dft_c2r_1d (n, spectrum, back, FFTW_MEASURE);
    // Filled only after planning, because FFTW_MEASURE overwrites the arrays while it tries out
    // plans.
    for (int i = 0; i < n; ++i)
        time[i] = 0.5f;
    for (auto _ : state)
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        benchmark::DoNotOptimize (back);
    }
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (time);
    fftwf_free (spectrum);
    fftwf_free (back);
}
BENCHMARK (BM_FftwRealTransform)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);
} // namespace

/** The read benchmark's buffer sizes that match the live renderer's sum of products (ReadBandwidth.cpp). */
long liveSoundFieldBytes (int order)
{
    // Has external linkage so that the read benchmark can call it while registering its arguments.
    // It depends only on compile-time constants, so the order in which the files' statics are
    // initialised does not matter.
    return soundFieldBytes (order);
}
