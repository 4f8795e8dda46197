#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/ConvolutionDSPBase.h"
#include "dsp/ResponseWavFile.h"
#include "support/AudioThreadGuard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
constexpr int block = 256;

juce::AudioBuffer<float> impulse (float value, int delay = 0)
{
    juce::AudioBuffer<float> b (1, delay + 1);
    b.clear();
    b.setSample (0, delay, value);
    return b;
}

/** Holds a CriticalSection on another thread until released, so try-locks see it busy. */
class LockHolder
{
public:
    explicit LockHolder (juce::CriticalSection& cs)
        : thread ([this, &cs] {
              const juce::ScopedLock sl (cs);
              std::unique_lock<std::mutex> lk (m);
              held = true;
              cv.notify_all();
              cv.wait (lk, [this] { return release; });
          })
    {
        std::unique_lock<std::mutex> lk (m);
        cv.wait (lk, [this] { return held; });
    }
    ~LockHolder()
    {
        {
            const std::lock_guard<std::mutex> lk (m);
            release = true;
        }
        cv.notify_all();
        thread.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread thread;
};

/** As the audio thread: no allocation, blocking lock or write, and no memory given back
    either (a convolution taken over leaves through the stage's loader thread). */
template <typename Function>
void expectAudioThreadSafe (Function&& f, const char* what)
{
    AudioThreadGuard::Report r;
    {
        AudioThreadGuard::Scope scope;
        f();
        r = scope.report();
    }
    EXPECT_TRUE (r.clean() && r.releases == 0) << what << ": " << r.allocations << " allocation(s), " << r.releases << " release(s), "
                                               << r.blockingLocks << " blocking lock(s), " << r.writes << " write(s)";
}

class HeadphoneStages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (juce::int64 id : { 1, 2 })
        {
            auto& c = loader.compensations[id];
            c.ir44k1 = impulse (id == 1 ? 0.5f : 0.25f);
            c.ir48k = impulse (id == 1 ? 0.5f : 0.25f);
        }
        auto& h = loader.headphones[3];
        h.ir44k1 = impulse (0.75f);
        h.ir48k = impulse (0.75f);
    }

    /** Selects `id` and waits until its response is prepared, so that the fade it starts
        takes it over at its bottom. */
    static bool selectPrepared (ConvolutionDSPBase& stage, juce::int64 id)
    {
        stage.select (id);
        return eventually ([&stage] { return ! stage.isPreparingResponse(); });
    }

    /** `x` through a block operation in pieces of `piece`, as the audio thread. */
    template <typename Stage, typename Op>
    std::vector<float> run (Stage& stage, Op op, const std::vector<float>& x, int piece = block)
    {
        std::vector<float> out (x.size());
        juce::AudioBuffer<float> buffer (2, piece);
        for (size_t done = 0; done < x.size(); done += (size_t) piece)
        {
            const int n = (int) std::min<size_t> ((size_t) piece, x.size() - done);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, x.data() + done, n);
            juce::dsp::AudioBlock<float> audio (buffer.getArrayOfWritePointers(), 2, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> context (audio);
            expectAudioThreadSafe ([&] { (stage.*op) (context); }, "headphone stage");
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) done);
        }
        return out;
    }

    /** Plays a block of ones: true when the output is `level` throughout (the stage's
        response is a scaled impulse). */
    template <typename Stage, typename Op>
    bool playsLevel (Stage& stage, Op op, float level)
    {
        const auto out = run (stage, op, std::vector<float> (block, 1.0f));
        return std::all_of (out.begin(), out.end(), [level] (float v) { return std::abs (v - level) < 1.0e-6f; });
    }

    RoomcraftDCLoader loader { std::make_shared<RoomcraftDCParserDownloader>() };
    const juce::dsp::ProcessSpec spec44 { 44100.0, (juce::uint32) block, 2 };
};
} // namespace

