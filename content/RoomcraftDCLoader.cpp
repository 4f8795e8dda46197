/*
 * Keeps the content found on disc in maps by ID and hands it to playback and the interface. The
 * load methods read an item folder, check it and file a record; a re-read replaces the record with
 * the same ID. For spaces, preloadENCdataForSpaceAndPlaybackSystem then reads the encoder blocks,
 * and prerenderSpaceData files rendered responses that getPrerenderedSpaceData looks up. Each
 * group of maps has its own lock: where several are held together, roomDataLock comes before
 * spacesLock, and favouritesLock comes last. Compensations load on a thread of their own, and the
 * tryCopy methods give up at once instead of waiting for a lock.
 */
#include "content/RoomcraftDCLoader.h"

#include "content/ContentFiles.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BoundedFile.h"
#include "core/MVJSONHelper.h"
#include "core/MVLogging.h"
#include "core/RoomcraftConstants.h"
#include "core/UserFolders.h"
#include "core/Utf8Text.h"
#include "core/XmlGuard.h"
#include "dsp/ConvolutionDSPBase.h"
#include "dsp/ResponseWavFile.h"
#include "dsp/SpatialAudioRoomData.h"
#include "platform/HiddenFiles.h"

#include <iostream>

namespace
{
// The product writes one short element per favourite under the root.
const morvek::XmlLimits favouritesFileLimits { (juce::int64) 4 << 20, 8 };

// An empty File, which the lookups in this code return for "nothing found", has an empty path and
// counts as absent.
bool existsAsFile (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.existsAsFile();
}

bool isExistingFolder (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.isDirectory();
}

// Looks only in the folder itself, not in subfolders. An empty File means that there is no
// description, and the loaders test for exactly that.
juce::File findDescription (const juce::File& folder)
{
    const auto found = folder.findChildFiles (juce::File::findFiles, false, ContentFiles::descriptionFile.toString());
    return found.isEmpty() ? juce::File() : found.getFirst();
}

juce::uint32 readLE32 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}

/** Length field, bounds and check value of a room-data block. */
bool isValidRoomDataBlock (const juce::MemoryBlock& block)
{
    // Layout: bytes 0 to 3 are not checked, 4 to 7 hold the payload length, 8 to 11 the check
    // value, and the payload starts at 12. Anything shorter than this header is refused before a
    // field is read.
    const auto size = block.getSize();
    if (size < 12)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Widened to 64 bits so that adding 12 cannot wrap for a length near the 32-bit limit. With a
    // 20-byte block, a length of 8 gives 20 and passes, while 9 gives 21 and is refused. Bytes
    // after the payload are tolerated.
    const auto length = (juce::uint64) readLE32 (bytes + 4);
    if (12 + length > size)
        return false;

    // The check value covers the payload alone, so a change in the first four bytes goes unnoticed
    // here.
    return readLE32 (bytes + 8) == SpatialAudioRoomData::checkValue (bytes + 12, (size_t) length);
}

/** Only the first 512 bytes of the sample region are looked at. */
bool isSilentRoomDataBlock (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = (juce::uint64) block.getSize();
    const auto length = (juce::uint64) readLE32 (bytes + 4);
    // The payload opens with its own header length, counted from offset 12. A length of 1000 with
    // a header length of 40 puts the samples at offset 52 and leaves a region of 960 bytes.
    const auto headerLength = (juce::uint64) readLE32 (bytes + 12);

    // The comparison comes first because the subtraction is unsigned and would wrap if the header
    // were longer than the payload. A region of fewer than three bytes is reported as not silent.
    if (headerLength > length || length - headerLength < 3)
        return false;

    const auto start = 12 + headerLength;
    const auto regionSize = length - headerLength;
    if (start + regionSize > size)
        return false;

    // A shorter region is tested in full: 960 bytes give a count of 512, 300 bytes give 300.
    const auto count = (size_t) std::min<juce::uint64> (regionSize, 512);
    return std::all_of (bytes + start, bytes + start + count, [] (juce::uint8 b) { return b == 0; });
}

// Outcome of reading one encoder file. Silent is kept apart from read because
// preloadENCdataForSpaceAndPlaybackSystem treats a silent direct part as absent and a silent
// diffuse part as unusable.
enum class BlockRead
{
    notRead,
    read,
    readSilent
};

/** Reads a whole encoder file into the block; a block that fails its check is cleared. */
BlockRead readEncoderFile (const juce::File& file, juce::MemoryBlock& block)
{
    // A missing file leaves the block as it was; only a file that exists but is unreadable, empty
    // or invalid clears it.
    if (! existsAsFile (file))
        return BlockRead::notRead;

    // Reads into a local block first, so that the caller's block never holds bytes that have not
    // passed the check.
    juce::MemoryBlock content;
    if (morvek::readFileBounded (file, SpatialAudioRoomData::maxBlockFileBytes, content).failed() || content.isEmpty()
        || ! isValidRoomDataBlock (content))
    {
        block.reset();
        return BlockRead::notRead;
    }

    block = std::move (content);
    return isSilentRoomDataBlock (block) ? BlockRead::readSilent : BlockRead::read;
}

// Tries the recursive delete, then the plain delete, then the trash, each only when the one before
// failed. The final result is not reported, so callers carry on whether or not the folder has
// gone.
void deleteFolderOrTrashIt (const juce::File& folder)
{
    if (! folder.deleteRecursively() && ! folder.deleteFile())
        folder.moveToTrash();
}

// Both rates are whole numbers that a double holds exactly, so comparing with == works. Code that
// picks data by "44100 or else 48000" relies on this test having been made first; otherwise 96000
// would get the 48000 data.
bool isKnownRate (double rate)
{
    return rate == 44100.0 || rate == 48000.0;
}

/** Copies a response without waiting for its lock and, when dest already has
    the room, without allocating. */
