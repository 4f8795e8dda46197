#pragma once

#include "content/ContentDescriptions.h"

/** "News.json", the latest news item, has two writers: the catalogue thread
    stores newly fetched news and the editor marks the item read. Both write
    through here, one at a time, and each write replaces the file whole (a
    temporary file renamed over it), so a reader never sees half a record and
    neither writer undoes half of the other's. */
namespace NewsFile
{
/** Writes the record as the file's whole content; false when it could not. */
bool write (const juce::File& file, const NewsDescription& record);

/** Reads the record, sets its read mark and writes it back whole, in one
    turn of the lock; false (and nothing written) when the file is missing
    or does not read as a news record. */
bool markRead (const juce::File& file);
} // namespace NewsFile
