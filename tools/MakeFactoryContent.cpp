// Makes the factory content: the spaces designed in resources/factory (one parameter file each)
// with their room data at 44.1 and 48 kHz, pictures and descriptions, and the default binaural
// profile from the built-in decoder blocks, laid out as the installed-content folder.
//
//   auralith_make_factory_content <output folder> <decoder 44.1 kHz> <decoder 48 kHz>
//                                 <pictures folder> <space file>...
//
// The output folder is replaced whole. Pictures are looked up by the base names the space files
// give, as <name>.jpg and <name>@2x.jpg.

#include "content/ContentDescriptions.h"
#include "content/ContentFiles.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVJSONObject.h"
#include "tools/RealFft.h"
#include "tools/RoomDesign.h"
#include "tools/RoomSynthesis.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using Members = MVJSONObject::Members;

/** The installed default binaural profile: the built-in decoder, under its own name. */
constexpr juce::int64 defaultProfileId = 1000;
// Written to the profile's description as its binaural id. It is a separate number from
// defaultProfileId, which is the record's own ID and the one the folder name is built from.
constexpr juce::int64 defaultProfileBinauralId = 999;
const juce::String defaultProfileName { "Default" };
// Stem of the two copied decoder files and the value of id_binFileBaseName in the description.
// Both uses must stay the same, as the description gives only this stem and no full file name.
const juce::String defaultProfileBaseName { "DEC_nh999_default_VST" };
// The position in this array is the rate index used throughout: decoder files, decoders, Job::rate
// and the pair in SpaceData all hold 44.1 kHz at 0 and 48 kHz at 1. Changing the order here means
// changing all of them.
constexpr double rates[] { 44100.0, 48000.0 };

// Returns the exit status 1, so that a caller can report and leave in one statement. It removes
// nothing itself; main deletes the output when makeDefaultProfile or writeSpace hands this status
// back.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "auralith_make_factory_content: %s\n", message.toRawUTF8());
    return 1;
}

// On failure the vector keeps what it held before.
bool readBytes (const juce::File& file, std::vector<std::uint8_t>& bytes)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return false;
    bytes.assign (static_cast<const std::uint8_t*> (block.getData()), static_cast<const std::uint8_t*> (block.getData()) + block.getSize());
    return true;
}

// JUCE writes a temporary file first and then swaps it in, so a failed write does not leave a
// half-written target. With no bytes it deletes the target instead of writing an empty file.
bool writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

/** The energy of the room's responses at a frequency against that around 1 kHz, in dB, on bins
    of about 0.1 Hz or finer. */
double lowEnd (const RoomSynthesis::SystemData& d, double rate, double frequency)
{
    // Four times the rounded-up length makes the bins finer than the response alone would give. A
    // response of 100000 samples rounds up to 131072, the size becomes 524288, and at 48 kHz a bin
    // is 48000 / 524288 = 0.09 Hz wide.
    const int size = 4 * nextPowerOfTwo (int (d.binaural[0][0].size()));
    return RoomSynthesis::againstOneKilohertzDb (RoomSynthesis::energySpectrum (d.binaural, size), size, rate, frequency);
}

// The exact comparison holds because the callers pass entries of rates unchanged. Any value other
// than 44100.0 gets the 48 kHz suffix.
juce::String rateSuffix (double rate)
{
    return rate == 44100.0 ? PlaybackSystemDescription::suffix44k1 : PlaybackSystemDescription::suffix48k;
}

/** Copies a picture and its double-size twin into an item folder under a name of ours. */
bool copyPicture (const juce::File& pictures, const std::string& source, const juce::File& folder, const juce::String& name)
{
    // createLegalFileName drops path separators, so the name stays a plain file name inside the
    // pictures folder. It drops '@' as well, which is why "@2x" is added only afterwards.
    const auto stem = juce::File::createLegalFileName (source);
    const auto target = juce::File (name);
    return pictures.getChildFile (stem + ".jpg").copyFileTo (folder.getChildFile (name))
           && pictures.getChildFile (stem + "@2x.jpg")
                  .copyFileTo (folder.getChildFile (target.getFileNameWithoutExtension() + "@2x" + target.getFileExtension()));
}

