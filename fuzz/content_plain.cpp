// Plain JSON files of the content folders: headphone, compensation and
// binaural-profile descriptions, the compensation bundle, the news item, and
// the record readers behind them.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "content/ContentFiles.h"
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/MVJSONHelper.h"

AURALITH_FUZZ_TARGET (content_plain)
{
    if (size < 1)
        return 0;

    // Shared by all inputs of the process, so whatever the loader keeps from one input is still
    // there for the next.
    static auto loader = std::make_shared<RoomcraftDCLoader> (nullptr);
    const auto description = ContentFiles::descriptionFile.toString();
    const auto* text = data + 1;
    const auto length = size - 1;

    // The first byte picks the kind of file and the rest becomes its content: 6 leaves 2, the
    // compensation bundle.
    switch (data[0] % 4)
    {
        case 0:
        {
            const auto folder = FuzzFiles::scratchFolder ("headphones").getChildFile ("7_Model");
            FuzzFiles::write (folder.getChildFile (description), text, length);
            // The loader is given the folder and finds the description in it, so the file has to
            // be written first.
            loader->loadSingleHeaphonesFromFolder (folder, false);

            HeadphoneCompensationDescription compensation;
            // The same file is read again as a compensation description. Only a result of 0 counts
            // as read, and only then is the record turned back into JSON text.
            if (RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (folder.getChildFile (description), compensation) == 0)
                MVJSONHelper::toJsonText (compensation.toJson());
            break;
        }
        case 1:
        {
            const auto folder = FuzzFiles::scratchFolder ("profiles").getChildFile ("9_Ears");
            FuzzFiles::write (folder.getChildFile (description), text, length);
            loader->loadSingleBinauralProfileFromFolder (folder);
            break;
        }
        case 2:
        {
            const auto folder = FuzzFiles::scratchFolder ("compensations");
            FuzzFiles::write (folder.getChildFile (ContentFiles::compensationsBundleFile.toString()), text, length);
            // The bundle's companion file has fixed content, so only the JSON varies between
            // inputs. 13 is the length of the word without its terminating zero.
            FuzzFiles::write (folder.getChildFile (ContentFiles::compensationsBundleBinFile.toString()), "compensations", 13);
            loader->loadHeaphoneCompensationsFromFolder (folder);

            juce::var json;
            // Parsed once more, apart from the loader, so the record readers below get the JSON
            // even if the loader turned the bundle down.
            if (MVJSONHelper::loadFile (folder.getChildFile (ContentFiles::compensationsBundleFile.toString()), json).wasOk())
            {
                MVJSONHelper::toJsonText (HeadphoneCompensationBundleDescription::fromJson (json).toJson());
                // A fresh map for each input, so no entries carry over from an earlier one.
                std::map<juce::int64, HeadphoneCompensationDescription> map;
                HeadphoneCompensationBundleDescription::loadCompensationsBundleFileToMap (json, map);
                // These two readers get the same JSON, whatever kind of bundle it describes; each
                // has to cope with fields meant for another.
                RoomEQBundleDescription::fromJson (json);
                RoominessBundleDescription::fromJson (json);
            }
            break;
        }
        default:
        {
            // loadLatestNews takes no folder, so the file must go where the loader itself looks.
            // That place follows from the private home set up before the first input.
            const auto folder = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews);
            FuzzFiles::write (folder.getChildFile (ContentFiles::newsFile.toString()), text, length);
            loader->loadLatestNews();
            break;
        }
    }
    return 0;
}
