#pragma once

#include "backend/EventTracker.h"
#include "content/ContentLicenseListener.h"
#include "content/ContentLicensesStatusHandler.h"
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BackgroundRequests.h"
#include "core/MVPluginProcessorBase.h"
#include "core/PersistanceSettingsHandler.h"
#include "dsp/BalanceDSP.h"
#include "dsp/BypassDelay.h"
#include "dsp/ConvolutionDSPBase.h"
#include "dsp/DelayedDryMixer.h"
#include "dsp/MVInvOversampling.h"
#include "dsp/ParametricEQ.h"
#include "dsp/SpatialWrapper.h"
#include "standalone/MacSystemwideEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** The levels of one meter: written by the audio thread, read by the editor's timer. */
struct LevelMeterData
{
    std::atomic<double> sampleRate { 44100.0 };
    float clipThreshold = 1.0f;
    std::atomic<float> leftLevel { 0.0f };
    std::atomic<float> rightLevel { 0.0f };
    std::atomic<bool> leftClip { false };
    std::atomic<bool> rightClip { false };

    void reset (double rate);
    /** One or two channels: the largest absolute sample per side; other counts leave the levels. */
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples);
};

/** Calls its listener on every tick once started; restarting moves the next tick. */
class InternalChangeWatcher : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void notifyInternalChange() = 0;
    };

    void timerCallback() override
    {
        if (listener != nullptr)
            listener->notifyInternalChange();
    }

    Listener* listener = nullptr;
};

/** The product's audio processor: one per plug-in instance, one in the
    standalone application. */