// Builds the description of one playback system. The base name goes in without suffixes, so this
// one record covers the four data files writeSpace makes from it: direct and diffuse, each at two
// rates.
juce::var playbackSystemJson (juce::int64 id,
                              const RoomDesign::PlaybackSystem& system,
                              const juce::String& imageName,
                              const juce::String& binFileBaseName,
                              const RoomSynthesis::SystemData& data)
{
    using P = PlaybackSystemDescription;
    juce::Array<juce::var> loudness;
    for (auto p : data.loudnessModel)
        loudness.add ((double) p);
    return MVJSONObject::makeObject (Members {
        { P::id_ID, id },
        { P::id_PSName, juce::String (system.name) },
        { P::id_PSImageName, imageName },
        { P::id_PSBinFileBaseName, binFileBaseName },
        { P::id_T60, (double) data.reverberationTime },
        { P::id_T60TargetPerc, 100.0 },
        { P::id_DIFgaindB, (double) data.diffuseGainDb },
        { P::id_LoudnessModelParams, loudness },
    });
}

/** The room data of every playback system of every space at both rates, made in parallel:
    [space][system][rate]. */
using SpaceData = std::vector<std::array<RoomSynthesis::SystemData, 2>>;

// Lists every combination of space, system and rate as a job, then lets several threads work
// through the list. The result keeps the order of the spaces and of their systems, whichever job
// ends first.
std::vector<SpaceData> synthesiseAll (const std::vector<RoomDesign::Space>& spaces, const RoomSynthesis::Decoder (&decoders)[2])
{
    // Holds indices, which pick both the input and the place of the result.
    struct Job
    {
        std::size_t space, system;
        int rate;
    };
    std::vector<Job> jobs;
    std::vector<SpaceData> data;
    for (std::size_t i = 0; i < spaces.size(); ++i)
    {
        // Every result slot exists before the first thread starts. No vector grows while the
        // workers run, so each can write its own slot without a lock.
        data.emplace_back (spaces[i].systems.size());
        for (std::size_t k = 0; k < spaces[i].systems.size(); ++k)
            for (int r = 0; r < 2; ++r)
                jobs.push_back ({ i, k, r });
    }

    // The atomic increment gives each job index to exactly one worker. A worker stops when it
    // draws an index past the end, so the counter finishes above jobs.size().
    std::atomic<std::size_t> next { 0 };
    const auto work = [&] {
        for (auto j = next++; j < jobs.size(); j = next++)
        {
            const auto& job = jobs[j];
            const auto& space = spaces[job.space];
            // The same noise for every playback system of a space at a rate.
            const auto seed = std::uint32_t (space.id * 7919 + std::int64_t (rates[job.rate]));
            // Each job has a slot of its own, so no two threads write the same element. The seed
            // depends on the space and the rate but not on the thread: for a space id of 3 at 48
            // kHz it is 3 * 7919 + 48000 = 71757.
            data[job.space][job.system][std::size_t (job.rate)] =
                RoomSynthesis::synthesise (space, space.systems[job.system], decoders[job.rate], seed);
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    // With 6 jobs on 4 cores this gives 4: three threads in the pool and the calling one. Without
    // jobs it gives 0, the pool stays empty and work returns at once.
    const auto threads = std::min<std::size_t> (jobs.size(), std::max (1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back (work);
    // The calling thread takes jobs too, which is why the pool loop starts at 1.
    work();
    // The workers refer to locals of this function, so all must have ended before it returns.
    // Destroying a std::thread that was not joined would also end the program.
    for (auto& t : pool)
        t.join();
    return data;
}

// Writes one space: pictures, a subfolder for each playback system, and the description last, once
// everything it refers to is there. The first failure returns at once and leaves the folder as it
// is for main to remove.
int writeSpace (const juce::File& spacesFolder, const juce::File& pictures, const RoomDesign::Space& space, const SpaceData& data)
{
    SpaceContentDescription record;
    record.ID = space.id;
    record.Sort = space.sort;
    record.Version = 1;
    record.DescriptionType = BaseContentDescription::fullContent;
    record.Category = space.category;
    record.Name = space.name;
    record.Tooltip = space.tooltip;
    record.PreviewDialogText = space.previewText;
    record.CapturedBy = space.capturedBy;
    // Rounded to two decimals: 1.2345 s becomes 123.45, then 123, then 1.23.
    record.ReverbLength = float (std::round (RoomDesign::midReverberationTime (space) * 100.0) / 100.0);
    record.TileImage = ContentFiles::TileImgName;
    record.PreviewDialogImage = ContentFiles::PreviewImgName;
    record.DefaultPlaybackSystem = space.defaultSystemId();

    // The folder name comes from the record, so the record is filled in before it is asked for.
    const auto folder = spacesFolder.getChildFile (record.getSpaceFolderName());
    if (! folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());
    // The pictures are stored under the fixed names the record gives, whatever the space file
    // calls them.
    if (! copyPicture (pictures, space.tilePicture, folder, record.TileImage)
        || ! copyPicture (pictures, space.previewPicture, folder, record.PreviewDialogImage))
        return fail (record.Name + ": a picture of the space is missing in " + pictures.getFullPathName());

    // Each time is followed by a space, which also sets the last one apart from the unit in the
    // format below.
    juce::String bands;
    for (auto t : RoomDesign::reverberationTimes (space))
        bands << juce::String (t, 2) << " ";
    std::printf ("%s: %.0f m3, T60 %ss (125 Hz to 8 kHz), mixing time %.0f ms\n", record.Name.toRawUTF8(), space.volume(),
                 bands.toRawUTF8(), RoomDesign::mixingTime (space) * 1000.0);

    juce::Array<juce::var> systemFiles;
    for (std::size_t k = 0; k < space.systems.size(); ++k)
    {
        const auto& system = space.systems[k];
        const auto id = space.systemId (system);
        const juce::String base = "ENC_" + juce::String (id);
        // Each playback system in a folder of its own: the picture store names a picture in a
        // subfolder after both folders, which is the name the space reader gives the system's picture.
        const juce::String subfolder = "System" + juce::String (system.number);
        const auto systemFolder = folder.getChildFile (subfolder);
        const juce::String jsonName = "PlaybackSystem.json";
        const juce::String imageName = "Picture.jpg";
        if (! systemFolder.createDirectory())
            return fail ("cannot create " + systemFolder.getFullPathName());
        if (! copyPicture (pictures, system.picture, systemFolder, imageName))
            return fail (record.Name + ": the picture of system " + juce::String (system.number) + " is missing");

        for (int r = 0; r < 2; ++r)
        {
            const auto& d = data[k][std::size_t (r)];
            // The base name must be the one passed to playbackSystemJson below, or the description
            // would not lead to these files.
            if (! writeBytes (systemFolder.getChildFile (base + PlaybackSystemDescription::suffixDir + rateSuffix (rates[r])), d.direct)
                || ! writeBytes (systemFolder.getChildFile (base + PlaybackSystemDescription::suffixDif + rateSuffix (rates[r])),
                                 d.diffuse))
                return fail ("cannot write the room data of " + systemFolder.getFullPathName());
            // Only a report; none of these figures is stored here. Each lowEnd call computes the
            // spectrum anew, so the last four figures cost four transforms of the responses at
            // each rate.
            std::printf ("  %s at %.0f Hz: %d early images per loudspeaker, %d x %d partitions (%.2f s), level %+.1f dB, "
                         "loudness %+.2f dB at order %d, %+.2f dB at order %d; against 1 kHz %.0f dB at DC, %.0f at 2 Hz, "
                         "%.0f at 5 Hz, %.0f at 12.5 Hz\n",
                         system.name.c_str(), rates[r], d.imageSources, d.directLayout.firstPartitions, d.directLayout.tailPartitions,
                         d.directLayout.length() / rates[r], d.normalisationDb, d.loudnessDb, RoomSynthesis::order,
                         d.reducedOrderLoudnessDb, RoomSynthesis::reducedOrder, lowEnd (d, rates[r], 0.0), lowEnd (d, rates[r], 2.0),
                         lowEnd (d, rates[r], 5.0), lowEnd (d, rates[r], 12.5));
        }
        // One description per playback system: the roominess model of the 48 kHz data.
        const auto json = playbackSystemJson (id, system, imageName, base, data[k][1]);
        if (MVJSONHelper::writeToFile (systemFolder.getChildFile (jsonName), json).failed())
            return fail ("cannot write " + systemFolder.getChildFile (jsonName).getFullPathName());
        // In this list id_PSName holds the path of the system's file relative to the space folder,
        // such as "System2/PlaybackSystem.json"; inside that file the same key holds the system's
        // name.
        systemFiles.add (MVJSONObject::makeObject (Members { { PlaybackSystemDescription::id_PSName, subfolder + "/" + jsonName } }));
    }

    auto description = record.toJson();
    // The list is added to the finished JSON object, as the record itself is never given it.
    description.getDynamicObject()->setProperty (SpaceContentDescription::id_PlaybackSystemsJSONs, systemFiles);
    // The space's description goes through the encoding writer with the key from BuildSettings,
    // unlike the system files and the default profile's description, which use writeToFile.
    if (MVJSONHelper::writeToFileEncodedCombined (folder.getChildFile (ContentFiles::descriptionFile.toString()), description,
                                                  BuildSettings::get().cipherKeyText)
            .failed())
        return fail ("cannot write the description of " + folder.getFullPathName());
    return 0;
}

// Expects the decoder files in the order of rates, as the suffixes are assigned by position. The
// blocks are copied unchanged; main has already parsed both with readDecoder.
int makeDefaultProfile (const juce::File& profilesFolder, const juce::File (&decoderFiles)[2])
{
    using P = BinauralProfileDescription;
    const auto folder = profilesFolder.getChildFile (BaseContentDescription::itemFolderName (defaultProfileId, defaultProfileName));
    if (! folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());
    if (! decoderFiles[0].copyFileTo (folder.getChildFile (defaultProfileBaseName + P::suffix44k1))
        || ! decoderFiles[1].copyFileTo (folder.getChildFile (defaultProfileBaseName + P::suffix48k)))
        return fail ("cannot copy the decoder blocks");
    const auto description = MVJSONObject::makeObject (Members {
        { P::id_ID, defaultProfileId },
        { P::id_binauralId, defaultProfileBinauralId },
        { P::id_Version, (juce::int64) 1 },
        { P::id_Name, defaultProfileName },
        { P::id_binFileBaseName, defaultProfileBaseName },
        { P::id_zipFileLink, juce::String() },
        { P::id_isDefault, true },
        { P::id_isUserProfile, false },
    });
    if (MVJSONHelper::writeToFile (folder.getChildFile (ContentFiles::descriptionFile.toString()), description).failed())
        return fail ("cannot write the default profile's description");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The program name, four fixed arguments and at least one space file make six.
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: auralith_make_factory_content <output folder> <decoder 44.1 kHz> <decoder 48 kHz> "
                              "<pictures folder> <space file>...\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // getChildFile returns an absolute path as it is, so every path argument may be absolute or
    // relative to the working directory.
    const auto output = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    const juce::File decoderFiles[2] { cwd.getChildFile (juce::String::fromUTF8 (argv[2])),
                                       cwd.getChildFile (juce::String::fromUTF8 (argv[3])) };
    const auto pictures = cwd.getChildFile (juce::String::fromUTF8 (argv[4]));

    RoomSynthesis::Decoder decoders[2];
    for (int r = 0; r < 2; ++r)
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        // Both decoders are read before the output folder is touched, so an unusable one leaves
        // the earlier content in place. When the file cannot be read, readDecoder is not called
        // and error stays empty, hence the fallback text.
        if (! readBytes (decoderFiles[r], bytes) || ! RoomSynthesis::readDecoder (bytes, rates[r], decoders[r], error))
            return fail (decoderFiles[r].getFullPathName() + ": " + (error.empty() ? juce::String ("cannot read") : juce::String (error)));
    }

    // Nothing of an earlier run survives: a space removed from the list is gone.
    if (output.exists() && ! output.deleteRecursively())
        return fail ("cannot empty " + output.getFullPathName());
    const auto spacesFolder = output.getChildFile (ContentFiles::spacesFolder.toString());
    const auto profiles = output.getChildFile (ContentFiles::binProfilesFolder.toString());
    // createDirectory also makes missing parents, so the output folder needs no call of its own.
    if (! spacesFolder.createDirectory() || ! profiles.createDirectory())
        return fail ("cannot create " + output.getFullPathName());

    std::vector<RoomDesign::Space> spaces;
    for (int i = 5; i < argc; ++i)
    {
        const auto file = cwd.getChildFile (juce::String::fromUTF8 (argv[i]));
        RoomDesign::Space space;
        std::string error;
        // loadFileAsString returns an empty string for a file it cannot open, so a missing space
        // file reaches parse as empty text.
        if (! RoomDesign::parse (file.loadFileAsString().toStdString(), space, error))
            return fail (file.getFullPathName() + ": " + juce::String (error));
        spaces.push_back (space);
    }

    int status = makeDefaultProfile (profiles, decoderFiles);
    // The data of all spaces is held in memory until written. Entry i belongs to spaces[i], which
    // the loop below relies on.
    const auto data = synthesiseAll (spaces, decoders);
    for (std::size_t i = 0; i < spaces.size() && status == 0; ++i)
        status = writeSpace (spacesFolder, pictures, spaces[i], data[i]);
    if (status != 0)
    {
        // After a failed step the whole output goes, so a partly written folder is not mistaken
        // for finished content.
        output.deleteRecursively();
        return status;
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("factory content in %s (%.1f s)\n", output.getFullPathName().toRawUTF8(), seconds);
    return 0;
}
