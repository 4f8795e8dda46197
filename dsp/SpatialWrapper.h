#pragma once

#include "dsp/SpaceConvolutionDSP.h"
#include "dsp/SpatialAudioRender.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SpatialWrapper;

/** Fills one idle renderer or room convolver with a room's data on a background
    thread and publishes finished and ok. */
class SpatialAudioRenderDataLoader
{
public:
    explicit SpatialAudioRenderDataLoader (SpatialWrapper* owner);
    ~SpatialAudioRenderDataLoader();

    void startLoad (juce::int64 spaceId,
                    juce::int64 binauralProfileId,
                    juce::int64 playbackSystemId,
                    SpatialAudioRender* renderer,
                    SpaceConvolutionDSP* convolver,
                    bool prerendered,
                    int order,
                    RoomcraftDCLoader* loader);

    /** Asks a running load to stop and waits for it. */
    void stop();

    bool isFinished() const noexcept { return finished.load(); }
    bool isOk() const noexcept { return ok.load(); }
    bool isRunning() const { return thread.isThreadRunning(); }

    class LoaderThread : public juce::Thread
    {
    public:
        explicit LoaderThread (SpatialAudioRenderDataLoader& owner);
        void run() override;

    private:
        SpatialAudioRenderDataLoader& owner;
    };

private:
    void run();
    void publish (bool success);

    LoaderThread thread;
    juce::int64 spaceId = 0, binauralProfileId = 0, playbackSystemId = 0;
    int order = 3;
    SpatialAudioRender* renderer = nullptr;
    SpaceConvolutionDSP* convolver = nullptr;
    juce::WeakReference<RoomcraftDCLoader> contentLoader;
    bool prerendered = false;
    double sampleRate = 44100.0;
    std::atomic<bool> finished { false };
    std::atomic<bool> ok { false };
    SpatialWrapper* wrapper = nullptr;
};

/** The room stage: live renderers and prerendered room convolvers in two slots.
    The audio thread plays the active slot; a background thread loads new room
    data into the idle one; a change of room fades the old one out over 100 ms,
    waits in silence until the load has finished, swaps and fades the new one in.
    Until the first load has finished the stage is silent.

    The choice of the idle slot (on the selecting thread) and the swap (on the
    audio thread) exclude each other through a short lock that the audio thread
    only tries; when it is busy the swap waits for a later block. */
class SpatialWrapper
{
public:
    class SpatialWrapperRampListener
    {
    public:
        virtual ~SpatialWrapperRampListener() = default;
        /** On the audio thread, right after the new slot became active. */
        virtual void coeffsJustSwitched() = 0;
    };

    SpatialWrapper (RoomcraftDCLoader* loader, SpatialWrapperRampListener* listener);
    ~SpatialWrapper();

    /** Set once, before audio starts (the owner builds its catalogue after its DSP members). */
    void setContentLoader (RoomcraftDCLoader* loader);
    void setRampListener (SpatialWrapperRampListener* listener) noexcept { rampListener = listener; }

    void setTargetRoomIdAndPlaybackSystem (juce::int64 spaceId, juce::int64 binauralProfileId, juce::int64 playbackSystemId);
    void setPrerendered (bool shouldUsePrerendered);
    void setOrder (int newOrder);
    void prepareToPlay (double sampleRate, int blockSize);
    void processBlock (float** in, float** out, int channelCount, int numSamples);

    /** Audio thread: zeroes the history of the renderers of the playing slot,
        keeping their room. The idle slot is its loader's. */
    void clearPlayingState();

    void setRoominess (float roominess);
    void setPassThroughGain (float gain);

    bool isDataValid() const noexcept { return dataValid.load(); }
    int getRampLength() const noexcept { return rampLength; }
    int getActiveSlot() const noexcept { return activeSlot.load(); }
    bool isPrerendered() const noexcept { return prerendered; }
    int getOrder() const noexcept { return order; }
    juce::int64 getActiveSpaceId() const noexcept { return activeSpaceId; }
    juce::int64 getTargetSpaceId() const noexcept { return targetSpaceId.load(); }
    const SpatialAudioRenderDataLoader& getLoader() const noexcept { return loader; }
    SpaceConvolutionDSP& getConvolver (int slot) noexcept { return *convolvers[(size_t) slot]; }
    SpatialAudioRender& getRenderer (int slotOrder, int slot) noexcept;

private:
    friend class SpatialAudioRenderDataLoader;

    void loadIntoIdleSlot();
    void reloadPlayingRoom();
    void renderActive (float** in, float** out, int channelCount, int numSamples);
    void startFade (double from, double to);
    void trySwitch();

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    bool prepared = false, fadeStarted = false, fadingIn = false, waiting = false;
    std::atomic<bool> reloadPending { false };
    std::atomic<bool> dataValid { false };
    bool firstPreparationDone = false;

    // Targets are written by the selecting thread and read by the audio thread; the
    // active triple changes only under slotLock.
    std::atomic<juce::int64> targetSpaceId { 0 }, targetBinauralProfileId { 0 }, targetPlaybackSystemId { 0 };
    juce::int64 activeSpaceId = -3, activeBinauralProfileId = -2, activePlaybackSystemId = -1;

    std::vector<float> tmpLeft, tmpRight;

    double fadeValue = 1.0, fadeTarget = 1.0;
    int fadeSteps = 0;
    double fadeStep = 0.0;
    int rampLength = 4800;

    std::unique_ptr<SpatialAudioRender> renderers[2][2]; // [order 3, order 5][slot]
    std::atomic<int> currentPair { 0 };
    std::atomic<int> activeSlot { 0 };
    RoomcraftDCLoader* contentLoader = nullptr;
    SpatialWrapperRampListener* rampListener = nullptr;
    std::unique_ptr<SpaceConvolutionDSP> convolvers[2];
    std::atomic<bool> prerendered { true };
    int order = 3;

    // Held by the selecting thread while it picks the idle slot and starts its load.
    std::mutex slotLock;

    SpatialAudioRenderDataLoader loader;
};