RoomcraftDCLoader::TryRead copyResponse (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest)
{
    // The last argument keeps the present storage when it is large enough. Old samples are neither
    // kept nor cleared, because the loop below overwrites every channel in full. An empty source
    // gives an empty dest and still counts as copied.
    dest.setSize (source.getNumChannels(), source.getNumSamples(), false, false, true);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, source, ch, 0, source.getNumSamples());
    return RoomcraftDCLoader::TryRead::copied;
}
} // namespace

//==============================================================================
size_t SpaceContentPrerenderedData::slot (int order, bool direct, double rate, bool rightInput)
{
    // Packs the four choices into one index from 0 to 15: order 5 adds 8, diffuse 4, a rate other
    // than 44100 adds 2, and the right input 1. Order 5, diffuse, 48000, right gives 8 + 4 + 2 + 1
    // = 15. Every order other than 5 shares the lower half, so a further order would need more
    // slots.
    return (order == 5 ? 8u : 0u) + (direct ? 0u : 4u) + (rate == 44100.0 ? 0u : 2u) + (rightInput ? 1u : 0u);
}

//==============================================================================
namespace CompensationsBinParser
{
namespace
{
/** Reads little-endian words and floats, failing instead of reading past the end. */
struct Reader
{
    // Borrowed from the block given to parse, which has to outlive the reader.
    const juce::uint8* data;
    size_t size;
    // Stays at or below size: both reading methods check what is left before they move it, so size
    // - pos cannot wrap.
    size_t pos = 0;

    bool word (juce::uint32& out)
    {
        if (size - pos < 4)
            return false;
        out = juce::ByteOrder::littleEndianInt (data + pos);
        pos += 4;
        return true;
    }

    // Takes a length in bytes, so 400 yields 100 floats. On failure neither pos nor out has
    // changed.
    bool floats (juce::uint32 byteLength, std::vector<float>& out)
    {
        const auto count = (size_t) byteLength / 4;
        // Compares counts rather than multiplying, and does so before the resize, so that a
        // corrupt length cannot trigger a huge allocation.
        if ((size - pos) / 4 < count)
            return false;
        out.resize (count);
        for (size_t i = 0; i < count; ++i)
        {
            // The bits are assembled from little-endian bytes first and then copied into the
            // float, which works on any host byte order and avoids reading a float through a
            // misaligned pointer.
            const auto bits = juce::ByteOrder::littleEndianInt (data + pos + 4 * i);
            std::memcpy (&out[i], &bits, 4);
        }
        pos += 4 * count;
        return true;
    }

    bool block (juce::uint32 endMarker, std::vector<float>& samples)
    {
        juce::uint32 unused = 0, channels = 0, length = 0, marker = 0, terminator = 0;
        // The order of the && terms is the layout on disc: an ignored word, a channel count that
        // must be 1, the byte length, the samples, the end marker and the terminator. Reordering
        // the terms would change the format. A block of 100 samples takes 12 + 400 + 8 = 420
        // bytes. After a failure pos may stand in the middle of a block, so the caller must stop
        // reading.
        return word (unused) && word (channels) && channels == 1 && word (length) && floats (length, samples) && word (marker)
               && marker == endMarker && word (terminator) && terminator == 0xFFFF;
    }
};
} // namespace

// All or nothing for structure: one entry that cannot be read empties the result and returns
// false. badMagic tells a file of another kind from a damaged one, since both return false.
bool parse (const juce::MemoryBlock& file, std::vector<Compensation>& entries, bool& badMagic)
{
    entries.clear();
    badMagic = false;

    static constexpr char magic[] = "compensations";
    // Leaves out the terminating null, which is not in the file: 13 characters are compared.
    constexpr size_t magicLength = sizeof (magic) - 1;
    if (file.getSize() < magicLength || std::memcmp (file.getData(), magic, magicLength) != 0)
    {
        badMagic = true;
        return false;
    }

    Reader reader { static_cast<const juce::uint8*> (file.getData()), file.getSize(), magicLength };
    juce::uint32 unused = 0, count = 0;
    // These three words follow the magic directly, at offsets 13, 17 and 21. Only the middle one,
    // the number of entries, is used.
    if (! reader.word (unused) || ! reader.word (count) || ! reader.word (unused))
        return false;
    // A bundle without entries is valid, even when the file ends before the offset where entries
    // would start.
    if (count == 0)
        return true;

    constexpr size_t entriesOffset = 64;
    if (file.getSize() < entriesOffset)
        return false;
    // Jumps over the rest of the header, from offset 25 to 64. The size check above keeps pos
    // within the data.
    reader.pos = entriesOffset;
    // Nothing is reserved from count, so an inflated value merely runs until the data ends and
    // then fails. An entry is an ID, a 44.1 kHz block and a 48 kHz block; with 100 samples in each
    // it takes 4 + 420 + 420 = 844 bytes.
    for (juce::uint32 i = 0; i < count; ++i)
    {
        juce::uint32 id = 0;
        Compensation entry;
        if (! reader.word (id) || ! reader.block (0x7777, entry.ir44k1) || ! reader.block (0x9999, entry.ir48k))
        {
            entries.clear();
            return false;
        }
        // The headphone stages play no response longer than a response file may be.
        if (entry.ir44k1.size() > (size_t) ResponseWavFile::maxSamples || entry.ir48k.size() > (size_t) ResponseWavFile::maxSamples)
            continue;
        // Widened from an unsigned 32-bit value, so IDs above the signed 32-bit range stay
        // positive and match the 64-bit keys of the description bundle.
        entry.id = (juce::int64) id;
        entries.push_back (std::move (entry));
    }
    return true;
}
} // namespace CompensationsBinParser

//==============================================================================
RoomcraftDCLoader::RoomcraftDCLoader (std::shared_ptr<RoomcraftDCParserDownloader> parser)
    : pictureStore (std::make_shared<MRImagesContainer>()),
      compensationsLoadThread (std::make_shared<CompensationsLoadThread> (*this)),
      parserDownloader (std::move (parser)),
      prerenderer (std::make_shared<SpatialAudioPrerender>())
{
}

