#pragma once

/** What every test process does before it builds anything of the product, so
    that nothing it starts reaches beyond this machine or the real user's
    desktop. Call both before JUCE is initialised. */
namespace TestIsolation
{
/** JUCE falls back on display :0 when none is named; a test must never attach
    to whatever X server runs there (or die with it), so name one that does not exist. */
void nameNoDisplay();

/** The sound server of whoever runs the tests is never reached: the product's
    audio layer finds only an address where no server answers. Tests with a
    server of their own name it explicitly. */
void hideSoundServer();

/** The network services default to a closed port on loopback; tests that
    talk to a stand-in set their own values afterwards. */
void closeNetworkServices();

/** The installed-content folder is a folder of the test's home that does not exist, so what a
    machine has installed never reaches a test; tests that need installed content make it there
    or point the folder elsewhere. */
void emptyInstalledContent();

/** Drawings from outside the installed content are read by the picture
    worker, which the product looks for beside its own module: a test program
    runs the one the build made. */
void usePictureWorkerOfTheBuild();
} // namespace TestIsolation
