/*
 * Keeps the name-to-function map that targets fill during static initialisation, and sets a
 * process up once, before its first input runs.
 */
#include "FuzzTarget.h"

#include "core/BuildSettings.h"
#include "support/TestHome.h"
#include "support/TestIsolation.h"

#include <juce_events/juce_events.h>

#include <map>
#include <string>

namespace FuzzReplay
{
std::map<std::string, Function>& registry()
{
    // Built on the first call: registrations in other source files may run before a
    // namespace-scope map in this one would be constructed.
    static std::map<std::string, Function> functions;
    return functions;
}

bool add (const char* name, Function function)
{
    registry()[name] = function;
    return true;
}
} // namespace FuzzReplay

namespace FuzzSupport
{
void prepareProcess()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    TestHome::install();
    TestIsolation::nameNoDisplay();
    TestIsolation::closeNetworkServices();
    BuildSettings::get().installedContentFolder = TestHome::get().getChildFile ("installed");
    // Runs on a normal exit only; the replay program leaves through std::_Exit, which skips it,
    // and so removes the home itself.
    std::atexit (TestHome::remove);

    // Some parsers post to the message thread or use the framework's singletons.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}
} // namespace FuzzSupport
