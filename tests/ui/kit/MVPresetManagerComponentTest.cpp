#include "ui/kit/MVPresetManagerComponent.h"

#include "BinaryData.h"
#include "core/MVPluginStateXML.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "platform/WebLauncher.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInOpener.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
using Selector = MVPresetManagerComponent;

juce::File presetsFolder()
{
    return MVPresetsManager::defaultDirectory();
}

/** The menu as lines: "name=id" for an item (with " untickable" and
    " disabled" where they apply), "name>" before a sub-menu's indented
    lines, "---" for a separator. */
void describe (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
{
    // The iterator stays on one level here, since sub-menus are walked by the recursive call,
    // which knows the depth. Each level adds two spaces, so item 4 inside Factory and then Drums
    // becomes "    d=4".
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.push_back (indent + "---");
        }
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + item.text.toStdString() + ">");
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
        {
            auto line = indent + item.text.toStdString() + "=" + std::to_string (item.itemID);
            // The callback's type is what marks an item as an action, so it is read from the item
            // itself and not concluded from its ID or text.
            if (dynamic_cast<UntickableItemCustomCallback*> (item.customCallback.get()) != nullptr)
                line += " untickable";
            if (! item.isEnabled)
                line += " disabled";
            lines.push_back (line);
        }
    }
}

std::vector<std::string> menuOf (Selector& selector)
{
    std::vector<std::string> lines;
    describe (*selector.presetCombo.getRootMenu(), lines);
    return lines;
}

// The IDs are written out as numbers instead of being taken from the selector's constants, so a
// changed constant shows up as a changed menu. The separator comes first so that a test without
// presets can skip it by starting one element later.
const std::vector<std::string> actions { "---", "Save=972159415 untickable", "Save as...=972159416 untickable",
                                         "Open Preset folder...=972159417 untickable" };

std::vector<std::string> withActions (std::vector<std::string> lines)
{
    lines.insert (lines.end(), actions.begin(), actions.end());
    return lines;
}

/** Clicks an action of the pop-up as the menu does when the user picks it. */
void trigger (Selector& selector, int id)
{
    // The second argument makes the iterator enter sub-menus too. The menu is fetched anew for
    // each click because a save rebuilds it, and items held from before would be out of date.
    for (juce::PopupMenu::MenuItemIterator it (*selector.presetCombo.getRootMenu(), true); it.next();)
    {
        if (it.getItem().itemID == id)
        {
            ASSERT_NE (it.getItem().customCallback, nullptr);
            // Returning false tells JUCE that the callback has handled the click itself, so the
            // combo does not take the action's ID as its selection.
            EXPECT_FALSE (it.getItem().customCallback->menuItemTriggered()) << "an action never becomes the choice";
            // The loop must end here: the action may have rebuilt the very menu the iterator is
            // walking.
            return;
        }
    }
    FAIL() << "no item " << id;
}

bool isSaveEnabled (Selector& selector)
{
    for (juce::PopupMenu::MenuItemIterator it (*selector.presetCombo.getRootMenu(), true); it.next();)
        if (it.getItem().itemID == Selector::saveItemId)
            return it.getItem().isEnabled;
    // The fatal assertion macros return without a value and so cannot be used in a function that
    // returns bool; the failure is recorded and false is returned.
    ADD_FAILURE() << "no Save item";
    return false;
}

/** The right end of the text the combo's label draws: a "*" makes it longer. */
int textRightEdge (Selector& selector)
{
    // A JUCE combo box keeps its text in a child label. Rendering the label alone leaves out the
    // combo's picture, and the combo's own text for an empty selection, which would otherwise
    // count as drawn pixels.
    auto* label = selector.presetCombo.getChildComponent (0);
    if (label == nullptr)
        return -1;
    const auto image = UiTest::render (*label);
    int right = -1;
    // Columns are scanned from left to right, so the last hit is the rightmost one: text covering
    // columns 10 to 57 gives 57. The alpha limit skips faint anti-aliased edges, and a label that
    // draws nothing leaves -1.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 60)
                right = x;
    return right;
}

/** A folder this process cannot write to: without write permission and, for
    a process that permissions do not stop (root), also immutable where the
    file system allows it. */
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        folder.createDirectory();
        folder.setReadOnly (true, false);
        // Asks the system whether writing is still allowed after the permission was removed. For
        // root it is, and then the immutable flag is tried; the member records whether that
        // worked, so the destructor undoes just what was done.
        if (access (folder.getFullPathName().toRawUTF8(), W_OK) == 0)
            immutable = setImmutable (true);
    }

    ~ReadOnlyFolder()
    {
        // The immutable flag has to go first, because the permissions of an immutable folder
        // cannot be changed. Left in place, it would also stop later tests from deleting the
        // folder.
        if (immutable)
            setImmutable (false);
        folder.setReadOnly (false, false);
    }

    bool isReadOnly() const
    {
        // Tries a real write, since neither of the two measures in the constructor is certain to
        // work on a given file system. The probe file is removed again if it could be written.
        const auto probe = folder.getChildFile (".probe");
        const bool written = probe.replaceWithText ("x");
        probe.deleteFile();
        return ! written;
    }

