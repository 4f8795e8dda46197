// Downloaded content packages, installed through the parser-downloader into
// the scratch home exactly as a finished transfer installs them.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "content/RoomcraftDCParserDownloader.h"

AURALITH_FUZZ_TARGET (package_zip)
{
    if (size < 1)
        return 0;

    // The lambda sets the limits before the parser is first used; the static then keeps that one
    // parser for every later input.
    static const auto parser = [] {
        auto p = std::make_shared<RoomcraftDCParserDownloader>();
        // Small enough that a fuzzer's bomb is refused quickly.
        PackageLimits limits;
        // 16 << 20 is 16,777,216 bytes, or 16 MiB.
        limits.maxUnpackedBytes = 16 << 20;
        limits.maxEntries = 500;
        p->setPackageLimits (limits);
        return p;
    }();

    const eDCType types[] = { eDCSpace, eDCHeadphones, eDCCompensation, eDCBinauralProfile, eDCCompensationBundle };
    // The first byte chooses the content type: 13 % 5 is 3, a binaural profile. The package bytes
    // start after it.
    const auto type = types[data[0] % 5];

    // Must hold the record kind that belongs to the type, since both go into the same job below.
    // The IDs and names are fixed, so only the package and the type vary.
    ContentDescriptionVariant record;
    switch (type)
    {
        case eDCSpace:
        {
            SpaceContentDescription space;
            space.ID = 1203;
            space.Name = "Studio";
            record = space;
            break;
        }
        case eDCHeadphones:
        {
            HeadphonesContentDescription headphones;
            headphones.ID = 31;
            headphones.Name = "Model";
            record = headphones;
            break;
        }
        case eDCCompensation:
        {
            HeadphoneCompensationDescription compensation;
            compensation.ID = 41;
            compensation.Name = "Model";
            record = compensation;
            break;
        }
        case eDCBinauralProfile:
        {
            BinauralProfileDescription profile;
            profile.ID = 61;
            profile.Name = "Ears";
            record = profile;
            break;
        }
        // Of the five types in the table, only the compensation bundle is left for this branch.
        default:
        {
            HeadphoneCompensationBundleDescription bundle;
            bundle.ID = 1;
            // Follows the first byte, which here leaves 4 when divided by 5: 4 gives version 5, 9
            // gives 10, and so on up to 255 for 254.
            bundle.Version = 1 + (juce::int64) data[0];
            record = bundle;
            break;
        }
    }

    // The address is not fetched here: the package is written straight to the job's target file,
    // as if the transfer had already ended.
    auto job = std::make_shared<Downloader> (juce::URL ("https://127.0.0.1/package.zip"), 77, record);
    job->contentType = type;
    job->targetFile = RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile ("77").getChildFile (
        RoomcraftDCParserDownloader::packageFileName);
    // Must come before the call that unpacks, which is given the job and not the bytes.
    FuzzFiles::write (job->targetFile, data + 1, size - 1);

    juce::File installed;
    bool replaced = false;
    parser->decompressDownloadedContent (job, installed, replaced);

    // Every input starts from the same empty content folders.
    if (installed != juce::File())
        installed.deleteRecursively (false);
    // Removes the package and anything unpacked beside it, whether or not the install succeeded.
    // With false, symbolic links are not followed, so what they point to stays.
    RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile ("77").deleteRecursively (false);
    return 0;
}
