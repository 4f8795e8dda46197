/*
 * Keeps the path of the process's home folder and whether this process owns it, and points HOME
 * there. The ownership flag decides whether clear and remove may delete anything.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TestHome
{
namespace
{
std::string& path()
{
    static std::string p;
    return p;
}

bool& owned()
{
    static bool o = false;
    return o;
}

void pointHomeAt (const std::string& folder)
{
    path() = folder;
    setenv ("HOME", folder.c_str(), 1);
    // JUCE asks XDG for the music and documents folders; keep that inside HOME too.
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_CACHE_HOME");
    unsetenv ("XDG_MUSIC_DIR");
    unsetenv ("XDG_DOCUMENTS_DIR");
}
} // namespace

void install()
{
    std::string templ = (std::filesystem::temp_directory_path() / "auralith-test-XXXXXX").string();
    // Going on without a folder would leave HOME at the real user's files.
    if (mkdtemp (templ.data()) == nullptr)
        std::abort();

    pointHomeAt (templ);
    owned() = true;
}

void useExisting (const juce::String& folder)
{
    pointHomeAt (folder.toStdString());
    owned() = false;
}

juce::File get()
{
    return juce::File (path());
}

void clear()
{
    if (! owned())
        return;
    // Only the direct children are listed, as each is deleted with its contents; the folder itself
    // stays, so HOME remains valid.
    for (const auto& entry : get().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        entry.deleteRecursively();
}

void remove()
{
    if (owned() && ! path().empty())
        get().deleteRecursively();
}
} // namespace TestHome
