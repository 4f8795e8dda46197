#pragma once

#include <juce_core/juce_core.h>

/** The settings of the build: deployment values that are not code (cipher key
    text, web hosts, the installed-content folder, the bundle identifier).

    Their defaults come from config/defaults.cmake. There is one process-wide
    object; the program only reads it, tests may change values at run time
    before they construct the objects that read them. */
struct BuildSettings
{
    /** Key text of the enciphered JSON form (38 characters). */
    juce::String cipherKeyText;

    /** Hosts of the built-in web links, with scheme and without a final "/". */
    juce::String webSiteHost;
    juce::String shortLinkHost;
    juce::String accountLoginPage;

    /** The backend web service's API host, with scheme and without a final "/". */
    juce::String backendHost;

    /** The online test: the port probed on the backend host, then the
        resolvers, each "address:port" (port 53 when none is given), in the
        order they are tried, and the time one attempt may take. */
    juce::String onlineTestBackendPort;
    juce::StringArray onlineTestResolvers;
    int onlineTestTimeoutMs = 2500;

    /** The analytics service's ingestion host (no scheme, an optional ":port")
        and the project token sent with every event. */
    juce::String analyticsHost;
    juce::String analyticsToken;

    /** The read-only folder of factory content and factory presets. */
    juce::File installedContentFolder;

    juce::String bundleIdentifier;

    /** The values the build was configured with. */
    static BuildSettings defaults();

    /** The process-wide settings object. */
    static BuildSettings& get();
};
