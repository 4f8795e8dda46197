// Cost of the prerendered room convolution per 512-sample stretch at 48 kHz, for a
// true-stereo room of 2 s (two loudspeakers, two ears), in host blocks of 64, 128 and
// 512, beside juce::dsp::Convolution on the same responses (zero latency and a fixed
// latency of 512). The room convolution always transforms on FFTW; juce::dsp runs on
// JUCE's own scalar transform in the product, whose FFTW engine takes heap memory on
// every call. Built twice: into auralith_bench (juce::dsp as in the product) and into
// auralith_bench_juce_fftw (juce::dsp on FFTW), so the two can be compared; only the
// product build also runs the whole product object.
//   build/bench/auralith_bench --benchmark_filter=Room
//   build/bench/auralith_bench_juce_fftw

#include "BenchShare.h"
#include "dsp/PartitionedConvolution.h"

#if AURALITH_BENCH_PRODUCT
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpaceConvolutionDSP.h"
#endif

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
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

/** Decaying noise: [loudspeaker][ear]. */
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

/** The convolution kernel of the room convolver alone: four partitioned convolutions. */
void BM_RoomKernel (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto responses = roomResponses();
    const RealFFT fft (10);
    std::vector<float> scratch (PartitionedConvolution::transformScratchSize);
    std::vector<std::vector<std::vector<float>>> spectra (4);
    std::vector<std::vector<const float*>> pointers (4);
    PartitionedConvolution conv[4];
    for (int c = 0; c < 4; ++c)
    {
        const size_t p = (roomLength + 511) / 512;
        spectra[(size_t) c].assign (p, std::vector<float> (PartitionedConvolution::spectrumSize));
        for (size_t k = 0; k < p; ++k)
        {
            const size_t n = std::min<size_t> (512, roomLength - k * 512);
            PartitionedConvolution::transformPartition (fft, responses[(size_t) c].data() + k * 512, n, scratch.data(),
                                                        spectra[(size_t) c][k].data());
            pointers[(size_t) c].push_back (spectra[(size_t) c][k].data());
        }
        conv[c].prepare (roomLength, 0, 0);
        conv[c].irSpectra = pointers[(size_t) c].data();
        conv[c].numIRPartitions = p;
    }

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
    state.SetLabel (std::string ("PartitionedConvolution x4, block ") + std::to_string (block) + ", FFTW");
}
BENCHMARK (BM_RoomKernel)->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);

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
    state.SetLabel (std::string ("juce::dsp::Convolution x2 stereo, block ") + std::to_string (block)
                    + (latency > 0 ? ", latency " + std::to_string (latency) : ", zero latency") + ", " + transformName());
}
BENCHMARK (BM_JuceConvolution)
    ->Args ({ 64, 0 })
    ->Args ({ 128, 0 })
    ->Args ({ 512, 0 })
    ->Args ({ 64, 512 })
    ->Args ({ 128, 512 })
    ->Args ({ 512, 512 })
    ->Unit (benchmark::kMicrosecond);

/** A headphone stage's framework convolution as the chain runs it: one 512-tap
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

#if AURALITH_BENCH_PRODUCT
/** The product's room convolver, loaded through its content loader like the loader thread does. */
void BM_RoomConvolver (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto responses = roomResponses();

    RoomcraftDCLoader loader (std::make_shared<RoomcraftDCParserDownloader>());
    auto& entry = loader.prerenderCache[0][11];
    PlaybackSystemDescription ps;
    ps.ID = 11;
    ps.roominess.T60 = 1.0f;
    ps.roominess.T60target_perc = 100.0f;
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

    SpaceConvolutionDSP conv (&loader);
    conv.setProcessSpec ({ rate, (juce::uint32) block, 2 });
    conv.prepareConvolvers ((size_t) (2 * rate));
    conv.selectPrerenderedSpace (1, 0, 11, 3);
    if (! conv.isReady())
    {
        state.SkipWithError ("room not loaded");
        return;
    }

    auto inL = noise (stretch, 1), inR = noise (stretch, 2);
    std::vector<float> outL (stretch), outR (stretch);
    for (auto _ : state)
    {
        for (int done = 0; done < stretch; done += block)
        {
            float* in[2] = { inL.data() + done, inR.data() + done };
            float* out[2] = { outL.data() + done, outR.data() + done };
            conv.processReplacing (in, out, 2, block);
        }
        benchmark::DoNotOptimize (outL.data());
    }
    realTimeShare (state, stretch);
    state.SetLabel (std::string ("SpaceConvolutionDSP, block ") + std::to_string (block) + ", FFTW");
}
BENCHMARK (BM_RoomConvolver)->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
#endif
} // namespace
