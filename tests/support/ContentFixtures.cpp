/*
 * Builds small synthetic content on disk or in memory, with options that spoil single fields. The
 * folder makers create an item folder, write its JSON description, then put pictures, WAV files or
 * room-data blocks beside it. Room-data blocks come from makeRoomDataBlock, which stores the check
 * value from crcRegister ahead of the payload. makeSpaceFolder leaves encoder files out;
 * writeEncoderFiles adds them to the folder it returned.
 */
#include "support/ContentFixtures.h"

#include "content/ContentDescriptions.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

namespace ContentFixtures
{
namespace
{
void appendWord (juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeInt ((int) value); // little-endian
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The returned var takes a counted reference to the object, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return o;
}
} // namespace

juce::uint32 crcRegister (const void* data, size_t size)
{
    // Starts from all ones, so empty input returns 0xFFFFFFFF.
    juce::uint32 crc = 0xFFFFFFFFu;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        // Bits are consumed lowest first, which is why the register shifts right and the
        // polynomial is in its reflected form.
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

juce::MemoryBlock makeRoomDataBlock (const BlockOptions& options)
{
    juce::MemoryOutputStream payload;
    appendWord (payload, options.headerLength);
    // Counting starts at 4 because the length word is itself part of the header: 16 gives 4 + 12
    // bytes, and with 600 sample bytes the payload is 616. A length below 4 still writes the whole
    // word.
    for (juce::uint32 i = 4; i < options.headerLength; ++i)
        payload.writeByte ((char) i);
    // Seeded with the size, so blocks of equal size carry the same samples on every run. Values
    // run from 1 to 250, so a block that is not silent has no zero sample byte.
    juce::Random rng (options.sampleBytes);
    for (int i = 0; i < options.sampleBytes; ++i)
        payload.writeByte (options.silent ? 0 : (char) (1 + rng.nextInt (250)));

    const auto crc = crcRegister (payload.getData(), payload.getDataSize());

    juce::MemoryOutputStream block;
    appendWord (block, 0x43454E45); // not looked at
    // Only the declared length changes, not the data: a 616-byte payload with 8 extra declares
    // 624. The check value still covers the real 616.
    appendWord (block, (juce::uint32) payload.getDataSize() + (juce::uint32) options.extraDeclaredLength);
    appendWord (block, options.invertedCheck ? ~crc : crc);
    block.write (payload.getData(), payload.getDataSize());
    return block.getMemoryBlock();
}

void writePicture (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, 4, 4, true);
    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // one would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat().writeImageToStream (image, out);
}

void writeWav (const juce::File& file, int numSamples, float firstSample)
{
    juce::AudioBuffer<float> data (1, numSamples);
    data.clear();
    // An empty buffer has no sample 0 to set; zero samples give a WAV without audio. Otherwise a
    // single impulse is followed by silence.
    if (numSamples > 0)
        data.setSample (0, 0, firstSample);

    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream, and destroying it at the end of the function completes and
    // closes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (data, 0, numSamples);
}

juce::File makeSpaceFolder (const juce::File& typeFolder, const SpaceOptions& options)
{
    const auto folder = typeFolder.getChildFile (BaseContentDescription::itemFolderName (options.id, options.name));
    folder.createDirectory();

    juce::Array<juce::var> systems;
    for (int k = 1; k <= options.numPlaybackSystems; ++k)
    {
        // The description lists playback systems by file name, while the details go into that
        // file. Ids stay distinct between neighbouring spaces up to ten systems; an eleventh in
        // space 1 would get 21, the id of the first in space 2.
        const auto name = "ps" + juce::String (k) + ".json";
        systems.add (object ({ { "Name", name } }));
        MVJSONHelper::writeToFile (folder.getChildFile (name),
                                   object ({ { "ID", juce::String (options.id * 10 + k) },
                                             { "Name", "System " + juce::String (k) },
                                             { "ImageName", "ps" + juce::String (k) + ".jpg" },
                                             { "BinFileBaseName", "ENC" + juce::String (k) } }));
    }

    // Picture names are written whether or not the files exist. The tile file is always
    // "Tile.jpg", so another tileImageName, or a picture switched off, yields a description that
    // points at a missing file.
    const auto description = object ({ { "ID", options.id },
                                       { "Name", options.name },
                                       { "DescriptionType", options.descriptionType },
                                       { "Sort", options.sort },
                                       { "TileImage", options.tileImageName },
                                       { "PreviewDialogImage", "Preview.jpg" },
                                       { "DefaultPlaybackSystem", options.id * 10 + 1 },
                                       { "PlaybackSystemsJSONs", systems } });
    MVJSONHelper::writeToFileEncodedCombined (folder.getChildFile ("Description.json"), description, BuildSettings::get().cipherKeyText);

    if (options.tileImage)
        writePicture (folder.getChildFile ("Tile.jpg"));
    if (options.previewImage)
        writePicture (folder.getChildFile ("Preview.jpg"));
    return folder;
}

void writeEncoderFiles (const juce::File& spaceFolder, int k, int rate, const BlockOptions& direct, const BlockOptions& diffuse,
                        bool writeDirect, bool writeDiffuse)
{
    const auto base = "ENC" + juce::String (k);
    const auto suffix = "_" + juce::String (rate) + ".bin";
    // For k = 2 at 48000 the direct part becomes "ENC2_DIR_48000.bin", matching the base name
    // stored in "ps2.json".
    const auto write = [&] (const juce::String& part, const BlockOptions& options) {
        const auto block = makeRoomDataBlock (options);
        spaceFolder.getChildFile (base + part + suffix).replaceWithData (block.getData(), block.getSize());
    };
    if (writeDirect)
        write ("_DIR", direct);
    if (writeDiffuse)
        write ("_DIF", diffuse);
}

juce::File makeHeadphonesFolder (const juce::File& typeFolder, const HeadphonesOptions& options)
{
    const auto folder = typeFolder.getChildFile (BaseContentDescription::itemFolderName (options.id, options.name));
    folder.createDirectory();

    MVJSONHelper::writeToFile (folder.getChildFile ("Description.json"),
                               object ({ { "ID", options.id },
                                         { "Name", options.name },
                                         { "DescriptionType", options.descriptionType },
                                         { "TileImage", "Tile.jpg" },
                                         { "PreviewDialogImage", "Preview.jpg" },
                                         { "BigImage", "Big.jpg" },
                                         { "BinFileBaseName", "SIM" } }));
    writePicture (folder.getChildFile ("Tile.jpg"));
    writePicture (folder.getChildFile ("Preview.jpg"));
    if (options.bigImage)
        writePicture (folder.getChildFile ("Big.jpg"));
    // The two lengths differ, 64 and 70 samples, so the loaded file can be told from its length.
    if (options.wav44k1)
        writeWav (folder.getChildFile ("SIM_44100.wav"), 64);
    if (options.wav48k)
        writeWav (folder.getChildFile ("SIM_48000.wav"), 70);
    return folder;
}

juce::File makeBinauralProfileFolder (const juce::File& typeFolder, const ProfileOptions& options)
{
    const auto folder = typeFolder.getChildFile (BaseContentDescription::itemFolderName (options.id, options.name));
    folder.createDirectory();

    MVJSONHelper::writeToFile (folder.getChildFile ("Description.json"),
                               object ({ { "ID", options.id },
                                         { "Name", options.name },
                                         { "BinFileBaseName", "DEC" },
                                         { "isDefaultProfile", options.isDefault } }));
    const auto b44 = makeRoomDataBlock (options.block44k1);
    const auto b48 = makeRoomDataBlock (options.block48k);
    folder.getChildFile ("DEC_44100.bin").replaceWithData (b44.getData(), b44.getSize());
    folder.getChildFile ("DEC_48000.bin").replaceWithData (b48.getData(), b48.getSize());
    return folder;
}

juce::MemoryBlock makeCompensationsBin (const std::vector<CompensationEntry>& entries, int declaredCount, bool goodMagic)
{
    juce::MemoryOutputStream out;
    // The wrong magic differs only in the case of its first letter and keeps the length, so all
    // later offsets stay the same.
    out.write (goodMagic ? "compensations" : "Compensations", 13);
    appendWord (out, 1);
    // A negative count means the true one; 0 is taken literally and declares no entries even if
    // some follow.
    appendWord (out, declaredCount < 0 ? (juce::uint32) entries.size() : (juce::uint32) declaredCount);
    appendWord (out, 0);
    // Magic and three words take 25 bytes; zeros fill the header up to 64, where the first entry
    // starts.
    while (out.getDataSize() < 64)
        out.writeByte (0);

    const auto writeBlock = [&out] (const std::vector<float>& samples, juce::uint32 channels, juce::uint32 declaredBytes,
                                    juce::uint32 marker) {
        appendWord (out, 0);
        appendWord (out, channels);
        // Zero selects the true size, four bytes a sample: the default two-sample response
        // declares 8. Another value changes the declaration only, and all samples are still
        // written.
        appendWord (out, declaredBytes != 0 ? declaredBytes : (juce::uint32) (samples.size() * 4));
        for (auto s : samples)
            out.writeFloat (s);
        appendWord (out, marker);
        appendWord (out, 0xFFFF);
    };

    for (const auto& e : entries)
    {
        appendWord (out, e.id);
        writeBlock (e.ir44k1, e.channels, e.declaredBytes44k1, e.marker44k1);
        // The 48 kHz block is always well formed; only the 44.1 kHz one can be spoiled. A default
        // entry takes 4 + 28 + 24 = 56 bytes.
        writeBlock (e.ir48k, 1, 0, 0x9999);
    }
    return out.getMemoryBlock();
}

void writeCompensationsBundleJson (const juce::File& folder, const std::vector<juce::int64>& ids)
{
    juce::Array<juce::var> list;
    // Ids are listed in the given order, duplicates included, and need not match those in a
    // "compensations.bin".
    for (auto id : ids)
        list.add (object ({ { "ID", id }, { "Name", "Model " + juce::String (id) }, { "Brand", "Brand" } }));
    folder.createDirectory();
    MVJSONHelper::writeToFile (folder.getChildFile ("CompensationsBundle.json"),
                               object ({ { "ID", 1 }, { "Version", 2 }, { "compensations", list } }));
}
} // namespace ContentFixtures
