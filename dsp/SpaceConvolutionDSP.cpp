/*
 * Renders stereo input through two virtual loudspeakers and adds their ear signals, or passes the
 * input on with a gain while no room is ready. The order is setProcessSpec, prepareConvolvers,
 * then a selection, as each step uses what the one before it set. A selection checks and loads the
 * cached responses under the room-data lock, passes on the roominess and only then sets `ready`,
 * the flag that processReplacing reads to choose its path.
 */
#include "dsp/SpaceConvolutionDSP.h"

#include "platform/VectorOps.h"

SpaceConvolutionDSP::SpaceConvolutionDSP (RoomcraftDCLoader* contentLoader)
    : loader (contentLoader), tmpLeft (4096, 0.0f), tmpRight (4096, 0.0f)
{
}

void SpaceConvolutionDSP::setProcessSpec (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // Grown here, off the audio thread, so blocks within the host's maximum never allocate.
    reallocTmpBuffersIfNeeded (newSpec.maximumBlockSize);
}

// Uses the rate from setProcessSpec, so that call comes first. Each half is marked as not loaded
// here and needs a new selection before it sounds.
void SpaceConvolutionDSP::prepareConvolvers (size_t maximumImpulseResponseLength)
{
    leftSpeaker.prepare (maximumImpulseResponseLength, 0, spec.sampleRate, latencyMode, 0);
    rightSpeaker.prepare (maximumImpulseResponseLength, 0, spec.sampleRate, latencyMode, 0);
}

void SpaceConvolutionDSP::selectPrerenderedSpace (juce::int64 spaceId,
                                                  juce::int64 binauralProfileId,
                                                  juce::int64 playbackSystemId,
                                                  int order)
{
    if (loader == nullptr)
        return;

    bool complete = false;
    // Asked before loadSelection touches anything: with incomplete data `ready` is left alone, so
    // a room that is playing goes on.
    if (loader->getPrerenderedSpaceData (binauralProfileId, playbackSystemId, order, complete, spec.sampleRate) == nullptr || ! complete)
        return;

    if (! loadSelection (spaceId, binauralProfileId, playbackSystemId, order))
        return;

    // Read after the room-data lock is released: the roominess lock is never taken inside it.
    const float roominess = loader->getRoominess (spaceId);
    // Has to follow the load, because a half ignores values until it is loaded.
    leftSpeaker.setRoominess (roominess);
    rightSpeaker.setRoominess (roominess);
    ready = true;
}

