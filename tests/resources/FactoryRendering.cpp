/*
 * Plays test signals offline through a RoomcraftAudioProcessor that reads the built factory
 * content, and parses the design sources that content can be compared with. Both render paths swap
 * the installed-content folder in the shared build settings, construct and prepare a processor,
 * and pass it to one block loop that drops the settling time from the result. The room path also
 * selects a space and system, and plays only after the loader has finished successfully. Because
 * the folder is a shared setting, it has to be in place before a processor is constructed and put
 * back afterwards.
 */
#include "resources/FactoryRendering.h"

#include "core/BuildSettings.h"
#include "core/RoomcraftAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace FactoryRendering
{
namespace
{
/** Long enough for the room stage's fade-out, swap and fade-in and the mode crossfade. */
constexpr double settleSeconds = 0.5;
// Serves both as the size announced to prepareToPlay and as the upper limit of the blocks played,
// so the two cannot drift apart.
constexpr int blockSize = 512;

/** Plays `input` through a prepared processor after the settling time; its output. */
juce::AudioBuffer<float> play (RoomcraftAudioProcessor& processor, double rate, const juce::AudioBuffer<float>& input)
{
    const int settle = int (settleSeconds * rate);
    const int total = settle + input.getNumSamples();
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        // The last block may be short: 6 s at 48 kHz plus 24000 settling samples is 312000, which
        // is 609 full blocks and one of 192. The final argument keeps the existing allocation.
        buffer.setSize (2, n, false, false, true);
        // processBlock writes its output into this same buffer, so without clearing, the previous
        // block's output would be fed back in as input.
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (start + i >= settle)
                    buffer.setSample (ch, i, input.getSample (ch, start + i - settle));
        processor.processBlock (buffer, midi);
        // The settling time can end inside a block: at 48 kHz, input sample 0 sits at index 448 of
        // the block starting at 23552. Using the same offset for reading and writing keeps output
        // sample k under input sample k.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (start + i >= settle)
                    output.setSample (ch, start + i - settle, buffer.getSample (ch, i));
    }
    processor.releaseResources();
    return output;
}
} // namespace

juce::File builtContent()
{
    return juce::File (AURALITH_FACTORY_CONTENT_DIR);
}

std::vector<RoomDesign::Space> designs()
{
    std::vector<RoomDesign::Space> spaces;
    auto files = juce::File (AURALITH_FACTORY_SOURCE_DIR).getChildFile ("spaces").findChildFiles (juce::File::findFiles, false, "*.txt");
    // The directory search promises no order, so sorting makes the result repeatable.
    files.sort();
    for (const auto& file : files)
    {
        RoomDesign::Space space;
        std::string error;
        // A failed parse marks the test as failed but does not stop the loop.
        EXPECT_TRUE (RoomDesign::parse (file.loadFileAsString().toStdString(), space, error)) << file.getFullPathName() << ": " << error;
        spaces.push_back (space);
    }
    return spaces;
}

const RoomDesign::Space& design (juce::int64 spaceId)
{
    // Parsed on the first call and kept, so the returned references stay valid between calls.
    static const auto all = designs();
    for (const auto& space : all)
        if (space.id == spaceId)
            return space;
    ADD_FAILURE() << "no design of space " << spaceId;
    return all.front();
}

// The old folder is saved before the body replaces it, so nested instances unwind correctly, as
// when render runs inside a fixture that holds its own.
Installed::Installed() : previous (BuildSettings::get().installedContentFolder)
{
    BuildSettings::get().installedContentFolder = builtContent();
}

Installed::~Installed()
{
    BuildSettings::get().installedContentFolder = previous;
}

juce::AudioBuffer<float> render (juce::int64 spaceId,
                                 juce::int64 systemId,
                                 double rate,
                                 Engine engine,
                                 const juce::AudioBuffer<float>& input)
{
    // Declared before the processor and so destroyed after it: the folder stays installed for the
    // processor's whole life.
    const Installed installed;
    RoomcraftAudioProcessor processor;
    processor.setSpatialEngineState (engine.live);
    processor.setSpatialEngineOrder (engine.order);
    {
        // The lock covers the lookup and the write, and is released before the space is selected.
        const juce::ScopedLock sl (processor.contentLoader->spacesLock);
        auto& spaces = processor.contentLoader->spaces;
        if (spaces.count (spaceId) == 0)
        {
            ADD_FAILURE() << "the product did not read space " << spaceId;
            return {};
        }
        spaces.at (spaceId).selectedPlaybackSystem = systemId;
    }
    processor.spaceWasSelected (spaceId);
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // The preparation starts the room's load on its own thread; bounded, never a timed wait for success.
    const auto& loader = processor.spatialWrapper.getLoader();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! loader.isFinished())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "space " << spaceId << " did not load";
            return {};
        }
        std::this_thread::yield();
    }
    // Finished only means that loading has ended; success is asked for separately.
    if (! loader.isOk())
    {
        ADD_FAILURE() << "the data of space " << spaceId << ", system " << systemId << " did not load at " << rate << " Hz";
        return {};
    }

    return play (processor, rate, input);
}

juce::AudioBuffer<float> renderStraightThrough (double rate, const juce::AudioBuffer<float>& input)
{
    const Installed installed;
    RoomcraftAudioProcessor processor;
    processor.targetMode = 0; // the plain-gain mode: no room, no simulation
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    return play (processor, rate, input);
}

juce::AudioBuffer<float> impulseResponse (juce::int64 spaceId,
                                          juce::int64 systemId,
                                          double rate,
                                          Engine engine,
                                          int inputChannel,
                                          int length,
                                          float amplitude)
{
    // The constructor leaves samples uninitialised, hence the clear. Rendering stops with the
    // input, so `length` must also cover the decay wanted.
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    input.setSample (inputChannel, 0, amplitude);
    return render (spaceId, systemId, rate, engine, input);
}
} // namespace FactoryRendering