private:
    bool setImmutable (bool on) const
    {
        const int fd = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        // The current flags are read first so that the folder's other attributes survive the
        // change. If reading fails, ok is false and the write below is skipped, so the zero in
        // flags never reaches the folder.
        bool ok = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        close (fd);
        return ok;
    }

    juce::File folder;
    bool immutable = false;
};

/** A preset file of this product at the relative path, holding the given volume. */
void writePresetFile (RoomcraftAudioProcessor& processor, const juce::String& relativePath, float volume, bool builtIn = false)
{
    // The file is made from the live state, so writing a preset also moves the processor's own
    // Volume. A test that needs a certain value afterwards has to set it again.
    setPlainValue (processor.getPublicTree(), "Volume", volume);
    const auto file = presetsFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    juce::XmlElement preset ("PlugInPreset");
    preset.setAttribute ("BuiltIn", builtIn);
    // addChildElement takes ownership of the raw pointer, hence the release: the preset element
    // deletes the state together with itself.
    preset.addChildElement (processor.getPluginStateXMLHandler()->getPluginXMLState (true).release());
    ASSERT_TRUE (preset.writeTo (file));
}

class PresetSelector : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // Made after the base has set up and not as a plain member, which would already be
        // constructed before SetUp runs.
        processor = std::make_unique<RoomcraftAudioProcessor>();
        manager = processor->getPresetsManager();
    }

    void TearDown() override { processor.reset(); }

    juce::AudioProcessorValueTreeState& tree() { return processor->getPublicTree(); }

    void writePreset (const juce::String& relativePath, float volume, bool builtIn = false)
    {
        writePresetFile (*processor, relativePath, volume, builtIn);
    }

    float volume() { return plainValue (tree(), "Volume"); }

    /** The selector as the top bar makes it, with a save dialog and a failure
        report that the test answers. */
    std::unique_ptr<Selector> makeSelector()
    {
        auto selector = std::make_unique<Selector> (manager);
        selector->includeNonParameterData = true;
        // Answers within the call, so a Save as is complete when trigger returns. The lambdas
        // refer to the fixture, so the selector must not outlive it.
        selector->setSaveDialog ([this] (const juce::File& folder, std::function<void (const juce::File&)> done) {
            dialogFolder = folder;
            ++dialogs;
            done (dialogAnswer);
        });
        selector->setFailureReporter ([this] (const juce::String& message) { failures.add (message); });
        return selector;
    }

    /** A selector over a fresh scan, showing preset id with the volume edited
        since it was chosen (and the mark showing it). */
    std::unique_ptr<Selector> selectorWithEdits (int id, float editedVolume)
    {
        manager->reloadPresets();
        auto selector = makeSelector();
        // The order matters: choosing loads the preset and clears the mark, so the edit has to
        // come after it, and the tick that shows the mark comes last.
        UiTest::selectComboItem (*selector, -1, id);
        setPlainValue (tree(), "Volume", editedVolume);
        selector->timerCallback();
        EXPECT_TRUE (selector->presetCombo.presetModified);
        return selector;
    }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::shared_ptr<MVPresetsManager> manager;
    juce::File dialogAnswer, dialogFolder;
    int dialogs = 0;
    juce::StringArray failures;
};
} // namespace

TEST_F (PresetSelector, MenuFollowsTheFolderTreeWithItemsNumberedAsThePresets)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> files;
        std::vector<std::string> menu;
    };
    // A folder's own presets are numbered before those of its sub-folders, whatever order the
    // files are written in: A/two.xml gets 1 and A/Deep/one.xml gets 2. The second case has Rock,
    // Rock2 and Rock2/Rock, so grouping by the start of a path or by the last folder name alone
    // would put items in the wrong sub-menu.
    const Case cases[] = {
        { "the example tree",
          { "a.xml", "b.xml", "Factory/c.xml", "Factory/Drums/d.xml" },
          { "a=1", "b=2", "Factory>", "  c=3", "  Drums>", "    d=4" } },
        { "a folder name inside another",
          { "Rock/r.xml", "Rock2/s.xml", "Rock2/Rock/t.xml", "x.xml" },
          { "x=1", "Rock>", "  r=2", "Rock2>", "  s=3", "  Rock>", "    t=4" } },
        { "sub-folders side by side",
          { "A/Deep/one.xml", "A/two.xml", "B/three.xml", "B/Deep/four.xml" },
          { "A>", "  two=1", "  Deep>", "    one=2", "B>", "  three=3", "  Deep>", "    four=4" } },
    };

    for (const auto& c : cases)
    {
        // Files left from the previous case would appear in this menu and shift its numbers.
        presetsFolder().deleteRecursively();
        for (const auto* file : c.files)
            writePreset (file, 1.0f);
        manager->reloadPresets();

        auto selector = makeSelector();
        EXPECT_EQ (menuOf (*selector), withActions (c.menu)) << c.what;

        // Every item loads the preset of its own ID.
        for (const auto& [id, name] : manager->displayNames)
        {
            // The synchronous notification makes the load happen inside this call, so the manager
            // can be checked on the next line.
            selector->presetCombo.setSelectedId (id, juce::sendNotificationSync);
            EXPECT_EQ (manager->getCurrentIndex(), id) << c.what;
            EXPECT_EQ (selector->presetCombo.getText(), name) << c.what;
        }
    }
}

