/*
 * Keeps the application settings in memory and moves them to and from a JSON file. Construction
 * sets defaults, load() overwrites them from the file, and update() changes fields and writes all
 * of them back through store(). One re-entrant lock spans each of these steps after construction,
 * so a file is written from one coherent set of texts.
 */
#include "core/PersistanceSettingsHandler.h"

#include "content/ContentFiles.h"
#include "core/UserFolders.h"

// The quoted texts are the keys in the file. If one changes, load() no longer finds the value in
// existing files and takes the default.
const juce::Identifier PersistanceSettingsHandler::id_OnboardShown { "onboard_shown" };
const juce::Identifier PersistanceSettingsHandler::id_NewUpdateVersion { "new_update_version" };
const juce::Identifier PersistanceSettingsHandler::id_NewUpdateLink { "new_update_link" };
const juce::Identifier PersistanceSettingsHandler::id_SkipThisNewUpdate { "new_update_skip_this_version" };
const juce::Identifier PersistanceSettingsHandler::id_SendUsageData { "send_usage_data" };
const juce::Identifier PersistanceSettingsHandler::id_PrivacyPopupShown { "privacy_popup_shown" };
const juce::Identifier PersistanceSettingsHandler::id_ZeroLatetncy { "zero_latency" };

PersistanceSettingsHandler::PersistanceSettingsHandler (juce::File file)
    : MVJSONFileHandler (std::move (file), false)
{
    setDefaults();
}

juce::File PersistanceSettingsHandler::defaultFile()
{
    return UserFolders::settingsFolder().getChildFile (ContentFiles::settingsFile.toString());
}

// The same defaults stand in the header's initialisers and as fallbacks in load(), so a change has
// to be made in all three places.
void PersistanceSettingsHandler::setDefaults()
{
    onboardShown = false;
    newUpdateVersion = {};
    newUpdateLink = {};
    skipThisNewUpdate = false;
    sendUsageData = true;
    privacyPopupShown = false;
    zeroLatency = true;
}

// A missing or unreadable file leaves the current values as they are, whereas a file that parses
// sets every field: one holding only "zero_latency" resets the other six to their defaults.
void PersistanceSettingsHandler::load()
{
    const juce::ScopedLock sl (lock);

    if (getFile().getFullPathName().isEmpty() || ! getFile().existsAsFile())
        return;

    juce::var json;
    if (! loadFromFile (json).wasOk())
        return;

    // A missing key (or a top level that is not an object) means the default.
    auto* object = json.getDynamicObject();
    // The lambda holds a bare pointer into json, which must stay alive until the last read.
    const auto read = [object] (const juce::Identifier& key, juce::var fallback) {
        return object != nullptr && object->hasProperty (key) ? object->getProperty (key) : fallback;
    };

    onboardShown = (bool) read (id_OnboardShown, false);
    newUpdateVersion = read (id_NewUpdateVersion, juce::String()).toString();
    newUpdateLink = read (id_NewUpdateLink, juce::String()).toString();
    skipThisNewUpdate = (bool) read (id_SkipThisNewUpdate, false);
    sendUsageData = (bool) read (id_SendUsageData, true);
    privacyPopupShown = (bool) read (id_PrivacyPopupShown, false);
    zeroLatency = (bool) read (id_ZeroLatetncy, true);
}

void PersistanceSettingsHandler::store()
{
    const juce::ScopedLock sl (lock);

    const auto folder = getFile().getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows as a failed write below, which is ignored too

    // Keys in ascending code-point order.
    auto* object = new juce::DynamicObject();
    object->setProperty (id_NewUpdateLink, newUpdateLink);
    object->setProperty (id_SkipThisNewUpdate, skipThisNewUpdate.load());
    object->setProperty (id_NewUpdateVersion, newUpdateVersion);
    object->setProperty (id_OnboardShown, onboardShown.load());
    object->setProperty (id_PrivacyPopupShown, privacyPopupShown.load());
    object->setProperty (id_SendUsageData, sendUsageData.load());
    object->setProperty (id_ZeroLatetncy, zeroLatency.load());

    // The var takes shared ownership of the object and frees it when the last reference goes, so
    // there is no delete here.
    storeToFile (juce::var (object));
}

void PersistanceSettingsHandler::update (const std::function<void (PersistanceSettingsHandler&)>& change)
{
    const juce::ScopedLock sl (lock);
    // The lock can be taken again by the same thread, so store() and a callback that calls
    // getNewUpdate() don't deadlock. Other threads wait until the file is written, so the callback
    // should be short.
    change (*this);
    store();
}

std::pair<juce::String, juce::String> PersistanceSettingsHandler::getNewUpdate() const
{
    // Both texts are copied under one lock, so a version can't be paired with the link of another
    // update made through update().
    const juce::ScopedLock sl (lock);
    return { newUpdateVersion, newUpdateLink };
}
