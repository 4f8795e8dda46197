/*
 * Copies the constants of the defaults header into a settings object, and keeps one shared,
 * modifiable instance for the process.
 */
#include "core/BuildSettings.h"

#include "BuildSettingsDefaults.h"

BuildSettings BuildSettings::defaults()
{
    BuildSettings s;
    s.cipherKeyText = juce::String::fromUTF8 (BuildSettingsDefaults::cipherKeyText);
    s.webSiteHost = BuildSettingsDefaults::webSiteHost;
    s.shortLinkHost = BuildSettingsDefaults::shortLinkHost;
    s.accountLoginPage = BuildSettingsDefaults::accountLoginPage;
    s.backendHost = BuildSettingsDefaults::backendHost;
    s.onlineTestBackendPort = BuildSettingsDefaults::onlineTestBackendPort;
    // Splits at commas, with no quote characters: "a, b,," ends as "a" and "b" after the two calls
    // below.
    s.onlineTestResolvers = juce::StringArray::fromTokens (BuildSettingsDefaults::onlineTestResolvers, ",", "");
    s.onlineTestResolvers.trim();
    s.onlineTestResolvers.removeEmptyStrings();
    s.onlineTestTimeoutMs = BuildSettingsDefaults::onlineTestTimeoutMs;
    s.analyticsHost = BuildSettingsDefaults::analyticsHost;
    s.analyticsToken = BuildSettingsDefaults::analyticsToken;
    s.installedContentFolder = juce::File (juce::String::fromUTF8 (BuildSettingsDefaults::installedContentFolder));
    s.bundleIdentifier = BuildSettingsDefaults::bundleIdentifier;
    return s;
}

BuildSettings& BuildSettings::get()
{
    // Built once, on the first call, even if threads race for it; later changes through the
    // returned reference reach every caller and aren't locked here.
    static BuildSettings settings = defaults();
    return settings;
}