// The first block starts one fade cycle into the flat path (id 0); a new selection fades
// the wet signal down to 0.594 x dry over 100 ms, loads, and fades the new response in.
TEST_F (HeadphoneStages, CompensationFadeCycleFlatPathAndDryBranch)
{
    HeadphoneCompensationDSP comp (&loader);
    comp.prepareToPlay (spec44, 0);
    EXPECT_EQ (comp.getFadeLength(), 4410);
    const auto op = &HeadphoneCompensationDSP::processCompensationBlock;

    // Construction: nothing loaded, gain 0, so the first cycle runs from silence to 0.594 x dry.
    auto out = run (comp, op, std::vector<float> (4410, 1.0f));
    EXPECT_NEAR (out[0], 0.594f * (1.0f / 4410.0f), 1.0e-6f);
    EXPECT_NEAR (out[4409], 0.594f, 1.0e-6f);
    EXPECT_EQ (comp.getLoadedID(), 0);
    out = run (comp, op, std::vector<float> (4410 + block, 1.0f));
    EXPECT_NEAR (out.back(), HeadphoneCompensationDSP::flatGain, 1.0e-6f) << "id 0 is the flat path at about -5 dB";
    EXPECT_FALSE (comp.isFading());

    // Flat -> response 1: during the fade-out the output is exactly the mix of the two.
    ASSERT_TRUE (selectPrepared (comp, 1));
    out = run (comp, op, std::vector<float> (4410, 1.0f));
    for (int i : { 0, 1000, 2205, 4000, 4409 })
    {
        const double g = 1.0 - double (i + 1) / 4410.0;
        EXPECT_NEAR (out[(size_t) i], 0.594 * (1.0 - g) + HeadphoneCompensationDSP::flatGain * g, 1.0e-5) << i;
    }
    EXPECT_EQ (comp.getLoadedID(), 1);
    EXPECT_EQ (comp.getOutputGain(), 1.0f);
    run (comp, op, std::vector<float> (4410, 1.0f));
    EXPECT_FALSE (comp.isFading()) << "the fade-in lasts 100 ms";
    EXPECT_TRUE (playsLevel (comp, op, 0.5f)) << "the new response plays";
}

// At latency 256 the flat path and the dry branch are delayed like the convolution.
TEST_F (HeadphoneStages, FlatPathAndDryBranchAlignWithTheLatency)
{
    HeadphoneCompensationDSP comp (&loader);
    comp.prepareToPlay (spec44, 256);
    EXPECT_EQ (comp.getLatency(), 256);
    EXPECT_EQ (comp.getChunkLength(), 256);
    const auto op = &HeadphoneCompensationDSP::processCompensationBlock;
    run (comp, op, std::vector<float> (3 * 4410, 0.0f));
    ASSERT_EQ (comp.getLoadedID(), 0);
    ASSERT_FALSE (comp.isFading());

    std::vector<float> x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37f * (float) i) + ((i % 101) == 0 ? 1.0f : 0.0f);
    auto out = run (comp, op, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (out[i], i < 256 ? 0.0f : HeadphoneCompensationDSP::flatGain * x[i - 256], 1.0e-6f) << i;

    // In the fade the dry signal goes through its own delay line, so it lines up too,
    // from the first sample of the fade.
    comp.select (2);
    const auto previous = x;
    out = run (comp, op, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double g = 1.0 - double (i + 1) / 4410.0;
        const float delayed = i < 256 ? previous[previous.size() - 256 + i] : x[i - 256];
        ASSERT_NEAR (out[i], (0.594 * (1.0 - g) + HeadphoneCompensationDSP::flatGain * g) * delayed, 1.0e-5) << i;
    }
}

