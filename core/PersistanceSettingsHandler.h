#pragma once

#include "core/MVJSONHelper.h"

#include <atomic>
#include <functional>

/** The application settings, "Settings.json", shared by both deliverables.

    The message thread and the update-check thread both change settings and
    store them, so one lock guards the text fields and store(): change
    settings through update(), which applies and stores under that lock. The
    flags are atomics because the audio thread reads zeroLatency. */
class PersistanceSettingsHandler : public MVJSONFileHandler
{
public:
    static const juce::Identifier id_OnboardShown;
    static const juce::Identifier id_NewUpdateVersion;
    static const juce::Identifier id_NewUpdateLink;
    static const juce::Identifier id_SkipThisNewUpdate;
    static const juce::Identifier id_SendUsageData;
    static const juce::Identifier id_PrivacyPopupShown;
    static const juce::Identifier id_ZeroLatetncy;

    explicit PersistanceSettingsHandler (juce::File file);

    /** The user's Music folder / MORVEK / Auralith 2 / Settings / Settings.json. */
    static juce::File defaultFile();

    void load() override;
    void store() override;

    /** Runs change on this object and stores the result, both under the lock. */
    void update (const std::function<void (PersistanceSettingsHandler&)>& change);

    /** A consistent copy of the two update texts. */
    std::pair<juce::String, juce::String> getNewUpdate() const;

    std::atomic<bool> onboardShown { false };
    juce::String newUpdateVersion; // guarded by lock
    juce::String newUpdateLink;    // guarded by lock
    std::atomic<bool> skipThisNewUpdate { false };
    std::atomic<bool> sendUsageData { true };
    std::atomic<bool> privacyPopupShown { false };
    std::atomic<bool> zeroLatency { true };

    juce::CriticalSection lock;

private:
    void setDefaults();
};
