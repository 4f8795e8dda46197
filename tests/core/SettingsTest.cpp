/*
 * Checks how the user's settings travel between their JSON file and the handler's members. Loading
 * fills the members from the file or with defaults, storing writes them all, and update applies a
 * change and then stores. The cases run from a first start through damaged and partly wrong files
 * to two threads writing at once. They expect a home without settings, so each test writes
 * whatever file it needs.
 */
#include "core/PersistanceSettingsHandler.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class Settings : public FreshHomeTest
{
protected:
    static juce::File file() { return PersistanceSettingsHandler::defaultFile(); }

    // Two of the defaults are true, sendUsageData and zeroLatency, so a load that merely cleared
    // everything would fail here.
    static void expectDefaults (const PersistanceSettingsHandler& s, const std::string& what)
    {
        EXPECT_FALSE (s.onboardShown.load()) << what;
        EXPECT_TRUE (s.newUpdateVersion.isEmpty()) << what;
        EXPECT_TRUE (s.newUpdateLink.isEmpty()) << what;
        EXPECT_FALSE (s.skipThisNewUpdate.load()) << what;
        EXPECT_TRUE (s.sendUsageData.load()) << what;
        EXPECT_FALSE (s.privacyPopupShown.load()) << what;
        EXPECT_TRUE (s.zeroLatency.load()) << what;
    }
};
} // namespace

TEST_F (Settings, FirstStartWritesTheDefaults)
{
    // Not even the folder may exist yet, so this shows that building a processor creates both the
    // folder and the file.
    ASSERT_FALSE (file().getParentDirectory().exists());
    RoomcraftAudioProcessor processor;
    ASSERT_TRUE (file().existsAsFile());

    juce::var json;
    ASSERT_TRUE (MVJSONHelper::loadFile (file(), json).wasOk());
    auto* object = json.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());
    // The complete list is compared in ascending order, so a new setting also has to be added here
    // at its sorted place.
    EXPECT_EQ (keys, (juce::StringArray { "new_update_link", "new_update_skip_this_version", "new_update_version",
                                          "onboard_shown", "privacy_popup_shown", "send_usage_data", "zero_latency" }));
    EXPECT_TRUE ((bool) json["send_usage_data"]);
    EXPECT_TRUE ((bool) json["zero_latency"]);
    EXPECT_TRUE (json["new_update_link"].isString());
}

TEST_F (Settings, UnusableFilesLoadAsDefaults)
{
    // The last text holds send_usage_data as false before it breaks off. Expecting true shows that
    // nothing is kept from a text that fails to parse.
    const std::pair<const char*, const char*> cases[] = {
        { "empty object", "{}" },
        { "array", "[]" },
        { "empty text", "" },
        { "syntax error", "{\"send_usage_data\": false," },
    };

    for (const auto& [what, content] : cases)
    {
        file().getParentDirectory().createDirectory();
        file().replaceWithText (content);
        PersistanceSettingsHandler settings (file());
        settings.load();
        expectDefaults (settings, what);
    }

    // The file has to go first, because a folder can't be created under a name already in use. A
    // path that exists but isn't a file must also end in the defaults.
    file().deleteFile();
    file().createDirectory();
    PersistanceSettingsHandler onAFolder (file());
    onAFolder.load();
    expectDefaults (onAFolder, "folder");
}

TEST_F (Settings, RoundTripWithMissingAndMistypedKeys)
{
    file().getParentDirectory().createDirectory();
    // Numbers stand in for two of the booleans and are converted: zero_latency 0 loads as false
    // and onboard_shown 1 as true.
    file().replaceWithText (R"({"zero_latency": 0, "onboard_shown": 1, "new_update_version": "2.1.0",
                              "unknown": true, "send_usage_data": false})");

    PersistanceSettingsHandler settings (file());
    settings.privacyPopupShown = true; // a missing key takes its default, not what was held before
    settings.load();
    EXPECT_FALSE (settings.zeroLatency.load());
    EXPECT_TRUE (settings.onboardShown.load());
    EXPECT_FALSE (settings.sendUsageData.load());
    EXPECT_FALSE (settings.privacyPopupShown.load());
    EXPECT_EQ (settings.newUpdateVersion, "2.1.0");

    // The change is on disk once update returns, which the second handler confirms by reading the
    // file itself. Values loaded earlier are written back with it, so zero_latency stays false,
    // while the unknown key is dropped.
    settings.update ([] (PersistanceSettingsHandler& s) {
        s.newUpdateLink = "https://example.invalid/update";
        s.skipThisNewUpdate = true;
    });

    PersistanceSettingsHandler reread (file());
    reread.load();
    EXPECT_EQ (reread.newUpdateLink, "https://example.invalid/update");
    EXPECT_TRUE (reread.skipThisNewUpdate.load());
    EXPECT_FALSE (reread.zeroLatency.load());
    EXPECT_FALSE (file().loadFileAsString().contains ("unknown"));
}

TEST_F (Settings, ABrokenFileIsReplacedOnTheNextStore)
{
    file().getParentDirectory().createDirectory();
    file().replaceWithText ("{ not json");

    PersistanceSettingsHandler settings (file());
    // Loading the broken text leaves the defaults in the members, and storing then writes these
    // over it, so the file parses again.
    settings.load();
    settings.store();

    juce::var json;
    EXPECT_TRUE (MVJSONHelper::loadFile (file(), json).wasOk());
    EXPECT_TRUE ((bool) json["send_usage_data"]);
}

TEST_F (Settings, WritersOnTwoThreadsNeverGarbleTheFile)
{
    PersistanceSettingsHandler settings (file());
    // No folder has been made in this test, so the first store has to create it together with the
    // file.
    settings.store();

    // The update-check thread and the message thread both store; each write
    // must leave a complete file whatever the interleaving.
    auto writer = [&settings] (const juce::String& prefix) {
        // The link grows from 0 to 49 copies of the prefix and then starts again at 0, so short
        // files often follow long ones. Leftover text from a longer write would break the JSON.
        for (int i = 0; i < 200; ++i)
            settings.update ([&] (PersistanceSettingsHandler& s) {
                s.newUpdateVersion = prefix + juce::String (i);
                s.newUpdateLink = juce::String::repeatedString (prefix, i % 50);
            });
    };
    std::thread a (writer, "a"), b (writer, "bb");
    // Both threads use the handler by reference, so they must end before the file is judged and
    // before the handler goes out of scope.
    a.join();
    b.join();

    juce::var json;
    ASSERT_TRUE (MVJSONHelper::loadFile (file(), json).wasOk()) << file().loadFileAsString();
    // Each thread's last pass has i = 199, and whichever stores last decides the file, so these
    // are the only two valid results.
    EXPECT_TRUE (json["new_update_version"].toString() == "a199" || json["new_update_version"].toString() == "bb199");
}