// A change of the zero-latency setting is reported at once and applied before the next
// block, on the audio thread without allocating, either way; the response keeps playing,
// as late as the new latency.
TEST_F (HeadphoneStages, LatencyRequestReportedAtOnceAndAppliedWithoutAllocating)
{
    for (const auto& [from, to] : { std::pair { 256, 0 }, std::pair { 0, 256 } })
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        HeadphoneCompensationDSP comp (&loader);
        HeadphoneSimulationDSP sim (&loader);
        comp.prepareToPlay (spec44, from);
        sim.prepareToPlay (spec44, from);
        ASSERT_TRUE (selectPrepared (comp, 1));
        ASSERT_TRUE (selectPrepared (sim, 3));
        run (comp, &HeadphoneCompensationDSP::processCompensationBlock, std::vector<float> (3 * 4410, 0.0f));
        run (sim, &HeadphoneSimulationDSP::processHeadphonesBlock, std::vector<float> (3 * 4410, 0.0f));
        comp.takeLatencyChanged();
        sim.takeLatencyChanged();

        for (ConvolutionLatencyControl* stage : { (ConvolutionLatencyControl*) &comp, (ConvolutionLatencyControl*) &sim })
            stage->requestLatency (to);
        EXPECT_EQ (comp.getLatency(), to);
        EXPECT_EQ (sim.getLatency(), to);

        bool applied[3] {};
        expectAudioThreadSafe (
            [&] {
                applied[0] = comp.applyReprepareRequest();
                applied[1] = sim.applyReprepareRequest();
                applied[2] = comp.applyReprepareRequest();
            },
            "latency re-prepare");
        EXPECT_TRUE (applied[0]);
        EXPECT_TRUE (applied[1]);
        EXPECT_FALSE (applied[2]) << "once per request";
        EXPECT_TRUE (comp.takeLatencyChanged());
        EXPECT_FALSE (comp.takeLatencyChanged());
        EXPECT_TRUE (sim.takeLatencyChanged());
        EXPECT_EQ (comp.getLatency(), to);
        EXPECT_EQ (sim.getLatency(), to);
        EXPECT_EQ (comp.getChunkLength(), to > 0 ? to : ConvolutionLatencyControl::zeroLatencyChunkLength);

        // The same latency again rebuilds nothing.
        comp.requestLatency (to);
        comp.applyReprepareRequest();
        EXPECT_FALSE (comp.takeLatencyChanged());

        std::vector<float> x (1024, 0.0f);
        x[100] = 1.0f;
        const auto out = run (sim, &HeadphoneSimulationDSP::processHeadphonesBlock, x);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], i == (size_t) (100 + to) ? 0.75f : 0.0f, 1.0e-6f) << i;
    }
}

// A response whose preparation is held back (the catalogue stays busy) keeps the fade at
// its bottom, dry only, for as long as it takes, without the audio thread waiting for it;
// it is taken over at the first block after it is prepared. A response prepared for a
// selection changed since is never played.
TEST_F (HeadphoneStages, ASwitchWaitsAtItsBottomUntilTheResponseIsPrepared)
{
    for (const bool superseded : { false, true })
    {
        SCOPED_TRACE (superseded ? "a prepared response superseded" : "a preparation held back");
        HeadphoneCompensationDSP comp (&loader);
        comp.prepareToPlay (spec44, 0);
        const auto op = &HeadphoneCompensationDSP::processCompensationBlock;
        run (comp, op, std::vector<float> (3 * 4410, 1.0f));
        ASSERT_EQ (comp.getLoadedID(), 0);
        if (superseded)
        {
            ASSERT_TRUE (selectPrepared (comp, 1));
        }

        const juce::int64 wanted = superseded ? 2 : 1;
        {
            LockHolder latch (loader.compensationsLock);
            comp.select (wanted);
            const auto out = run (comp, op, std::vector<float> (10 * 4410, 1.0f));
            EXPECT_TRUE (comp.isPreparingResponse());
            EXPECT_EQ (comp.getLoadedID(), 0);
            EXPECT_NEAR (out[4409], 0.594f, 1.0e-6f) << "the bottom after 100 ms";
            EXPECT_NEAR (out.back(), 0.594f, 1.0e-6f) << "held there, dry only";
        }
        ASSERT_TRUE (eventually ([&comp] { return ! comp.isPreparingResponse(); }));
        const auto out = run (comp, op, std::vector<float> (block, 1.0f));
        EXPECT_NEAR (out.back(), 0.594f, 1.0e-6f) << "the block that takes it over";
        EXPECT_EQ (comp.getLoadedID(), wanted);
        run (comp, op, std::vector<float> (4410, 1.0f));
        EXPECT_TRUE (playsLevel (comp, op, superseded ? 0.25f : 0.5f));
    }
}

