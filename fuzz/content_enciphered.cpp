// A space's enciphered "Description.json" and the playback-system files it
// names: either raw bytes where the cipher text belongs, or JSON text that is
// enciphered first, so the fuzzer reaches the reader behind the cipher.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "content/ContentFiles.h"
#include "content/RoomcraftDCLoader.h"

AURALITH_FUZZ_TARGET (content_enciphered)
{
    if (size < 1)
        return 0;

    static auto loader = std::make_shared<RoomcraftDCLoader> (nullptr);
    const auto folder = FuzzFiles::scratchFolder ("spaces").getChildFile ("1203_Studio");
    const auto description = folder.getChildFile (ContentFiles::descriptionFile.toString());

    if (data[0] % 2 == 0)
    {
        FuzzFiles::write (description, data + 1, size - 1);
    }
    else
    {
        const auto cipher = FuzzFiles::encipher (data + 1, size - 1);
        FuzzFiles::write (description, cipher.getData(), cipher.getSize());
        // The same text as a playback-system file that the description may name.
        FuzzFiles::write (folder.getChildFile ("ps.json"), data + 1, size - 1);
    }

    loader->loadSingleSpaceFromFolder (folder, false);
    return 0;
}
