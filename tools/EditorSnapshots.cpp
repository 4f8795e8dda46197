// Renders the editor on a processor in named states to PNG files, at display
// scales 1 and 2, without opening a window. The states with content show the
// factory content as this build made it, as a newcomer sees it after the first
// start. The processor runs in a home of its own, made inside the output
// folder and removed again, so nothing is written outside that folder, the
// user's files are never read or written and no network request is made.
//
//   auralith_editor_snapshots <output folder> [state ...]
//
// States: empty, content, settings, eq-dialog, dialog (all when none given).

#include "core/BuildSettings.h"
#include "core/RoomcraftAudioProcessor.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <iostream>

namespace juce
{
// JUCE's own step of its Linux message loop (what its plug-in wrappers call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct State
{
    const char* name;
    bool withContent;
    std::function<void (RoomcraftAudioProcessorEditor&)> reach;
};

const State states[] = {
    { "empty", false, {} },
    { "content", true, {} },
    { "settings", true, [] (RoomcraftAudioProcessorEditor& e) { e.settingsPanel.setVisible (true); } },
    { "eq-dialog", true, [] (RoomcraftAudioProcessorEditor& e) {
         e.bottomBar.outputEQEditButton.triggerClick();
     } },
    { "dialog", true, [] (RoomcraftAudioProcessorEditor& e) {
         e.errorDialog.ShowMessage ("Could not download the content", "The content could not be reached. Please try again later.");
     } },
};

/** Runs what the states queued (asynchronous clicks and notifications). */
void settle()
{
    for (int round = 0; round < 3; ++round)
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
}

bool render (const State& state, const juce::File& outputFolder)
{
    const auto home = outputFolder.getNonexistentChildFile (".snapshot-home", "");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Read only: the processor installs nothing into the installed-content folder.
    BuildSettings::get().installedContentFolder = state.withContent ? juce::File (AURALITH_FACTORY_CONTENT_DIR)
                                                                    : home.getChildFile ("no-installed-content");

    bool written = true;
    {
        RoomcraftAudioProcessor processor;
        processor.stopTimer();
        processor.networkStarted = true;

        std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
        auto& editor = dynamic_cast<RoomcraftAudioProcessorEditor&> (*opened);
        editor.stopTimer();
        processor.timerCallback();
        settle();
        if (state.reach)
            state.reach (editor);
        settle();

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
            const auto file = outputFolder.getChildFile (juce::String (state.name) + "@" + juce::String ((int) scale) + "x.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out) && written;
            std::cout << file.getFullPathName() << '\n';
        }
    }
    home.deleteRecursively();
    return written;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: auralith_editor_snapshots <output folder> [empty|content|settings|eq-dialog|dialog ...]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << argv[1] << '\n';
        return 1;
    }

    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    bool ok = true;
    for (const auto& state : states)
        if (wanted.isEmpty() || wanted.contains (state.name))
            ok = render (state, outputFolder) && ok;
    return ok ? 0 : 1;
}