// The thread object is held through a shared pointer and keeps a plain reference to this loader,
// so its own destructor cannot be relied on to stop it in time. The wait has no time limit, and
// run looks at the exit flag only between its steps, so this can take as long as one folder load.
RoomcraftDCLoader::~RoomcraftDCLoader()
{
    masterReference.clear();

    // The thread reads this object; it ends before any member goes.
    if (compensationsLoadThread != nullptr)
        compensationsLoadThread->stopThread (-1);
}

//==============================================================================
juce::File RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCType type)
{
    // Creates the folder when it is not there yet, so asking for the path writes to disc. A type
    // without a folder gives an empty File, which the folder loaders treat as nothing to load.
    juce::String name;
    switch (type)
    {
        case eDCSpace: name = ContentFiles::spacesFolder.toString(); break;
        case eDCHeadphones: name = ContentFiles::headphonesFolder.toString(); break;
        case eDCCompensation: name = ContentFiles::compensationsFolder.toString(); break;
        case eDCBinauralProfile: name = ContentFiles::binProfilesFolder.toString(); break;
        case eDCNews: name = ContentFiles::newsFolder.toString(); break;
        case eDCSettings: name = ContentFiles::settingsFolder.toString(); break;
        default: return {};
    }

    const auto folder = UserFolders::userContentRoot().getChildFile (name);
    if (! folder.exists())
        folder.createDirectory();
    return folder;
}

// Unlike the user folder, this one is never created here. Types without a case of their own fall
// back to the compensations folder.
juce::File RoomcraftDCLoader::getInstalledContentFolderFullPath (eDCType type)
{
    const auto root = UserFolders::installedContentRoot();
    switch (type)
    {
        case eDCSpace: return root.getChildFile (ContentFiles::spacesFolder.toString());
        case eDCHeadphones: return root.getChildFile (ContentFiles::headphonesFolder.toString());
        case eDCBinauralProfile: return root.getChildFile (ContentFiles::binProfilesFolder.toString());
        default: return root.getChildFile (ContentFiles::compensationsFolder.toString());
    }
}

// Each type other than eDCSpace gets the headphones file. Nothing is created here;
// writeFavouritesToFile makes the parent folder.
juce::File RoomcraftDCLoader::getFavouritesFileFullPath (eDCType type)
{
    return UserFolders::userContentRoot()
        .getChildFile ("Favourites")
        .getChildFile (type == eDCSpace ? ContentFiles::favouriteSpacesFile.toString() : ContentFiles::favouriteHeadphonesFile.toString());
}

//==============================================================================
bool RoomcraftDCLoader::isFavourite (eDCType type, juce::int64 id)
{
    // Called with spacesLock or headphonesLock already held, so nothing in here may take either of
    // them after favouritesLock.
    const juce::ScopedLock sl (favouritesLock);
    const auto& map = type == eDCSpace ? favouriteSpaces : favouriteHeadphones;
    return map.count (id) != 0;
}

// Finds, parses and validates the description, then files it by ID. The map is touched only after
// all of that has succeeded, so a failed re-read leaves the earlier record in place. spacesLock is
// held throughout, file access included.
bool RoomcraftDCLoader::loadSingleSpaceFromFolder (const juce::File& folder, bool markAsNew)
{
    const juce::ScopedLock sl (spacesLock);

    const auto description = findDescription (folder);
    if (description == juce::File())
    {
        globalLogger().add ("Can not find Description.json file in " + folder.getFullPathName());
        return false;
    }

    SpaceContentDescription record;
    // The parser reports success as 0, not as true.
    if (RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (description, record) != 0)
    {
        globalLogger().add ("Could not parse " + description.getFullPathName());
        return false;
    }

    if (! SpaceContentDescription::validateAndJucify (record, markAsNew))
    {
        globalLogger().add ("Validation failed for " + description.getFullPathName());
        return false;
    }

    // A re-read keeps the user's star.
    record.isFavourite = isFavourite (eDCSpace, record.ID);
    spaces[record.ID] = record;
    return true;
}

// Takes the same steps as for a space. Full content also needs its responses for both rates, and
// one missing or unreadable file rejects the whole item. Other description types are filed with
// empty buffers.
bool RoomcraftDCLoader::loadSingleHeaphonesFromFolder (const juce::File& folder, bool markAsNew)
{
    const juce::ScopedLock sl (headphonesLock);

    const auto description = findDescription (folder);
    if (description == juce::File())
    {
        globalLogger().add ("Can not find Description.json file in " + folder.getFullPathName());
        return false;
    }

    HeadphonesContentCompleteWithData item;
    auto& record = item.description;
    if (RoomcraftDCParserDownloader::loadHeadphonesContentDescriptionJSONFile (description, record) != 0)
    {
        globalLogger().add ("Could not parse " + description.getFullPathName());
        return false;
    }

    if (! HeadphonesContentDescription::validateAndJucify (record, markAsNew))
    {
        globalLogger().add ("Validation failed for " + description.getFullPathName());
        return false;
    }

    if (record.DescriptionType == BaseContentDescription::fullContent)
    {
        const auto ir44k1 = BaseContentDescription::resolveInFolder (folder, record.BinFileBaseName + HeadphonesContentDescription::suffix44k1);
        const auto ir48k = BaseContentDescription::resolveInFolder (folder, record.BinFileBaseName + HeadphonesContentDescription::suffix48k);
        if (! existsAsFile (ir44k1) || ! existsAsFile (ir48k) || ! ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir44k1, item.ir44k1)
            || ! ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir48k, item.ir48k))
            return false;
    }

    record.isFavourite = isFavourite (eDCHeadphones, record.ID);
    // emplace does nothing when the key exists, so without the erase a re-read would keep the old
    // responses.
    headphones.erase (record.ID);
    headphones.emplace (record.ID, std::move (item));
    return true;
}