// A stage may go while its response is prepared: held back by a busy catalogue (the stage
// goes without waiting for it), in the middle of its building, or ready and not taken.
TEST_F (HeadphoneStages, GoesWhileAResponseIsPrepared)
{
    {
        auto comp = std::make_unique<HeadphoneCompensationDSP> (&loader);
        comp->prepareToPlay (spec44, 0);
        std::atomic<bool> gone { false };
        std::thread destroyer;
        {
            LockHolder latch (loader.compensationsLock);
            comp->select (1);
            ASSERT_TRUE (comp->isPreparingResponse());
            destroyer = std::thread ([&] {
                comp.reset();
                gone = true;
            });
            EXPECT_TRUE (eventually ([&gone] { return gone.load(); })) << "the stage waited for the catalogue";
        }
        destroyer.join();
    }

    // A long response, so that some of these go in the middle of building it.
    juce::AudioBuffer<float> response (1, 96000);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, std::exp (-(float) i / 20000.0f) * ((i % 7) - 3.0f) * 0.1f);
    loader.headphones[42].ir44k1.makeCopyOf (response);
    for (int round = 0; round < 20; ++round)
    {
        HeadphoneSimulationDSP sim (&loader);
        sim.prepareToPlay (spec44, round % 2 == 0 ? 0 : 256);
        sim.select (42);
        if (round % 4 == 3)
        {
            ASSERT_TRUE (eventually ([&sim] { return ! sim.isPreparingResponse(); }));
        }
    }
}

// Simulation: a model's response after a fade; id 0 and unknown ids load an empty response.
TEST_F (HeadphoneStages, SimulationFadesToTheModelsResponse)
{
    HeadphoneSimulationDSP sim (&loader);
    sim.prepareToPlay ({ 48000.0, (juce::uint32) block, 2 }, 0);
    EXPECT_EQ (sim.getFadeLength(), 4800);
    const auto op = &HeadphoneSimulationDSP::processHeadphonesBlock;
    ASSERT_TRUE (selectPrepared (sim, 3));
    auto out = run (sim, op, std::vector<float> (4800, 1.0f));
    EXPECT_NEAR (out[4799], 0.594f, 1.0e-5f) << "bottom of the fade: dry x 0.594";
    EXPECT_EQ (sim.getLoadedID(), 3);
    run (sim, op, std::vector<float> (4800, 1.0f));
    EXPECT_TRUE (playsLevel (sim, op, 0.75f));

    // A new rate reloads through a fade.
    sim.prepareToPlay (spec44, 0);
    EXPECT_EQ (sim.getLoadedID(), -1);
    out = run (sim, op, std::vector<float> (4410, 1.0f));
    EXPECT_EQ (sim.getLoadedID(), 3);

    // Id 0 loads an empty response: the cycle completes and nothing breaks.
    ASSERT_TRUE (selectPrepared (sim, 0)); // during the fade-in: it waits for its end, then runs a whole cycle
    run (sim, op, std::vector<float> (4 * 4410, 1.0f));
    EXPECT_EQ (sim.getLoadedID(), 0);
    EXPECT_FALSE (sim.isFading());
}

// Every switch is heard as its fades: the largest step from one sample to the next stays
// within what the fades and the signal make themselves, also where a response taken over,
// late by its latency, starts from silence, and where the flat path returns. Flat -> 1 ->
// 2 -> flat, at both latencies, in the chain's pieces and in odd ones.
TEST_F (HeadphoneStages, SwitchesStepNoFurtherThanTheirFades)
{
    // A slow tone on a floor that rises over the whole test, never near 0: the signal
    // entering anywhere would step, and so would samples a delay line kept from an earlier
    // switch. 12 x 4410 samples are played.
    const auto tone = [] (long long n) {
        return 0.45f + 0.5f * juce::jmin (1.0f, (float) n / (12.0f * 4410.0f))
               + 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * 20.0 * (double) n / 44100.0);
    };
    // Steps of the signal (0.5 / 52920 + 0.05 x 2 pi 20 / 44100 at a gain up to 0.594), of
    // the fades (at most 0.594 / 4410 of a level up to 1) and of the new response entering
    // with the fade's first step: 4e-4 at most.
    constexpr float allowed = 1.5e-3f;

    for (const int latency : { 0, 256 })
        for (const int piece : { block, 100 })
        {
            SCOPED_TRACE (testing::Message() << "latency " << latency << ", pieces of " << piece);
            HeadphoneCompensationDSP comp (&loader);
            comp.prepareToPlay (spec44, latency);
            const auto op = &HeadphoneCompensationDSP::processCompensationBlock;
            long long position = 0;
            float last = 0.0f;
            const auto play = [&] (int samples) {
                std::vector<float> x ((size_t) samples);
                for (auto& v : x)
                    v = tone (position++);
                auto out = run (comp, op, x, piece);
                out.insert (out.begin(), last);
                last = out.back();
                return out;
            };
            play (3 * 4410);
            ASSERT_EQ (comp.getLoadedID(), 0);

            for (const juce::int64 id : { 1, 2, 0 })
            {
                ASSERT_TRUE (selectPrepared (comp, id));
                const auto out = play (3 * 4410);
                ASSERT_EQ (comp.getLoadedID(), id);
                ASSERT_FALSE (comp.isFading());
                float worst = 0.0f;
                size_t at = 0;
                for (size_t i = 1; i < out.size(); ++i)
                    if (std::abs (out[i] - out[i - 1]) > worst)
                        worst = std::abs (out[i] - out[i - 1]), at = i;
                EXPECT_LE (worst, allowed) << "switching to " << id << ", at sample " << at << " of the switch";
            }
        }
}

