// The standalone application: the framework's standalone window around the
// processor, and a quit on SIGTERM and SIGINT (a desktop logout, kill, Ctrl-C)
// that takes the same path as closing the window, so the state is saved and the
// processor shuts down as usual instead of the process dying at once.

// clang-format off
// In the order the framework's own standalone wrapper includes them.
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
// clang-format on

#include "standalone/FrameworkAudioDevice.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int signalPipe[2] = { -1, -1 };

// All a signal handler may safely do: one byte down the pipe, errno kept.
extern "C" void forwardQuitSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}

/** While it exists, SIGTERM and SIGINT reach the message thread as a call of
    `quit`, through a pipe that the message loop watches. */
class QuitOnSignals
{
public:
    explicit QuitOnSignals (std::function<void()> quit)
    {
        if (pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [quit = std::move (quit)] (int fd) {
            char pending[64];
            while (::read (fd, pending, sizeof (pending)) > 0)
            {
            }
            quit();
        });

        struct sigaction action = {};
        action.sa_handler = forwardQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGTERM, &action, &previousTerm);
        sigaction (SIGINT, &action, &previousInt);
        installed = true;
    }

    /** From here on a second signal ends the process as it would without us. */
    ~QuitOnSignals()
    {
        if (! installed)
            return;
        sigaction (SIGTERM, &previousTerm, nullptr);
        sigaction (SIGINT, &previousInt, nullptr);
        juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
        ::close (signalPipe[0]);
        ::close (signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }

    QuitOnSignals (const QuitOnSignals&) = delete;
    QuitOnSignals& operator= (const QuitOnSignals&) = delete;

private:
    struct sigaction previousTerm = {}, previousInt = {};
    bool installed = false;
};

/** The framework's standalone window, kept at the size that fits the editor.
    The editor is fixed in size and the window asks the window manager for a
    fixed size too; a window manager that ignores that request, or a server
    with none, can still resize it, and the window then takes its own size
    back instead of showing a black area beside the editor. */
class FixedSizeStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        if (restoring)
            return;
        // The window's constrainer fits it around the editor's fixed size.
        const juce::ScopedValueSetter<bool> guard (restoring, true);
        setBoundsConstrained (getBounds());
    }

private:
    bool restoring = false;
};

class AuralithStandaloneApp : public juce::JUCEApplication
{
public:
    AuralithStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before the window: building it maps it and constructs the processor, which can take a
        // while, and a signal in that time must still take the quit path once the loop runs.
        quitOnSignals = std::make_unique<QuitOnSignals> ([] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<FixedSizeStandaloneWindow> (getApplicationName(), background, appProperties.getUserSettings(), false,
                                                                  juce::String(), nullptr,
                                                                  juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        // Before the message loop runs: the device stays open as it is now,
        // without its input, until routing takes the output over.
        FrameworkAudioDevice::playOnly (mainWindow->pluginHolder->deviceManager);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        quitOnSignals = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // The window's close button, a desktop's quit request and the signals all come here.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<QuitOnSignals> quitOnSignals;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new AuralithStandaloneApp();
}