// Reads and checks everything without a lock and takes roomDataLock only to file the result, so
// lookups do not wait for the disc. Decoders for both rates must be valid, or nothing is filed.
bool RoomcraftDCLoader::loadSingleBinauralProfileFromFolder (const juce::File& folder)
{
    const auto description = findDescription (folder);
    if (description == juce::File())
    {
        globalLogger().add ("Can not find Description.json file in " + folder.getFullPathName());
        return false;
    }

    BinauralProfileCompleteWithData item;
    auto& record = item.description;
    if (RoomcraftDCParserDownloader::loadBinauralProfileDescriptionJSONFile (description, record) != 0)
    {
        globalLogger().add ("Can not parse file " + description.getFullPathName());
        return false;
    }

    // The base name comes from the description file, so it is resolved against the folder rather
    // than simply appended. The decoder must pass the same header and check value test as the
    // encoder blocks.
    const auto readDecoder = [&record] (const juce::String& suffix, juce::MemoryBlock& block) {
        const auto file = BaseContentDescription::resolveInFolder (record.folder, record.BinFileBaseName + suffix);
        return morvek::readFileBounded (file, SpatialAudioRoomData::maxBlockFileBytes, block).wasOk() && isValidRoomDataBlock (block);
    };

    if (! readDecoder (BinauralProfileDescription::suffix44k1, item.dec44k1) || ! readDecoder (BinauralProfileDescription::suffix48k, item.dec48k))
    {
        globalLogger().add ("Validation failed for " + description.getFullPathName());
        return false;
    }

    const juce::ScopedLock sl (roomDataLock);
    // The default profile is stored twice, here and in the map, so that findEncDecData can also
    // reach it through ID 0. The copy has to be made before item is moved from below.
    if (record.isDefaultProfile)
        defaultBinauralProfile = item;
    binauralProfiles.erase (record.ID);
    binauralProfiles.emplace (record.ID, std::move (item));
    return true;
}

namespace
{
// Visits direct subfolders only and ignores what readOne returns, so one broken item does not keep
// the others from loading. A missing folder counts as empty.
template <typename ReadOne>
void readEveryItemFolder (const juce::File& folder, ReadOne&& readOne)
{
    if (! isExistingFolder (folder))
        return;

    for (const auto& item : folder.findChildFiles (juce::File::findDirectories, false))
        readOne (item);
}
} // namespace

// Adds to the map without clearing it. Loading several roots in turn therefore merges them, and
// for an ID found in more than one the last root read wins.
void RoomcraftDCLoader::loadSpacesFromFolder (const juce::File& folder)
{
    readEveryItemFolder (folder, [this] (const juce::File& item) { loadSingleSpaceFromFolder (item, false); });
}

void RoomcraftDCLoader::loadHeaphonesFromFolder (const juce::File& folder)
{
    readEveryItemFolder (folder, [this] (const juce::File& item) { loadSingleHeaphonesFromFolder (item, false); });
}

void RoomcraftDCLoader::loadBinauralProfilesFromFolder (const juce::File& folder)
{
    readEveryItemFolder (folder, [this] (const juce::File& item) { loadSingleBinauralProfileFromFolder (item); });
}

//==============================================================================
void RoomcraftDCLoader::loadHeaphoneCompensationsFromFolder (const juce::File& folder)
{
    // The bundle is a pair: the JSON file describes the compensations and the binary file holds
    // their samples. An ID has to occur in both to be filed.
    if (! isExistingFolder (folder))
        return;

    const auto binFile = folder.getChildFile (ContentFiles::compensationsBundleBinFile.toString());
    const auto jsonFile = folder.getChildFile (ContentFiles::compensationsBundleFile.toString());
    // Returning before the clear matters: a folder without a complete pair leaves what an earlier
    // folder supplied, while a folder that has the pair replaces the set instead of merging with
    // it.
    if (! existsAsFile (binFile) || ! existsAsFile (jsonFile))
        return;

    // Held until the map is filled, so tryCopyCompensationResponse answers busy during the load
    // instead of seeing half a set.
    const juce::ScopedLock sl (compensationsLock);
    compensations.clear();

    juce::var json;
    // The result is not looked at; a bundle that lists no compensations ends the load just below.
    MVJSONHelper::loadFile (jsonFile, json, morvek::JsonFileKind::compensations);
    const auto bundle = HeadphoneCompensationBundleDescription::fromJson (json);
    if (bundle.compensations.empty())
        return;

    juce::MemoryBlock content;
    if (morvek::readFileBounded (binFile, CompensationsBinParser::maxFileBytes, content).failed())
        return;

    std::vector<CompensationsBinParser::Compensation> entries;
    bool badMagic = false;
    const auto parsed = CompensationsBinParser::parse (content, entries, badMagic);
    if (badMagic)
        std::cerr << "Invalid file header!" << std::endl;
    if (! parsed)
        return;

    for (const auto& entry : entries)
    {
        const auto described = bundle.compensations.find (entry.id);
        // Samples without a description are skipped, not treated as an error. Descriptions without
        // samples are simply never reached by this loop.
        if (described == bundle.compensations.end())
            continue;

        HeadphoneCompensationCompleteWithData item;
        item.description = described->second;
        // The parser has already dropped responses above ResponseWavFile::maxSamples, which bounds
        // the sizes cast here.
        item.ir44k1.setSize (1, (int) entry.ir44k1.size());
        item.ir48k.setSize (1, (int) entry.ir48k.size());
        // data() of an empty vector may be null, so an empty response keeps its zero-length buffer
        // and nothing is copied.
        if (! entry.ir44k1.empty())
            item.ir44k1.copyFrom (0, 0, entry.ir44k1.data(), (int) entry.ir44k1.size());
        if (! entry.ir48k.empty())
            item.ir48k.copyFrom (0, 0, entry.ir48k.data(), (int) entry.ir48k.size());

        compensations.erase (entry.id);
        compensations.emplace (entry.id, std::move (item));
    }
}

