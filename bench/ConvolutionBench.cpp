// Cost of the prerendered room convolution per 512-sample stretch at 48 kHz, for a
// true-stereo room of 2 s (two loudspeakers, two ears, a direct and a diffuse part), in
// host blocks of 64, 128 and 512: the product's convolver, its predecessor
// (bench/baseline) and juce::dsp::Convolution on the same responses, and a roominess
// ramp beside the steady cost. The room convolution always transforms on FFTW; juce::dsp
// runs on JUCE's own scalar transform in the product, whose FFTW engine takes heap memory
// on every call. Built twice: into auralith_bench (juce::dsp as in the product) and into
// auralith_bench_juce_fftw (juce::dsp on FFTW, with the convolution kernels of the product
// and of its predecessor beside it), so the two can be compared; only the product build
// runs the whole product object.
//   build/bench/auralith_bench --benchmark_filter=Room
//   build/bench/auralith_bench_juce_fftw

#include "BenchShare.h"
#include "bench/baseline/BaselinePartitionedConvolution.h"
#include "dsp/HeadphoneConvolution.h"
#include "dsp/PartitionedConvolution.h"

#if AURALITH_BENCH_PRODUCT
#include "bench/baseline/BaselineRoominessConvolution.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpaceConvolutionDSP.h"
#endif

#include <benchmark/benchmark.h>
#include <boost/align/aligned_allocator.hpp>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <fftw3.h>
#include <random>
#include <thread>

namespace
{
constexpr int stretch = 512;
constexpr double rate = 48000.0;
constexpr int roomLength = 96000; // 2 s, the length the room convolver keeps

const char* transformName()
{
    return AURALITH_BENCH_FFT_NAME;
}

/** Decaying noise: [loudspeaker * 2 + ear]. */
std::vector<std::vector<float>> roomResponses()
{
    std::mt19937 rng (17);
    std::normal_distribution<float> d (0.0f, 0.1f);
    std::vector<std::vector<float>> r (4, std::vector<float> (roomLength));
    for (auto& ch : r)
        for (int i = 0; i < roomLength; ++i)
            ch[(size_t) i] = d (rng) * std::exp (-6.9f * (float) i / (float) roomLength);
    return r;
}

std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

/** The room's responses cut and transformed for a convolution class (the product's or its
    predecessor's): [loudspeaker * 2 + ear][partition]. */
template <typename Convolution>
struct RoomSpectra
{
    // Whole cache lines per spectrum, as the room convolver keeps its own.
    using Spectrum = std::vector<float, boost::alignment::aligned_allocator<float, 64>>;
    std::vector<std::vector<Spectrum>> spectra { 4 };
    std::vector<std::vector<const float*>> pointers { 4 };
    size_t partitions = (roomLength + 511) / 512;

    RoomSpectra()
    {
        const auto responses = roomResponses();
        const RealFFT fft (10);
        std::vector<float> scratch (Convolution::transformScratchSize);
        for (size_t c = 0; c < 4; ++c)
        {
            spectra[c].assign (partitions, Spectrum (Convolution::spectrumSize));
            for (size_t k = 0; k < partitions; ++k)
            {
                const size_t n = std::min<size_t> (512, roomLength - k * 512);
                Convolution::transformPartition (fft, responses[c].data() + k * 512, n, scratch.data(), spectra[c][k].data());
                pointers[c].push_back (spectra[c][k].data());
            }
        }
    }

