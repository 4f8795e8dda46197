#include "standalone/MacSystemwideEngine.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedSystemAudio.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class SystemwideEngine : public FreshHomeTest
{
protected:
    SimulatedSystemAudio system;
    std::unique_ptr<RoomcraftAudioProcessor> processor;

    void SetUp() override
    {
        FreshHomeTest::SetUp();
        system.devices = { { 3, "ALSA: Speakers", "Speakers" }, { 4, "ALSA: USB DAC", "USB DAC" } };
        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    static juce::File settingsFile() { return SystemWideSettingsHandler::defaultFile(); }

    /** Writes "SystemWide.json", or removes it for nullptr; returns what it holds. */
    static std::optional<juce::String> writeSettings (const char* content)
    {
        settingsFile().deleteFile();
        if (content == nullptr)
            return std::nullopt;
        settingsFile().getParentDirectory().createDirectory();
        writeBytes (settingsFile(), content);
        return juce::String (content);
    }

    static void expectSettingsFile (const std::optional<juce::String>& content, const std::string& when)
    {
        if (content.has_value())
            EXPECT_EQ (settingsFile().loadFileAsString(), *content) << when;
        else
            EXPECT_FALSE (settingsFile().exists()) << when;
    }

    void raiseMeters()
    {
        for (auto* meter : { &processor->inputMeter, &processor->outputMeter })
        {
            meter->leftLevel = 0.7f;
            meter->rightLevel = 1.2f;
            meter->leftClip = true;
            meter->rightClip = true;
        }
    }

    void expectMetersCleared()
    {
        for (auto* meter : { &processor->inputMeter, &processor->outputMeter })
        {
            EXPECT_EQ (meter->leftLevel.load(), 0.0f);
            EXPECT_EQ (meter->rightLevel.load(), 0.0f);
            EXPECT_FALSE (meter->leftClip.load());
            EXPECT_FALSE (meter->rightClip.load());
        }
    }
};
} // namespace

TEST_F (SystemwideEngine, ConstructionLoadsTheSettingsAndHandsOnlyAPositiveBufferSizeToTheBackend)
{
    const std::pair<const char*, int> cases[] = {
        { nullptr, 512 },
        { "{}", 512 },
        { "{\"buffer_size\": 0}", 512 },
        { "{\"buffer_size\": -64}", 512 },
        { "{\"buffer_size\": 256, \"auto_connect\": true, \"tap_device_uid\": \"ALSA: USB DAC\"}", 256 },
        { "{\"buffer_size\": 4096}", 4096 },
    };
    for (const auto& [content, bufferSize] : cases)
    {
        const auto stored = writeSettings (content);
        const std::string what = content != nullptr ? content : "no file";
        {
            MacSystemwideEngine engine (processor.get());
            EXPECT_EQ (engine.getBackend().getBufferSize(), bufferSize) << what;
            EXPECT_EQ (engine.getBackend().getSampleRate(), 44100.0) << what;
            EXPECT_TRUE (engine.getBackend().isListening (&engine)) << what;
            EXPECT_EQ (engine.getBackend().getState(), RoutingState::Stopped) << what;
            EXPECT_FALSE (engine.isRunning()) << what;
            if (bufferSize == 256)
            {
                EXPECT_TRUE (engine.getSettings().getAutoConnect());
                EXPECT_EQ (engine.getSettings().getTapDeviceUID(), "ALSA: USB DAC");
            }
            expectSettingsFile (stored, what + ", constructed");
        }
        expectSettingsFile (stored, what + ", destroyed");
    }
    EXPECT_EQ (system.captureStarts, 0);
}

TEST_F (SystemwideEngine, AFailedStartLeavesTheEngineStoppedAndTheSettingsUntouched)
{
    struct Case
    {
        const char* uid;
        const char* message;
        int captureStarts;
    };
    // The second device is found but, as on this machine, nothing can capture.
    const Case cases[] = {
        { "ALSA: Gone", "Output device not found: ALSA: Gone", 0 },
        { "alsa: usb dac", "Output device not found: alsa: usb dac", 0 },
        { "ALSA: USB DAC", "simulated: no capture", 1 },
    };
    const auto stored = writeSettings (R"({"auto_connect": false, "buffer_size": 128, "tap_device_uid": "ALSA: Speakers"})");
    for (const auto& c : cases)
    {
        system.captureStarts = 0;
        MacSystemwideEngine engine (processor.get());
        raiseMeters();

        EXPECT_FALSE (engine.start (c.uid, ChannelPair {}));
        EXPECT_FALSE (engine.isRunning()) << c.uid;
        EXPECT_FALSE (processor->systemWideEngineRunning.load()) << c.uid;
        EXPECT_EQ (engine.getBackend().getState(), RoutingState::Error) << c.uid;
        EXPECT_EQ (engine.getBackend().getErrorMessage(), c.message);
        EXPECT_EQ (system.captureStarts, c.captureStarts) << c.uid;
        if (c.captureStarts > 0)
        {
            EXPECT_EQ (system.captureDeviceUID, c.uid);
            EXPECT_EQ (system.capturePreferredBufferSize, 128);
        }
        expectMetersCleared();
        expectSettingsFile (stored, c.uid);
    }
}

