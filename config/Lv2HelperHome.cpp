// Linked into JUCE's LV2 manifest helper, which loads the plug-in at build time
// to write its Turtle files. The plug-in reads and writes its per-user files
// when constructed; this keeps a build from touching the real user's home.
#include <cstdlib>

namespace
{
struct IsolatedHome
{
    IsolatedHome()
    {
        setenv ("HOME", AURALITH_LV2_HELPER_HOME, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }
} isolatedHome;
} // namespace
