/*
 * Tests the settings panel both as the plug-in and as the standalone application show it. The
 * fixture builds the panel by itself, with a recorder standing where the editor would listen and
 * with alerts collected as text, so a test clicks controls by ID and then reads the events,
 * labels, stored files or alerts that result. The standalone tests run on simulated audio devices
 * that are set up before the panel is built, and they pump the message queue wherever the engine
 * answers later. Two tests use a whole editor instead: one for switches that write the settings
 * file, one comparing the links with the labels around them.
 */
#include "BinaryData.h"
#include "core/RoomcraftAudioProcessor.h"
#include "platform/LoginItem.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
// The AudioProcessor constructor takes its wrapper type from this static setting, so it has to be
// set first. It is put back to undefined afterwards so that a processor made later does not
// inherit it.
std::unique_ptr<RoomcraftAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->stopTimer();
    return processor;
}

/** The settings panel alone, as the editor builds it, in the plug-in or the
    standalone application (on a simulated machine). */
class SettingsPanel : public FreshHomeTest
{
protected:
    // May be called more than once in a test, but the old panel must be reset first: the first
    // line replaces the processor, and the panel holds a reference to it.
    void build (juce::AudioProcessor::WrapperType type)
    {
        processor = makeProcessor (type);
        UiTest::dispatchPending(); // the standalone application's automatic start, which finds nothing stored
        // Here editor is the recorder, so whatever the panel reports to its listener can be read
        // back from editor.events.
        panel = std::make_unique<SettingsComponent> (images, &editor, *processor, processor->getPrivateSpecs());
        // The same bounds the panel has in the real window.
        panel->setBounds (0, 32, 1096, 361);
        // Takes the place of the alert window and keeps title and message as one line, \"title:
        // message\".
        panel->content.showAlert = [this] (const SystemAudioSettings::Alert& alert) { alerts.add (alert.title + ": " + alert.message); };
    }

    void TearDown() override
    {
        // The panel goes first, because it refers to the processor.
        panel.reset();
        processor.reset();
    }

    SettingsInnerComponent& content() { return panel->content; }

    /** The list entries that show, in list order. */
    juce::StringArray listEntries() const
    {
        juce::StringArray shown;
        for (auto* button : panel->categoryButtons)
            if (button->isVisible())
                shown.add (button->getOnText());
        return shown;
    }

    /** The text of the highlighted entry. */
    juce::String highlighted() const
    {
        // The highlight is a background moved behind an entry, so the highlighted entry is the one
        // at the same position. With no match the result is an empty string.
        for (auto* button : panel->categoryButtons)
            if (button->isVisible() && button->getPosition() == panel->categoryList.background.getPosition())
                return button->getOnText();
        return {};
    }

    // Skips items that are not rows, and rows that were built but not added to a parent, as
    // happens with rows that do not belong to the current wrapper type.
    juce::StringArray rowTitles (CategoryComponent& category) const
    {
        juce::StringArray titles;
        for (auto* row : category.content.items)
            if (auto* r = dynamic_cast<SettingsRow*> (row); r != nullptr && r->getParentComponent() != nullptr)
                titles.add (r->getTitleLabel().getText());
        return titles;
    }

    juce::StringArray comboTexts (juce::ComboBox& box) const
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    void snapshot (const juce::String& state)
    {
        UiTest::saveSnapshot (UiTest::render (*panel, 1.0f), state);
    }

    // Declared first so that the simulated audio system outlives the processor and the panel.
    SimulatedSystemAudio system;
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };
    UiTest::RecordingControlsListener editor;
    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::unique_ptr<SettingsComponent> panel;
    // Collected over the whole test; building a new panel does not empty it.
    juce::StringArray alerts;
};

class SettingsPanelStandalone : public SettingsPanel
{
protected:
    void SetUp() override
    {
        SettingsPanel::SetUp();
        // The devices have to exist before build(), since the panel fills its lists while it is
        // constructed.
        scriptCommonDevices (system);
    }
};
} // namespace

