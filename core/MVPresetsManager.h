#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>

class MVPluginProcessorBase;

/** The index of the presets in the per-user presets folder, loading and saving
    them, and which preset is current and whether it was edited since. */
class MVPresetsManager
{
public:
    static const juce::Identifier presetFileTreeTag;
    static const juce::Identifier presetFileBuiltInAttr;

    /** Results of savePreset. */
    enum SaveResult : int
    {
        saved = 0,
        fileExists = 1,
        noStateHandler = 3,
        writeFailed = 4
    };

    MVPresetsManager (MVPluginProcessorBase* processor, juce::AudioProcessorValueTreeState* tree);
    virtual ~MVPresetsManager() = default;

    /** The user's documents folder / MORVEK / Auralith 2 / Presets, fixed on first use. */
    static juce::File defaultDirectory();

    virtual bool loadPreset (int index);
    virtual int savePreset (const juce::File& file, bool overwrite, bool includeNonParData);

    /** Rebuilds the index from the presets folder; the current index and the
        edited flag stay. */
    void reloadPresets();

    /** Every public parameter back to its default, no current preset, rescan. */
    void resetToDefaults();

    /** The file of the current preset, or a default File when none is current. */
    juce::File getCurrentPresetFile() const;

    /** Applies a restored "LastPresetInfo": the named preset becomes current
        when the index holds it; the edited flag is taken in any case. */
    void applyLastPresetInfo (const juce::String& presetPath, bool wasEdited);

    /** The name a file has in the index: its path relative to the presets
        folder, cut before its last ".xml". */
    static juce::String relativeNameOf (const juce::File& file);

    int getCurrentIndex() const;

    MVPluginProcessorBase* const processor;
    juce::AudioProcessorValueTreeState* const tree;

    // The index; read and written under lock.
    int currentIndex = 0;
    std::map<int, juce::String> relativeNames;
    std::map<int, juce::String> displayNames;
    std::map<int, juce::String> folders;
    std::map<int, bool> builtInFlags;
    std::map<juce::String, int> indicesByName;
    std::map<int, juce::XmlElement> states;

    const int maximumDepth = 2;
    const juce::String separator { "/" };

    juce::CriticalSection lock;
    std::atomic<bool> edited { false };

private:
    void orderFolderFirst (juce::Array<juce::File>& files, const juce::File& folder) const;
};