TEST_F (PresetSelector, ChoosingAPresetLoadsIt)
{
    writePreset ("a.xml", -3.0f);
    writePreset ("b.xml", 4.0f);
    writePreset ("Factory/c.xml", 6.0f, true);
    writePreset ("Factory/Drums/d.xml", -12.0f);
    manager->reloadPresets();
    // Writing the files left Volume at -12. Zero is in none of the four presets, so a load caused
    // by merely making the selector would show.
    setPlainValue (tree(), "Volume", 0.0f);

    auto selector = makeSelector();
    EXPECT_EQ (selector->presetCombo.getSelectedId(), 0);
    EXPECT_EQ (volume(), 0.0f) << "opening the selector loads nothing";

    // The scan gives a=1, b=2, Factory/c=3 and Factory/Drums/d=4, so this choice must bring -12.
    UiTest::selectComboItem (*selector, -1, 4);
    EXPECT_EQ (manager->getCurrentIndex(), 4);
    EXPECT_NEAR (volume(), -12.0f, 1e-4f);
    EXPECT_TRUE (isSaveEnabled (*selector));

    UiTest::selectComboItem (*selector, -1, 3);
    EXPECT_NEAR (volume(), 6.0f, 1e-4f);
    EXPECT_FALSE (isSaveEnabled (*selector)) << "a factory preset cannot be overwritten";

    UiTest::selectComboItem (*selector, -1, 1);
    EXPECT_TRUE (isSaveEnabled (*selector));

    // Choosing the preset already shown is no change: it is not loaded again.
    setPlainValue (tree(), "Volume", 9.0f);
    // The file of preset 1 holds -3, so a second load would replace the 9 set just before.
    UiTest::selectComboItem (*selector, -1, 1);
    EXPECT_NEAR (volume(), 9.0f, 1e-4f);

    // An ID the manager does not know: no current preset, Save on.
    UiTest::selectComboItem (*selector, -1, 3);
    // Preset 3 was chosen first because it turns Save off; that Save is on at the end then proves
    // that the unknown ID switched it. The selector still has the old menu with item 4, while the
    // new scan knows just 1 and 2.
    presetsFolder().getChildFile ("Factory").deleteRecursively();
    manager->reloadPresets();
    UiTest::selectComboItem (*selector, -1, 4);
    EXPECT_EQ (manager->getCurrentIndex(), 0);
    EXPECT_TRUE (isSaveEnabled (*selector));
}

TEST_F (PresetSelector, StartsOnTheCurrentPresetWithSaveFollowingItsKind)
{
    writePreset ("Factory/Warm.xml", 2.0f, true);
    writePreset ("Mine.xml", 5.0f);
    manager->reloadPresets();
    // Mine.xml lies in the root and gets 1, so the preset in Factory is number 2. It holds 2.0,
    // and the edit to -1 below reveals whether the selector loads it again when it is made.
    ASSERT_TRUE (manager->loadPreset (2)); // Factory/Warm
    setPlainValue (tree(), "Volume", -1.0f);
    ASSERT_TRUE (manager->edited.load());

    auto selector = makeSelector();
    EXPECT_EQ (selector->presetCombo.getSelectedId(), 2);
    EXPECT_EQ (selector->presetCombo.getText(), "Warm");
    EXPECT_FALSE (isSaveEnabled (*selector));
    EXPECT_NEAR (volume(), -1.0f, 1e-4f) << "nothing loaded";
    EXPECT_TRUE (manager->edited.load());
}

TEST_F (PresetSelector, EmptyFolderOffersOnlyTheActions)
{
    auto selector = makeSelector();
    // Starts one element in to drop the separator, which has nothing to separate when there are no
    // presets.
    EXPECT_EQ (menuOf (*selector), std::vector<std::string> (actions.begin() + 1, actions.end())) << "no separator before them";
    EXPECT_EQ (selector->presetCombo.getSelectedId(), 0);
    EXPECT_EQ (selector->presetCombo.getTextWhenNothingSelected(), "-");

    // Nothing selected: no "*" even while the state is edited.
    setPlainValue (tree(), "Volume", 3.0f);
    selector->timerCallback();
    EXPECT_EQ (selector->presetCombo.getText(), "");
    EXPECT_EQ (textRightEdge (*selector), -1) << "the label draws nothing; the combo draws \"-\"";
}

