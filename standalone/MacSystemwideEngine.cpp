#include "standalone/MacSystemwideEngine.h"

#include "core/RoomcraftAudioProcessor.h"
#include "standalone/FrameworkAudioDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>

#if JucePlugin_Build_Standalone
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
/** The largest block the processing callback hands on; longer ones are cut. */
constexpr int maxBlockFrames = CoreAudioTapBackend::maxFrames;

#if JucePlugin_Build_Standalone
juce::StandalonePluginHolder* standaloneHolder()
{
    return juce::StandalonePluginHolder::getInstance();
}
#endif

/** The framework's own device path stops while routing runs, so the output
    device is free for the routed stream. */
void closeStandaloneAudio()
{
#if JucePlugin_Build_Standalone
    if (auto* holder = standaloneHolder())
        holder->deviceManager.closeAudioDevice();
#endif
}

void restoreStandaloneAudio (RoomcraftAudioProcessor& processor)
{
#if JucePlugin_Build_Standalone
    auto* holder = standaloneHolder();
    if (holder == nullptr)
        return;

    const auto setup = holder->deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty())
    {
        holder->deviceManager.restartLastAudioDevice();
        return;
    }

    const auto* input = processor.getBus (true, 0);
    holder->reloadAudioDeviceState (input != nullptr && input->getNumberOfChannels() > 0, {}, holder->options.get());
    FrameworkAudioDevice::playOnly (holder->deviceManager);
#else
    juce::ignoreUnused (processor);
#endif
}
} // namespace

MacSystemwideEngine::MacSystemwideEngine (RoomcraftAudioProcessor* processorToUse)
    : processor (processorToUse), workBuffer (2, maxBlockFrames)
{
    jassert (processor != nullptr);
    settings.load();
    workBuffer.clear();
    backend.addListener (this);

    if (settings.getBufferSize() > 0)
        backend.setPreferredBufferSize (settings.getBufferSize());
}

MacSystemwideEngine::~MacSystemwideEngine()
{
    stopTimer();
    haltRouting();
    backend.removeListener (this);
    listeners.clear();
}

void MacSystemwideEngine::resetMeters()
{
    for (auto* meter : { &processor->inputMeter, &processor->outputMeter })
    {
        meter->leftLevel = 0.0f;
        meter->rightLevel = 0.0f;
        meter->leftClip = false;
        meter->rightClip = false;
    }
}

void MacSystemwideEngine::haltRouting()
{
    const bool wasRunning = running.exchange (false);
    callbackEnabled = false;
    backend.stop();
    processor->systemWideEngineRunning = false;

    resetMeters();

    if (wasRunning)
        restoreStandaloneAudio (*processor);
}

bool MacSystemwideEngine::start (const juce::String& deviceUID, ChannelPair)
{
    stopTimer();
    reconnectDelayMs = 0;
    haltRouting();
    callbackEnabled = false;
    closeStandaloneAudio();

    const bool started = backend.start (deviceUID, ChannelPair { 0, 1 },
                                        [this] (const float* const* inputs, float* const* outputs, int numChannels, int numFrames) {
                                            processBlockBridge (inputs, outputs, numChannels, numFrames);
                                        });
    if (! started)
    {
        restoreStandaloneAudio (*processor);
        return false;
    }

    // The first blocks pass as silence until the processor is prepared.
    prepareProcessor();
    callbackEnabled = true;
    running = true;
    processor->systemWideEngineRunning = true;

    settings.setTapDeviceUID (deviceUID);
    settings.setAutoConnect (true);
    settings.store();
    return true;
}

void MacSystemwideEngine::stop()
{
    // Waiting to route again, the framework's device was left closed.
    const bool waiting = isTimerRunning();
    stopTimer();
    reconnectDelayMs = 0;
    haltRouting();
    if (waiting)
        restoreStandaloneAudio (*processor);
    settings.setAutoConnect (false);
    settings.store();
}

