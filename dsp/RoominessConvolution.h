#pragma once

#include "content/RoomcraftDCLoader.h"
#include "dsp/PartitionedConvolution.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

/** One loudspeaker of the prerendered room: its direct and diffuse binaural
    responses (left and right ear), mixed and reshaped by the roominess value.

    Roominess 1 plays the rendered room as configured; lower values shorten the
    reverberation and lower the diffuse part, higher values lengthen and raise it.
    The decay change is an exponential envelope that the two ear convolvers apply
    through their gain sets, so a change costs no new transforms.

    A change starts at the convolvers' next block start and moves over 50 ms in steps
    of their 512-sample blocks, whatever the host's block length: each block plays one
    roominess value throughout (its older partitions blended from the direct and
    diffuse spectra while they are summed ahead during the block before), and the
    last step lands on the exact end of the ramp. So a ramp costs one blend of the
    spectra per 512 samples, folded into the products, and sounds the same at every
    host block length; the block in which it ends stores the blends as the combined
    spectra that the steady state plays.

    Threads: loadIRs on the loader thread (transforms outside the lock, swaps under
    it), prepare on the preparing thread, setRoominess on any thread, process on the
    audio thread, which only tries the lock and outputs silence while it is busy. */
class RoominessConvolution
{
public:
    using RoominessConfig = PlaybackSystemDescription::RoominessConfig;

    RoominessConvolution() = default;

    void prepare (size_t maximumImpulseResponseLength,
                  size_t unused,
                  double sampleRate,
                  PartitionedConvolution::LatencyMode mode,
                  size_t unused2);

    /** `direct` and `diffuse` point at two channel pointers (left ear, right ear) of
        `length` samples; a missing pointer reads as silence. */
    void loadIRs (const float* const* direct,
                  const float* const* diffuse,
                  int length,
                  const RoominessConfig& config,
                  SpaceContentENCdata::BinFileType type);

    /** Recomputes combined spectra, envelope gains and the loudness compensation at once.
        Callers hold the lock or own the object exclusively. */
    void updateRoominess (float roominess);

    /** Starts a 50 ms ramp towards a new value at the next block; ignored until something
        is loaded. */
    void setRoominess (float roominess);

    /** Left ear into output[0], right ear into output[1]; input may be output[0]. */
    void process (const float* input, float** output, int numSamples);

    bool isLoaded() const noexcept { return loaded.load(); }
    /** The lock that process() only tries; held by prepare and the swap in loadIRs. */
    std::mutex& getLock() noexcept { return mutex; }
    size_t getNumPartitions() const noexcept { return numPartitions; }
    int getRampLength() const noexcept { return rampLength; }

    /** The loudness compensation of the gains in effect, as the thread that
        changed them last published it: safe to read on any thread while the
        audio plays (the editor shows it). */
    float getOutputGain() const noexcept { return publishedOutputGain.load (std::memory_order_relaxed); }

    // Read by tests and the editor's graph; valid while no other thread changes the object.
    /** The roominess the audio plays now. */
    float getCurrentRoominess() const noexcept { return currentRoominess; }
    float getTargetRoominess() const noexcept { return targetRoominess; }
    const std::vector<float>& getInputGains() const noexcept { return live.inputGains; }
    const std::vector<float>& getOutputGains() const noexcept { return live.outputGains; }
    const std::vector<float>& getPartitionGains() const noexcept { return live.partitionGains; }
    /** Direct + v · diffuse for the roominess of the gains in effect, one spectrum per
        partition; made on request (it allocates). */
    std::vector<std::vector<float>> getCombined (int ear) const;

    /** Envelope factor per sample and diffuse gain (linear) of a roominess value. */
    struct Shape
    {
        double percentage = 100.0; // wanted reverberation time in % of T60
        double diffuseGainDb = 0.0;
        double envelope = 1.0;
        double diffuseGain = 1.0;
        double outputGain = 1.0;
    };
    static Shape shapeFor (float roominess, const RoominessConfig& config, double sampleRate);

private:
    /** The gains of one roominess value. */
    struct GainSet
    {
        float roominess = 1.0f;
        float diffuseGain = 1.0f;
        float outputGain = 1.0f;
        std::vector<float> inputGains, outputGains, partitionGains;

        void resize (size_t blockLength, size_t partitions);
        /** Copies values only, so the buffers the convolvers read stay where they are. */
        void copyFrom (const GainSet& other);
    };

    /** Spectra of one ear, one partition after the other, and pointers to each. */
    struct EarSpectra
    {
        hwy::AlignedFreeUniquePtr<float[]> data;
        std::vector<const float*> read;
        std::vector<float*> write;

        void allocate (size_t partitions);
        bool empty() const noexcept { return read.empty(); }
    };

    void computeGains (float roominess, GainSet& set) const;
    /** One ear's response with its spectra blended for `set` as they are read, and stored
        as the combined spectra when `store` is set. */
    PartitionedConvolution::Response blendedResponse (int ear, const GainSet& set, bool store) const;
    void startBlock();
    void takePendingRoominess();
    void finishRamp();
    /** After every change of `live`, by the thread that made it. */
    void publishOutputGain() noexcept { publishedOutputGain.store (live.outputGain, std::memory_order_relaxed); }

    PartitionedConvolution left, right;
    size_t partitionSize = PartitionedConvolution::partitionSize;
    size_t transformSize = PartitionedConvolution::transformSize;
    size_t numPartitions = 0;
    double sampleRate = 48000.0;
    std::atomic<bool> loaded { false };
    RoominessConfig config;

    // [ear]: direct and diffuse as loaded, combined = direct + v * diffuse as last blended.
    std::array<EarSpectra, 2> direct, diffuse, combined;

    GainSet live;      // the gains in effect
    GainSet scheduled; // a ramp's value for the next block

    float currentRoominess = 1.0f;
    float targetRoominess = 1.0f;
    int rampRemaining = 0;
    float rampStep = 0.0f;
    int rampLength = 0;
    bool updatePending = false;
    bool scheduledPending = false; // `scheduled` takes over at the next block start
    bool blending = false;         // a ramp plays blended spectra; `combined` is not complete

    // The one value of `live` that other threads read while the audio plays.
    std::atomic<float> publishedOutputGain { 1.0f };

    // Hand-over from the thread that moves the control to the audio thread.
    std::atomic<float> requestedRoominess { 1.0f };
    std::atomic<bool> roominessRequested { false };

    std::mutex mutex;
};
