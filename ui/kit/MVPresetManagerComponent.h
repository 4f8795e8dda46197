#pragma once

#include "core/MVPresetsManager.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include <functional>
#include <memory>

/** The preset selector's combo box: the kit combo whose text label shows "*"
    after the preset's name while presetModified is set. */
class PresetComboBox : public MVComboBox
{
public:
    /** The combo's text label. */
    class CustomComboBoxLabel : public juce::Label
    {
    public:
        /** Draws a label as the framework does, with "*" after the text of a
            preset combo's label while its preset is modified. */
        class CustomComboBoxLabelLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            ~CustomComboBoxLabelLookAndFeel() override;
            void drawLabel (juce::Graphics& g, juce::Label& label) override;
        };

        CustomComboBoxLabel();
        /** Lets go of its look-and-feel before the label is torn down. */
        ~CustomComboBoxLabel() override;
    };

    /** The product combo look-and-feel whose text labels are the preset combo's own. */
    class PresetComboBoxLookAndFeel : public RoomcraftComboBoxLookAndFeel
    {
    public:
        ~PresetComboBoxLookAndFeel() override;

        /** A CustomComboBoxLabel drawn by the preset combo's label look-and-feel. */
        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    };

    PresetComboBox();
    ~PresetComboBox() override;

    PresetComboBoxLookAndFeel comboLookAndFeel;
    std::shared_ptr<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> presetLabelLookAndFeel;
    /** Shows "*" after the name: the plug-in state differs from the preset. */
    bool presetModified = false;
};

/** The preset selector of the editor's top bar: a combo box showing the
    current preset's name (with "*" while it is edited), whose pop-up lists the
    presets of the presets folder with sub-folders as sub-menus and, after a
    separator, "Save", "Save as..." and "Open Preset folder...". Choosing a
    preset loads it. The presets manager does the work; the selector shows its
    index and calls it. Dimmed while the mouse is elsewhere. Message thread only.

    The owner places the selector, the combo (bounds and two-frame picture) and
    the backdrop picture. */
class MVPresetManagerComponent : public juce::Component,
                                 public juce::ComboBox::Listener,
                                 public UntickableItem::Listener,
                                 public juce::Timer
{
public:
    enum ActionItemIds : int
    {
        saveItemId = 972159415,
        saveAsItemId = 972159416,
        openFolderItemId = 972159417
    };

    explicit MVPresetManagerComponent (std::shared_ptr<MVPresetsManager> manager);
    ~MVPresetManagerComponent() override;

    /** Rebuilds the pop-up from the presets manager's index. */
    void reloadPresetsMenu();

    void resized() override;
    void untickableItemClicked (int id) override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** Asks where to save a preset: calls done with the chosen file, or with an
        empty File when the user cancelled. */
    using SaveDialog = std::function<void (const juce::File& initialFolder, std::function<void (const juce::File&)> done)>;

    /** Replaces the system's save dialog ("Save as..."). */
    void setSaveDialog (SaveDialog dialog) { saveDialog = std::move (dialog); }

    /** Replaces the message box that tells the user a preset was not saved. */
    void setFailureReporter (std::function<void (const juce::String& message)> reporter) { reportFailure = std::move (reporter); }

    /** Tells the user that the presets folder could not be shown ("Open Preset
        folder..."); a message box when not set. */
    std::function<void (const juce::File& folder)> folderNotOpened;

    ComponentHoverWatcher<MVComponentWithBackgroundClr> hoverPanel;
    MVComponentWithBackgroundImg backgroundImage;
    PresetComboBox presetCombo;
    std::shared_ptr<MVPresetsManager> presetsManager;
    const juce::String folderSeparator { "/" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    /** Whether saved presets include the processor's non-parameter data. */
    bool includeNonParameterData = false;

private:
    void applyHoverState (bool hovered);
    void updateSaveItem();
    /** Selects the manager's current preset without loading it again, and
        shows its edited mark. */
    void showCurrentPreset();
    /** Saves and reports a failure; true when the file was written. */
    bool save (const juce::File& file, bool overwrite);
    void saveAs();
    void finishSaveAs (const juce::File& chosen);
    void rescanKeepingTheCurrentPreset();
    void launchSystemSaveDialog (const juce::File& initialFolder, std::function<void (const juce::File&)> done);
    void reportSaveFailure (const juce::String& message);
    void reportFolderNotOpened (const juce::File& folder);

    SaveDialog saveDialog;
    std::function<void (const juce::String&)> reportFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVPresetManagerComponent)
};
