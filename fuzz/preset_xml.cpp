// Preset files and the favourites files, read as the product reads them at
// start (the presets index and the favourites maps), and a preset applied.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "content/RoomcraftDCLoader.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"

AURALITH_FUZZ_TARGET (preset_xml)
{
    if (size < 1)
        return 0;

    // Built once and never destroyed: the process ends with the fuzzer.
    static auto* processor = new RoomcraftAudioProcessor();

    if (data[0] % 2 == 0)
    {
        const auto file = MVPresetsManager::defaultDirectory().getChildFile ("Fuzz.xml");
        FuzzFiles::write (file, data + 1, size - 1);
        auto presets = processor->getPresetsManager();
        presets->reloadPresets();
        presets->loadPreset (1);
    }
    else
    {
        const auto type = (data[0] & 2) == 0 ? eDCSpace : eDCHeadphones;
        FuzzFiles::write (RoomcraftDCLoader::getFavouritesFileFullPath (type), data + 1, size - 1);
        processor->contentLoader->loadFavourites (type);
    }
    return 0;
}