TEST_F (PresetSelector, EditedMarkFollowsTheManagerWithinOneTick)
{
    writePreset ("Calm.xml", -6.0f);
    writePreset ("Loud.xml", 6.0f);
    manager->reloadPresets();
    auto selector = makeSelector();
    // The label needs a real size to draw its text; the edge measured next is the reference for
    // the unmarked name.
    selector->setSize (244, 28);
    selector->presetCombo.setSize (244, 28);
    UiTest::selectComboItem (*selector, -1, 1);
    const auto plain = textRightEdge (*selector);
    ASSERT_GT (plain, 0);

    setPlainValue (tree(), "Volume", 1.0f);
    // The edit reaches the manager's flag right away, but the combo learns of it from the timer
    // callback alone.
    EXPECT_FALSE (selector->presetCombo.presetModified) << "not before the tick";
    selector->timerCallback();
    EXPECT_TRUE (selector->presetCombo.presetModified);
    // The margin of two pixels keeps a small difference in anti-aliasing from passing as the
    // longer text.
    EXPECT_GT (textRightEdge (*selector), plain + 2) << "\"*\" after the name";
    EXPECT_EQ (selector->presetCombo.getText(), "Calm") << "the label's own text stays the name";
    UiTest::saveSnapshot (UiTest::render (*selector), "edited");

    // Choosing a preset clears the mark at once.
    UiTest::selectComboItem (*selector, -1, 2);
    EXPECT_FALSE (selector->presetCombo.presetModified);

    // Choosing the shown preset again keeps an existing mark.
    setPlainValue (tree(), "Volume", 2.0f);
    selector->timerCallback();
    // Preset 2 is already the selection, so this is no change: nothing is loaded and the edit is
    // still there, which is why the mark has to stay.
    UiTest::selectComboItem (*selector, -1, 2);
    EXPECT_TRUE (selector->presetCombo.presetModified);

    // The timer runs by itself.
    manager->edited = false;
    // The flag is lowered directly and timerCallback is not called here, so the mark can go only
    // if the selector's own timer runs while messages are pumped.
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return ! selector->presetCombo.presetModified; }));
}

TEST_F (PresetSelector, SaveOverwritesTheCurrentUserPreset)
{
    writePreset ("Mine.xml", 1.0f);
    auto selector = selectorWithEdits (1, 7.0f);

    // A preset added on disk meanwhile: after the save the menu matches the new numbering.
    writePreset ("Another.xml", 2.0f);
    // Writing the other preset moved the live Volume to 2, so the edit is put back; otherwise the
    // save would store 2 and not 7.
    setPlainValue (tree(), "Volume", 7.0f);
    trigger (*selector, Selector::saveItemId);

    EXPECT_TRUE (failures.isEmpty());
    EXPECT_FALSE (manager->edited.load());
    EXPECT_FALSE (selector->presetCombo.presetModified);
    // Another.xml sorts before Mine.xml, so the saved preset moves from 1 to 2 and the selection
    // has to follow it to the new number.
    EXPECT_EQ (menuOf (*selector), withActions ({ "Another=1", "Mine=2" }));
    EXPECT_EQ (selector->presetCombo.getSelectedId(), 2);
    EXPECT_EQ (selector->presetCombo.getText(), "Mine");

    // Moved away from 7 first, so that the value read after the load can only come from the file.
    setPlainValue (tree(), "Volume", 0.0f);
    ASSERT_TRUE (manager->loadPreset (2));
    EXPECT_NEAR (volume(), 7.0f, 1e-4f) << "the file holds the saved state";

    // Its file gone: nothing is written and nothing reported.
    presetsFolder().getChildFile ("Mine.xml").deleteFile();
    trigger (*selector, Selector::saveItemId);
    EXPECT_FALSE (presetsFolder().getChildFile ("Mine.xml").exists());
    EXPECT_TRUE (failures.isEmpty());
}

