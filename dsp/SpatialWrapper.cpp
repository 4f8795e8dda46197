/*
 * Two renderer/convolver slots trade roles here: the audio path plays one while a loader thread
 * fills the other. The selecting methods write the target ids under slotLock and start a load
 * through loadIntoIdleSlot, and startLoad cancels a load still running. processBlock compares the
 * target with the active ids, fades to zero, and from there asks trySwitch in successive blocks
 * until the loader's finished flag lets it flip activeSlot. After that it fades up again.
 * prepareToPlay must run before rooms can be reloaded, because the first preparation turns the
 * selected ids into the active ones.
 */
#include "dsp/SpatialWrapper.h"

#include "platform/VectorOps.h"

#include <cmath>
#include <limits>

//==============================================================================
SpatialAudioRenderDataLoader::LoaderThread::LoaderThread (SpatialAudioRenderDataLoader& o)
    : juce::Thread ("SpatialAudioRenderDataLoader::LoaderThread"), owner (o)
{
}

void SpatialAudioRenderDataLoader::LoaderThread::run()
{
    owner.run();
}

SpatialAudioRenderDataLoader::SpatialAudioRenderDataLoader (SpatialWrapper* owner) : thread (*this), wrapper (owner)
{
}

SpatialAudioRenderDataLoader::~SpatialAudioRenderDataLoader()
{
    // The thread works on the other members of this object, which are destroyed before the thread
    // member, so it has to have ended here.
    stop();
    contentLoader = nullptr;
}

void SpatialAudioRenderDataLoader::stop()
{
    // A timeout of -1 waits without limit, so no thread is killed halfway through filling a slot.
    // The wait lasts until run reaches one of its exit checks or returns.
    thread.stopThread (-1);
}

void SpatialAudioRenderDataLoader::startLoad (juce::int64 space,
                                              juce::int64 profile,
                                              juce::int64 playbackSystem,
                                              SpatialAudioRender* targetRenderer,
                                              SpaceConvolutionDSP* targetConvolver,
                                              bool usePrerendered,
                                              int requestOrder,
                                              RoomcraftDCLoader* loader)
{
    // Reading the rate from the convolver ties a load to the process spec, so setProcessSpec has
    // to come before the load that should use the new rate.
    const double rate = targetConvolver != nullptr ? targetConvolver->getProcessSpec().sampleRate : 44100.0;

    // The engine is part of the request: a live load does not fill the convolver.
    if (thread.isThreadRunning() && space == spaceId && profile == binauralProfileId && playbackSystem == playbackSystemId
        && requestOrder == order && targetRenderer == renderer && rate == sampleRate && usePrerendered == prerendered)
        return;

    // The request fields below are plain members that the running thread reads, so they may change
    // only once it has ended.
    stop();

    // Cleared after the stop, so the old load cannot set them again, and before the start, so
    // trySwitch cannot take an earlier result for this request.
    finished.exchange (false);
    ok.exchange (false);
    renderer = targetRenderer;
    convolver = targetConvolver;
    contentLoader = loader;
    prerendered = usePrerendered;
    sampleRate = rate;
    spaceId = space;
    binauralProfileId = profile;
    playbackSystemId = playbackSystem;
    order = requestOrder;

    // Nothing plays the idle renderer, and the previous load has stopped: its old
    // block contents must not leak into the new room.
    if (renderer != nullptr)
        renderer->zeroBlockBuffers();

    thread.startThread (juce::Thread::Priority::highest);
}

// Ends a load, successful or not. A failure also sets finished and dataValid: the cleared slot can
// then be swapped in, whereas an unfinished load would leave the stage waiting in silence.
void SpatialAudioRenderDataLoader::publish (bool success)
{
    // The outcome before the flag that announces it: whoever sees the load finished reads its
    // outcome, not the reset value of a moment ago.
    ok.exchange (success);
    finished.exchange (true);
    if (wrapper != nullptr)
        wrapper->dataValid.exchange (true);
}

