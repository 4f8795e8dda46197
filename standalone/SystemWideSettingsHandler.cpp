#include "standalone/SystemWideSettingsHandler.h"

#include "content/ContentFiles.h"
#include "core/UserFolders.h"

const juce::Identifier SystemWideSettingsHandler::id_TapUID { "tap_device_uid" };
const juce::Identifier SystemWideSettingsHandler::id_AutoConn { "auto_connect" };
const juce::Identifier SystemWideSettingsHandler::id_BufferSize { "buffer_size" };

SystemWideSettingsHandler::SystemWideSettingsHandler (juce::File file) : MVJSONFileHandler (std::move (file), false)
{
}

juce::File SystemWideSettingsHandler::defaultFile()
{
    return UserFolders::settingsFolder().getChildFile (ContentFiles::systemwideFile.toString());
}

void SystemWideSettingsHandler::load()
{
    if (getFile().getFullPathName().isEmpty() || ! getFile().existsAsFile())
        return;

    juce::var json;
    if (! loadFromFile (json).wasOk())
        return;

    // A missing key, or a top level that is not an object, reads as the default.
    tapDeviceUID = json.getProperty (id_TapUID, juce::String()).toString();
    autoConnect = (bool) json.getProperty (id_AutoConn, false);
    bufferSize = (int) json.getProperty (id_BufferSize, 0);
}

void SystemWideSettingsHandler::store()
{
    const auto folder = getFile().getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows as a failed write below, which is ignored too

    // One flat object, keys in ascending code-point order.
    auto* object = new juce::DynamicObject();
    object->setProperty (id_AutoConn, autoConnect);
    object->setProperty (id_BufferSize, bufferSize);
    object->setProperty (id_TapUID, tapDeviceUID);

    storeToFile (juce::var (object));
}
