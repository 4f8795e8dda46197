// The factory content as the build makes it: read by the content store's own readers, chosen
// and played at the first start, and as loud as one another.

#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/MVLogging.h"
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "resources/FactoryRendering.h"
#include "support/ProcessorTestUtils.h"
#include "tools/RealFft.h"
#include "ui/kit/MRImagesContainer.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <random>
#include <thread>

namespace
{
namespace FR = FactoryRendering;
using Items = NonParameterDataManager;

juce::File installedFolder (eDCType type)
{
    return RoomcraftDCLoader::getInstalledContentFolderFullPath (type);
}

const RoomDesign::Space& defaultSpace()
{
    static const auto spaces = FR::designs();
    return *std::find_if (spaces.begin(), spaces.end(), [] (const auto& s) { return s.sort == 1; });
}

class FactoryContent : public FreshHomeTest
{
protected:
    FR::Installed installed;
};

/** The picture the browser looks up under a record's name: at 1x of the given size, and its
    double-size twin at 2x. */
void expectPicture (const MRImagesContainer& store, const juce::String& name, int width, int height)
{
    const auto images = store.getBitmap (name).getImages();
    ASSERT_EQ (images.size(), 2u) << name;
    EXPECT_EQ (images.at (1.0f).getBounds(), juce::Rectangle<int> (width, height)) << name;
    EXPECT_EQ (images.at (2.0f).getBounds(), juce::Rectangle<int> (2 * width, 2 * height)) << name;
}

//==============================================================================
/** Uncorrelated stereo pink noise (20 Hz to 20 kHz), `seconds` long. */
juce::AudioBuffer<float> pinkNoise (double rate, double seconds)
{
    const int length = int (seconds * rate);
    RealFft fft (nextPowerOfTwo (length));
    std::mt19937 rng (11);
    std::normal_distribution<double> gauss;
    juce::AudioBuffer<float> out (2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<std::complex<double>> spectrum (std::size_t (fft.bins()));
        for (int k = 1; k < fft.bins(); ++k)
        {
            const double f = double (k) * rate / fft.size();
            if (f >= 20.0 && f <= 20000.0)
                spectrum[std::size_t (k)] = std::complex<double> (gauss (rng), gauss (rng)) / std::sqrt (f);
        }
        const auto x = fft.inverse (spectrum);
        double power = 0.0;
        for (int n = 0; n < length; ++n)
            power += x[std::size_t (n)] * x[std::size_t (n)];
        const double gain = 0.05 / std::sqrt (power / length);
        for (int n = 0; n < length; ++n)
            out.setSample (ch, n, float (gain * x[std::size_t (n)]));
    }
    return out;
}

/** ITU-R BS.1770's K-weighting, its two stages designed for the sample rate, applied in place. */
void kWeight (std::vector<double>& x, double rate)
{
    const auto run = [&x] (double b0, double b1, double b2, double a0, double a1, double a2) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : x)
        {
            const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    };
    {
        // High shelf: +4 dB above about 1.5 kHz.
        const double A = std::pow (10.0, 4.0 / 40.0), w = 2.0 * juce::MathConstants<double>::pi * 1500.0 / rate;
        const double alpha = std::sin (w) / (2.0 * std::sqrt (0.5)), c = std::cos (w), s = 2.0 * std::sqrt (A) * alpha;
        run (A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s), (A + 1) - (A - 1) * c + s,
             2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s);
    }
    {
        // High-pass at 38 Hz.
        const double w = 2.0 * juce::MathConstants<double>::pi * 38.0 / rate, alpha = std::sin (w) / (2.0 * 0.5), c = std::cos (w);
        run ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
}

/** Loudness (K-weighted power of both channels, dB) of a stereo signal from `from` on. */
double loudness (const juce::AudioBuffer<float>& signal, int from, double rate)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> x (signal.getReadPointer (ch), signal.getReadPointer (ch) + signal.getNumSamples());
        kWeight (x, rate);
        for (std::size_t n = std::size_t (from); n < x.size(); ++n)
            sum += x[n] * x[n];
    }
    return 10.0 * std::log10 (sum / (signal.getNumSamples() - from));
}
} // namespace

