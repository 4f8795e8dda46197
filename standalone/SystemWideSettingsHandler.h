#pragma once

#include "core/MVJSONHelper.h"

/** "SystemWide.json": the standalone application's routing choices across
    launches. Message thread only. */
class SystemWideSettingsHandler : public MVJSONFileHandler
{
public:
    static const juce::Identifier id_TapUID;
    static const juce::Identifier id_AutoConn;
    static const juce::Identifier id_BufferSize;

    explicit SystemWideSettingsHandler (juce::File file = defaultFile());

    /** The user's Music folder / MORVEK / Auralith 2 / Settings / SystemWide.json. */
    static juce::File defaultFile();

    /** A missing, unreadable or unparsable file leaves the values as they are. */
    void load() override;
    /** Write failures are not reported. */
    void store() override;

    /** The UID of the output device routing was last started on; empty when none. */
    const juce::String& getTapDeviceUID() const noexcept { return tapDeviceUID; }
    void setTapDeviceUID (const juce::String& uid) { tapDeviceUID = uid; }

    /** Whether routing starts by itself when the application starts. */
    bool getAutoConnect() const noexcept { return autoConnect; }
    void setAutoConnect (bool on) noexcept { autoConnect = on; }

    /** The buffer size asked of the device in frames; 0 leaves the device's own. */
    int getBufferSize() const noexcept { return bufferSize; }
    void setBufferSize (int frames) noexcept { bufferSize = frames; }

private:
    juce::String tapDeviceUID;
    bool autoConnect = false;
    int bufferSize = 0;
};