    void load (Convolution (&conv)[4])
    {
        for (size_t c = 0; c < 4; ++c)
        {
            conv[c].prepare (roomLength, 0, 0);
            conv[c].irSpectra = pointers[c].data();
            conv[c].numIRPartitions = partitions;
        }
    }
};

/** The predecessor's convolution kernel alone: four partitioned convolutions. */
void BM_RoomKernelBefore (benchmark::State& state)
{
    const int block = (int) state.range (0);
    RoomSpectra<BaselinePartitionedConvolution> room;
    BaselinePartitionedConvolution conv[4];
    room.load (conv);

    const auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    std::vector<float> outL (stretch), outR (stretch), tmp (stretch);
    for (auto _ : state)
    {
        for (int done = 0; done < stretch; done += block)
        {
            conv[0].process (inL.data() + done, outL.data() + done, (size_t) block, nullptr, nullptr, 1.0f);
            conv[1].process (inL.data() + done, outR.data() + done, (size_t) block, nullptr, nullptr, 1.0f);
            conv[2].process (inR.data() + done, tmp.data() + done, (size_t) block, nullptr, nullptr, 1.0f);
            juce::FloatVectorOperations::add (outL.data() + done, tmp.data() + done, block);
            conv[3].process (inR.data() + done, tmp.data() + done, (size_t) block, nullptr, nullptr, 1.0f);
            juce::FloatVectorOperations::add (outR.data() + done, tmp.data() + done, block);
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    realTimeShare (state, stretch);
    state.SetLabel ("predecessor's PartitionedConvolution x4, FFTW");
}
BENCHMARK (BM_RoomKernelBefore)
    ->Name ("RoomKernel/before")
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);

/** The product's convolution kernel alone, as the room convolver runs it: a pair of ears per
    loudspeaker. */
void BM_RoomKernelNow (benchmark::State& state)
{
    const int block = (int) state.range (0);
    RoomSpectra<PartitionedConvolution> room;
    PartitionedConvolution conv[4];
    room.load (conv);

    const auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    std::vector<float> outL (stretch), outR (stretch), tmpL (stretch), tmpR (stretch);
    for (auto _ : state)
    {
        for (int done = 0; done < stretch; done += block)
        {
            PartitionedConvolution::processPair (conv[0], conv[1], inL.data() + done, outL.data() + done, outR.data() + done,
                                                 (size_t) block, nullptr, nullptr, 1.0f);
            PartitionedConvolution::processPair (conv[2], conv[3], inR.data() + done, tmpL.data() + done, tmpR.data() + done,
                                                 (size_t) block, nullptr, nullptr, 1.0f);
            juce::FloatVectorOperations::add (outL.data() + done, tmpL.data() + done, block);
            juce::FloatVectorOperations::add (outR.data() + done, tmpR.data() + done, block);
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    realTimeShare (state, stretch);
    state.SetLabel ("PartitionedConvolution x4 in pairs, FFTW");
}
BENCHMARK (BM_RoomKernelNow)->Name ("RoomKernel/now")->ArgName ("block")->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);

[[maybe_unused]] const bool kernelRatios[] = {
    BenchRatios::add ("room kernel, 512 blocks: now / before", "RoomKernel/now/block:512", "RoomKernel/before/block:512"),
    BenchRatios::add (std::string ("room kernel, 512 blocks: now / juce::dsp::Convolution latency 512 on ") + AURALITH_BENCH_FFT_NAME,
                      "RoomKernel/now/block:512",
                      "RoomJuce/block:512/latency:512"),
};

/** The same true-stereo room with two juce::dsp::Convolution objects (one per loudspeaker,
    each stereo: left ear, right ear); latency 0 is JUCE's zero-latency mode. */
void BM_JuceConvolution (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int latency = (int) state.range (1);
    const auto responses = roomResponses();

    std::unique_ptr<juce::dsp::Convolution> conv[2];
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };
    for (int s = 0; s < 2; ++s)
    {
        conv[s] = latency > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { latency })
                              : std::make_unique<juce::dsp::Convolution>();
        conv[s]->prepare (spec);
        juce::AudioBuffer<float> ir (2, roomLength);
        ir.copyFrom (0, 0, responses[(size_t) (2 * s)].data(), roomLength);
        ir.copyFrom (1, 0, responses[(size_t) (2 * s + 1)].data(), roomLength);
        conv[s]->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                      juce::dsp::Convolution::Normalise::no);
    }

    juce::AudioBuffer<float> a (2, block), b (2, block);
    // The response is installed by JUCE's background thread: play until it sounds.
    for (int s = 0; s < 2; ++s)
        for (int tries = 0; tries < 100000; ++tries)
        {
            a.clear();
            a.setSample (0, 0, 1.0f);
            a.setSample (1, 0, 1.0f);
            juce::dsp::AudioBlock<float> ab (a);
            conv[s]->process (juce::dsp::ProcessContextReplacing<float> (ab));
            if (a.getMagnitude (0, block) > 0.0f || latency > 0)
                break;
            std::this_thread::yield();
        }
    for (int tries = 0; tries < 2000 && latency > 0; ++tries)
    {
        juce::dsp::AudioBlock<float> ab (a);
        conv[0]->process (juce::dsp::ProcessContextReplacing<float> (ab));
        conv[1]->process (juce::dsp::ProcessContextReplacing<float> (ab));
        std::this_thread::yield();
    }