//==============================================================================
// The content store's folder readers take every factory item without a line of failure, the
// encoder files of every playback system preload with direct and diffuse parts at both rates, and
// the default binaural profile becomes the loader's default.
TEST_F (FactoryContent, TheReadersTakeEveryItemWithoutAFailureLine)
{
    globalLogger().clear();
    RoomcraftDCLoader loader (std::make_shared<RoomcraftDCParserDownloader>());
    loader.loadSpacesFromFolder (installedFolder (eDCSpace));
    loader.loadBinauralProfilesFromFolder (installedFolder (eDCBinauralProfile));
    EXPECT_EQ (globalLogger().getLines().joinIntoString ("\n"), "");

    const auto designs = FR::designs();
    ASSERT_GE (designs.size(), 3u);
    ASSERT_EQ (loader.spaces.size(), designs.size());
    for (const auto& design : designs)
    {
        ASSERT_EQ (loader.spaces.count (design.id), 1u) << design.name;
        const auto& space = loader.spaces.at (design.id);
        EXPECT_EQ (space.Name, juce::String (design.name));
        EXPECT_EQ (space.DescriptionType, BaseContentDescription::fullContent);
        EXPECT_EQ (space.Sort, design.sort);
        EXPECT_EQ (space.Category, design.category);
        EXPECT_EQ (space.DefaultPlaybackSystem, design.defaultSystemId());
        EXPECT_NEAR (space.ReverbLength, RoomDesign::midReverberationTime (design), 0.01);
        ASSERT_EQ (space.playbackSystems.size(), design.systems.size()) << design.name;
        EXPECT_GE (space.playbackSystems.size(), 2u) << design.name;

        MRImagesContainer pictures;
        pictures.ignoreImageCache = true;
        pictures.LoadResourcesFromFolder (space.folder);
        expectPicture (pictures, space.TileImage, 168, 72);
        expectPicture (pictures, space.PreviewDialogImage, 504, 216);
        for (const auto& [position, system] : space.playbackSystems)
        {
            juce::ignoreUnused (position);
            EXPECT_NEAR (system.roominess.T60, RoomDesign::midReverberationTime (design), 1e-3);
            expectPicture (pictures, system.ImageName, 1096, 360);
            for (double rate : { 44100.0, 48000.0 })
            {
                const juce::ScopedLock sl (loader.getRoomDataLock());
                EXPECT_TRUE (loader.preloadENCdataForSpaceAndPlaybackSystem (design.id, system.ID, rate)) << system.Name << " " << rate;
                EXPECT_EQ (loader.getENCdataForSpaceAndPlaybackSystemBinType (design.id, system.ID), 0) << system.Name;
                const juce::MemoryBlock *enc = nullptr, *dec = nullptr;
                EXPECT_TRUE (loader.findEncDecData (0, design.id, system.ID, true, &enc, &dec, rate));
                EXPECT_TRUE (loader.findEncDecData (0, design.id, system.ID, false, &enc, &dec, rate));
            }
        }
    }
    int sortOne = 0;
    for (const auto& [id, space] : loader.spaces)
        sortOne += space.Sort == 1 ? 1 : 0;
    EXPECT_EQ (sortOne, 1) << "one default space";

    ASSERT_EQ (loader.binauralProfiles.size(), 1u);
    const auto& profile = loader.binauralProfiles.begin()->second;
    EXPECT_TRUE (profile.description.isDefaultProfile);
    EXPECT_EQ (loader.defaultBinauralProfile.description.ID, profile.description.ID);
    // The profile is the built-in decoder, block for block.
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto& block = rate == 44100.0 ? profile.dec44k1 : profile.dec48k;
        EXPECT_EQ (block, *SpatialAudioBuiltInDecoders::forSampleRate (rate));
    }
}