TEST_F (SystemwideEngine, AStartedEngineRunsTheProcessorOnTheCapturedStream)
{
    writeSettings (R"({"auto_connect": false, "buffer_size": 512, "tap_device_uid": "ALSA: Speakers"})");
    system.captureAvailable = true;
    system.format = { 48000.0, 256 };
    MacSystemwideEngine engine (processor.get());

    ASSERT_TRUE (engine.start ("ALSA: USB DAC", ChannelPair { 3, 4 }));
    EXPECT_TRUE (engine.isRunning());
    EXPECT_TRUE (processor->systemWideEngineRunning.load());
    EXPECT_EQ (engine.getBackend().getState(), RoutingState::Running);
    EXPECT_EQ (engine.getBackend().getSampleRate(), 48000.0);
    EXPECT_EQ (engine.getBackend().getBufferSize(), 256);
    EXPECT_EQ (engine.getBackend().getChannelPair().first, 0);
    EXPECT_EQ (engine.getBackend().getChannelPair().second, 1);
    EXPECT_EQ (system.capturePreferredBufferSize, 512);
    EXPECT_EQ (processor->engineSampleRate, 48000);

    SystemWideSettingsHandler stored;
    stored.load();
    EXPECT_EQ (stored.getTapDeviceUID(), "ALSA: USB DAC");
    EXPECT_TRUE (stored.getAutoConnect());
    EXPECT_EQ (stored.getBufferSize(), 512);

    // A block longer than the largest one handed on, and longer than the
    // device's buffer size: it reaches the chain in buffer-sized pieces, up to
    // the largest block, and the rest is left alone. The last piece is quieter,
    // the part beyond the largest block louder, so the input meter tells which
    // samples the chain saw last.
    constexpr int frames = 10000, handedOn = 8192, piece = 256;
    std::vector<float> inL (frames, 0.25f), inR (frames, -0.5f);
    std::fill (inL.begin() + handedOn - piece, inL.begin() + handedOn, 0.1f);
    std::fill (inL.begin() + handedOn, inL.end(), 0.9f);
    std::vector<float> outL (frames, 7.0f), outR (frames, 7.0f);
    const float* inputs[] = { inL.data(), inR.data() };
    float* outputs[] = { outL.data(), outR.data() };
    ASSERT_TRUE (system.process != nullptr);
    system.process (inputs, outputs, 2, frames);

    EXPECT_FLOAT_EQ (processor->inputMeter.leftLevel.load(), 0.1f);
    EXPECT_FLOAT_EQ (processor->inputMeter.rightLevel.load(), 0.5f);
    for (auto* out : { &outL, &outR })
    {
        EXPECT_EQ (std::count (out->begin(), out->begin() + handedOn, 7.0f), 0);
        EXPECT_EQ (std::count (out->begin() + handedOn, out->end(), 7.0f), frames - handedOn);
    }
}

TEST_F (SystemwideEngine, BlocksBeforeTheProcessorIsPreparedPassAsSilence)
{
    system.captureAvailable = true;
    std::vector<float> in (512, 0.5f), outL (512, 7.0f), outR (512, 7.0f);
    system.onStarted = [&] {
        const float* inputs[] = { in.data(), in.data() };
        float* outputs[] = { outL.data(), outR.data() };
        system.process (inputs, outputs, 2, 512);
    };
    MacSystemwideEngine engine (processor.get());
    ASSERT_TRUE (engine.start ("ALSA: Speakers"));

    for (const auto& out : { outL, outR })
        EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), 512);
    EXPECT_EQ (processor->inputMeter.leftLevel.load(), 0.0f) << "the chain ran before it was prepared";
}

TEST_F (SystemwideEngine, DestructionHaltsRoutingAndWritesNothing)
{
    system.captureAvailable = true;
    for (const bool started : { false, true })
    {
        std::optional<juce::String> stored;
        {
            MacSystemwideEngine engine (processor.get());
            if (started)
            {
                ASSERT_TRUE (engine.start ("ALSA: Speakers"));
                stored = settingsFile().loadFileAsString();
            }
            raiseMeters();
            system.captureStops = 0;
        }
        EXPECT_EQ (system.captureStops, started ? 1 : 0);
        EXPECT_TRUE (system.process == nullptr);
        EXPECT_FALSE (processor->systemWideEngineRunning.load());
        expectMetersCleared();
        expectSettingsFile (stored, started ? "started" : "never started");
    }
}