TEST_F (SettingsPanel, ThePlugInShowsItsOwnCategoriesAndTheListFollowsTheScrolling)
{
    build (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_FALSE (panel->runningAsApp);
    EXPECT_EQ (listEntries(), (juce::StringArray { "User account", "Version", "Options", "Resources" }));
    EXPECT_FALSE (content().audioCategory.isVisible());
    // The hidden audio category leaves no gap at the top of the column.
    EXPECT_EQ (content().accountCategory.getY(), 0) << "the column starts with the account";
    EXPECT_EQ (rowTitles (content().optionsCategory),
               (juce::StringArray { "Auto-bypass on render", "Retrigger onboarding", "Send usage data?", "Zero latency" }));
    EXPECT_EQ (panel->titleLabel.getBounds(), juce::Rectangle<int> (400, 0, 296, 32));
    EXPECT_EQ (panel->viewport.getBounds(), juce::Rectangle<int> (305, 38, 785, 320));
    EXPECT_EQ (content().getWidth(), 777);
    snapshot ("plugin");

    // A category's entry scrolls it to the top; the highlight follows through the viewport.
    const struct
    {
        int categoryIndex;
        const char* entry;
    } clicks[] = { { 4, "Options" }, { 3, "Version" }, { 2, "User account" } };
    for (const auto& c : clicks)
    {
        // In the category list the button's ID is the category's index, with 0 for Audio and 5 for
        // Resources.
        UiTest::click (*panel, c.categoryIndex);
        const auto top = content().categoryFor (c.categoryIndex)->getY();
        // The viewport cannot scroll past the end of its content. With a view 320 high and a
        // column of 900, a category at 700 stops at 900 - 320 = 580.
        const auto reachable = juce::jmin (top, content().getHeight() - panel->viewport.getViewHeight());
        EXPECT_EQ (panel->viewport.getViewPositionY(), reachable) << c.entry;
        EXPECT_EQ (highlighted(), c.entry) << c.entry;
        EXPECT_TRUE (editor.events.empty()) << "the list reports to the panel only";
    }
    UiTest::click (*panel, 4);
    snapshot ("plugin-options");

    // At the very end the last category is highlighted although its top never reaches the probe line.
    panel->viewport.setViewPosition (0, content().getHeight());
    // The viewport has limited the requested position to the furthest it can scroll. The probe
    // line lies a quarter of the view below its top, 80 pixels for a view of 320.
    const auto probe = panel->viewport.getViewPositionY() + (int) (panel->viewport.getViewHeight() * 0.25);
    // If the last category did reach the line, ordinary scrolling would highlight it and the check
    // below would not cover the end of the list.
    EXPECT_LT (probe, content().resourcesCategory.getY()) << "the fixture must show the end rule";
    EXPECT_EQ (highlighted(), "Resources");
    snapshot ("plugin-end");
}

TEST_F (SettingsPanel, SwitchesAndLinksReportToTheEditorAndCloseAndLogOutToThePanel)
{
    build (juce::AudioProcessor::wrapperType_VST3);
    panel->setVisible (true);
    for (int id : { 26, 27, 29, 30, 31, 33, 34, 35 })
        UiTest::click (*panel, id);
    // Keeps the button clicks alone, so other kinds of events do not disturb the comparison.
    std::vector<juce::int64> reported;
    for (const auto& e : editor.events)
        if (e.action == ControlAction::buttonClicked)
            reported.push_back (e.tag);
    // Equality of the whole list also shows that no click was reported twice and that the order
    // was kept.
    EXPECT_EQ (reported, (std::vector<juce::int64> { 26, 27, 29, 30, 31, 33, 34, 35 }));
    EXPECT_TRUE (panel->isVisible());

    // Log out without a callback does nothing; with one it logs out and closes.
    UiTest::click (*panel, SettingsComponent::logOutButtonId);
    EXPECT_TRUE (panel->isVisible());
    int logouts = 0, logins = 0;
    // The callback returns true, since the count is above 0 after the increment, and the panel
    // closes after the click.
    panel->logoutCallback = [&] { return ++logouts > 0; };
    panel->setLoggedIn (true);
    UiTest::click (*panel, SettingsComponent::logOutButtonId);
    EXPECT_EQ (logouts, 1);
    EXPECT_FALSE (panel->isVisible());

    // Logged out, the same button opens the login instead.
    panel->loginCallback = [&] { ++logins; };
    panel->setLoggedIn (false);
    EXPECT_EQ (content().settingsLogOutButton.getOnText(), "Log in");
    // The log-out click has hidden the panel, so it has to be shown again for its closing to be
    // observable.
    panel->setVisible (true);
    UiTest::click (*panel, SettingsComponent::logOutButtonId);
    EXPECT_EQ (logins, 1);
    // Unchanged, so the click went to the login callback and not to both.
    EXPECT_EQ (logouts, 1);
    EXPECT_FALSE (panel->isVisible());

    panel->setVisible (true);
    UiTest::click (*panel, SettingsComponent::closeButtonId);
    EXPECT_FALSE (panel->isVisible());
}

TEST_F (SettingsPanel, EverySwitchOfTheWindowWritesTheSettingsFile)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& settings = editor.settingsPanel;
    settings.setVisible (true);
    // Reads the file through a new handler on each call, so the result is what was written and not
    // what the running processor has in memory.
    const auto stored = [] {
        PersistanceSettingsHandler file (PersistanceSettingsHandler::defaultFile());
        file.load();
        return std::pair { file.sendUsageData.load(), file.zeroLatency.load() };
    };
    // The expectations are relative to this, so the test does not depend on the default values.
    const auto before = stored();

    // ID 30 flips the first value and 33 the second. Two clicks on each lead through the four
    // combinations and back to the start, which also shows that writing one setting keeps the
    // other.
    const struct
    {
        int id;
        std::pair<bool, bool> after;
    } flips[] = {
        { 30, { ! before.first, before.second } },
        { 33, { ! before.first, ! before.second } },
        { 30, { before.first, ! before.second } },
        { 33, { before.first, before.second } },
    };
    for (const auto& f : flips)
    {
        clickIn (settings, f.id);
        EXPECT_EQ (stored(), f.after) << f.id;
    }

    // The auto-bypass switch is the parameter's.
    auto& autoBypass = *settings.content.autoBypassToggle;
    // The toggle's component ID doubles as the ID of the parameter it controls.
    const auto* parameter = fixture.processor().getPrivateTree().getParameter (autoBypass.getComponentID());
    ASSERT_NE (parameter, nullptr);
    const auto was = parameter->getValue();
    autoBypass.triggerClick();
    // triggerClick only posts the click, so the parameter changes once the message has been
    // delivered.
    UiTest::dispatchPending();
    EXPECT_NE (parameter->getValue(), was);
}

