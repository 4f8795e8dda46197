#include "ui/kit/MVPresetManagerComponent.h"

#include "core/RoomcraftConstants.h"
#include "platform/WebLauncher.h"

#include <vector>

PresetComboBox::CustomComboBoxLabel::CustomComboBoxLabel() = default;

PresetComboBox::CustomComboBoxLabel::~CustomComboBoxLabel()
{
    setLookAndFeel (nullptr);
}

PresetComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::~CustomComboBoxLabelLookAndFeel() = default;

void PresetComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The framework's label drawing, with the mark appended to the drawn text
    // only: the label's own text stays the preset's name.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        auto text = label.getText();
        if (auto* combo = dynamic_cast<PresetComboBox*> (label.getParentComponent());
            combo != nullptr && text.isNotEmpty() && combo->presetModified)
            text << "*";

        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        g.drawFittedText (text, area, label.getJustificationType(), juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

PresetComboBox::PresetComboBoxLookAndFeel::~PresetComboBoxLookAndFeel() = default;

juce::Label* PresetComboBox::PresetComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new CustomComboBoxLabel();
    if (auto* presetBox = dynamic_cast<PresetComboBox*> (&box))
        label->setLookAndFeel (presetBox->presetLabelLookAndFeel.get());
    return label;
}

PresetComboBox::PresetComboBox() : MVComboBox (-1)
{
    presetLabelLookAndFeel = std::make_shared<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel>();
    setLookAndFeel (&comboLookAndFeel);
}

PresetComboBox::~PresetComboBox()
{
    // Closes a pop-up still drawn with comboLookAndFeel; the label that
    // comboLookAndFeel made goes with it, and the one the box makes in its
    // place uses neither of the look-and-feels released here.
    resetLookAndFeel();
    presetLabelLookAndFeel.reset();
}

//==============================================================================
namespace
{
/** One preset of the index, with the folders from the presets folder down to its file. */
struct IndexEntry
{
    int id;
    juce::String name;
    juce::StringArray folders;
};

/** Adds the entries to the menu: those with no folder left at this depth as
    items, the others as one sub-menu per folder name, in the order the index
    first names each. Folders match by whole name, so "Rock" never takes the
    presets of "Rock2"; every item's ID is its preset's ID. */
void addPresetItems (juce::PopupMenu& menu, const std::vector<const IndexEntry*>& entries, int depth)
{
    std::vector<bool> placed (entries.size(), false);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (placed[i])
            continue;

        const auto& entry = *entries[i];
        if (entry.folders.size() <= depth)
        {
            menu.addItem (entry.id, entry.name);
            continue;
        }

        const auto& folder = entry.folders[depth];
        std::vector<const IndexEntry*> inFolder;
        for (size_t j = i; j < entries.size(); ++j)
        {
            if (! placed[j] && entries[j]->folders.size() > depth && entries[j]->folders[depth] == folder)
            {
                placed[j] = true;
                inFolder.push_back (entries[j]);
            }
        }

        juce::PopupMenu subMenu;
        addPresetItems (subMenu, inFolder, depth + 1);
        menu.addSubMenu (folder, subMenu);
    }
}

bool isBuiltIn (const MVPresetsManager& manager, int id)
{
    const auto found = manager.builtInFlags.find (id);
    return found != manager.builtInFlags.end() && found->second;
}
} // namespace

MVPresetManagerComponent::MVPresetManagerComponent (std::shared_ptr<MVPresetsManager> manager) : presetsManager (std::move (manager))
{
    presetCombo.setTextWhenNothingSelected ("-");
    presetCombo.addListener (this);

    reloadPresetsMenu();
    if (presetsManager != nullptr)
        presetCombo.setSelectedId (presetsManager->getCurrentIndex(), juce::dontSendNotification);

    hoverPanel.backgroundColour = juce::Colours::black;
    hoverPanel.useColour = true;
    addAndMakeVisible (hoverPanel);
    hoverPanel.addChildComponent (backgroundImage);

    presetCombo.setJustificationType (juce::Justification::centredLeft);
    presetCombo.wheelEnabled = false;
    presetCombo.setWantsKeyboardFocus (false);
    hoverPanel.addAndMakeVisible (presetCombo);

    hoverPanel.onEnter = [this] (auto*) { applyHoverState (true); };
    hoverPanel.onExit = [this] (auto*) { applyHoverState (false); };
    applyHoverState (false);

    // The open pop-up has had the mouse: where the mouse is now decides the state.
    presetCombo.onPopupClosed = [this] {
        if (hoverPanel.isMouseOver (true))
            hoverPanel.notifyEntered();
        else
            hoverPanel.notifyExited();
    };

    startTimer (100);
}