// Removes the item folders that hold nothing except hidden entries. One with a hidden file alone
// goes; one that also has a visible description stays. Run it before loading from the same folder.
void RoomcraftDCLoader::performCleanup (const juce::File& typeFolder)
{
    if (! isExistingFolder (typeFolder))
        return;

    for (const auto& item : typeFolder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto entries = item.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        // all_of is true for an empty range, so a folder with no entries at all is removed too.
        const bool unfinished = std::all_of (entries.begin(), entries.end(), [] (const juce::File& f) { return HiddenFiles::isHidden (f); });
        if (unfinished)
            deleteFolderOrTrashIt (item);
    }
}

//==============================================================================
RoomcraftDCLoader::CompensationsLoadThread::CompensationsLoadThread (RoomcraftDCLoader& l)
    : juce::Thread ("RoomcraftDCLoader::CompensationsLoadThread"), loader (l)
{
}

RoomcraftDCLoader::CompensationsLoadThread::~CompensationsLoadThread()
{
    // Does nothing more when the loader's destructor has already stopped the thread.
    stopThread (-1);
}

// Empties the map, tidies the user folder, then loads the installed set followed by the user's, so
// that a complete user pair takes the place of the installed one. completion is called on this
// thread, and not at all when the thread was asked to stop.
void RoomcraftDCLoader::CompensationsLoadThread::run()
{
    // The loader stops this thread before it goes, so it is alive while we run.
    {
        // The folder loads clear the map only when they find both files. Without this step,
        // entries from an earlier run would survive when neither folder has a pair any more.
        const juce::ScopedLock sl (loader.compensationsLock);
        loader.compensations.clear();
    }

    performCleanup (getDynamicContentFolderFullPath (eDCCompensation));

    if (threadShouldExit())
        return;
    loader.loadHeaphoneCompensationsFromFolder (getInstalledContentFolderFullPath (eDCCompensation));

    if (threadShouldExit())
        return;
    loader.loadHeaphoneCompensationsFromFolder (getDynamicContentFolderFullPath (eDCCompensation));

    if (! threadShouldExit() && completion)
        completion (true);
}

//==============================================================================
void RoomcraftDCLoader::loadFavourites (eDCType type)
{
    // Filled without a lock and swapped in at the end. A missing, unreadable or malformed file
    // leaves it empty, and the stored favourites are then replaced by an empty set.
    std::map<juce::int64, juce::String> favourites;

    if (const auto file = getFavouritesFileFullPath (type); existsAsFile (file))
    {
        juce::String text;
        if (const auto xml = morvek::readUtf8TextFile (file, favouritesFileLimits.maxBytes, text)
                                 ? morvek::parseXmlGuarded (text, favouritesFileLimits)
                                 : nullptr)
        {
            const auto tree = juce::ValueTree::fromXml (*xml);
            if (tree.isValid() && tree.getType() == ContentFiles::favRootTag)
            {
                for (const auto& child : tree)
                {
                    // Ids are 64-bit: a 32-bit read would corrupt large ones.
                    const auto id = child.hasProperty (ContentFiles::favIDTag)
                                        ? child[ContentFiles::favIDTag].toString().getLargeIntValue()
                                        : (juce::int64) -1;
                    // The first entry wins when an ID occurs twice. Entries without an ID all use
                    // the key -1, so at most one of them is kept.
                    favourites.emplace (id, child[ContentFiles::favNameTag].toString());
                }
            }
        }
    }

    // favouritesLock is taken last by the readers, so it is never held while taking another lock.
    {
        const juce::ScopedLock sl (favouritesLock);
        (type == eDCSpace ? favouriteSpaces : favouriteHeadphones) = favourites;
    }

    if (type == eDCSpace)
    {
        // Covers items loaded before the favourites. Those loaded afterwards get their star from
        // isFavourite while they are being read, so either order works.
        const juce::ScopedLock spaceLock (spacesLock);
        for (const auto& [id, name] : favourites)
            if (auto it = spaces.find (id); it != spaces.end())
                it->second.isFavourite = true;
    }
    else
    {
        const juce::ScopedLock headphoneLock (headphonesLock);
        for (const auto& [id, name] : favourites)
            if (auto it = headphones.find (id); it != headphones.end())
                it->second.description.isFavourite = true;
    }
}

// Builds the XML under favouritesLock and writes it after the lock is released, so isFavourite
// never waits for the disc.
void RoomcraftDCLoader::writeFavouritesToFile (eDCType type)
{
    const auto file = getFavouritesFileFullPath (type);
    if (! file.getParentDirectory().isDirectory())
        file.getParentDirectory().createDirectory();

    juce::XmlElement root (ContentFiles::favRootTag);
    {
        const juce::ScopedLock sl (favouritesLock);
        int index = 0;
        for (const auto& [id, name] : type == eDCHeadphones ? favouriteHeadphones : favouriteSpaces)
        {
            // The running index makes the element names distinct. loadFavourites goes by the
            // attributes and ignores the names.
            auto* child = root.createNewChildElement (ContentFiles::favSubTag.toString() + juce::String (index++));
            // Written as text so that all 64 bits survive; loadFavourites reads it back with
            // getLargeIntValue.
            child->setAttribute (ContentFiles::favIDTag, juce::String (id));
            child->setAttribute (ContentFiles::favNameTag, name);
        }
    }

    root.writeTo (file);
}

