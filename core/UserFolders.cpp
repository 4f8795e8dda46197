/*
 * Composes the product's folder paths from the system's user locations plus the company and
 * product names, while the installed content folder comes whole from the build settings. The
 * functions only form paths, anew on each call; they neither create a folder nor check that it
 * exists.
 */
#include "core/UserFolders.h"

#include "content/ContentFiles.h"
#include "core/BuildSettings.h"
#include "core/ProductInfo.h"

namespace UserFolders
{
juce::File userContentRoot()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile (ProductInfo::companyName)
        .getChildFile (ProductInfo::productName);
}

juce::File settingsFolder()
{
    return userContentRoot().getChildFile (ContentFiles::settingsFolder.toString());
}

juce::File userDocumentsRoot()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (ProductInfo::companyName)
        .getChildFile (ProductInfo::productName);
}

juce::File userCacheRoot()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // An unset variable reads as empty text, which is not absolute, so it falls back to .cache
    // just as a relative value does.
    const auto cache = juce::File::isAbsolutePath (configured)
                           ? juce::File (configured)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return cache.getChildFile (ProductInfo::companyName).getChildFile (ProductInfo::productName);
}

juce::File installedContentRoot()
{
    return BuildSettings::get().installedContentFolder;
}
} // namespace UserFolders