class RoomcraftAudioProcessor : public MVPluginProcessorBase,
                                public ContentLicenseListener,
                                public SpatialWrapper::SpatialWrapperRampListener,
                                public InternalChangeWatcher::Listener
{
public:
    RoomcraftAudioProcessor();
    ~RoomcraftAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MVPluginProcessorBase::processBlock;

    /** The host's own bypass: the input, as late as the latency the host was told. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MVPluginProcessorBase::processBlockBypassed;

    /** The whole chain on one block; the standalone application's system-wide
        engine calls it directly from its real-time callback. */
    void internalProcessBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    juce::AudioProcessorEditor* createEditor() override;

    /** Writes "PersistentState.xml" and hands the host the same state. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores from "PersistentState.xml"; the bytes passed are ignored, so
        every instance starts from the state saved last. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void nonParamsDataUpdated (bool fromState, bool fromPreset) override;
    void createNonParDataManager() override;

    /** Once a second (every tenth tick) collects the downloads that finished. */
    void extraTimerFunction() override;

    /** Reads every installed download into the catalogue and tells the editor which finished. */
    void checkAsyncDownloadsResults();

    void coeffsJustSwitched() override;

    //==============================================================================
    // Reports of the synchronisation coordinator, on its worker threads.
    void loginCallback (TokensDescription tokens) override;
    void previewsSpacesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) override;
    void previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) override;
    void binauralProfilesCallback (const juce::Array<juce::int64>& ids) override;
    void newsUpdatedCallback() override;
    void startUpRoutineStarted() override;
    void startUpRoutineFinished() override;
    void softwareUpdateCallback (SoftwareUpdateDescription update) override;

    /** Starts the start-up synchronisation (ignored while it runs) and asks the editor to refresh its content views. */
    void startStartUpRoutine();
    void synchronizeRequested() { startStartUpRoutine(); }

    /** Starts a login with these credentials; the result arrives through
        loginCallback. Ignored while a login runs. */
    void loginUser (const juce::String& userName, const juce::String& password, bool unused = false);

    /** Opens the page where the user orders a new binaural profile: the
        account's own training link when the backend gave an https one,
        otherwise the product's page. */
    void newProfileButtonKicked();
    void notifyInternalChange() override;

    //==============================================================================
    // Operations of the editor (message thread).
    void spaceWasSelected (juce::int64 spaceId);
    void setHeadtrackerState (bool on);
    void setSpatialEngineState (bool on);
    void setSpatialEngineOrder (int order);
    void orderSpacesDirectionWasChanged (bool direction);
    void orderHeadphonesDirectionWasChanged (bool direction);
    void setSendUsageData (bool on);
    void outEQWasUpdated();

    /** Copies of the running EQs' bands, taken under their locks: the audio
        thread rewrites the room EQ's after a room swap, a state restore the
        output EQ's on whatever thread the host calls it. */
    morvek::ParametricEQ<7>::Bands getRoomEQBands() const;
    morvek::ParametricEQ<7>::Bands getOutputEQBands() const;

    /** Held while the output EQ's bands are written or read outside the audio thread. */
    juce::CriticalSection outputEQLock;
    void resetOutEQ();
    void roomEQsWereUpdated();
    void resetRoomEQ (juce::int64 spaceId);
    void setRoomEqEnabled (juce::int64 spaceId, bool on);
    void clearDynamicContent();

    /** Reports a content choice to the usage tracker; choices made before the
        network side starts are held until then. */
    void trackContentSelected (const ContentDescriptionVariant& content, bool edited, float value);

    /** Tells the host that the state changed although no automatable parameter
        did; in the standalone application it also (re)starts the 500 ms rewrite
        of "PersistentState.xml". */
    void notifyHostAboutInternalChange();

    /** Clears the DSP state at the next block (any thread). */
    void suspendAllDSPblocks();

    /** True while the standalone application's system-wide engine drives the
        chain; the framework's own device path then outputs silence. */
    std::atomic<bool> systemWideEngineRunning { false };

    //==============================================================================
    std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader;
    std::shared_ptr<RoomcraftDCLoader> contentLoader;
    /** Null until the processor builds it at start-up. */
    std::shared_ptr<ContentLicensesStatusHandler> coordinator;
    /** Backend requests the editor starts (download links, logout); declared
        after the coordinator, so they end before it goes. */
    BackgroundRequests backgroundRequests;

    PersistanceSettingsHandler settings;

    LevelMeterData inputMeter, outputMeter;
    bool rateUnsupported = false;

    juce::AudioBuffer<float> engineInput, engineOutput;
    int maxBlockSize = 4096;
    int engineSampleRate = 0;
    std::shared_ptr<MVInvOversampling<float>> rateStages;
    bool resamplingActive = false;
    std::atomic<int> reportedLatency { 0 };
    juce::AudioBuffer<float> workBuffer;

    /** The host's bypass and the offline auto-bypass: the input delayed by the reported latency. */
    BypassDelay bypassDelay;

    /** Around the rate stages, which take whole multiples of the rate factor: the
        samples of a block that do not fill one wait for the next block, and what
        was processed ahead waits to be handed out (rate factor - 1 samples of
        latency, so that any block length gives the same output). */
    juce::AudioBuffer<float> rateInput, rateOutput;
    int rateInputCount = 0, rateOutputCount = 0;

    HeadphoneCompensationDSP headphoneCompensation;
    HeadphoneSimulationDSP headphoneSimulation;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> modeFade { 1.0 };
    int currentMode = 1;
    std::atomic<int> targetMode { 0 };
    bool modeCrossfading = false;
    bool modeFadeOutStarted = false;
    juce::AudioBuffer<float> alignmentDelay;
    int alignmentDelayLength = 0;
    /** Set by the room stage's swap, inside the block that carries the old room's last
        faded samples; audio thread only. */
    bool roomSwapped = false;
    /** The previous room's EQ after a swap, until what it held has played out; audio thread only. */
    morvek::ParametricEQ<7> previousRoomEQ;
    bool previousRoomEQRinging = false;
    bool autoBypassActive = false;

    SpatialWrapper spatialWrapper;

    DelayedDryMixer globalMixer { maximumGlobalLatency };
    DelayedDryMixer compensationMixer { maximumCompensationLatency };

    std::atomic<bool> pluginOff { false };
    // Written by parameter changes on the host's threads and by state restores.
    std::atomic<float> volumeRestoreDb { 0.0f }, volumeDb { 0.0f };
    juce::dsp::Gain<float> inputGain, postDryGain, passThroughGain, outputGain;
    BalanceDSP<float> balance;
    morvek::ParametricEQ<7> outputEQ, roomEQ;
    std::atomic<bool> roomEQOn { true }, outputEQOn { true };

    bool bypassOn = false;
    bool bypassTimingStarted = false;
    juce::int64 runStartMs = 0;
    juce::int64 bypassStartMs = 0;
    double bypassSeconds = 0.0;

    /** Shared with the synchronisation coordinator, which makes it; null until then. */
    std::shared_ptr<EventTracker> usageTracker;

    /** The standalone application's system-wide audio path; null in the plug-in. */
    std::unique_ptr<MacSystemwideEngine> systemWideEngine;

    InternalChangeWatcher internalChangeWatcher;

    /** Set as the constructor's last step. */
    std::atomic<bool> constructed { false };

    /** Set at the first tick: the start-up routine has been started and usage
        events are sent rather than held. */
    std::atomic<bool> networkStarted { false };

    int collectTick = -1;
    const int collectEvery = 10;
    /** A compensations reload waits for a previous load that did not stop in time (message thread). */
    bool compensationsRestartPending = false;

    /** Largest dry delays the two mixers can give without being rebuilt. */
    static constexpr int maximumGlobalLatency = 8192;
    static constexpr int maximumCompensationLatency = 1024;

    /** Wall-clock milliseconds, as the off-time measurement counts them. */
    static juce::int64 nowMs();

    /** Posted by the standalone application's constructor: starts the system-wide
        engine on the stored device when automatic connection is on, capture is
        permitted and the device still exists. Does nothing for a processor that
        is gone or has no engine; shows nothing and retries nothing. */
    static void startSystemWideEngineAutomatically (juce::WeakReference<RoomcraftAudioProcessor> processor);