//==============================================================================
eDCType RoomcraftDCLoader::dcTypeByID (juce::int64 id)
{
    {
        // Each lock is released before the next is taken, so this lookup adds no rule about lock
        // order. If an ID occurred in more than one map, spaces would win over headphones and
        // headphones over compensations. Binaural profiles are not searched, and their IDs give
        // eDCNone.
        const juce::ScopedLock sl (spacesLock);
        if (spaces.count (id) != 0)
            return eDCSpace;
    }
    {
        const juce::ScopedLock sl (headphonesLock);
        if (headphones.count (id) != 0)
            return eDCHeadphones;
    }
    const juce::ScopedLock sl (compensationsLock);
    return compensations.count (id) != 0 ? eDCCompensation : eDCNone;
}

// Creates the default entry on the first request, so asking for an unknown space adds it to the
// map. The reference points into the map, and the lock taken here ends on return: a caller that
// shares the entry with other threads must hold roomEQLock around its use, as getRoomEQStr does.
RoomEQDescription& RoomcraftDCLoader::getRoomEQ (juce::int64 spaceId)
{
    const juce::ScopedLock sl (roomEQLock);

    auto it = roomEQs.find (spaceId);
    if (it == roomEQs.end())
    {
        RoomEQDescription entry; // every band 1000 Hz, 0 dB, Q 0.707, peak, enabled
        entry.ID = spaceId;
        entry.eqOn = true;
        morvek::ParametricEQ<7>::fromString (morvek::Roomcraft::defaultEQStr, entry.bands);
        it = roomEQs.emplace (spaceId, entry).first;
    }
    return it->second;
}

juce::String RoomcraftDCLoader::getRoomEQStr (juce::int64 spaceId)
{
    // Taken before getRoomEQ and kept until the text is built, so the bands cannot change halfway.
    // getRoomEQ locks again on the same thread, which the re-entrant juce::CriticalSection allows.
    const juce::ScopedLock sl (roomEQLock);
    return morvek::ParametricEQ<7>::toString (getRoomEQ (spaceId).bands);
}

bool RoomcraftDCLoader::getRoomEqEnabled (juce::int64 spaceId)
{
    const juce::ScopedLock sl (roomEQLock);
    return getRoomEQ (spaceId).eqOn;
}

// An unknown space is entered with the default 1.0 and from then on has its own record. The value
// is returned as a copy, so the caller needs no lock.
float RoomcraftDCLoader::getRoominess (juce::int64 spaceId)
{
    const juce::ScopedLock sl (roominessLock);
    auto it = roominess.find (spaceId);
    if (it == roominess.end())
    {
        RoominessDescription entry;
        entry.ID = spaceId;
        entry.rm = 1.0f;
        it = roominess.emplace (spaceId, entry).first;
    }
    return it->second.rm;
}

// ids lists the spaces to keep. With spaces 1 (installed), 2 and 3 (both downloaded) and ids
// holding only 2, space 3 is deleted, 2 stays because it is listed, and 1 stays because it lies
// outside the user folder.
void RoomcraftDCLoader::checkLocalContentAgainstReceivedSpacesPreviews (const juce::Array<juce::int64>& ids)
{
    // An empty list means no change. Without this test it would match no space, and every
    // downloaded one would be deleted.
    if (ids.isEmpty())
        return;

    // Both locks are needed because encoder data and records go together. They are taken in the
    // same order as in the preload and prerender methods; the reverse order could deadlock with
    // them.
    const juce::ScopedLock roomData (roomDataLock);
    const juce::ScopedLock sl (spacesLock);

    // Only what the user downloaded goes; installed spaces are always available.
    const auto userSpaces = getDynamicContentFolderFullPath (eDCSpace);

    for (auto it = spaces.begin(); it != spaces.end();)
    {
        const auto& space = it->second;
        if (ids.contains (it->first) || ! space.folder.isAChildOf (userSpaces))
        {
            ++it;
            continue;
        }

        // The folder and the encoder data go first because space and it refer to the map node that
        // the erase destroys. The erase returns the next node, so the loop must not advance again.
        deleteFolderOrTrashIt (space.folder);
        spacesENCdata.erase (it->first);
        it = spaces.erase (it);
    }
}

// Holds at most one item. The list is emptied first and filled last, so any failure on the way
// leaves no news rather than an old item.
void RoomcraftDCLoader::loadLatestNews()
{
    const juce::ScopedLock sl (picturesLock);
    news.clear();

    const auto folder = getDynamicContentFolderFullPath (eDCNews);
    if (! isExistingFolder (folder))
        return;

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::no);
    if (files.isEmpty())
        return;

    juce::var json;
    // Only the first JSON file found is read; further ones are ignored.
    if (MVJSONHelper::loadFile (files.getFirst(), json, morvek::JsonFileKind::news).failed())
        return;

    auto item = NewsDescription::fromJson (json);

    // The picture name comes from the backend: it must name a file inside the folder.
    const auto picture = BaseContentDescription::resolveInFolder (folder, item.ImgName);
    // An item without a picture is fine, but a name that cannot be resolved inside the folder
    // rejects the whole item before any picture is loaded.
    if (item.ImgName.isNotEmpty() && picture == juce::File())
        return;

    pictureStore->LoadResourcesFromFolder (folder);

    if (item.ImgName.isNotEmpty())
    {
        auto pictureName = MRImagesContainer::prependParentFoldersToImageName (picture, picture.getFileName(), 1);
        item.ImgName = MRImagesContainer::normal2juceResname (pictureName);
    }
    news.push_back (item);
}

