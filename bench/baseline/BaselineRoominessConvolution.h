#pragma once

// The implementation that the split-spectrum kernels replaced, kept unchanged but for its
// name, so that the benchmarks measure the product beside it in one run.

#include "content/RoomcraftDCLoader.h"
#include "bench/baseline/BaselinePartitionedConvolution.h"

#include <atomic>
#include <mutex>
#include <vector>

/** One loudspeaker of the prerendered room: its direct and diffuse binaural
    responses (left and right ear), mixed and reshaped by the roominess value.

    Roominess 1 plays the rendered room as configured; lower values shorten the
    reverberation and lower the diffuse part, higher values lengthen and raise it.
    The decay change is an exponential envelope that the two ear convolvers apply
    through their gain sets, so a change costs no new transforms.

    Threads: loadIRs on the loader thread (transforms outside the lock, swaps under
    it), prepare on the preparing thread, setRoominess on any thread, process on the
    audio thread, which only tries the lock and outputs silence while it is busy. */
class BaselineRoominessConvolution
{
public:
    using RoominessConfig = PlaybackSystemDescription::RoominessConfig;

    BaselineRoominessConvolution() = default;

    void prepare (size_t maximumImpulseResponseLength,
                  size_t unused,
                  double sampleRate,
                  BaselinePartitionedConvolution::LatencyMode mode,
                  size_t unused2);

    /** `direct` and `diffuse` point at two channel pointers (left ear, right ear) of
        `length` samples; a missing pointer reads as silence. */
    void loadIRs (const float* const* direct,
                  const float* const* diffuse,
                  int length,
                  const RoominessConfig& config,
                  SpaceContentENCdata::BinFileType type);

    /** Recomputes combined spectra, envelope gains and the loudness compensation.
        Callers hold the lock or own the object exclusively. */
    void updateRoominess (float roominess);

    /** Starts a 50 ms ramp towards a new value; ignored until something is loaded. */
    void setRoominess (float roominess);

    /** Left ear into output[0], right ear into output[1]; input may be output[0]. */
    void process (const float* input, float** output, int numSamples);

    bool isLoaded() const noexcept { return loaded.load(); }
    /** The lock that process() only tries; held by prepare and the swap in loadIRs. */
    std::mutex& getLock() noexcept { return mutex; }
    size_t getNumPartitions() const noexcept { return numPartitions; }
    int getRampLength() const noexcept { return rampLength; }

    // Read by tests and the editor's graph; valid while no other thread changes the object.
    float getCurrentRoominess() const noexcept { return currentRoominess; }
    float getTargetRoominess() const noexcept { return targetRoominess; }
    float getOutputGain() const noexcept { return outputGain; }
    const std::vector<float>& getInputGains() const noexcept { return inputGains; }
    const std::vector<float>& getOutputGains() const noexcept { return outputGains; }
    const std::vector<float>& getPartitionGains() const noexcept { return partitionGains; }
    const std::vector<std::vector<float>>& getCombined (int ear) const noexcept { return ear == 0 ? combinedLeft : combinedRight; }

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
    void takePendingRoominess();

    BaselinePartitionedConvolution left, right;
    size_t partitionSize = BaselinePartitionedConvolution::partitionSize;
    size_t transformSize = BaselinePartitionedConvolution::transformSize;
    size_t numPartitions = 0;
    double sampleRate = 48000.0;
    std::atomic<bool> loaded { false };
    RoominessConfig config;

    std::vector<std::vector<float>> directLeft, directRight, diffuseLeft, diffuseRight, combinedLeft, combinedRight;
    std::vector<const float*> combinedLeftPointers, combinedRightPointers;
    std::vector<float> inputGains, outputGains, partitionGains;
    float outputGain = 1.0f;

    float currentRoominess = 1.0f;
    float targetRoominess = 1.0f;
    int rampRemaining = 0;
    float rampStep = 0.0f;
    int rampLength = 0;
    bool updatePending = false;

    // Hand-over from the thread that moves the control to the audio thread.
    std::atomic<float> requestedRoominess { 1.0f };
    std::atomic<bool> roominessRequested { false };

    std::mutex mutex;
};
