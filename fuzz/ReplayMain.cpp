// Runs every kept input of one fuzz target's corpus through the target: the
// faults the fuzzers found stay fixed in the normal build.
#include "FuzzTarget.h"

#include "support/TestHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace FuzzReplay
{
std::map<std::string, Function>& registry();
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: auralith_fuzz_replay <target> <corpus folder>\n";
        return 2;
    }

    const auto found = FuzzReplay::registry().find (argv[1]);
    if (found == FuzzReplay::registry().end())
    {
        std::cerr << "no fuzz target named " << argv[1] << "\n";
        return 2;
    }

    FuzzSupport::prepareProcess();

    auto inputs = juce::File (argv[2]).findChildFiles (juce::File::findFiles, false, "*");
    inputs.sort();

    // On a worker stack of 512 KB, as some hosts give their threads: an input
    // nested too deeply for a recursive parser ends the replay here even where
    // the main thread's 8 MB would hide it.
    struct Replay : juce::Thread
    {
        Replay (FuzzReplay::Function f, const juce::Array<juce::File>& i) : juce::Thread ("fuzz replay", 512 * 1024), function (f), inputs (i) {}

        void run() override
        {
            for (const auto& input : inputs)
            {
                juce::MemoryBlock data;
                input.loadFileAsData (data);
                std::cout << input.getFileName() << " (" << data.getSize() << " bytes)" << std::endl;
                function (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            }
        }

        FuzzReplay::Function function;
        juce::Array<juce::File> inputs;
    };

    Replay replay (found->second, inputs);
    replay.startThread();
    replay.waitForThreadToExit (-1);

    std::cout << inputs.size() << " inputs replayed" << std::endl;

    // Ended here, without the static destructors: the replay thread counts as
    // ended while it still runs the framework's last lines after run(), which
    // touch a holder that those destructors free, and a target's processor
    // keeps its worker threads to the end.
    TestHome::remove();
    std::_Exit (0);
}
