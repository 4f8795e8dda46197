#include "support/TestIsolation.h"

#include "core/BuildSettings.h"
#include "platform/PictureWorker.h"
#include "support/TestHome.h"

#include <cstdlib>

namespace TestIsolation
{
void nameNoDisplay()
{
    setenv ("DISPLAY", ":99999", 1);
}

void hideSoundServer()
{
    setenv ("PULSE_SERVER", "unix:/nonexistent/auralith-test-no-sound-server", 1);
    // Not PIPEWIRE_REMOTE: libpipewire would take it over the socket a test
    // names. Beyond this folder it only looks in the system server's.
    setenv ("PIPEWIRE_RUNTIME_DIR", "/nonexistent/auralith-test-no-sound-server", 1);
}

void closeNetworkServices()
{
    auto& settings = BuildSettings::get();
    settings.backendHost = "https://127.0.0.1:1";
    settings.onlineTestBackendPort = "1";
    settings.onlineTestResolvers = { "127.0.0.1:1" };
    settings.analyticsHost = "127.0.0.1:1";
}

void emptyInstalledContent()
{
    BuildSettings::get().installedContentFolder = TestHome::get().getChildFile ("installed-content");
}

void usePictureWorkerOfTheBuild()
{
#ifdef AURALITH_PICTURE_WORKER
    PictureWorker::setProgram (AURALITH_PICTURE_WORKER);
#endif
}
} // namespace TestIsolation
