/*
 * Both public functions take the one mutex and then call writeWhole, which takes no lock itself;
 * markRead holds it from its load to its write-back.
 */
#include "content/NewsFile.h"

#include "core/MVJSONHelper.h"

#include <mutex>

namespace NewsFile
{
namespace
{
std::mutex& writerLock()
{
    // Local to the function, so it exists from the first call whatever the order of static
    // initialisation.
    static std::mutex lock;
    return lock;
}

// The caller holds writerLock(), which is not recursive; hence markRead calls this and not write.
bool writeWhole (const juce::File& file, const NewsDescription& record)
{
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    return MVJSONHelper::writeToFile (temporary.getFile(), record.toJson()).wasOk() && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool write (const juce::File& file, const NewsDescription& record)
{
    const std::lock_guard<std::mutex> hold (writerLock());
    return writeWhole (file, record);
}

bool markRead (const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (writerLock());
    juce::var json;
    if (! file.existsAsFile() || MVJSONHelper::loadFile (file, json, morvek::JsonFileKind::news).failed() || ! json.isObject())
        return false;

    auto record = NewsDescription::fromJson (json);
    record.WasRead = true;
    return writeWhole (file, record);
}
} // namespace NewsFile