MVPresetManagerComponent::~MVPresetManagerComponent()
{
    stopTimer();
    // An open pop-up's action items report to this selector: it closes first.
    presetCombo.resetLookAndFeel();
    presetCombo.removeListener (this);
    fileChooser.reset();
}

void MVPresetManagerComponent::applyHoverState (bool hovered)
{
    presetCombo.setColour (juce::ComboBox::textColourId,
                           juce::Colour (hovered ? RoomcraftColours::textLightGrey : RoomcraftColours::textDimmedClr));
    backgroundImage.setAlpha (hovered ? 1.0f : 0.7f);
}

void MVPresetManagerComponent::reloadPresetsMenu()
{
    if (presetsManager == nullptr)
        return;

    presetCombo.clear (juce::dontSendNotification);

    std::vector<IndexEntry> index;
    {
        const juce::ScopedLock sl (presetsManager->lock);
        for (const auto& [id, folder] : presetsManager->folders)
        {
            const auto name = presetsManager->displayNames.find (id);
            index.push_back ({ id, name != presetsManager->displayNames.end() ? name->second : juce::String(),
                               folder == "." ? juce::StringArray() : juce::StringArray::fromTokens (folder, folderSeparator, {}) });
        }
    }

    std::vector<const IndexEntry*> entries;
    for (const auto& entry : index)
        entries.push_back (&entry);

    auto& menu = *presetCombo.getRootMenu();
    addPresetItems (menu, entries, 0);

    menu.addSeparator();
    menu.addItem (UntickableItem (saveItemId, "Save", this));
    menu.addItem (UntickableItem (saveAsItemId, "Save as...", this));
    menu.addItem (UntickableItem (openFolderItemId, "Open Preset folder...", this));

    updateSaveItem();
}

void MVPresetManagerComponent::updateSaveItem()
{
    if (presetsManager == nullptr)
        return;

    const juce::ScopedLock sl (presetsManager->lock);
    presetCombo.setItemEnabled (saveItemId, ! isBuiltIn (*presetsManager, presetsManager->currentIndex));
}

void MVPresetManagerComponent::showCurrentPreset()
{
    presetCombo.setSelectedId (presetsManager->getCurrentIndex(), juce::dontSendNotification);
    presetCombo.presetModified = presetsManager->edited.load();
    presetCombo.repaint();
    updateSaveItem();
}

void MVPresetManagerComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetCombo || presetsManager == nullptr)
        return;

    const auto id = presetCombo.getSelectedId();
    presetCombo.presetModified = false;
    presetCombo.repaint();

    presetsManager->loadPreset (id);
    updateSaveItem();
}

void MVPresetManagerComponent::timerCallback()
{
    if (presetsManager == nullptr)
        return;

    const auto edited = presetsManager->edited.load();
    if (edited != presetCombo.presetModified)
    {
        presetCombo.presetModified = edited;
        presetCombo.repaint();
    }
}

void MVPresetManagerComponent::untickableItemClicked (int id)
{
    if (presetsManager == nullptr)
        return;

    switch (id)
    {
        case saveItemId:
        {
            const auto file = presetsManager->getCurrentPresetFile();
            // A preset whose file is gone is not written again.
            if (file != juce::File() && file.existsAsFile() && save (file, true))
            {
                reloadPresetsMenu();
                showCurrentPreset();
            }
            break;
        }

        case saveAsItemId: saveAs(); break;

        case openFolderItemId:
        {
            const auto folder = MVPresetsManager::defaultDirectory();
            if (! folder.isDirectory())
                break;
            // The opener may fail after it started; it says so later, perhaps after the selector went.
            const juce::Component::SafePointer<MVPresetManagerComponent> self (this);
            if (! WebLauncher::openFolder (folder, [self, folder] (bool opened) {
                    if (! opened && self != nullptr)
                        self->reportFolderNotOpened (folder);
                }))
                reportFolderNotOpened (folder);
            break;
        }

        default: break;
    }
}