TEST_F (PresetSelector, SaveAsSavesIntoTheChosenFileAndShowsItAsCurrent)
{
    writePreset ("a.xml", 1.0f);
    auto selector = selectorWithEdits (1, 8.0f);

    // Into a new sub-folder.
    presetsFolder().getChildFile ("Live").createDirectory();
    dialogAnswer = presetsFolder().getChildFile ("Live/Stage.xml");
    trigger (*selector, Selector::saveAsItemId);

    EXPECT_EQ (dialogs, 1);
    EXPECT_EQ (dialogFolder, presetsFolder());
    EXPECT_TRUE (dialogAnswer.existsAsFile());
    EXPECT_TRUE (failures.isEmpty());
    // Live/Stage.xml is numbered after the root's a.xml, so the new preset becomes 2 and is
    // selected without being chosen from the menu.
    EXPECT_EQ (menuOf (*selector), withActions ({ "a=1", "Live>", "  Stage=2" }));
    EXPECT_EQ (selector->presetCombo.getSelectedId(), 2);
    EXPECT_EQ (selector->presetCombo.getText(), "Stage");
    EXPECT_FALSE (selector->presetCombo.presetModified);
    EXPECT_NEAR (volume(), 8.0f, 1e-4f);

    // A name typed without the extension is saved as a preset all the same.
    dialogAnswer = presetsFolder().getChildFile ("Quiet");
    trigger (*selector, Selector::saveAsItemId);
    EXPECT_TRUE (presetsFolder().getChildFile ("Quiet.xml").existsAsFile());
    EXPECT_EQ (selector->presetCombo.getText(), "Quiet");

    // ... but an existing preset of that name is not overwritten unasked.
    const auto before = presetsFolder().getChildFile ("a.xml").loadFileAsString();
    // With the extension added this answer means a.xml, which exists. The dialog was given the
    // name without it and so could not have asked about overwriting that file; the save is refused
    // and reported instead.
    dialogAnswer = presetsFolder().getChildFile ("a");
    trigger (*selector, Selector::saveAsItemId);
    EXPECT_EQ (presetsFolder().getChildFile ("a.xml").loadFileAsString(), before);
    // No failure had been reported before this step, so the single entry belongs to the refused
    // save.
    EXPECT_EQ (failures.size(), 1);
}

TEST_F (PresetSelector, CancelledSaveAsShowsTheCurrentPresetAndKeepsTheEdits)
{
    writePreset ("a.xml", 1.0f);
    writePreset ("b.xml", 2.0f);
    auto selector = selectorWithEdits (2, -9.0f);

    // A preset added on disk meanwhile shows up, numbered as the manager numbers it.
    writePreset ("0-first.xml", 3.0f);
    // Writing 0-first.xml set the live Volume to 3; the edit under test is put back before the
    // dialog is cancelled.
    setPlainValue (tree(), "Volume", -9.0f);

    dialogAnswer = juce::File();
    trigger (*selector, Selector::saveAsItemId);
    // Messages posted during the click are delivered before the checks, so these see the settled
    // state.
    UiTest::dispatchPending();

    // The new file takes number 1, so the current preset b moves from 2 to 3. A selection kept by
    // its old number would now show a.
    EXPECT_EQ (menuOf (*selector), withActions ({ "0-first=1", "a=2", "b=3" }));
    EXPECT_EQ (selector->presetCombo.getText(), "b");
    EXPECT_EQ (selector->presetCombo.getSelectedId(), manager->getCurrentIndex());
    EXPECT_NEAR (volume(), -9.0f, 1e-4f) << "the unsaved edit stays";
    EXPECT_TRUE (manager->edited.load());
    EXPECT_TRUE (selector->presetCombo.presetModified);
    EXPECT_TRUE (failures.isEmpty());
}

TEST_F (PresetSelector, FailedSaveKeepsTheEditedMarkAndTellsTheUser)
{
    writePreset ("Locked/Mine.xml", 1.0f);
    manager->reloadPresets();

    struct Case
    {
        const char* what;
        int action;
        // A function and not a plain file, because the last case creates its obstacle on disk when
        // called, and that must not happen before its turn.
        std::function<juce::File()> target; // the file that cannot be written
    };
    const Case cases[] = {
        { "Save as into a read-only folder", Selector::saveAsItemId, [] { return presetsFolder().getChildFile ("Locked/New.xml"); } },
        { "Save into a read-only folder", Selector::saveItemId, [] { return presetsFolder().getChildFile ("Locked/Mine.xml"); } },
        { "Save as onto a folder's name", Selector::saveAsItemId,
          [] {
              // Not empty, so that it cannot be replaced by a file.
              presetsFolder().getChildFile ("Taken.xml/kept.txt").create();
              return presetsFolder().getChildFile ("Taken.xml");
          } },
    };

    for (const auto& c : cases)
    {
        auto selector = selectorWithEdits (1, 5.0f);
        failures.clear();

        // For the Save case no dialog is asked; the file then serves just as the path expected in
        // the report and as the content to compare.
        dialogAnswer = c.target();
        // A missing file is recorded as an empty string, so the comparison at the end also fails
        // if the refused save left a new file behind.
        const auto before = dialogAnswer.existsAsFile() ? dialogAnswer.loadFileAsString() : juce::String();
        std::unique_ptr<ReadOnlyFolder> locked;
        if (dialogAnswer.getParentDirectory().getFileName() == "Locked")
        {
            locked = std::make_unique<ReadOnlyFolder> (dialogAnswer.getParentDirectory());
            if (! locked->isReadOnly())
            {
                std::cout << "[ note ] no read-only folder can be made here: " << c.what << " is not run\n";
                // Leaving the iteration destroys the lock, which makes the folder writable again
                // for the next case.
                continue;
            }
        }

        trigger (*selector, c.action);
        // Unlocked as soon as the action is over: the checks do not need the lock, and a later
        // case has to scan and write in the same tree.
        locked.reset();

        EXPECT_EQ (failures.size(), 1) << c.what;
        // Indexing an empty StringArray gives an empty string, so a report that never came fails
        // this check instead of crashing the test.
        EXPECT_TRUE (failures[0].contains (dialogAnswer.getFullPathName())) << c.what << ": " << failures[0];
        EXPECT_TRUE (manager->edited.load()) << c.what;
        EXPECT_TRUE (selector->presetCombo.presetModified) << c.what;
        EXPECT_EQ (selector->presetCombo.getText(), "Mine") << c.what;
        EXPECT_NEAR (volume(), 5.0f, 1e-4f) << c.what;
        EXPECT_EQ (dialogAnswer.existsAsFile() ? dialogAnswer.loadFileAsString() : juce::String(), before) << c.what;
    }
}

