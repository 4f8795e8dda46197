// The host tests' tool: prepares a home in which the product plays a room, and
// renders a file through the product as a host would, for comparison with what
// a real host made of the same signal in that home.
//
//   auralith_host_fixture make-home <home>
//   auralith_host_fixture render <home> <in.wav> <out.wav> [--block N]
//   auralith_host_fixture store-login <home>

#include "content/ContentLicensesStatusHandler.h"
#include "core/MVPluginStateXML.h"
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"
#include "support/TestHome.h"
#include "support/TestIsolation.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
namespace fx = SpatialAudioFixtures;
using Items = NonParameterDataManager;

constexpr juce::int64 roomId = 1;
constexpr juce::int64 profileId = 7;
/** Bounds the wait for the room's data; a small room loads in well under a second. */
constexpr double loadTimeoutMs = 60000.0;

int fail (const juce::String& message)
{
    std::cerr << "auralith_host_fixture: " << message << std::endl;
    return 1;
}

void writeBlock (const juce::File& file, const std::vector<std::uint8_t>& block)
{
    file.replaceWithData (block.data(), block.size());
}

/** A downloaded space and default binaural profile, and the state file that
    selects them with the product switched on. */
int makeHome()
{
    const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { roomId, "Hall" });
    const auto profile = ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                                     { profileId, "Default", true });
    // Different direct and diffuse parts, the diffuse one with a tail over many
    // blocks, so that the rendering is plainly neither the input nor a delay of it.
    const auto direct = fx::encoderBlock (fx::randomRoom (64, 2, 16, 4, 1));
    const auto diffuse = fx::encoderBlock (fx::randomRoom (64, 2, 16, 4, 2));
    auto filters = fx::randomDecoder (64, 36, 100, 3); // enough channels for order 5
    // Full-scale random filters make the room some 40 dB louder than its input;
    // smaller ones keep the levels ordinary.
    for (auto& ear : filters.filters)
        for (auto& filter : ear)
            for (auto& tap : filter)
                tap *= 0.005f;
    const auto decoder = fx::decoderBlock (filters);
    for (const auto* rate : { "44100", "48000" })
    {
        writeBlock (space.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin"), direct);
        writeBlock (space.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin"), diffuse);
        writeBlock (profile.getChildFile (juce::String ("DEC_") + rate + ".bin"), decoder);
    }

    // The product writes its own state file, so it holds what the product reads back.
    RoomcraftAudioProcessor processor;
    {
        const juce::ScopedLock sl (processor.contentLoader->spacesLock);
        if (processor.contentLoader->spaces.count (roomId) == 0)
            return fail ("the product did not take the space in " + space.getFullPathName());
    }
    processor.spaceWasSelected (roomId);
    processor.setNonParamsData (Items::kSelectedBinauralprofile, profileId);
    processor.nonParamsDataUpdated (false, false);
    if ((juce::int64) processor.getNonParamsData (Items::kSelectedBinauralprofile) != profileId)
        return fail ("the product did not take the binaural profile in " + profile.getFullPathName());

    auto* on = processor.getPublicTree().getParameter ("Plugin State");
    if (on == nullptr)
        return fail ("no \"Plugin State\" parameter");
    on->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! PersistentState::getPersistentStateFile().existsAsFile())
        return fail ("no state file was written");
    return 0;
}

/** The whole file through a processor built in the home, in blocks, once the
    selected room has loaded. */
int render (const juce::File& inputFile, const juce::File& outputFile, int blockSize)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
    if (reader == nullptr)
        return fail ("cannot read " + inputFile.getFullPathName());
    const auto channels = (int) reader->numChannels;
    const auto rate = reader->sampleRate;
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> signal (channels, length);
    reader->read (&signal, 0, length, 0, true, true);

    RoomcraftAudioProcessor processor; // restores the home's state file
    if (processor.spatialWrapper.getTargetSpaceId() == 0)
        return fail ("the home's state selects no space");
    processor.setPlayConfigDetails (channels, channels, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // The preparation starts the room's load on its own thread.
    const auto& loader = processor.spatialWrapper.getLoader();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + loadTimeoutMs;
    while (! loader.isFinished())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return fail ("the room did not load within " + juce::String (loadTimeoutMs / 1000.0) + " s");
        juce::Thread::sleep (2);
    }
    if (! loader.isOk())
        return fail ("the room's data did not load");
    // A space whose prerendered responses the convolver refuses still loads "ok"
    // and then plays the input through; that is no room to compare with.
    auto& wrapper = processor.spatialWrapper;
    if (wrapper.isPrerendered() && ! wrapper.getConvolver (1 - wrapper.getActiveSlot()).isReady())
        return fail ("the room loaded but its convolver is not ready");

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, signal, ch, start, n);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            signal.copyFrom (ch, start, buffer, ch, 0, n);
    }

    outputFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (outputFile), rate, (unsigned) channels, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (signal, 0, length))
        return fail ("cannot write " + outputFile.getFullPathName());
    return 0;
}

/** A login in the tokens file, as a login through the product leaves it, so
    that the product's start-up goes on to the catalogue. */
int storeLogin()
{
    TokensDescription tokens;
    tokens.loginSuccessful = true;
    tokens.token = "host-test-token";
    tokens.username = "listener@example.org";
    tokens.userId = "42";
    const auto stored = ContentLicensesStatusHandler::storeTokensFile (tokens);
    return stored.wasOk() ? 0 : fail ("cannot write the tokens file: " + stored.getErrorMessage());
}

int usage()
{
    std::cerr << "usage: auralith_host_fixture make-home <home>\n"
                 "       auralith_host_fixture render <home> <in.wav> <out.wav> [--block N]\n"
                 "       auralith_host_fixture store-login <home>"
              << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto command = args[0];
    int blockSize = 512;
    if (command == "render" && args.size() == 6 && args[4] == "--block")
        blockSize = args[5].getIntValue();
    const bool valid = ((command == "make-home" || command == "store-login") && args.size() == 2)
                       || (command == "render" && (args.size() == 4 || args.size() == 6) && blockSize > 0 && blockSize <= 8192);
    if (! valid)
        return usage();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto home = cwd.getChildFile (args[1]);
    if (! home.isDirectory())
        return fail ("no home folder at " + home.getFullPathName());

    // Before JUCE or any static of ours asks where the user's folders are.
    TestHome::useExisting (home.getFullPathName());
    TestIsolation::nameNoDisplay();
    TestIsolation::closeNetworkServices();

    const juce::ScopedJuceInitialiser_GUI juce;
    if (command == "make-home")
        return makeHome();
    if (command == "store-login")
        return storeLogin();
    return render (cwd.getChildFile (args[2]), cwd.getChildFile (args[3]), blockSize);
}
