/*
 * Checks how the system-wide settings are read from and written to their JSON file. Loading never
 * fails outwardly: content it cannot use leaves an empty UID, no automatic connection and size 0,
 * and the file on disk stays as it was. Each test works on the handler's default path inside the
 * test home, and reads back through a new handler so that no value comes from memory.
 */
#include "core/PersistanceSettingsHandler.h"
#include "standalone/SystemWideSettingsHandler.h"
#include "support/ProcessorTestUtils.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
class SystemWideSettings : public FreshHomeTest
{
protected:
    static juce::File file() { return SystemWideSettingsHandler::defaultFile(); }

    static void writeFile (const std::string& content)
    {
        file().getParentDirectory().createDirectory();
        writeBytes (file(), content);
    }
};
} // namespace

TEST_F (SystemWideSettings, LivesBesideTheApplicationSettings)
{
    EXPECT_EQ (file(), PersistanceSettingsHandler::defaultFile().getSiblingFile ("SystemWide.json"));
    EXPECT_TRUE (file().isAChildOf (TestHome::get()));
}

TEST_F (SystemWideSettings, UnusableFilesLeaveTheDefaults)
{
    // The wrapped case has the right keys one level too deep; they are not searched for there.
    const std::pair<const char*, const char*> cases[] = {
        { "empty text", "" },
        { "syntax error", "{\"auto_connect\": true," },
        { "array", "[{\"auto_connect\": true}]" },
        { "wrapped in an object", "{\"SystemWide\": {\"auto_connect\": true, \"tap_device_uid\": \"X\", \"buffer_size\": 64}}" },
        { "empty object", "{}" },
    };
    for (const auto& [what, content] : cases)
    {
        writeFile (content);
        SystemWideSettingsHandler settings;
        settings.load();
        EXPECT_EQ (settings.getTapDeviceUID(), "") << what;
        EXPECT_FALSE (settings.getAutoConnect()) << what;
        // Zero stands for no stored size; the engine then leaves its backend's own size alone.
        EXPECT_EQ (settings.getBufferSize(), 0) << what;
        EXPECT_EQ (file().loadFileAsString(), content) << what << ": load must not write";
    }

    file().deleteFile();
    // First without a file, then with a folder in its place, which cannot be read as text.
    for (const bool asFolder : { false, true })
    {
        if (asFolder)
            file().createDirectory();
        SystemWideSettingsHandler settings;
        settings.load();
        EXPECT_FALSE (settings.getAutoConnect()) << asFolder;
        EXPECT_EQ (settings.getTapDeviceUID(), "") << asFolder;
        EXPECT_EQ (file().isDirectory(), asFolder) << "load must not create the file";
    }
}

TEST_F (SystemWideSettings, ReadsEachKeyAndDefaultsTheMissingOnes)
{
    struct Case
    {
        const char* content;
        const char* uid;
        bool autoConnect;
        int bufferSize;
    };
    // Values of another type are converted, not rejected: 1 reads as true, "128" as 128 and 5 as
    // "5". The negative size comes through unchanged, since it is the engine that ignores sizes
    // not above zero.
    const Case cases[] = {
        { R"({"auto_connect": true, "buffer_size": 256, "tap_device_uid": "ALSA: USB DAC", "other": 1})", "ALSA: USB DAC", true, 256 },
        { R"({"tap_device_uid": "Speakers"})", "Speakers", false, 0 },
        { R"({"auto_connect": 1, "buffer_size": "128"})", "", true, 128 },
        { R"({"buffer_size": -64, "tap_device_uid": 5})", "5", false, -64 },
    };
    for (const auto& c : cases)
    {
        writeFile (c.content);
        SystemWideSettingsHandler settings;
        settings.load();
        EXPECT_EQ (settings.getTapDeviceUID(), c.uid) << c.content;
        EXPECT_EQ (settings.getAutoConnect(), c.autoConnect) << c.content;
        EXPECT_EQ (settings.getBufferSize(), c.bufferSize) << c.content;
        EXPECT_EQ (file().loadFileAsString(), c.content);
    }
}

TEST_F (SystemWideSettings, StoresOneFlatObjectThatReadsBack)
{
    // Makes sure that store() has to create the folder itself.
    ASSERT_FALSE (file().getParentDirectory().exists());
    SystemWideSettingsHandler settings;
    settings.setTapDeviceUID ("ALSA: Headphones");
    settings.setAutoConnect (true);
    settings.setBufferSize (1024);
    settings.store();

    // One flat object, keys in code-point order, in the writer's layout.
    EXPECT_EQ (file().loadFileAsString().removeCharacters ("\r"),
               juce::String ("{\n  \"auto_connect\": true,\n  \"buffer_size\": 1024,\n  \"tap_device_uid\": \"ALSA: Headphones\"\n}"));

    SystemWideSettingsHandler reread;
    reread.load();
    EXPECT_EQ (reread.getTapDeviceUID(), "ALSA: Headphones");
    EXPECT_TRUE (reread.getAutoConnect());
    EXPECT_EQ (reread.getBufferSize(), 1024);
}