TEST_F (PresetSelector, APresetsFolderTheOpenerCannotShowIsReported)
{
    auto selector = makeSelector();
    // The folder has to exist, because the action opens nothing without it.
    presetsFolder().createDirectory();
    juce::Array<juce::File> reported;
    selector->folderNotOpened = [&reported] (const juce::File& folder) { reported.add (folder); };

    // An opener that starts and then fails is heard from once it exits.
    const std::pair<const char*, bool> endings[] = { { "exit 3", true }, { "exit 0", false } };
    for (const auto& [ending, failed] : endings)
    {
        // Made anew for each ending, so the recorded runs belong to this click alone.
        const StandInOpener opener (ending);
        reported.clear();
        trigger (*selector, Selector::openFolderItemId);
        EXPECT_TRUE (reported.isEmpty()) << ending << ": not before it exits";
        // The outcome is delivered through the message loop, so messages have to be pumped until
        // no opener is outstanding; only then does an empty list mean that no failure was
        // reported.
        ASSERT_TRUE (UiTest::pumpUntil ([] { return WebLauncher::outcomesPending() == 0; })) << ending;
        EXPECT_EQ (opener.runs(), juce::StringArray (presetsFolder().getFullPathName())) << ending;
        EXPECT_EQ (reported, failed ? juce::Array<juce::File> { presetsFolder() } : juce::Array<juce::File>()) << ending;
    }

    // No opener at all: at once.
    reported.clear();
    // This path names no existing program, so the start itself fails and there is no exit to wait
    // for. The opener is global to the process and is restored right after the click.
    WebLauncher::setOpener (TestHome::get().getChildFile ("no-xdg-open").getFullPathName());
    trigger (*selector, Selector::openFolderItemId);
    WebLauncher::setOpener ("xdg-open");
    EXPECT_EQ (reported, juce::Array<juce::File> { presetsFolder() });

    // A selector gone before its opener failed is not told.
    {
        const StandInOpener opener ("exit 3");
        reported.clear();
        trigger (*selector, Selector::openFolderItemId);
        // The selector goes while the opener's outcome is still outstanding. The list it would
        // report to lives on, so a late call would be seen.
        selector.reset();
        ASSERT_TRUE (UiTest::pumpUntil ([] { return WebLauncher::outcomesPending() == 0; }));
        EXPECT_TRUE (reported.isEmpty());
    }
}

TEST_F (PresetSelector, OpenPresetFolderHandsTheFolderToTheOpenerAsOneArgument)
{
    // Each run of the opener leaves one file "opened-<pid>" holding its arguments, one per line.
    const auto records = TestHome::get().getChildFile ("opened");
    records.createDirectory();
    const auto script = TestHome::get().getChildFile ("opener.sh");
    // The script writes to a hidden name and renames the file when complete, so the search for
    // "opened-*" cannot find a half-written record. The first line is the number of arguments. The
    // text is written without a byte order mark and with plain line feeds, as the "#!" line needs.
    script.replaceWithText ("#!/bin/sh\ncd \"" + records.getFullPathName()
                                + "\" && printf '%s\\n' \"$#\" \"$@\" > .part-$$ && mv .part-$$ opened-$$\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    WebLauncher::setOpener (script.getFullPathName());
    const auto opened = [&] { return records.findChildFiles (juce::File::findFiles, false, "opened-*"); };

    auto selector = makeSelector();

    // No presets folder yet: nothing is opened.
    presetsFolder().deleteRecursively();
    // The script is already in place for this click, so an unwanted run would leave a record of
    // its own and make the count below two.
    trigger (*selector, Selector::openFolderItemId);

    presetsFolder().createDirectory();
    trigger (*selector, Selector::openFolderItemId);
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return ! opened().isEmpty(); }));
    WebLauncher::setOpener ("xdg-open");

    // One run only (the first click opened nothing); the path, spaces and all, is one argument.
    ASSERT_EQ (opened().size(), 1);
    // A path split at its space would give a count of 2 or more and several lines instead of "1"
    // and the whole path.
    EXPECT_EQ (opened()[0].loadFileAsString(), "1\n" + presetsFolder().getFullPathName() + "\n");
    // Checks the test itself: without a space in the path, the comparison above would say nothing
    // about splitting.
    EXPECT_TRUE (presetsFolder().getFullPathName().containsChar (' '));
}