    const auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    for (auto _ : state)
    {
        for (int done = 0; done < stretch; done += block)
        {
            a.copyFrom (0, 0, inL.data() + done, block);
            a.copyFrom (1, 0, inL.data() + done, block);
            b.copyFrom (0, 0, inR.data() + done, block);
            b.copyFrom (1, 0, inR.data() + done, block);
            juce::dsp::AudioBlock<float> ab (a), bb (b);
            conv[0]->process (juce::dsp::ProcessContextReplacing<float> (ab));
            conv[1]->process (juce::dsp::ProcessContextReplacing<float> (bb));
            a.addFrom (0, 0, b, 0, 0, block);
            a.addFrom (1, 0, b, 1, 0, block);
        }
        benchmark::DoNotOptimize (a.getReadPointer (0));
    }
    realTimeShare (state, stretch);
    state.SetLabel (std::string ("juce::dsp::Convolution x2 stereo, ") + transformName());
}
BENCHMARK (BM_JuceConvolution)
    ->Name ("RoomJuce")
    ->ArgNames ({ "block", "latency" })
    ->Args ({ 64, 0 })
    ->Args ({ 128, 0 })
    ->Args ({ 512, 0 })
    ->Args ({ 64, 512 })
    ->Args ({ 128, 512 })
    ->Args ({ 512, 512 })
    ->Unit (benchmark::kMicrosecond);

/** A headphone stage's framework convolution as the chain ran it: one 512-tap
    response on both channels, prepared for and fed pieces of 256 samples, at
    zero latency and at the 256 samples of latency the stages use otherwise;
    per 512-sample block. */
void BM_HeadphoneConvolution (benchmark::State& state)
{
    const int latency = (int) state.range (0);
    constexpr int piece = 256;
    auto conv = latency > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { latency })
                            : std::make_unique<juce::dsp::Convolution>();
    conv->prepare ({ rate, (juce::uint32) piece, 2 });
    juce::AudioBuffer<float> ir (1, 512);
    const auto taps = noise (512, 3);
    ir.copyFrom (0, 0, taps.data(), 512);
    conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no,
                               juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> a (2, stretch);
    const auto in = noise (stretch, 4);
    // The response is installed by JUCE's background thread: play until it is.
    for (int tries = 0; tries < 2000; ++tries)
    {
        auto ab = juce::dsp::AudioBlock<float> (a).getSubBlock (0, piece);
        conv->process (juce::dsp::ProcessContextReplacing<float> (ab));
        std::this_thread::yield();
    }
    for (auto _ : state)
    {
        a.copyFrom (0, 0, in.data(), stretch);
        a.copyFrom (1, 0, in.data(), stretch);
        for (int done = 0; done < stretch; done += piece)
        {
            auto ab = juce::dsp::AudioBlock<float> (a).getSubBlock ((size_t) done, (size_t) piece);
            conv->process (juce::dsp::ProcessContextReplacing<float> (ab));
        }
        benchmark::DoNotOptimize (a.getReadPointer (0));
    }
    realTimeShare (state, stretch);
    state.SetLabel (std::string ("juce::dsp::Convolution, 512 taps, stereo, ")
                    + (latency > 0 ? "latency " + std::to_string (latency) : "zero latency") + ", " + transformName());
}
BENCHMARK (BM_HeadphoneConvolution)->Arg (0)->Arg (256)->Unit (benchmark::kMicrosecond);

/** The headphone stages' convolution now, as the chain runs it: the same response, pieces
    and latencies as above, on the partitioned convolution. */
void BM_HeadphoneConvolutionNow (benchmark::State& state)
{
    const int latency = (int) state.range (0);
    constexpr int piece = 256;
    juce::AudioBuffer<float> ir (1, 512);
    const auto taps = noise (512, 3);
    ir.copyFrom (0, 0, taps.data(), 512);
    HeadphoneConvolution conv (ir, latency);

    juce::AudioBuffer<float> a (2, stretch);
    const auto in = noise (stretch, 4);
    for (auto _ : state)
    {
        a.copyFrom (0, 0, in.data(), stretch);
        a.copyFrom (1, 0, in.data(), stretch);
        for (int done = 0; done < stretch; done += piece)
        {
            auto ab = juce::dsp::AudioBlock<float> (a).getSubBlock ((size_t) done, (size_t) piece);
            conv.process (juce::dsp::ProcessContextReplacing<float> (ab));
        }
        benchmark::DoNotOptimize (a.getReadPointer (0));
    }
    realTimeShare (state, stretch);
    state.SetLabel (std::string ("HeadphoneConvolution, 512 taps, stereo, ") + (latency > 0 ? "latency 256" : "zero latency") + ", FFTW");
}
BENCHMARK (BM_HeadphoneConvolutionNow)->Arg (0)->Arg (256)->Unit (benchmark::kMicrosecond);