//==============================================================================
bool RoomcraftDCLoader::preloadENCdataForSpaceAndPlaybackSystem (juce::int64 spaceId, juce::int64 playbackSystemId, double rate)
{
    // Returns true when usable encoder data for this rate is in memory, either from before or read
    // now. The diffuse part is required, the direct part is not.
    if (! isKnownRate (rate))
        return false;

    // Kept during the file reads, so findEncDecData cannot see one part of a pair without the
    // other. It also means that other users of the room data wait for the disc here.
    const juce::ScopedLock sl (roomDataLock);

    // The shortcut needs both blocks. A pair whose direct file could not be read has an empty
    // direct block, so its files are read again on the next call.
    if (auto space = spacesENCdata.find (spaceId); space != spacesENCdata.end())
        if (auto ps = space->second.playbackSystems.find (playbackSystemId); ps != space->second.playbackSystems.end())
            if (! ps->second.direct (rate).isEmpty() && ! ps->second.diffuse (rate).isEmpty())
                return true;

    juce::String baseName;
    juce::File folder;
    {
        // Copies the two values that are needed and lets go of spacesLock before any file is read,
        // so the space list stays available meanwhile.
        const juce::ScopedLock spaceLock (spacesLock);
        const auto space = spaces.find (spaceId);
        if (space == spaces.end())
            return false;

        const auto& systems = space->second.playbackSystems;
        // Searches by the ID inside the entry instead of by map key, since the key need not be
        // that ID.
        const auto system = std::find_if (systems.begin(), systems.end(), [playbackSystemId] (const auto& entry) {
            return entry.second.ID == playbackSystemId;
        });
        if (system == systems.end())
            return false;

        baseName = system->second.BinFileBaseName;
        folder = system->second.folder;
    }

    // operator[] creates the entries, so it comes after the checks above: an unknown space or
    // playback system leaves nothing behind.
    auto& data = spacesENCdata[spaceId].playbackSystems[playbackSystemId];

    const auto rateSuffix = rate == 44100.0 ? PlaybackSystemDescription::suffix44k1 : PlaybackSystemDescription::suffix48k;
    // The file name is the base name, then the part, then the rate, which gives four possible
    // files per playback system.
    const auto directFile = BaseContentDescription::resolveInFolder (folder, baseName + PlaybackSystemDescription::suffixDir + rateSuffix);
    const auto diffuseFile = BaseContentDescription::resolveInFolder (folder, baseName + PlaybackSystemDescription::suffixDif + rateSuffix);

    const auto direct = readEncoderFile (directFile, data.direct (rate));
    const auto diffuse = readEncoderFile (diffuseFile, data.diffuse (rate));

    // A diffuse part with audible data is enough. A direct part that is missing, invalid or silent
    // makes the type diffuseOnly, which lets prerenderSpaceData accept a failed direct render.
    if (diffuse == BlockRead::read)
    {
        data.binType = direct == BlockRead::read ? SpaceContentENCdata::directAndDiffuse : SpaceContentENCdata::diffuseOnly;
        return true;
    }

    // With neither a diffuse block nor a silent direct one, the type goes back to
    // directAndDiffuse, so an earlier diffuseOnly no longer excuses a missing direct part. In the
    // other failing cases the type keeps its former value.
    if (diffuse == BlockRead::notRead && direct != BlockRead::readSilent)
        data.binType = SpaceContentENCdata::directAndDiffuse;

    // Unusable data: forget what was read, so that the next preload tries the files again
    // instead of reporting the same unusable pair as loaded.
    data.direct (rate).reset();
    data.diffuse (rate).reset();
    return false;
}

// Gives undetermined when no preload has created an entry for this pair. Callers may already hold
// roomDataLock, as prerenderSpaceData does, since the lock is re-entrant.
juce::int32 RoomcraftDCLoader::getENCdataForSpaceAndPlaybackSystemBinType (juce::int64 spaceId, juce::int64 playbackSystemId)
{
    const juce::ScopedLock sl (roomDataLock);
    if (auto space = spacesENCdata.find (spaceId); space != spacesENCdata.end())
        if (auto ps = space->second.playbackSystems.find (playbackSystemId); ps != space->second.playbackSystems.end())
            return ps->second.binType;
    return SpaceContentENCdata::undetermined;
}

// Finds the encoder block of a preloaded space and the decoder block of a profile. Go by the
// return value, not by the pointers: one of them can be set even when the result is false. The
// pointers refer to blocks that the loader owns and that later loads or removals can replace or
// destroy.
bool RoomcraftDCLoader::findEncDecData (juce::int64 binauralProfileId,
                                        juce::int64 spaceId,
                                        juce::int64 playbackSystemId,
                                        bool direct,
                                        const juce::MemoryBlock** encoder,
                                        const juce::MemoryBlock** decoder,
                                        double rate)
{
    const juce::ScopedLock sl (roomDataLock);

    *encoder = nullptr;
    *decoder = nullptr;
    if (! isKnownRate (rate))
        return false;

    const BinauralProfileCompleteWithData* profile = nullptr;
    // ID 0 and the default profile's own ID both mean the default. Its name is the sign that one
    // has been loaded; until then the decoder stays null and the result is false.
    if (binauralProfileId == 0 || binauralProfileId == defaultBinauralProfile.description.ID)
    {
        if (defaultBinauralProfile.description.Name.isNotEmpty())
            profile = &defaultBinauralProfile;
    }
    else if (auto it = binauralProfiles.find (binauralProfileId); it != binauralProfiles.end())
    {
        profile = &it->second;
    }

    if (profile != nullptr)
        *decoder = rate == 44100.0 ? &profile->dec44k1 : &profile->dec48k;

    const auto space = spacesENCdata.find (spaceId);
    if (space == spacesENCdata.end())
        return false;
    auto ps = space->second.playbackSystems.find (playbackSystemId);
    if (ps == space->second.playbackSystems.end())
        return false;

    const auto& block = direct ? ps->second.direct (rate) : ps->second.diffuse (rate);
    // A failed preload leaves its entry behind with empty blocks, so finding the entry is not
    // enough.
    if (block.isEmpty())
        return false;

    *encoder = &block;
    return *decoder != nullptr;
}