TEST_F (PresetSelector, WithoutAManagerThereIsNothingToChoose)
{
    Selector selector (nullptr);
    EXPECT_EQ (selector.presetCombo.getNumItems(), 0);
    selector.timerCallback();
    // Called directly because a selector without a manager has no items to click. The calls must
    // return without touching the missing manager.
    selector.untickableItemClicked (Selector::saveItemId);
    selector.untickableItemClicked (Selector::saveAsItemId);
    EXPECT_EQ (selector.presetCombo.getSelectedId(), 0);
}

TEST_F (PresetSelector, SaveAsDialogAnsweredAfterTheSelectorIsGoneDoesNothing)
{
    std::function<void (const juce::File&)> pending;
    auto selector = std::make_unique<Selector> (manager);
    // Keeps the callback instead of answering it, as a dialog does that stays open; makeSelector
    // is not used because its dialog answers at once.
    selector->setSaveDialog ([&] (const juce::File&, std::function<void (const juce::File&)> done) { pending = std::move (done); });
    trigger (*selector, Selector::saveAsItemId);
    ASSERT_TRUE (pending != nullptr);

    selector.reset();
    // The manager is still alive here, so a callback that did not notice the missing selector
    // could really write the file.
    pending (presetsFolder().getChildFile ("Late.xml"));
    EXPECT_FALSE (presetsFolder().getChildFile ("Late.xml").exists());
}

TEST_F (PresetSelector, LaidOutAsTheTopBarPlacesIt)
{
    writePreset ("Night.xml", 1.0f);
    manager->reloadPresets();
    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    auto selector = makeSelector();

    const auto face = store.getMVImageByName ("ROOMCRAFT_menu_bl_d_png");
    const auto plate = store.getMVImageByName ("ROOMCRAFT_menu_bl_s_png");
    ASSERT_NE (face, nullptr);
    ASSERT_NE (plate, nullptr);
    // The combo is as wide as its picture but half as high, which gives the 244 by 28 expected
    // below.
    const auto width = (int) face->getWidth(), height = (int) face->getHeight() / 2;
    selector->setBounds (710, 2, width, height);
    selector->presetCombo.setBounds (0, 0, width, height);
    selector->presetCombo.frameLayout = 1;
    selector->presetCombo.image = face;
    selector->backgroundImage.setTopLeftPosition (0, 0);
    selector->backgroundImage.setBackgroundImage (plate);
    selector->backgroundImage.setVisible (true);

    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (710, 2, 244, 28));
    // The test never places the hover panel; it gets its size from the selector's own layout.
    EXPECT_EQ (selector->hoverPanel.getBounds(), juce::Rectangle<int> (0, 0, 244, 28));
    EXPECT_EQ (selector->backgroundImage.getBounds(), juce::Rectangle<int> (0, 0, 244, 28));
    EXPECT_NEAR (selector->backgroundImage.getAlpha(), 0.7f, 0.01f);
    EXPECT_EQ (selector->presetCombo.findColour (juce::ComboBox::textColourId), juce::Colour (RoomcraftColours::textDimmedClr));
    EXPECT_FALSE (selector->presetCombo.wheelEnabled);
    EXPECT_FALSE (selector->presetCombo.getWantsKeyboardFocus());
    EXPECT_EQ (selector->presetCombo.getJustificationType(), juce::Justification (juce::Justification::centredLeft));

    // A taller selector centres the combo and the plate vertically.
    selector->setSize (244, 41);
    // The spare height is 41 - 28 = 13, and half of it in whole pixels is 6.
    EXPECT_EQ (selector->presetCombo.getBounds(), juce::Rectangle<int> (0, 6, 244, 28));
    EXPECT_EQ (selector->backgroundImage.getBounds(), juce::Rectangle<int> (0, 6, 244, 28));
    selector->setSize (244, 28);

    UiTest::saveSnapshot (UiTest::render (*selector, 2.0f), "nothing-selected");
    UiTest::selectComboItem (*selector, -1, 1);
    UiTest::saveSnapshot (UiTest::render (*selector, 2.0f), "rest");
    setPlainValue (tree(), "Volume", 3.0f);
    selector->timerCallback();
    UiTest::saveSnapshot (UiTest::render (*selector, 2.0f), "rest-edited");
}

//==============================================================================
class PresetSelectorOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        // This fixture does not derive from FreshHomeTest, so the home is emptied here; presets
        // left by another test would shift the numbers used below.
        TestHome::clear();
    }
};