// Body of the loader thread. It tries a stored prerendered response first, then prerenders one,
// and last fills the live renderer. A load told to exit returns without publishing, so finished
// stays false until a later load sets it.
void SpatialAudioRenderDataLoader::run()
{
    // A failed load must not bring back whatever room the idle slot held two swaps
    // ago: the slot passes its input through instead, as for an invalid selection.
    auto failure = [this] {
        if (renderer != nullptr)
            renderer->Clear();
        if (convolver != nullptr)
            convolver->clear();
        publish (false);
    };

    if (contentLoader.get() == nullptr || renderer == nullptr)
        return failure();

    if (prerendered && convolver != nullptr)
    {
        // Data that exists but is not complete does not count; the run then goes on to the
        // prerender step below.
        bool complete = false;
        if (auto* l = contentLoader.get())
        {
            if (l->getPrerenderedSpaceData (binauralProfileId, playbackSystemId, order, complete, sampleRate) != nullptr && complete)
            {
                convolver->selectPrerenderedSpace (spaceId, binauralProfileId, playbackSystemId, order);
                return publish (true);
            }
        }
        else
            return failure();
    }

    if (thread.threadShouldExit())
        return;

    {
        // The weak reference is read again before each use, because it turns null once the content
        // loader has been deleted.
        auto* l = contentLoader.get();
        if (l == nullptr || ! l->preloadENCdataForSpaceAndPlaybackSystem (spaceId, playbackSystemId, sampleRate))
            return failure();
    }

    if (prerendered && convolver != nullptr)
    {
        auto* l = contentLoader.get();
        if (l == nullptr)
            return failure();
        // A false result does not end the load: the convolver is cleared and the live renderer of
        // the same slot is still filled below.
        if (l->prerenderSpaceData (binauralProfileId, spaceId, playbackSystemId, order, thread, sampleRate))
        {
            convolver->selectPrerenderedSpace (spaceId, binauralProfileId, playbackSystemId, order);
            return publish (true);
        }
        // The convolver is what plays; it must not keep an older room.
        convolver->clear();
    }

    if (thread.threadShouldExit())
        return;

    // Space and profile may be 0, but a playback system has to be at least 1. The initial target
    // of 0, 0, 0 therefore fails here on the live path.
    if (spaceId < 0 || binauralProfileId < 0 || playbackSystemId <= 0)
        return failure();

    auto* l = contentLoader.get();
    if (l == nullptr)
        return failure();

    bool loaded = false;
    {
        // The blocks handed out stay valid only while the room-data lock is held.
        const juce::ScopedLock sl (l->getRoomDataLock());
        const juce::MemoryBlock* encoder = nullptr;
        const juce::MemoryBlock* decoder = nullptr;
        const bool found = l->findEncDecData (binauralProfileId, spaceId, playbackSystemId, true, &encoder, &decoder, sampleRate);
        if (thread.threadShouldExit())
            return;
        // The renderer reads both blocks while the lock is still held; when nothing was found the
        // call is skipped and the load counts as failed.
        loaded = found && renderer->ReloadData (encoder, decoder);
    }
    if (thread.threadShouldExit())
        return;
    if (! loaded)
        return failure();
    publish (true);
}

//==============================================================================
SpatialWrapper::SpatialWrapper (RoomcraftDCLoader* l, SpatialWrapperRampListener* listener)
    : contentLoader (l), rampListener (listener), loader (this)
{
    // Both orders exist in both slots from the start, so a change of order picks another renderer
    // and does not have to build one.
    for (int o = 0; o < 2; ++o)
        for (int s = 0; s < 2; ++s)
            renderers[o][s] = std::make_unique<SpatialAudioRender> (o == 0 ? 3 : 5);
    for (auto& c : convolvers)
    {
        c = std::make_unique<SpaceConvolutionDSP> (l);
        // Provisional values until prepareToPlay knows the real ones. The 96000 follows the same
        // rule as there: 2.0 * 48000.
        c->setProcessSpec ({ 48000.0, 4096, 2 });
        c->prepareConvolvers (96000);
    }
}

// A load already running keeps the pointer it was started with; the new one reaches the loader
// thread with the next loadIntoIdleSlot.
void SpatialWrapper::setContentLoader (RoomcraftDCLoader* l)
{
    contentLoader = l;
    for (auto& c : convolvers)
        c->setContentLoader (l);
}

SpatialWrapper::~SpatialWrapper()
{
    // A running load writes into the renderers, the convolvers and dataValid, so it has to end
    // while they still exist.
    loader.stop();
}

SpatialAudioRender& SpatialWrapper::getRenderer (int slotOrder, int slot) noexcept
{
    // Order 5 picks the second pair; any other value falls back to the order 3 pair.
    return *renderers[slotOrder == 5 ? 1 : 0][slot];
}

// Call with slotLock held. Otherwise trySwitch could flip activeSlot after the idle index is
// computed, and the load would write into the slot being played.
void SpatialWrapper::loadIntoIdleSlot()
{
    const int idle = 1 - activeSlot.load();
    loader.startLoad (targetSpaceId.load(), targetBinauralProfileId.load(), targetPlaybackSystemId.load(),
                      renderers[currentPair.load()][idle].get(), convolvers[idle].get(), prerendered.load(), order, contentLoader);
}