private:
    void setGainTarget (std::atomic<float>& target, float gain);
    void applyParameterTargets();
    void reconfigureCompensationMixer (int latencySamples);
    int hostLatencyFor (int engineLatency) const;
    void reportLatency (int hostLatency);
    bool leaveToSystemWideEngine (juce::AudioBuffer<float>& buffer);
    void processThroughRateStages (int numHostChannels, int n);
    void runEngineStages (int numHostChannels, int m);
    void runModeStep (int numHostChannels, int m);
    void applyAlignmentDelay (int m);
    /** After the block of a room swap has passed the room EQ: the new room's EQ. */
    void takeOverSwappedRoom (int m);
    /** The previous room's EQ playing out what it holds, added to the block. */
    void ringOutPreviousRoomEQ (int m);
    void updateOffTime (bool off);
    void loadLocalContent();
    void startNetworkSide();
    /** The room EQ of a space; its filter state is cleared at the next block. */
    void loadRoomEQ (juce::int64 spaceId);
    bool installDownloadedCompensation (const juce::File& folder, juce::int64 id, juce::String& text);
    void restartCompensationsLoad();
    /** Plays the stored headphone compensation while the catalogue offers it,
        else "Default", which is what the menu shows then; the stored choice is
        kept and plays again once it is offered. A catalogue being reloaded is
        incomplete: what plays stays until reloadEnded. Message thread. */
    void applyStoredCompensation (bool reloadEnded = false);
    void postDynamicContentChanged();
    template <typename Entry, typename Map>
    void removeUnlisted (Map& map, juce::CriticalSection& lock, const juce::Array<juce::int64>& ids, eDCType type, bool keepDefault);

    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }
    juce::String wrapperTypeName() const;

    // Targets written by parameter changes on any thread, applied by the audio thread at block start.
    std::atomic<float> inputGainTarget { 1.0f }, outputGainTarget { 0.8912509f };
    std::atomic<float> globalMixTarget { 1.0f }, compensationMixTarget { 1.0f };
    std::atomic<bool> suspendRequested { false };
    // Filter state the audio thread clears at its next block (it is inside those filters otherwise).
    std::atomic<bool> roomEQResetRequested { false };

    /** Usage events of selections made before the network side started. */
    struct HeldUsageEvent
    {
        ContentDescriptionVariant content;
        bool edited = false;
        float value = 1.0f;
    };
    juce::CriticalSection heldUsageEventsLock;
    std::vector<HeldUsageEvent> heldUsageEvents;
    /** Whether usage tracking sends, as last switched by the processor. */
    std::atomic<bool> usageTrackingOn { false };
    int rateFactor = 1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RoomcraftAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomcraftAudioProcessor)
};