bool MVPresetManagerComponent::save (const juce::File& file, bool overwrite)
{
    const auto wasEdited = presetsManager->edited.load();
    const auto result = presetsManager->savePreset (file, overwrite, includeNonParameterData);
    if (result == MVPresetsManager::saved)
        return true;

    // The manager clears the edited mark before it writes: the state still
    // differs from every preset on disk, so the mark comes back.
    if (wasEdited)
        presetsManager->edited = true;
    presetCombo.presetModified = presetsManager->edited.load();
    presetCombo.repaint();

    const auto path = file.getFullPathName();
    switch (result)
    {
        case MVPresetsManager::fileExists: reportSaveFailure ("A preset named \"" + file.getFileName() + "\" already exists."); break;
        case MVPresetsManager::noStateHandler: reportSaveFailure ("There is no plug-in state to save."); break;
        default: reportSaveFailure ("The preset could not be written to \"" + path + "\". The folder may be read-only or full."); break;
    }
    return false;
}

void MVPresetManagerComponent::saveAs()
{
    juce::Component::SafePointer<MVPresetManagerComponent> self (this);
    auto done = [self] (const juce::File& chosen) {
        if (self != nullptr)
            self->finishSaveAs (chosen);
    };

    if (saveDialog)
        saveDialog (MVPresetsManager::defaultDirectory(), std::move (done));
    else
        launchSystemSaveDialog (MVPresetsManager::defaultDirectory(), std::move (done));
}

void MVPresetManagerComponent::launchSystemSaveDialog (const juce::File& initialFolder, std::function<void (const juce::File&)> done)
{
    fileChooser =
        std::make_unique<juce::FileChooser> ("Save a new user preset", initialFolder, "*" + juce::String (".xml"), true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                              [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}

void MVPresetManagerComponent::finishSaveAs (const juce::File& chosen)
{
    if (presetsManager == nullptr)
        return;

    if (chosen.getFullPathName().isEmpty())
    {
        // Cancelled: the folder may have changed since the menu was built.
        rescanKeepingTheCurrentPreset();
    }
    else if (chosen.getFileName().endsWith (".xml"))
    {
        // The dialog has asked before overwriting.
        save (chosen, true);
    }
    else
    {
        // Only ".xml" files are presets. The dialog asked about the name as
        // typed, not about this one, so an existing file is not overwritten.
        save (chosen.getSiblingFile (chosen.getFileName() + ".xml"), false);
    }

    // The user's edits stay: the current preset is shown again, not loaded.
    reloadPresetsMenu();
    showCurrentPreset();
}

void MVPresetManagerComponent::rescanKeepingTheCurrentPreset()
{
    // A rescan renumbers the presets but leaves the manager's current number
    // as it was, which may then name another preset: it is found again by its
    // path (none when its file has gone).
    const juce::ScopedLock sl (presetsManager->lock);
    const auto current = presetsManager->relativeNames.find (presetsManager->currentIndex);
    const auto currentName = current != presetsManager->relativeNames.end() ? current->second : juce::String();

    presetsManager->reloadPresets();

    const auto found = presetsManager->indicesByName.find (currentName);
    presetsManager->currentIndex = found != presetsManager->indicesByName.end() ? found->second : 0;
}

void MVPresetManagerComponent::reportSaveFailure (const juce::String& message)
{
    if (reportFailure)
        reportFailure (message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset not saved", message, "OK", this);
}

void MVPresetManagerComponent::reportFolderNotOpened (const juce::File& folder)
{
    if (folderNotOpened)
        folderNotOpened (folder);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not open the folder",
                                                "No file browser could be started. The presets are in " + folder.getFullPathName(), "OK",
                                                this);
}

void MVPresetManagerComponent::resized()
{
    hoverPanel.setBounds (getLocalBounds());
    const auto y = (getHeight() - presetCombo.getHeight()) / 2;
    presetCombo.setTopLeftPosition (0, y);
    backgroundImage.setTopLeftPosition (0, y);
}