// The zero-latency setting changes the latency of the convolution in place; it then plays
// as one built for that latency from the start (both from silence).
TEST (HeadphoneConvolution, ALatencyChangedInPlacePlaysAsOneBuiltForIt)
{
    juce::Random rng (3);
    juce::AudioBuffer<float> response (1, 3000);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, (rng.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / 3000.0f));
    std::vector<float> x (8192);
    for (auto& v : x)
        v = rng.nextFloat() - 0.5f;

    const auto play = [&x] (HeadphoneConvolution& c) {
        juce::AudioBuffer<float> buffer (2, (int) x.size());
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, x.data(), (int) x.size());
        juce::Random pieces (11);
        for (int done = 0; done < (int) x.size();)
        {
            const int n = juce::jmin ((int) x.size() - done, 1 + pieces.nextInt (256));
            juce::dsp::AudioBlock<float> b (buffer.getArrayOfWritePointers(), 2, (size_t) done, (size_t) n);
            c.process (juce::dsp::ProcessContextReplacing<float> (b));
            done += n;
        }
        return std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + x.size());
    };

    for (const auto& [from, to] : { std::pair { 0, 256 }, std::pair { 256, 0 } })
    {
        SCOPED_TRACE (testing::Message() << from << " -> " << to);
        HeadphoneConvolution changed (response, from), built (response, to);
        play (changed);
        changed.setLatency (to);
        EXPECT_EQ (changed.getLatency(), to);
        const auto a = play (changed);
        const auto b = play (built);
        float error = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            error = std::max (error, std::abs (a[i] - b[i]));
        EXPECT_LT (error, 1.0e-5f);
    }
}

//==============================================================================
namespace
{
/** Responses the stages' convolution must play as the framework's convolution did: with
    quiet samples at both ends (trimmed away), over twelve and forty partitions, stereo (only
    the first channel counts), nothing above -80 dB, and none. */
struct ResponseCase
{
    const char* name;
    juce::AudioBuffer<float> response;
};

std::vector<ResponseCase> responseCases()
{
    juce::Random rng (5);
    const auto decaying = [&rng] (int channels, int length, int quietHead, int quietTail) {
        juce::AudioBuffer<float> b (channels, quietHead + length + quietTail);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, quietHead + i,
                             (rng.nextFloat() - 0.5f) * std::exp (-4.0f * (float) i / (float) length) * (ch == 0 ? 1.0f : 3.0f));
        for (int i = 0; i < quietHead; ++i)
            b.setSample (0, i, 2.0e-5f);
        for (int i = 0; i < quietTail; ++i)
            b.setSample (0, quietHead + length + i, -5.0e-5f);
        return b;
    };
    juce::AudioBuffer<float> quiet (1, 700);
    for (int i = 0; i < 700; ++i)
        quiet.setSample (0, i, 5.0e-5f);

    std::vector<ResponseCase> cases;
    cases.push_back ({ "trimmed ends", decaying (1, 1000, 37, 50) });
    cases.push_back ({ "twelve partitions", decaying (1, 3000, 0, 0) });
    cases.push_back ({ "stereo file", decaying (2, 300, 3, 0) });
    cases.push_back ({ "many partitions", decaying (1, 10000, 0, 0) });
    cases.push_back ({ "nothing above -80 dB", quiet });
    cases.push_back ({ "empty", juce::AudioBuffer<float>() });
    return cases;
}

/** The framework's convolution as the stages ran it before: built for the latency,
    prepared for pieces of the chunk length, the response's first channel trimmed. */
struct PreviousConvolution
{
    std::unique_ptr<juce::dsp::Convolution> conv;

