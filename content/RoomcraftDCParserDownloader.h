#pragma once

#include "content/ContentDescriptions.h"

/** Downloads, unpacks and installs content packages, and reads the
    description files of installed items. */
class RoomcraftDCParserDownloader
{
public:
    virtual ~RoomcraftDCParserDownloader() = default;

    /** A space's "Description.json" (enciphered form) with the playback
        systems its "PlaybackSystemsJSONs" entries name. 0 read, -1 not read. */
    static int loadSpaceContentDescriptionJSONFile (const juce::File& file, SpaceContentDescription& out);

    /** Plain "Description.json" files; 0 read, -1 not read. */
    static int loadHeadphonesContentDescriptionJSONFile (const juce::File& file, HeadphonesContentDescription& out);
    static int loadHeadphoneCompensationDescriptionJSONFile (const juce::File& file, HeadphoneCompensationDescription& out);
    static int loadBinauralProfileDescriptionJSONFile (const juce::File& file, BinauralProfileDescription& out);
};