TEST_F (PresetSelectorOnScreen, UserHoversOpensAndChoosesAPreset)
{
    RoomcraftAudioProcessor processor;
    auto manager = processor.getPresetsManager();
    auto& tree = processor.getPublicTree();
    writePresetFile (processor, "a.xml", -3.0f);
    writePresetFile (processor, "b.xml", 4.0f);
    writePresetFile (processor, "Factory/c.xml", 6.0f);
    manager->reloadPresets();
    setPlainValue (tree, "Volume", 0.0f);

    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    juce::Component window;
    window.setSize (400, 80);
    // Held by pointer so that the test can destroy the selector while its pop-up is open. The
    // reference below must not be used after that.
    auto owned = std::make_unique<Selector> (manager);
    auto& selector = *owned;
    const auto face = store.getMVImageByName ("ROOMCRAFT_menu_bl_d_png");
    selector.setBounds (40, 20, 244, 28);
    selector.presetCombo.setBounds (0, 0, 244, 28);
    selector.presetCombo.image = face;
    selector.backgroundImage.setBackgroundImage (store.getMVImageByName ("ROOMCRAFT_menu_bl_s_png"));
    selector.backgroundImage.setVisible (true);
    window.addAndMakeVisible (selector);

    // Counts the wheel events that reach the selector's combo (after it has handled them).
    struct WheelCounter : juce::MouseListener
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
        int count = 0;
    } wheels;
    window.addMouseListener (&wheels, true);

    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());
    const auto text = [&] { return selector.presetCombo.findColour (juce::ComboBox::textColourId); };

    // Hover lights the text and the plate.
    ASSERT_TRUE (UserMouse::moveTo (window, { 5, 5 }));
    // The mouse rests outside the selector first, so the change of colour that follows is caused
    // by entering it.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return text() == juce::Colour (RoomcraftColours::textDimmedClr); }));
    ASSERT_TRUE (UserMouse::moveTo (selector.presetCombo, { 120, 14 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return text() == juce::Colour (RoomcraftColours::textLightGrey); }));
    EXPECT_FLOAT_EQ (selector.backgroundImage.getAlpha(), 1.0f);
    UiTest::saveSnapshot (UiTest::render (window, 2.0f), "hovered");

    // X11 reports a turn of the wheel as a button, and 5 is one step down.
    EXPECT_TRUE (UserMouse::xdotool ({ "click", "5" }));
    // Waits until the event has arrived; without this the unchanged selection below would also
    // hold if the wheel never reached the combo.
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return wheels.count > 0; }));
    EXPECT_EQ (selector.presetCombo.getSelectedId(), 0);

    // Open the pop-up and choose the second preset.
    ASSERT_TRUE (UserMenu::open (selector.presetCombo));
    const auto windows = UserMenu::openWindows();
    ASSERT_FALSE (windows.empty());
    UiTest::saveSnapshot (UserMenu::snapshot(), "menu");
    const auto entries = UserMenu::entriesOf (*windows.front());
    ASSERT_GE (entries.size(), 2u);
    // The presets of the root precede the Factory sub-menu, so the second entry is b with ID 2,
    // and the click counts as done when the manager has it as current.
    ASSERT_TRUE (UserMenu::click (*entries[1], [&] { return manager->getCurrentIndex() == 2; }));
    EXPECT_NEAR (plainValue (tree, "Volume"), 4.0f, 1e-4f);
    EXPECT_EQ (selector.presetCombo.getText(), "b");

    // Open it again and close it by clicking outside: the mouse ends outside, the selector rests.
    ASSERT_TRUE (UserMenu::open (selector.presetCombo));
    // The selector covers x from 40 to 284 and y from 20 to 48, so this point is outside it but
    // still inside the window.
    ASSERT_TRUE (UserMouse::moveTo (window, { 380, 70 }));
    ASSERT_TRUE (UserMouse::press ([] { return UserMenu::openWindows().empty(); }));
    ASSERT_TRUE (UserMouse::release ([] { return true; }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return text() == juce::Colour (RoomcraftColours::textDimmedClr); }));
    EXPECT_NEAR (selector.backgroundImage.getAlpha(), 0.7f, 0.01f);
    EXPECT_EQ (manager->getCurrentIndex(), 2);
    UiTest::saveSnapshot (UiTest::render (window, 2.0f), "rest-after-menu");
    // The window keeps just a pointer to the listener, and the listener, declared later, is
    // destroyed first.
    window.removeMouseListener (&wheels);

    // The selector goes while its pop-up is open (the editor closes): the pop-up goes with it.
    ASSERT_TRUE (UserMenu::open (selector.presetCombo));
    // Nothing closes the pop-up here except the destruction of the selector, so it has to take its
    // open menu down itself.
    owned.reset();
    EXPECT_TRUE (UiTest::pumpUntil ([] { return UserMenu::openWindows().empty(); }));
}