// A first start in a fresh home chooses the default space (Sort 1) with its default playback
// system and the default binaural profile, loads its room and plays it.
TEST_F (FactoryContent, TheFirstStartSelectsAndPlaysTheDefaultSpace)
{
    const auto& expected = defaultSpace();
    RoomcraftAudioProcessor processor;
    EXPECT_EQ ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment), expected.id);
    EXPECT_EQ ((juce::int64) processor.getNonParamsData (Items::kSelectedSpacePlaybackSystem), expected.defaultSystemId());
    EXPECT_EQ (processor.spatialWrapper.getTargetSpaceId(), expected.id);

    constexpr int block = 512;
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    const auto& loader = processor.spatialWrapper.getLoader();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! loader.isFinished())
    {
        ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the default space did not load";
        std::this_thread::yield();
    }
    ASSERT_TRUE (loader.isOk());

    // An impulse after the swap comes back as a room: energy long after the input has ended.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double late = 0.0;
    for (int b = 0; b < 150; ++b)
    {
        buffer.clear();
        if (b == 60)
            buffer.setSample (0, 0, 0.5f);
        processor.processBlock (buffer, midi);
        if (b >= 65)
            for (int ch = 0; ch < 2; ++ch)
                late += buffer.getRMSLevel (ch, 0, block);
    }
    EXPECT_GT (late, 1e-4);
    processor.releaseResources();
}

//==============================================================================
namespace
{
class FactoryLoudness : public testing::TestWithParam<double>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Rates, FactoryLoudness, testing::Values (44100.0, 48000.0), [] (const testing::TestParamInfo<double>& info) {
    return std::to_string (int (info.param));
});

// Stereo pink noise through each space's default playback system: loudness within 1 dB.
TEST_P (FactoryLoudness, TheSpacesAreWithinOneDecibelOfEachOther)
{
    TestHome::clear();
    const double rate = GetParam();
    const auto input = pinkNoise (rate, 6.0);
    const int from = int (2.5 * rate); // past the longest room's build-up
    std::vector<double> levels;
    for (const auto& space : FR::designs())
    {
        const auto output = FR::render (space.id, space.defaultSystemId(), rate, {}, input);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        levels.push_back (loudness (output, from, rate));
        SCOPED_TRACE (space.name);
    }
    const auto [lo, hi] = std::minmax_element (levels.begin(), levels.end());
    EXPECT_LE (*hi - *lo, 1.0) << "loudest " << *hi << " dB, quietest " << *lo << " dB";
}

namespace
{
class FactoryLoudnessAtRate : public testing::TestWithParam<double>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Rates,
                          FactoryLoudnessAtRate,
                          testing::Values (44100.0, 48000.0),
                          [] (const testing::TestParamInfo<double>& info) { return std::to_string (int (info.param)); });

// Stereo pink noise through every playback system of every space: as loud as the straight-through
// path (the plain-gain mode) halfway between the renderer orders, within 0.15 dB, so that choosing
// a room does not change the level. The lower order drops what the higher orders of the sound
// field carry and plays quieter; neither order is more than 0.6 dB from the straight-through.
TEST_P (FactoryLoudnessAtRate, EverySystemIsAsLoudAsStraightThroughBetweenTheOrders)
{
    TestHome::clear();
    const auto rate = GetParam();
    const auto input = pinkNoise (rate, 6.0);
    const int from = int (2.5 * rate);
    const double straightThrough = loudness (FR::renderStraightThrough (rate, input), from, rate);
    for (const auto& space : FR::designs())
        for (const auto& system : space.systems)
        {
            SCOPED_TRACE (space.name + ", " + system.name);
            double levels[2] {};
            for (const int order : { 3, 5 })
            {
                const auto output = FR::render (space.id, space.systemId (system), rate, { false, order }, input);
                ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
                levels[order == 5] = loudness (output, from, rate) - straightThrough;
                EXPECT_NEAR (levels[order == 5], 0.0, 0.6) << "order " << order;
            }
            EXPECT_NEAR (0.5 * (levels[0] + levels[1]), 0.0, 0.15);
            EXPECT_GT (levels[1], levels[0]);
        }
}