void SpatialWrapper::setTargetRoomIdAndPlaybackSystem (juce::int64 spaceId, juce::int64 binauralProfileId, juce::int64 playbackSystemId)
{
    // The audio thread compares the three ids without this lock and may see a half-written triple.
    // That merely starts the fade early, since trySwitch copies the ids under the lock.
    const std::lock_guard<std::mutex> lock (slotLock);
    targetSpaceId = spaceId;
    targetBinauralProfileId = binauralProfileId;
    targetPlaybackSystemId = playbackSystemId;
    loadIntoIdleSlot();
}

void SpatialWrapper::setPrerendered (bool shouldUsePrerendered)
{
    const std::lock_guard<std::mutex> lock (slotLock);
    prerendered = shouldUsePrerendered;
    reloadPlayingRoom();
}

void SpatialWrapper::setOrder (int newOrder)
{
    const std::lock_guard<std::mutex> lock (slotLock);
    order = newOrder;
    currentPair = newOrder == 5 ? 1 : 0;
    reloadPlayingRoom();
}

// Loads the active room again after a change of engine or order. Call with slotLock held.
void SpatialWrapper::reloadPlayingRoom()
{
    // Before the first preparation nothing plays yet: the selection stays the target,
    // and the preparation loads it with the new engine and order.
    if (! firstPreparationDone)
        return;
    targetSpaceId = activeSpaceId;
    targetBinauralProfileId = activeBinauralProfileId;
    targetPlaybackSystemId = activePlaybackSystemId;
    loadIntoIdleSlot();
    // The target now equals the active triple, so processBlock would see nothing to do; this flag
    // is what makes it fade and swap.
    reloadPending = true;
}

// Adapts the stage to a rate and block size. A new rate rebuilds the convolvers and reloads the
// room, while a new block size alone resizes the buffers and ends a running fade.
void SpatialWrapper::prepareToPlay (double sampleRate, int blockSize)
{
    if (prepared && sampleRate == preparedSampleRate && blockSize == preparedBlockSize)
        return;

    const bool newRate = sampleRate != preparedSampleRate;
    if (newRate)
        loader.stop(); // the convolvers are about to be rebuilt under the loader's feet otherwise

    // Has to precede loadIntoIdleSlot below, because startLoad takes its sample rate from this
    // spec.
    for (auto& c : convolvers)
        c->setProcessSpec ({ sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });

    if (newRate)
    {
        // Re-preparing drops the loaded responses, so it happens only when they no
        // longer fit the rate; a new block size keeps the playing room.
        for (auto& c : convolvers)
            c->prepareConvolvers ((size_t) (2.0 * sampleRate));

        const std::lock_guard<std::mutex> lock (slotLock);
        if (! firstPreparationDone)
        {
            // The room chosen before the first preparation becomes the active one; from here on
            // reloadPlayingRoom has something to reload.
            activeSpaceId = targetSpaceId;
            activeBinauralProfileId = targetBinauralProfileId;
            activePlaybackSystemId = targetPlaybackSystemId;
            firstPreparationDone = true;
        }
        // Slot 0 becomes the active one, so the load below goes to slot 1.
        activeSlot = 0;
        targetSpaceId = activeSpaceId;
        targetBinauralProfileId = activeBinauralProfileId;
        targetPlaybackSystemId = activePlaybackSystemId;
        loadIntoIdleSlot();
        // Forces the swap without touching the playing triple, so an engine or order
        // change before the first block still reloads the selected room.
        reloadPending = true;
    }

    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    // processBlock uses this size as its piece length. The minimum of 1 keeps its loop moving
    // forward when a block size of 0 is announced.
    tmpLeft.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    tmpRight.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    // A tenth of a second in samples: 48000 Hz gives 4800.
    rampLength = (int) std::floor (0.1 * sampleRate);
    // A fade cut short jumps to its end value, as its remaining steps were counted at the old
    // rate.
    fadeValue = fadeTarget;
    fadeSteps = 0;
    prepared = true;
}

void SpatialWrapper::clearPlayingState()
{
    const int slot = activeSlot.load();
    // The renderers of both orders are cleared, so the one not in use holds no old history when
    // setOrder turns to it.
    for (auto& pair : renderers)
        pair[slot]->clearHistory();
}

void SpatialWrapper::setRoominess (float roominess)
{
    // Both slots get the value, so a room that is faded in later already has it. The pass-through
    // gain is handled likewise.
    for (auto& c : convolvers)
        c->setRoominess (roominess);
}

void SpatialWrapper::setPassThroughGain (float gain)
{
    for (auto& c : convolvers)
        c->setPassThroughGain (gain);
}

void SpatialWrapper::renderActive (float** in, float** out, int channelCount, int numSamples)
{
    const int slot = activeSlot.load();
    if (prerendered)
        convolvers[slot]->processReplacing (in, out, (unsigned) channelCount, numSamples);
    else
        renderers[currentPair.load()][slot]->Process (in, out, (unsigned) channelCount, numSamples);
}

