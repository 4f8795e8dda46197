#pragma once

#include <juce_core/juce_core.h>
#include <string>

/** The names of the content store's folders and files, of the settings files
    and of the favourites files' XML. Every path inside the content store is
    joined from these with juce::File::getChildFile. Letter case matters. */
namespace ContentFiles
{
// Folders; each is a child of the per-user content root and, for the first
// four, also of the installed-content root.
inline const juce::Identifier spacesFolder { "Spaces" };
inline const juce::Identifier headphonesFolder { "Headphones" };
inline const juce::Identifier compensationsFolder { "Compensations" };
inline const juce::Identifier binProfilesFolder { "BinauralProfiles" };
inline const juce::Identifier newsFolder { "News" };
inline const juce::Identifier settingsFolder { "Settings" };
/** Holds the login tokens file; per-user only. */
inline const juce::Identifier tokensFolder { "ContentLicenses" };

// Files.
inline const juce::Identifier descriptionFile { "Description.json" };
inline const juce::Identifier compensationsDownloadBundleFile { "compensations.json" };
inline const juce::Identifier compensationsBundleBinFile { "compensations.bin" };
inline const juce::Identifier compensationsBundleFile { "CompensationsBundle.json" };
inline const juce::Identifier newsFile { "News.json" };
inline const juce::Identifier settingsFile { "Settings.json" };
inline const juce::Identifier persistentStateFile { "PersistentState.xml" };
inline const juce::Identifier systemwideFile { "SystemWide.json" };
inline const juce::Identifier tokensFile { "Tokens.json" };
inline const juce::Identifier favouriteSpacesFile { "Spaces.xml" };
inline const juce::Identifier favouriteHeadphonesFile { "Headphones.xml" };

// Pictures of catalogue items.
inline const std::string TileImgName { "TileImage.jpg" };
inline const std::string PreviewImgName { "PreviewImage.jpg" };
inline const std::string NewsImgName { "NewsImage.jpg" };

// Favourites XML.
inline const juce::Identifier favRootTag { "Favourites" };
inline const juce::Identifier favSubTag { "fav" };
inline const juce::Identifier favIDTag { "ID" };
inline const juce::Identifier favNameTag { "Name" };
} // namespace ContentFiles