[[maybe_unused]] const bool headphoneRatios[] = {
    BenchRatios::add (std::string ("headphone convolution, zero latency: now / juce::dsp::Convolution on ") + AURALITH_BENCH_FFT_NAME,
                      "BM_HeadphoneConvolutionNow/0",
                      "BM_HeadphoneConvolution/0"),
    BenchRatios::add (std::string ("headphone convolution, latency 256: now / juce::dsp::Convolution on ") + AURALITH_BENCH_FFT_NAME,
                      "BM_HeadphoneConvolutionNow/256",
                      "BM_HeadphoneConvolution/256"),
};

#if AURALITH_BENCH_PRODUCT
PlaybackSystemDescription::RoominessConfig roomConfig()
{
    PlaybackSystemDescription::RoominessConfig c;
    c.T60 = 1.0f;
    c.T60target_perc = 100.0f;
    return c;
}

/** The product's room convolver, loaded through its content loader as the loader thread does. */
struct ProductRoom
{
    RoomcraftDCLoader loader { std::make_shared<RoomcraftDCParserDownloader>() };
    SpaceConvolutionDSP conv { &loader };

    ProductRoom()
    {
        const auto responses = roomResponses();
        auto& entry = loader.prerenderCache[0][11];
        PlaybackSystemDescription ps;
        ps.ID = 11;
        ps.roominess = roomConfig();
        entry.space.ID = 1;
        entry.space.playbackSystems[0] = ps;
        entry.binType = SpaceContentENCdata::directAndDiffuse;
        loader.spacesENCdata[1].playbackSystems[11].binType = SpaceContentENCdata::directAndDiffuse;
        for (int part = 0; part < 4; ++part)
        {
            auto& b = entry.response (3, part < 2, rate, part % 2 == 1);
            b.setSize (2, roomLength);
            b.copyFrom (0, 0, responses[(size_t) (2 * (part % 2))].data(), roomLength);
            b.copyFrom (1, 0, responses[(size_t) (2 * (part % 2) + 1)].data(), roomLength);
        }
        conv.setProcessSpec ({ rate, 4096, 2 });
        conv.prepareConvolvers ((size_t) (2 * rate));
        conv.selectPrerenderedSpace (1, 0, 11, 3);
    }

    bool ready() const { return conv.isReady(); }
    void setRoominess (float r) { conv.setRoominess (r); }
    void process (float** in, float** out, int n) { conv.processReplacing (in, out, 2, n); }
};

/** The predecessor, on the same responses: two loudspeaker halves whose ear signals add. */
struct PredecessorRoom
{
    BaselineRoominessConvolution left, right;
    std::vector<float> tmpL, tmpR;

    PredecessorRoom() : tmpL (4096), tmpR (4096)
    {
        const auto responses = roomResponses();
        for (auto* half : { &left, &right })
            half->prepare ((size_t) (2 * rate), 0, rate, 0, 0);
        const float* l[2] = { responses[0].data(), responses[1].data() };
        const float* r[2] = { responses[2].data(), responses[3].data() };
        left.loadIRs (l, l, roomLength, roomConfig(), SpaceContentENCdata::directAndDiffuse);
        right.loadIRs (r, r, roomLength, roomConfig(), SpaceContentENCdata::directAndDiffuse);
    }

    bool ready() const { return left.isLoaded() && right.isLoaded(); }
    void setRoominess (float r)
    {
        left.setRoominess (r);
        right.setRoominess (r);
    }
    void process (float** in, float** out, int n)
    {
        float* tmp[2] = { tmpL.data(), tmpR.data() };
        left.process (in[0], out, n);
        right.process (in[1], tmp, n);
        juce::FloatVectorOperations::add (out[0], tmp[0], n);
        juce::FloatVectorOperations::add (out[1], tmp[1], n);
    }
};

