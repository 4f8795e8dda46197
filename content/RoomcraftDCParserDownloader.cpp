#include "content/RoomcraftDCParserDownloader.h"

#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVLogging.h"

namespace
{
bool namesAFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

juce::var readPlain (const juce::File& file)
{
    juce::var value;
    MVJSONHelper::loadFile (file, value);
    return value;
}

template <typename Record>
int readPlainRecord (const juce::File& file, Record& out)
{
    if (! namesAFile (file))
        return -1;

    const auto value = readPlain (file);
    if (value.isVoid())
        return -1;

    out = Record::fromJson (value);
    out.folder = file.getParentDirectory();
    return 0;
}
} // namespace

int RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (const juce::File& file, SpaceContentDescription& out)
{
    if (! namesAFile (file))
        return -1;

    juce::var value;
    MVJSONHelper::loadFileEncodedCombined (file, value, BuildSettings::get().cipherKeyText);
    if (value.isVoid())
        return -1;

    out = SpaceContentDescription::fromJson (value);
    out.folder = file.getParentDirectory();

    const auto* list = value[SpaceContentDescription::id_PlaybackSystemsJSONs].getArray();
    if (list == nullptr)
        return 0;

    juce::int64 position = 1;
    for (const auto& entry : *list)
    {
        const auto name = entry[PlaybackSystemDescription::id_PSName].toString();
        const auto psFile = BaseContentDescription::resolveInFolder (out.folder, name);

        // A name that leads outside the item folder rejects the whole space.
        if (name.isNotEmpty() && psFile == juce::File())
            return -1;

        const auto json = namesAFile (psFile) ? readPlain (psFile) : juce::var();
        if (json.isVoid())
        {
            globalLogger().add ("Could not parse playback system json file: " + out.folder.getChildFile (name).getFullPathName());
            continue;
        }

        auto system = PlaybackSystemDescription::fromJson (json);
        system.folder = psFile.getParentDirectory();
        system.ImageName = system.folder.getFileName() + "_" + system.ImageName;
        out.playbackSystems[position++] = system;
    }

    return 0;
}

int RoomcraftDCParserDownloader::loadHeadphonesContentDescriptionJSONFile (const juce::File& file, HeadphonesContentDescription& out)
{
    return readPlainRecord (file, out);
}

int RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (const juce::File& file,
                                                                             HeadphoneCompensationDescription& out)
{
    return readPlainRecord (file, out);
}

int RoomcraftDCParserDownloader::loadBinauralProfileDescriptionJSONFile (const juce::File& file, BinauralProfileDescription& out)
{
    if (! namesAFile (file))
        return -1;

    const auto value = readPlain (file);
    if (value.isVoid())
        return -1;

    using P = BinauralProfileDescription;
    out.ID = value[P::id_ID].toString().getLargeIntValue();
    out.binauralId = value[P::id_binauralId].toString().getLargeIntValue();
    out.Version = (juce::int64) (int) value[P::id_Version];
    out.Name = value[P::id_Name].toString();
    out.BinFileBaseName = value[P::id_binFileBaseName].toString();
    out.zipFileLink = value[P::id_zipFileLink].toString();
    out.isDefaultProfile = (bool) value[P::id_isDefault];
    out.isUserProfile = (bool) value[P::id_isUserProfile];
    out.folder = file.getParentDirectory();
    return 0;
}