    PreviousConvolution (int latency, const juce::AudioBuffer<float>& response, double rate, int chunk)
        : conv (latency > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { latency })
                            : std::make_unique<juce::dsp::Convolution>())
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (response);
        conv->loadImpulseResponse (std::move (copy), rate, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes,
                                   juce::dsp::Convolution::Normalise::no);
        conv->prepare ({ rate, (juce::uint32) chunk, 2 });
    }

    /** The framework installs the response from its own thread and then crossfades to it;
        silence until it plays the response (its length is known once installed), then
        through the crossfade, leaves it at rest. */
    bool settle (int expectedLength, int chunk)
    {
        juce::AudioBuffer<float> silence (2, chunk);
        const auto playSilence = [&] {
            silence.clear();
            juce::dsp::AudioBlock<float> b (silence);
            conv->process (juce::dsp::ProcessContextReplacing<float> (b));
        };
        if (! eventually ([&] {
                playSilence();
                return conv->getCurrentIRSize() == expectedLength;
            }))
            return false;
        for (int i = 0; i < 44100 / chunk; ++i)
            playSilence();
        return true;
    }
};

int trimmedLength (const juce::AudioBuffer<float>& r)
{
    if (r.getNumChannels() == 0 || r.getNumSamples() == 0)
        return 1;
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    int first = 0, last = r.getNumSamples() - 1;
    while (first < r.getNumSamples() && std::abs (r.getSample (0, first)) < threshold)
        ++first;
    if (first == r.getNumSamples())
        return 1;
    while (std::abs (r.getSample (0, last)) < threshold)
        --last;
    return last - first + 1;
}
} // namespace

// Each stage's convolution, after its fade cycle has loaded a response, gives the output of
// the framework's convolution it replaces, within 1e-6 of the output's peak: zero latency
// and 256 samples, pieces as the chain feeds them from host blocks of several lengths.
TEST_F (HeadphoneStages, ConvolutionMatchesThePreviousFrameworkConvolution)
{
    const auto cases = responseCases();
    std::vector<float> x (3 * 4410);
    juce::Random rng (9);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * std::sin (0.05f * (float) i) + 0.3f * (rng.nextFloat() - 0.5f) + ((i % 977) == 0 ? 0.8f : 0.0f);

    for (const int latency : { 0, 256 })
        for (const int hostBlock : { 512, 100, 333 })
            for (const auto& c : cases)
                for (const bool simulation : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << c.name << ", latency " << latency << ", host blocks of " << hostBlock
                                                     << (simulation ? ", simulation" : ", compensation"));
                    constexpr juce::int64 id = 40;
                    if (simulation)
                        loader.headphones[id].ir44k1.makeCopyOf (c.response);
                    else
                        loader.compensations[id].ir44k1.makeCopyOf (c.response);

                    HeadphoneCompensationDSP comp (&loader);
                    HeadphoneSimulationDSP sim (&loader);
                    ConvolutionLatencyControl& control = simulation ? (ConvolutionLatencyControl&) sim : (ConvolutionLatencyControl&) comp;
                    const auto process = [&] (const juce::dsp::ProcessContextReplacing<float>& ctx) {
                        if (simulation)
                            sim.processHeadphonesBlock (ctx);
                        else
                            comp.processCompensationBlock (ctx);
                    };
                    comp.prepareToPlay (spec44, latency);
                    sim.prepareToPlay (spec44, latency);
                    ASSERT_TRUE (selectPrepared (comp, id));
                    ASSERT_TRUE (selectPrepared (sim, id));

                    const int chunk = control.getChunkLength();
                    PreviousConvolution previous (latency, c.response, 44100.0, chunk);
                    ASSERT_TRUE (previous.settle (trimmedLength (c.response), chunk));

                    // Both fed alike, in the chain's pieces; the stage first runs its fade cycle on silence.
                    juce::AudioBuffer<float> buffer (2, hostBlock);
                    std::vector<float> out (x.size());
                    const auto feed = [&] (const std::vector<float>& input, auto&& stage) {
                        for (size_t done = 0; done < input.size(); done += (size_t) hostBlock)
                        {
                            const int n = (int) std::min<size_t> ((size_t) hostBlock, input.size() - done);
                            for (int ch = 0; ch < 2; ++ch)
                                buffer.copyFrom (ch, 0, input.data() + done, n);
                            for (int start = 0; start < n; start += chunk)
                            {
                                const int length = std::min (chunk, n - start);
                                juce::dsp::AudioBlock<float> piece (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) length);
                                stage (juce::dsp::ProcessContextReplacing<float> (piece));
                            }
                            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.begin() + (long) done);
                        }
                    };
                    const std::vector<float> silence (x.size(), 0.0f);
                    AudioThreadGuard::expectRealtimeSafe ([&] { feed (silence, process); }, "fade cycle");
                    ASSERT_EQ (simulation ? sim.getLoadedID() : comp.getLoadedID(), id);
                    ASSERT_FALSE (simulation ? sim.isFading() : comp.isFading());

                    AudioThreadGuard::expectRealtimeSafe ([&] { feed (x, process); }, "steady state");
                    const auto now = out;
                    feed (x, [&] (const juce::dsp::ProcessContextReplacing<float>& ctx) { previous.conv->process (ctx); });
                    const auto& before = out;

                    float peak = 0.0f, error = 0.0f;
                    for (size_t i = 0; i < x.size(); ++i)
                    {
                        peak = std::max (peak, std::abs (before[i]));
                        error = std::max (error, std::abs (now[i] - before[i]));
                    }
                    if (trimmedLength (c.response) == 1 && c.response.getNumSamples() > 0)
                    {
                        EXPECT_EQ (peak, 0.0f) << "nothing above -80 dB is silence";
                        EXPECT_EQ (error, 0.0f);
                    }
                    else
                    {
                        EXPECT_GT (peak, 0.1f);
                        EXPECT_LE (error, 1.0e-6f * peak) << "peak " << peak;
                    }
                }
}