/** Steady cost per 512 samples in host blocks of the given length, with the spread of the
    work over the calls of a stretch. */
template <typename Room>
void BM_Room (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Room room;
    if (! room.ready())
    {
        state.SkipWithError ("room not loaded");
        return;
    }
    auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    std::vector<float> outL (stretch), outR (stretch);
    CallProfile profile (stretch / block);
    for (auto _ : state)
    {
        for (int done = 0; done < stretch; done += block)
        {
            float* in[2] = { inL.data() + done, inR.data() + done };
            float* out[2] = { outL.data() + done, outR.data() + done };
            profile.time (done / block, [&] { room.process (in, out, block); });
        }
        profile.stretchDone();
        benchmark::DoNotOptimize (outL.data());
    }
    realTimeShare (state, stretch);
    profile.report (state);
}
BENCHMARK_TEMPLATE (BM_Room, PredecessorRoom)
    ->Name ("Room/before")
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_Room, ProductRoom)
    ->Name ("Room/now")
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);

/** A roominess change in host blocks of 64: each iteration moves the control (0.6 and 1.4 in
    turn) and plays the 50 ms ramp to its end, five stretches of 512; the cost is given per 512
    samples, to set beside the steady cost at the same host block length. */
constexpr int rampStretches = 5;

template <typename Room>
void BM_RoomRamp (benchmark::State& state)
{
    constexpr int block = 64, stretches = rampStretches;
    Room room;
    if (! room.ready())
    {
        state.SkipWithError ("room not loaded");
        return;
    }
    auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    std::vector<float> outL (stretch), outR (stretch);
    bool up = true;
    for (auto _ : state)
    {
        room.setRoominess (up ? 1.4f : 0.6f);
        up = ! up;
        for (int s = 0; s < stretches; ++s)
            for (int done = 0; done < stretch; done += block)
            {
                float* in[2] = { inL.data() + done, inR.data() + done };
                float* out[2] = { outL.data() + done, outR.data() + done };
                room.process (in, out, block);
            }
        benchmark::DoNotOptimize (outL.data());
    }
    realTimeShare (state, stretch * stretches);
}
BENCHMARK_TEMPLATE (BM_RoomRamp, PredecessorRoom)->Name ("RoomRamp/before/block:64")->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (BM_RoomRamp, ProductRoom)->Name ("RoomRamp/now/block:64")->Unit (benchmark::kMicrosecond);

/** One forward and one inverse transform of 1024 samples through FFTW, with the spectrum
    interleaved (the convolver's choice: its kernels split and interleave in registers) or
    split into two arrays by FFTW itself; planned by estimate (the convolver's choice: no
    timing runs when a convolver is prepared) or by measurement. */