//==============================================================================
TEST_F (SettingsPanelStandalone, ShowsTheAudioCategoryAndLaunchAtLogin)
{
    build (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (panel->runningAsApp);
    EXPECT_EQ (listEntries(), (juce::StringArray { "Audio", "User account", "Version", "Options", "Resources" }));
    EXPECT_EQ (content().audioCategory.getY(), 0);
    EXPECT_EQ (rowTitles (content().audioCategory), (juce::StringArray { "Tap output device", "Buffer size", "Standalone status" }));
    // Compared with the plug-in, the auto-bypass row is gone and the launch-at-login row has come
    // in.
    EXPECT_EQ (rowTitles (content().optionsCategory),
               (juce::StringArray { "Retrigger onboarding", "Send usage data?", "Launch at login", "Zero latency" }));
    EXPECT_EQ (comboTexts (content().tapDeviceCombo), (juce::StringArray { "Speakers [DEFAULT]", "USB DAC" }));
    EXPECT_EQ (content().statusLabel.getText(), "Disconnected");
    EXPECT_EQ (content().connectButton.getOnText(), "Connect");
    EXPECT_EQ (content().refreshButton.getTooltip(), "Refresh endpoints");
    snapshot ("standalone");

    UiTest::click (*panel, 5);
    EXPECT_EQ (highlighted(), "Resources");
    UiTest::click (*panel, 0);
    EXPECT_EQ (panel->viewport.getViewPositionY(), 0);
    EXPECT_EQ (highlighted(), "Audio");
}

TEST_F (SettingsPanelStandalone, TheStoredDeviceGoneSelectsTheDefaultAndItsSizes)
{
    const struct
    {
        const char* stored;
        const char* selected;
        juce::StringArray sizes;
        const char* size;
    } cases[] = {
        { "usb-dac", "USB DAC", { "64 samples", "128 samples", "256 samples", "512 samples" }, "512 samples" },
        { "unplugged", "Speakers [DEFAULT]",
          { "32 samples", "64 samples", "128 samples", "256 samples", "512 samples", "1024 samples", "2048 samples" }, "512 samples" },
    };
    for (const auto& c : cases)
    {
        // SetUp prepares the home folder once per test, so the loop clears it to keep one case
        // from seeing the file of the one before.
        TestHome::clear();
        SystemWideSettingsHandler settings;
        settings.setTapDeviceUID (c.stored);
        // The cleared home may not have the folder yet, and the file needs it.
        settings.getFile().getParentDirectory().createDirectory();
        settings.store();
        // The stored device is looked up among the simulated ones: \"usb-dac\" is found, while
        // \"unplugged\" is not and falls back to the default device with that device's list of
        // sizes.
        build (juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_EQ (content().tapDeviceCombo.getText(), c.selected) << c.stored;
        EXPECT_EQ (comboTexts (content().bufferSizeCombo), c.sizes) << c.stored;
        EXPECT_EQ (content().bufferSizeCombo.getText(), c.size) << c.stored;
        // Must happen before the next build(), which destroys the processor this panel refers to.
        panel.reset();
    }
}

TEST_F (SettingsPanelStandalone, ConnectsChangesTheBufferSizeAndDisconnects)
{
    build (juce::AudioProcessor::wrapperType_Standalone);
    auto& engine = *processor->systemWideEngine;
    // Items are counted from 1 here, so 2 picks \"USB DAC\", the second entry.
    UiTest::selectComboItem (*panel, 41, 2);
    EXPECT_FALSE (engine.isRunning()) << "choosing a device waits for Connect";
    // These are still the seven sizes of the default speakers, although the other device is
    // already chosen.
    EXPECT_EQ (comboTexts (content().bufferSizeCombo).size(), 7) << "the sizes follow the device at the next refresh";
    UiTest::click (*panel, 43);
    EXPECT_EQ (content().tapDeviceCombo.getText(), "USB DAC") << "the refresh keeps the chosen device";
    EXPECT_EQ (comboTexts (content().bufferSizeCombo), (juce::StringArray { "64 samples", "128 samples", "256 samples", "512 samples" }));

    UiTest::click (*panel, 42);
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return engine.isRunning(); }));
    // The engine may run before the label says so, hence a second wait. The text combines the
    // device's name, its sample rate and the buffer size in use.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return content().statusLabel.getText() == "Connected to USB DAC  |  44100 Hz, 512 frames"; }))
        << content().statusLabel.getText();
    EXPECT_EQ (content().connectButton.getOnText(), "Disconnect");
    // The device cannot be changed while it is connected; disconnecting enables the list again.
    EXPECT_FALSE (content().tapDeviceCombo.isEnabled());
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    snapshot ("connected");

    // A size chosen while connected reaches the device; the status shows it once the device reports it.
    UiTest::selectComboItem (*panel, 44, 2);
    // Waits for the device's own report, so 128 in the text means that the running stream changed
    // and not just the selection.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return content().statusLabel.getText() == "Connected to USB DAC  |  44100 Hz, 128 frames"; }))
        << content().statusLabel.getText();
    // Loaded from the file by a separate handler, to show that the choice was saved.
    SystemWideSettingsHandler stored;
    stored.load();
    EXPECT_EQ (stored.getBufferSize(), 128);

    UiTest::click (*panel, 42);
    // Read right after the click, without pumping: disconnecting is complete when the click
    // returns.
    EXPECT_FALSE (engine.isRunning());
    EXPECT_EQ (content().statusLabel.getText(), "Disconnected");
    EXPECT_EQ (content().connectButton.getOnText(), "Connect");
    EXPECT_TRUE (content().tapDeviceCombo.isEnabled());
}