// Sets up a linear fade that processBlock advances by one step per sample. With a ramp of 4800, a
// fade from 1 to 0 moves by -1/4800, about -0.00021, each time.
void SpatialWrapper::startFade (double from, double to)
{
    fadeValue = from;
    fadeTarget = to;
    fadeSteps = rampLength;
    // Without a ramp the end value holds at once, which also avoids the division by zero below.
    if (rampLength <= 0)
    {
        fadeValue = to;
        fadeSteps = 0;
        fadeStep = 0.0;
        return;
    }
    fadeStep = (to - from) / (double) rampLength;
}

// Swaps the slots if the idle one is ready. processBlock calls it only at a fade value of zero, so
// the jump between two rooms falls into silence.
void SpatialWrapper::trySwitch()
{
    // Busy means the selecting thread is choosing the idle slot right now: try again next block.
    std::unique_lock<std::mutex> lock (slotLock, std::try_to_lock);
    if (! lock.owns_lock())
    {
        waiting = true;
        return;
    }

    // The ids are taken over even if the load is still running. After that, waiting is what keeps
    // processBlock off its steady path.
    activeSpaceId = targetSpaceId;
    activeBinauralProfileId = targetBinauralProfileId;
    activePlaybackSystemId = targetPlaybackSystemId;

    if (! loader.isFinished())
    {
        waiting = true;
        return;
    }

    // Flipped while the lock is held, so a selecting thread sees the slots either before or after
    // the swap and picks its idle slot accordingly.
    activeSlot = 1 - activeSlot.load();
    // Released before the callback, so the listener does not run with the lock held.
    lock.unlock();

    if (rampListener != nullptr)
        rampListener->coeffsJustSwitched();
    fadingIn = true;
    waiting = false;
    reloadPending = false;
    startFade (0.0, 1.0);
}

// Plays the active slot directly while nothing is changing, and otherwise renders into temporary
// buffers, applies the fade and moves the change forward at the end of the block.
void SpatialWrapper::processBlock (float** in, float** out, int channelCount, int numSamples)
{
    const bool steady = targetSpaceId == activeSpaceId && targetBinauralProfileId == activeBinauralProfileId
                        && targetPlaybackSystemId == activePlaybackSystemId && ! fadingIn && ! waiting && ! reloadPending;
    if (steady)
    {
        if (! dataValid)
        {
            VectorOps::clear (out[0], numSamples);
            VectorOps::clear (out[1], numSamples);
            return;
        }
        renderActive (in, out, channelCount, numSamples);
        return;
    }

    // fadeStarted stays set through fade-out, wait and fade-in, so one change starts one fade-out.
    // A room picked during the fade-in waits until that reaches 1; the next block then starts a
    // new fade-out.
    if (! fadeStarted)
    {
        fadeStarted = true;
        startFade (1.0, 0.0);
    }

    // Hosts may exceed the announced block size: render in pieces of the prepared size.
    const int piece = (int) tmpLeft.size();
    for (int done = 0; done < numSamples;)
    {
        // With a prepared size of 512, a block of 1200 is rendered as 512, 512 and 176.
        const int n = juce::jmin (piece, numSamples - done);
        float* tmp[2] = { tmpLeft.data(), tmpRight.data() };
        if (! dataValid)
        {
            VectorOps::clear (tmp[0], n);
            VectorOps::clear (tmp[1], n);
        }
        else
        {
            // With a single input channel the second pointer repeats channel 0.
            float* inPiece[2] = { in[0] + done, in[channelCount > 1 ? 1 : 0] + done };
            renderActive (inPiece, tmp, channelCount, n);
        }

        for (int i = 0; i < n; ++i)
        {
            if (fadeSteps > 0)
            {
                --fadeSteps;
                // The last step assigns the target itself, so rounding errors from the additions
                // do not remain and the comparisons with 0 and 1 below succeed.
                fadeValue = fadeSteps == 0 ? fadeTarget : fadeValue + fadeStep;
            }
            out[0][done + i] = tmp[0][i] * (float) fadeValue;
            out[1][done + i] = tmp[1][i] * (float) fadeValue;
        }
        done += n;
    }

    // This runs once per block, so after the fade-out reaches zero the rest of that block is
    // silent and the new slot is heard from the next one.
    if (fadeSteps == 0 || waiting)
    {
        if (std::abs (fadeValue) <= std::numeric_limits<double>::min())
            trySwitch();
        else if (std::abs (fadeValue - 1.0) <= std::numeric_limits<double>::epsilon())
        {
            fadeStarted = false;
            fadingIn = false;
        }
    }
}
