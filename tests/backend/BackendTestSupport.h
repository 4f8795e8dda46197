#pragma once

#include "backend/VADEZOrivazo.h"
#include "core/BuildSettings.h"
#include "support/StandInBackend.h"
#include "support/TestCertificates.h"

#include <memory>

/** Puts the build settings back as they were when the test ends. */
class ScopedBuildSettings
{
public:
    ScopedBuildSettings() : saved (BuildSettings::get()) {}
    ~ScopedBuildSettings() { BuildSettings::get() = saved; }

private:
    const BuildSettings saved;
};

/** The login of a listener as the tokens file stores it. */
inline TokensDescription storedLogin (const juce::String& timeStamp = {})
{
    TokensDescription t;
    t.loginSuccessful = true;
    t.token = "secret-token-123";
    t.logoutToken = "logout-456";
    t.username = "listener@example.org";
    t.userId = "42";
    t.timeStamp = timeStamp;
    return t;
}

/** A facade talking to a stand-in backend over HTTPS, trusting the test
    authority as the program trusts the system's. */
struct StandInFacade
{
    explicit StandInFacade (const std::string& hostUrl, const juce::String& wrapperType = "VST3")
    {
        BuildSettings::get().backendHost = hostUrl;
        facade = std::make_unique<VADEZOrivazo> (wrapperType);
        facade->getConfiguration()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
    }

    ScopedBuildSettings settings;
    std::unique_ptr<VADEZOrivazo> facade;
};