// The longest response a content item may carry is taken over on the audio thread without
// allocating or freeing, and plays whole: its first and last samples come out where they
// belong. The memory a stage holds follows its response, back down after a short one.
TEST_F (HeadphoneStages, TheLongestResponseLoadsWithoutAllocating)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";
    constexpr int longest = ResponseWavFile::maxSamples;
    juce::AudioBuffer<float> response (1, longest);
    response.clear();
    response.setSample (0, 0, 0.5f);
    response.setSample (0, longest - 1, 0.25f);
    constexpr juce::int64 id = 41;
    loader.compensations[id].ir44k1.makeCopyOf (response);
    loader.headphones[id].ir44k1.makeCopyOf (response);

    for (const bool simulation : { false, true })
    {
        SCOPED_TRACE (simulation ? "simulation" : "compensation");
        HeadphoneCompensationDSP comp (&loader);
        HeadphoneSimulationDSP sim (&loader);
        ConvolutionDSPBase& stage = simulation ? (ConvolutionDSPBase&) sim : (ConvolutionDSPBase&) comp;
        comp.prepareToPlay (spec44, 0);
        sim.prepareToPlay (spec44, 0);
        ASSERT_TRUE (selectPrepared (stage, id));
        const auto play = [&] (const std::vector<float>& x) {
            return simulation ? run (sim, &HeadphoneSimulationDSP::processHeadphonesBlock, x)
                              : run (comp, &HeadphoneCompensationDSP::processCompensationBlock, x);
        };

        // `run` holds every block to the audio-thread guard, the one that takes it over included.
        play (std::vector<float> (3 * 4410, 0.0f));
        ASSERT_EQ (stage.getLoadedID(), id);
        EXPECT_GT (stage.getConvolutionMemorySize(), (size_t) longest * 4 * sizeof (float));

        std::vector<float> x ((size_t) longest + block, 0.0f);
        x[0] = 1.0f;
        const auto out = play (x);
        EXPECT_NEAR (out[0], 0.5f, 1.0e-6f);
        EXPECT_NEAR (out[(size_t) longest - 1], 0.25f, 1.0e-6f);
        EXPECT_NEAR (out[(size_t) longest], 0.0f, 1.0e-6f);

        ASSERT_TRUE (selectPrepared (stage, simulation ? 3 : 1));
        play (std::vector<float> (3 * 4410, 0.0f));
        ASSERT_EQ (stage.getLoadedID(), simulation ? 3 : 1);
        EXPECT_LT (stage.getConvolutionMemorySize(), (size_t) 64 * 1024) << "what a one-sample response needs";
    }
}