void BM_ConvolverTransform (benchmark::State& state)
{
    const bool split = state.range (0) == 1;
    const unsigned flags = state.range (1) == 1 ? FFTW_MEASURE : FFTW_ESTIMATE;
    constexpr int n = 1024;
    auto* time = fftwf_alloc_real (n);
    auto* spectrum = fftwf_alloc_real (2 * n);
    auto* back = fftwf_alloc_real (n);
    fftw_iodim dim { n, 1, 1 };
    auto forward = split ? fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, time, spectrum, spectrum + n, flags)
                         : fftwf_plan_dft_r2c_1d (n, time, reinterpret_cast<fftwf_complex*> (spectrum), flags);
    auto inverse = split ? fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, spectrum, spectrum + n, back, flags)
                         : fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (spectrum), back, flags);
    const auto x = noise (n, 3);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), time);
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
BENCHMARK (BM_ConvolverTransform)
    ->Name ("ConvolverTransform")
    ->ArgNames ({ "split", "measured" })
    ->Args ({ 0, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMicrosecond);

/** Bytes the product's convolver reads from memory per 512 samples in its steady state: for
    each loudspeaker and older partition, one input spectrum (shared by the two ears) and the
    two ears' partition spectra. Partition 0 and the per-call buffers stay in the first-level
    cache. */
constexpr long streamedBytesPer512 = 2L * ((roomLength + 511) / 512 - 1) * 3L * (long) PartitionedConvolution::spectrumSize * 4L;

/** Bytes a roominess ramp moves per 512 samples, averaged over its five blocks: each block
    sums the next block's older partitions from both ears' direct and diffuse spectra (its
    own blend of them), so for each loudspeaker and older partition it reads the input
    spectrum and four partition spectra instead of three spectra in all; the block that ends
    the ramp also writes both ears' combined spectra for the steady state to play. */
constexpr long olderPartitions = (roomLength + 511) / 512 - 1;
constexpr long rampBlocks = (2400 + 511) / 512; // 50 ms at 48 kHz
constexpr long rampStreamedBytesPer512 =
    2L * olderPartitions * (5L * rampBlocks + 2L) * (long) PartitionedConvolution::spectrumSize * 4L / rampBlocks;

[[maybe_unused]] const bool rampBytesNote = [] {
    char line[200];
    std::snprintf (line, sizeof (line),
                   "  a roominess ramp's blocks move %.2fx the bytes of steady blocks (%.2f MB against %.2f MB per 512 samples)",
                   (double) rampStreamedBytesPer512 / (double) streamedBytesPer512, (double) rampStreamedBytesPer512 / 1.0e6,
                   (double) streamedBytesPer512 / 1.0e6);
    BenchRatios::notes().push_back (line);
    return true;
}();

[[maybe_unused]] const bool ratios[] = {
    BenchRatios::add ("room convolver, 512 blocks: now / before", "Room/now/block:512", "Room/before/block:512"),
    BenchRatios::add (std::string ("room convolver, 512 blocks: now / juce::dsp::Convolution latency 512 on ") + AURALITH_BENCH_FFT_NAME,
                      "Room/now/block:512",
                      "RoomJuce/block:512/latency:512"),
    BenchRatios::add ("room convolver now: 64 blocks / 512 blocks", "Room/now/block:64", "Room/now/block:512"),
    BenchRatios::addCounter ("room convolver now, 64 blocks: heaviest call position / mean call", "Room/now/block:64", "peak/mean"),
    BenchRatios::addCounter ("room convolver now, 64 blocks: slowest single call / mean call", "Room/now/block:64", "slowest/mean"),
    BenchRatios::addCounter ("room convolver before, 64 blocks: heaviest call position / mean", "Room/before/block:64", "peak/mean"),
    BenchRatios::add ("roominess ramp now, 64 blocks: ramp / steady (per 512 samples)",
                      "RoomRamp/now/block:64",
                      "Room/now/block:64",
                      rampStretches),
    BenchRatios::add ("roominess ramp before, 64 blocks: ramp / steady (per 512 samples)",
                      "RoomRamp/before/block:64",
                      "Room/before/block:64",
                      rampStretches),
    BenchRatios::add ("roominess ramp, 64 blocks: now / before", "RoomRamp/now/block:64", "RoomRamp/before/block:64"),
    BenchRatios::add ("room convolver now, 512 blocks / reading its streamed bytes once",
                      "Room/now/block:512",
                      "ReadBandwidth/bytes:" + std::to_string (streamedBytesPer512)),
    BenchRatios::add ("roominess ramp now, 64 blocks / moving its bytes once (per 512 samples)",
                      "RoomRamp/now/block:64",
                      "ReadBandwidth/bytes:" + std::to_string (rampStreamedBytesPer512),
                      rampStretches),
    BenchRatios::add ("room convolver now, 64 blocks / reading its streamed bytes once",
                      "Room/now/block:64",
                      "ReadBandwidth/bytes:" + std::to_string (streamedBytesPer512)),
    BenchRatios::add ("1024-point FFTW pair, estimated: split spectrum / interleaved",
                      "ConvolverTransform/split:1/measured:0",
                      "ConvolverTransform/split:0/measured:0"),
    BenchRatios::add ("1024-point FFTW pair, measured: split spectrum / interleaved",
                      "ConvolverTransform/split:1/measured:1",
                      "ConvolverTransform/split:0/measured:1"),
    BenchRatios::add ("1024-point FFTW pair, interleaved: measured / estimated",
                      "ConvolverTransform/split:0/measured:1",
                      "ConvolverTransform/split:0/measured:0"),
};
#endif
} // namespace

#if AURALITH_BENCH_PRODUCT
/** The read benchmark's buffer sizes that match the room convolver's traffic (ReadBandwidth.cpp). */
long roomConvolverStreamedBytes()
{
    return streamedBytesPer512;
}

long roomRampStreamedBytes()
{
    return rampStreamedBytesPer512;
}
#endif