void MacSystemwideEngine::prepareProcessor()
{
    processor->prepareToPlay (backend.getSampleRate(), backend.getBufferSize());
    blockLimit = juce::jlimit (1, maxBlockFrames, backend.getBufferSize());
}

void MacSystemwideEngine::processBlockBridge (const float* const* inputs, float* const* outputs, int numChannels, int numFrames)
{
    const int n = juce::jlimit (0, maxBlockFrames, numFrames);

    if (! callbackEnabled.load())
    {
        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], n);
        return;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        if (numChannels > ch && inputs[ch] != nullptr)
            juce::FloatVectorOperations::copy (workBuffer.getWritePointer (ch), inputs[ch], n);
        else
            juce::FloatVectorOperations::clear (workBuffer.getWritePointer (ch), n);
    }

    // The chain takes no block longer than it was prepared for, so a device
    // that delivers more than its buffer size is handed on in pieces. The
    // pieces refer to the work buffer: nothing is allocated here.
    const int limit = blockLimit.load();
    juce::MidiBuffer noMidi;
    for (int start = 0; start < n; start += limit)
    {
        float* channels[] = { workBuffer.getWritePointer (0, start), workBuffer.getWritePointer (1, start) };
        juce::AudioBuffer<float> block (channels, 2, juce::jmin (limit, n - start));
        processor->internalProcessBlock (block, noMidi);
    }

    for (int ch = 0; ch < 2; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::copy (outputs[ch], workBuffer.getReadPointer (ch), n);
}

void MacSystemwideEngine::onDevicesChanged()
{
    listeners.call ([] (Listener& l) { l.onSystemwideDevicesChanged(); });
}

void MacSystemwideEngine::onStateChanged (RoutingState state)
{
    // Reports queue up: only an Error that still stands ended routing that ran.
    if (state == RoutingState::Error && running.load() && backend.getState() == RoutingState::Error)
        routingInterrupted();
    listeners.call ([state] (Listener& l) { l.onSystemwideStateChanged (state); });
}

void MacSystemwideEngine::routingInterrupted()
{
    running = false;
    callbackEnabled = false;
    processor->systemWideEngineRunning = false;
    resetMeters();

    // The framework's own device would only open on the server that just
    // went away (through ALSA's PulseAudio plug-in), or on the device that
    // stopped, and stand in the way of the next start: while routing is
    // tried again it stays closed, and a start that fails gives it back.
    if (backend.lossMayPass() && settings.getAutoConnect())
    {
        lostAtMs = juce::Time::getMillisecondCounter();
        reconnectDelayMs = firstReconnectDelayMs;
        startTimer (reconnectDelayMs);
        return;
    }
    restoreStandaloneAudio (*processor);
}

void MacSystemwideEngine::timerCallback()
{
    stopTimer();
    if (running.load() || ! settings.getAutoConnect())
    {
        reconnectDelayMs = 0;
        if (! running.load())
            restoreStandaloneAudio (*processor);
        return;
    }
    // The same conditions as the automatic start at launch; a service that
    // is not back yet leaves routing stopped, and the next try waits longer.
    RoomcraftAudioProcessor::startSystemWideEngineAutomatically (processor);
    // Running again; or the service answered and refused, which a later try
    // would not change: the error it gave stands (and the failed start gave
    // the framework's device back). Soon after the loss a service may still
    // be coming back whole: only a refused permission ends the tries then.
    const bool settling = juce::Time::getMillisecondCounter() - lostAtMs < settlingWindowMs
                          && backend.getState() != RoutingState::PermissionDenied;
    if (running.load() || ! (backend.lossMayPass() || settling))
    {
        reconnectDelayMs = 0;
        return;
    }
    reconnectDelayMs = juce::jmin (reconnectDelayMs * 2, longestReconnectDelayMs);
    startTimer (reconnectDelayMs);
}

void MacSystemwideEngine::onStreamFormatChanged()
{
    callbackEnabled = false;
    prepareProcessor();
    callbackEnabled = true;
    listeners.call ([] (Listener& l) { l.onSystemwideStateChanged (RoutingState::Running); });
}