TEST_F (SettingsPanelStandalone, FailuresShowAnAlertAndStayInTheStatus)
{
    build (juce::AudioProcessor::wrapperType_Standalone);

    // A refused permission.
    system.preflightAnswer = 1;
    system.requestAnswer = false;
    UiTest::click (*panel, 42);
    // The alert arrives later through the message queue, so the test pumps until there is one.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! alerts.isEmpty(); }));
    EXPECT_TRUE (alerts[0].startsWith ("Permission required: System Audio Recording permission is required")) << alerts[0];
    // A refused permission leaves the status as it was, whereas the failed start further down is
    // kept there as an error.
    EXPECT_EQ (content().statusLabel.getText(), "Disconnected");

    // The device vanishes before Connect: the start fails and says why.
    system.preflightAnswer = 0;
    // Emptied so that the next wait cannot end on the alert from before.
    alerts.clear();
    // Removes the speakers, which the panel still has selected from when it was built. The start
    // therefore asks for a device that is gone.
    system.devices.erase (system.devices.begin());
    UiTest::click (*panel, 42);
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! alerts.isEmpty(); }));
    EXPECT_EQ (alerts[0], "Connection failed: Could not start standalone routing.\n\nOutput device not found: speakers");
    EXPECT_EQ (content().statusLabel.getText(), "Error: Output device not found: speakers");

    // The device list changes: the engine's report (as the routing backend makes it) refreshes the rows.
    system.devices.clear();
    // Calls the engine through the listener interface, the way a routing backend reaches it.
    static_cast<AudioRoutingBackend::Listener&> (*processor->systemWideEngine).onDevicesChanged();
    // With no device left the list is empty and there is no selection, so the connect button has
    // to be disabled as well.
    EXPECT_EQ (content().tapDeviceCombo.getNumItems(), 0);
    EXPECT_FALSE (content().connectButton.isEnabled()) << "nothing to connect to";
    snapshot ("no-device");
}