bool SpaceConvolutionDSP::loadSelection (juce::int64 spaceId, juce::int64 binauralProfileId, juce::int64 playbackSystemId, int order)
{
    bool complete = false;
    // The cache entry must stay put while its responses are transformed.
    const juce::ScopedLock sl (loader->getRoomDataLock());
    // Fetched again under the lock, so the pointer belongs to the entry that is held while its
    // buffers are read. From here on a failure leaves the object in pass-through.
    auto* data = loader->getPrerenderedSpaceData (binauralProfileId, playbackSystemId, order, complete, spec.sampleRate);
    ready = false;
    if (data == nullptr || ! complete)
        return false;

    const double rate = spec.sampleRate;
    // Responses are used for exactly these two rates; at 96 kHz, for example, the selection fails.
    if (rate != 44100.0 && rate != 48000.0)
        return false;

    // The last argument picks the loudspeaker, while the two channels inside each buffer are the
    // ears.
    const auto& directL = data->response (order, true, rate, false);
    const auto& directR = data->response (order, true, rate, true);
    const auto& diffuseL = data->response (order, false, rate, false);
    const auto& diffuseR = data->response (order, false, rate, true);

    const auto type = (SpaceContentENCdata::BinFileType) loader->getENCdataForSpaceAndPlaybackSystemBinType (spaceId, playbackSystemId);
    const bool diffuseOnly = type == SpaceContentENCdata::diffuseOnly;
    auto stereo = [] (const juce::AudioBuffer<float>& b) { return b.getNumChannels() >= 2 && b.getNumSamples() > 0; };
    if (directL.getNumChannels() == 0 || directL.getNumSamples() == 0)
    {
        if (! diffuseOnly)
            return false;
    }
    else if (! diffuseOnly && ! stereo (directR))
        return false;
    // Both diffuse responses are needed for every type. The direct ones are checked for every type
    // but diffuseOnly, even where useDirect below turns out false.
    if (! stereo (diffuseL) || ! stereo (diffuseR) || (! diffuseOnly && ! stereo (directL)))
        return false;
    // The left diffuse response sets the length for all four. With 24000 samples there, a direct
    // response of 2000 gets 22000 zeros, and one of 30000 is read only up to 24000.
    const int length = diffuseL.getNumSamples();

    const PlaybackSystemDescription* system = nullptr;
    for (const auto& entry : data->space.playbackSystems)
        if (entry.second.ID == playbackSystemId)
            system = &entry.second;
    // Without its configuration the room cannot be shaped; it stays not ready.
    if (system == nullptr)
        return false;

    // Only complete two-part data plays a direct part; the other types are diffuse only.
    const bool useDirect = type == SpaceContentENCdata::directAndDiffuse;
    // Responses shorter than the left diffuse one read as silence past their
    // end: they are copied into zero-padded buffers (this runs on the loader
    // thread, never on the audio thread).
    std::array<juce::AudioBuffer<float>, 4> padded;
    // Each response has its own slot, since `out` may point into it until both loadIRs calls have
    // returned.
    auto pointers = [length, &padded] (const juce::AudioBuffer<float>& b, size_t slot, std::array<const float*, 2>& out) {
        const auto* source = &b;
        if (b.getNumSamples() < length)
        {
            padded[slot].setSize (2, length);
            padded[slot].clear();
            for (int ch = 0; ch < 2; ++ch)
                padded[slot].copyFrom (ch, 0, b, ch, 0, b.getNumSamples());
            source = &padded[slot];
        }
        out = { source->getReadPointer (0), source->getReadPointer (1) };
    };
    std::array<const float*, 2> dl {}, dr {}, fl {}, fr {};
    pointers (diffuseL, 0, fl);
    pointers (diffuseR, 1, fr);
    if (useDirect)
    {
        pointers (directL, 2, dl);
        pointers (directR, 3, dr);
    }

    // loadIRs finishes its transforms before it returns, so the pointers need to last only as long
    // as `padded` and the room-data lock. A null direct pointer with a type other than diffuseOnly
    // gives silent direct spectra.
    leftSpeaker.loadIRs (useDirect ? dl.data() : nullptr, fl.data(), length, system->roominess, type);
    rightSpeaker.loadIRs (useDirect ? dr.data() : nullptr, fr.data(), length, system->roominess, type);
    return true;
}

// A mono input feeds both loudspeakers. The buffers must differ because the left half writes both
// output channels before the right half reads its input.
void SpaceConvolutionDSP::processReplacing (float** input, float** output, unsigned numChannels, int numSamples)
{
    if (! ready)
    {
        for (unsigned ch = 0; ch < numChannels; ++ch)
            VectorOps::scale (input[ch], passThroughGain, output[ch], numSamples);
        return;
    }

    reallocTmpBuffersIfNeeded ((unsigned) numSamples);
    // Taken after the resize, which may move both vectors.
    float* tmp[2] = { tmpLeft.data(), tmpRight.data() };
    leftSpeaker.process (input[0], output, numSamples);
    rightSpeaker.process (input[numChannels > 1 ? 1 : 0], tmp, numSamples);
    VectorOps::add (output[0], tmp[0], output[0], numSamples);
    VectorOps::add (output[1], tmp[1], output[1], numSamples);
}

void SpaceConvolutionDSP::setRoominess (float roominess)
{
    if (leftSpeaker.isLoaded())
        leftSpeaker.setRoominess (roominess);
    if (rightSpeaker.isLoaded())
        rightSpeaker.setRoominess (roominess);
}

// Grows only and drops the old contents, which is harmless as each block overwrites them. After a
// block of 8192, one of 512 keeps the larger buffers.
void SpaceConvolutionDSP::reallocTmpBuffersIfNeeded (unsigned numSamples)
{
    if (numSamples <= tmpSize)
        return;
    tmpLeft.assign (numSamples, 0.0f);
    tmpRight.assign (numSamples, 0.0f);
    tmpSize = numSamples;
}