// Returns null when nothing was prerendered for this profile and playback system. Otherwise it
// returns the loader's own entry, and valid says whether it covers the order and rate asked for:
// data filed for 48000 alone gives a pointer with valid false at 44100.
SpaceContentPrerenderedData* RoomcraftDCLoader::getPrerenderedSpaceData (juce::int64 binauralProfileId,
                                                                         juce::int64 playbackSystemId,
                                                                         juce::int32 order,
                                                                         bool& valid,
                                                                         double rate)
{
    const juce::ScopedLock sl (roomDataLock);

    valid = false;
    const auto profile = prerenderCache.find (binauralProfileId);
    if (profile == prerenderCache.end())
        return nullptr;
    const auto entry = profile->second.find (playbackSystemId);
    if (entry == profile->second.end())
        return nullptr;

    auto& data = entry->second;
    // Looking at one input is enough because prerenderSpaceData files left and right together. The
    // diffuse response must have samples; the direct one may be empty only for diffuseOnly data.
    if (isKnownRate (rate))
        valid = (data.response (order, true, rate, false).getNumSamples() > 0 || data.binType == SpaceContentENCdata::diffuseOnly)
                && data.response (order, false, rate, false).getNumSamples() > 0;
    return &data;
}

// Wraps the thread's exit flag in the callback that the other overload polls, so both share one
// implementation.
bool RoomcraftDCLoader::prerenderSpaceData (juce::int64 binauralProfileId,
                                            juce::int64 spaceId,
                                            juce::int64 playbackSystemId,
                                            juce::int32 order,
                                            const juce::Thread& thread,
                                            double rate)
{
    return prerenderSpaceData (binauralProfileId, spaceId, playbackSystemId, order, [&thread] { return thread.threadShouldExit(); }, rate);
}

// Renders direct and diffuse responses into local buffers and files them in the cache only when
// both are done. A failed or cancelled run leaves the cache as it was.
bool RoomcraftDCLoader::prerenderSpaceData (juce::int64 binauralProfileId,
                                            juce::int64 spaceId,
                                            juce::int64 playbackSystemId,
                                            juce::int32 order,
                                            const std::function<bool()>& shouldExit,
                                            double rate)
{
    // No data exists for other rates, so nothing usable could be filed.
    if (! isKnownRate (rate) || prerenderer == nullptr)
        return false;

    juce::AudioBuffer<float> directLeft, directRight, diffuseLeft, diffuseRight;

    // The renders take roomDataLock only for their lookups, so the message thread is not held up.
    bool directOk = prerenderer->prerenderData (this, directLeft, directRight, binauralProfileId, spaceId, playbackSystemId, order,
                                                true, shouldExit, rate);
    if (shouldExit())
        return false;

    // A failed direct render is accepted only when the space has no usable direct part. The
    // buffers are emptied so that no leftovers are filed, and getPrerenderedSpaceData accepts zero
    // length for this type.
    if (! directOk && getENCdataForSpaceAndPlaybackSystemBinType (spaceId, playbackSystemId) == SpaceContentENCdata::diffuseOnly)
    {
        directOk = true;
        directLeft.setSize (0, 0);
        directRight.setSize (0, 0);
    }

    // The exit test after the render makes a cancel that arrives meanwhile count as failure, even
    // if the renderer reports success.
    const bool diffuseOk = prerenderer->prerenderData (this, diffuseLeft, diffuseRight, binauralProfileId, spaceId, playbackSystemId,
                                                       order, false, shouldExit, rate)
                           && ! shouldExit();
    if (! directOk || ! diffuseOk)
        return false;

    const juce::ScopedLock sl (roomDataLock);

    // Looked up only now because the space may have been removed while the renders ran without the
    // locks; in that case the results are dropped. The copy allows spacesLock to be released
    // before the cache is written.
    SpaceContentDescription space;
    {
        const juce::ScopedLock spaceLock (spacesLock);
        const auto it = spaces.find (spaceId);
        if (it == spaces.end())
            return false;
        space = it->second;
    }

    // Created only once the space is known to exist. Responses already filed for another order or
    // rate stay in the entry.
    auto& entry = prerenderCache[binauralProfileId][playbackSystemId];
    entry.space = space;
    entry.binType = getENCdataForSpaceAndPlaybackSystemBinType (spaceId, playbackSystemId);

    // Moving hands the sample storage over without copying.
    entry.response (order, true, rate, false) = std::move (directLeft);
    entry.response (order, true, rate, true) = std::move (directRight);
    entry.response (order, false, rate, false) = std::move (diffuseLeft);
    entry.response (order, false, rate, true) = std::move (diffuseRight);
    return true;
}

//==============================================================================
RoomcraftDCLoader::TryRead RoomcraftDCLoader::tryCopyCompensationResponse (juce::int64 id, double rate, juce::AudioBuffer<float>& dest)
{
    // Does not wait: while a load holds the lock the answer is busy, which tells the caller to ask
    // again later, whereas missing means that the ID or the rate has no data at this moment. dest
    // is left alone in both cases.
    const juce::ScopedTryLock sl (compensationsLock);
    if (! sl.isLocked())
        return TryRead::busy;

    const auto it = compensations.find (id);
    if (it == compensations.end() || ! isKnownRate (rate))
        return TryRead::missing;
    return copyResponse (rate == 44100.0 ? it->second.ir44k1 : it->second.ir48k, dest);
}

RoomcraftDCLoader::TryRead RoomcraftDCLoader::tryCopyHeadphonesResponse (juce::int64 id, double rate, juce::AudioBuffer<float>& dest)
{
    // loadSingleHeaphonesFromFolder keeps this lock while it reads response files, so busy can
    // last for several calls in a row.
    const juce::ScopedTryLock sl (headphonesLock);
    if (! sl.isLocked())
        return TryRead::busy;

    const auto it = headphones.find (id);
    if (it == headphones.end() || ! isKnownRate (rate))
        return TryRead::missing;
    // An item that was filed without full content has empty buffers, so the result is copied with
    // a dest of zero length. Callers have to cope with that as well as with missing.
    return copyResponse (rate == 44100.0 ? it->second.ir44k1 : it->second.ir48k, dest);
}
