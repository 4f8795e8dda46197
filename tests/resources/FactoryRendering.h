#pragma once

#include "tools/RoomDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

/** The factory content as the build made it, installed for a test, and the product's own
    rendering of it: a processor built in the test's home plays a space offline, as a host would. */
namespace FactoryRendering
{
/** The folder the build writes the factory content into. */
juce::File builtContent();

/** The designs of the factory spaces, in the order of their files. */
std::vector<RoomDesign::Space> designs();
const RoomDesign::Space& design (juce::int64 spaceId);

/** For its lifetime, the processor's installed-content folder is the built factory content. */
class Installed
{
public:
    Installed();
    ~Installed();

private:
    juce::File previous;
};

struct Engine
{
    bool live = false;
    int order = 3;
};

/** The processor's stereo output for `input` (2 channels), with the space and playback system
    selected and its room loaded and faded in. Fails the test (and returns an empty buffer) when
    the room does not load. */
juce::AudioBuffer<float> render (juce::int64 spaceId,
                                 juce::int64 systemId,
                                 double rate,
                                 Engine engine,
                                 const juce::AudioBuffer<float>& input);

/** The processor's stereo output for `input` in its plain-gain mode (no room, no simulation), the
    straight-through path a room's loudness is measured against. */
juce::AudioBuffer<float> renderStraightThrough (double rate, const juce::AudioBuffer<float>& input);

/** The processor's response to an impulse of `amplitude` on one input channel, `length` samples. */
juce::AudioBuffer<float> impulseResponse (juce::int64 spaceId,
                                          juce::int64 systemId,
                                          double rate,
                                          Engine engine,
                                          int inputChannel,
                                          int length,
                                          float amplitude = 0.1f);
} // namespace FactoryRendering