TEST_F (SettingsPanelStandalone, LaunchAtLoginWritesTheEntryAndTurnsBackOffWhenItCannot)
{
    build (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_FALSE (content().launchAtLoginToggle.getToggleState());

    UiTest::click (*panel, 32);
    EXPECT_TRUE (content().launchAtLoginToggle.getToggleState());
    EXPECT_TRUE (LoginItem::entryFile().existsAsFile());
    UiTest::click (*panel, 32);
    EXPECT_FALSE (LoginItem::entryFile().exists());

    // A panel built later starts from the entry on disk.
    UiTest::click (*panel, 32);
    // Resets the old panel before build() replaces its processor. The entry on disk stays, and the
    // new panel has to pick it up.
    panel.reset();
    build (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (content().launchAtLoginToggle.getToggleState());
    // Switched off again, so that the failing attempt below starts from the off state.
    UiTest::click (*panel, 32);

    LoginItem::entryFile().getParentDirectory().deleteRecursively();
    // A plain file now has the name of the folder, so the entry cannot be created under it.
    LoginItem::entryFile().getParentDirectory().replaceWithText ("in the way");
    UiTest::click (*panel, 32);
    // The toggle follows what was achieved: the click turned it on, and the failed write turned it
    // off again.
    EXPECT_FALSE (content().launchAtLoginToggle.getToggleState());
    // The recorder has been collecting since the first panel, so a count of one also shows that
    // the earlier switching raised no alert.
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Launch at Login Failed: Could not update the launch at login setting.\n\n")) << alerts[0];
}

//==============================================================================
namespace
{
/** The widest run of drawn pixels (alpha above a quarter) on one row, in physical pixels. */
int widestInkedRow (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int widest = 0;
    for (int y = 0; y < pixels.height; ++y)
    {
        int inked = 0;
        // Counts the drawn pixels of the whole row, whether or not they touch. A line of letters
        // has gaps and stays well below the text's width, while an underline comes close to it.
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 64)
                ++inked;
        widest = juce::jmax (widest, inked);
    }
    return widest;
}

class LinkLook : public FreshHomeTest
{
};
} // namespace

TEST_F (LinkLook, LinksAreUnderlinedAtTheTwelvePointsOfTheLabelsAroundThem)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& content = editor.settingsPanel.content;
    auto& privacy = editor.privacyPopup;
    // Pairs each link with a label near it whose font it should match. The text is listed as well,
    // since both the link and the reference label have to carry it.
    const std::tuple<const char*, juce::HyperlinkButton*, juce::Label*> links[] = {
        { "Visit your myMORVEK account online", &content.accountLink, &content.logOutRow.getTitleLabel() },
        { "Learn more", &content.usageDataLink, &content.usageDataRow.getTitleLabel() },
        { "Online guide", &content.onlineGuideLink, &content.zeroLatencyRow.getTitleLabel() },
        { "Contact support", &content.supportLink, &content.zeroLatencyRow.getTitleLabel() },
        { "settings.", &privacy.settingsLink, &privacy.footerLabel },
    };
    editor.settingsPanel.setVisible (true);
    UiTest::saveSnapshot (UiTest::render (editor.settingsPanel, 2.0f), "settings-x2");
    UiTest::saveSnapshot (UiTest::render (privacy, 2.0f), "privacy-x2");

    for (const auto& [text, link, neighbour] : links)
    {
        EXPECT_EQ (link->getButtonText(), text);
        // The same text as the label beside it would draw it: a label in its place.
        juce::Label reference ({}, text);
        // Takes the font from the neighbouring label itself, so the comparison follows if that
        // font is changed.
        reference.setFont (neighbour->getFont());
        // Without the border the text starts at the label's edge, as the measurements below
        // assume.
        reference.setBorderSize ({});
        // The extra 40 pixels keep the label from squeezing or shortening its text, which would
        // make the reference too narrow. The height stays that of the link.
        reference.setBounds (link->getBounds().withWidth (link->getWidth() + 40));
        // Added under the same parent so that it inherits the same look, but not made visible.
        link->getParentComponent()->addChildComponent (reference);
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto linkImage = UiTest::render (*link, scale), referenceImage = UiTest::render (reference, scale);
            // The ink bounds take the scale into account, so one tolerance serves both scales.
            const auto linkInk = UiTest::inkBounds (linkImage, scale), referenceInk = UiTest::inkBounds (referenceImage, scale);
            EXPECT_NEAR (linkInk.getWidth(), referenceInk.getWidth(), 3.0f)
                << text << " at scale " << scale << ": as wide as in the label's font (and its underline)";
            // Measures from the vertical middle, so the two heights need not be equal. For a link
            // 20 high and a reference 16 high with its ink starting at 3, the expected start is 10
            // - (8 - 3) = 5.
            EXPECT_NEAR (linkInk.getY(), link->getHeight() / 2.0f - (referenceImage.getHeight() / scale / 2.0f - referenceInk.getY()), 1.5f)
                << text << " at scale " << scale << ": as tall above the middle as in the label's font";
            // An underline: one row inked across (nearly) the whole text.
            EXPECT_GE (widestInkedRow (linkImage), (int) (0.9f * linkInk.getWidth() * scale)) << text << " at scale " << scale;
            // Shows that the measure tells the two apart: the same text without an underline has
            // to stay below the threshold. For a text 60 wide at scale 2 that is 0.9 * 60 * 2 =
            // 108 pixels.
            EXPECT_LT (widestInkedRow (referenceImage), (int) (0.9f * referenceInk.getWidth() * scale)) << "the label has none";
        }
        link->getParentComponent()->removeChildComponent (&reference);
    }
}
