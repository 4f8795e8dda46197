#pragma once

#include "content/ContentDescriptions.h"
#include "dsp/SpatialAudioPrerender.h"
#include "ui/kit/MRImagesContainer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class RoomcraftDCParserDownloader;

/** A headphone model with its simulation responses (44.1 kHz first). */
struct HeadphonesContentCompleteWithData
{
    HeadphonesContentDescription description;
    juce::AudioBuffer<float> ir44k1;
    juce::AudioBuffer<float> ir48k;
};

/** A binaural profile with its decoder blocks (44.1 kHz first). */
struct BinauralProfileCompleteWithData
{
    BinauralProfileDescription description;
    juce::MemoryBlock dec44k1;
    juce::MemoryBlock dec48k;
};

/** A headphone compensation with its filters (44.1 kHz first). */
struct HeadphoneCompensationCompleteWithData
{
    HeadphoneCompensationDescription description;
    juce::AudioBuffer<float> ir44k1;
    juce::AudioBuffer<float> ir48k;
};

/** The encoder blocks of one space, per playback system, loaded on demand. */
struct SpaceContentENCdata
{
    enum BinFileType : juce::int32
    {
        directAndDiffuse = 0,
        diffuseOnly = 1,
        undetermined = 2
    };

    struct ENCData
    {
        juce::MemoryBlock direct44k1;
        juce::MemoryBlock direct48k;
        juce::MemoryBlock diffuse44k1;
        juce::MemoryBlock diffuse48k;
        juce::int32 binType = undetermined;

        juce::MemoryBlock& direct (double rate) { return rate == 44100.0 ? direct44k1 : direct48k; }
        juce::MemoryBlock& diffuse (double rate) { return rate == 44100.0 ? diffuse44k1 : diffuse48k; }
    };

    std::map<juce::int64, ENCData> playbackSystems;
};

/** Prerendered binaural responses of one (binaural profile, playback system):
    per order, part, rate and input side, sixteen stereo responses. */
struct SpaceContentPrerenderedData
{
    SpaceContentDescription space;
    std::array<juce::AudioBuffer<float>, 16> responses;
    juce::int32 binType = SpaceContentENCdata::undetermined;

    /** Index into responses: order 5 selects the order-5 slots, any other the
        order-3 ones; rate 44100 the 44.1 kHz slots, otherwise the 48 kHz ones. */
    static size_t slot (int order, bool direct, double rate, bool rightInput);

    juce::AudioBuffer<float>& response (int order, bool direct, double rate, bool rightInput)
    {
        return responses[slot (order, direct, rate, rightInput)];
    }
};

namespace CompensationsBinParser
{
/** The largest "compensations.bin" that is read at all, checked before
    reading: a bundle holds two responses of a few thousand samples for each
    headphone model of the catalogue, some kilobytes each. */
inline constexpr juce::int64 maxFileBytes = (juce::int64) 256 << 20;

/** One entry of "compensations.bin". */
struct Compensation
{
    juce::int64 id = 0;
    std::vector<float> ir44k1;
    std::vector<float> ir48k;
};

/** The entries of a "compensations.bin" image, in file order. False (and no
    entries) for a bad magic, a malformed entry or a file that ends early;
    every count is bounded by the bytes left. An entry whose response is longer
    than a response file may be (ResponseWavFile::maxSamples) is left out. */
bool parse (const juce::MemoryBlock& file, std::vector<Compensation>& entries, bool& badMagic);
} // namespace CompensationsBinParser

/** The in-memory catalogue of every content item on disk, shared by the
    processor, the DSP engine's loader thread, the coordinator and the editor.

    Lock order: loadLock before any other; picturesLock before headphonesLock or
    spacesLock; roomDataLock before spacesLock. No code takes roomDataLock while
    holding spacesLock or headphonesLock. */
class RoomcraftDCLoader : public SpatialAudioBlockLookup
{
public:
    explicit RoomcraftDCLoader (std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader);
    ~RoomcraftDCLoader() override;

    //==============================================================================
    // Folders.
    /** The per-user folder of a content type, created when missing; empty for types without one. */
    static juce::File getDynamicContentFolderFullPath (eDCType type);
    /** The read-only installed folder of a content type (spaces, headphones, compensations, profiles). */
    static juce::File getInstalledContentFolderFullPath (eDCType type);
    static juce::File getFavouritesFileFullPath (eDCType type);

    //==============================================================================
    // Item readers: one folder into the catalogue; a rejected item leaves the
    // catalogue as it was and one line in the log collector.
    bool loadSingleSpaceFromFolder (const juce::File& folder, bool markAsNew);
    bool loadSingleHeaphonesFromFolder (const juce::File& folder, bool markAsNew);
    bool loadSingleBinauralProfileFromFolder (const juce::File& folder);

    void loadSpacesFromFolder (const juce::File& folder);
    void loadHeaphonesFromFolder (const juce::File& folder);
    void loadBinauralProfilesFromFolder (const juce::File& folder);

    /** Replaces the compensations from one folder's bundle description and "compensations.bin". */
    void loadHeaphoneCompensationsFromFolder (const juce::File& folder);

    /** Deletes item folders of a type folder that hold nothing but hidden entries. */
    static void performCleanup (const juce::File& typeFolder);

    //==============================================================================
    // Favourites (guarded by favouritesLock).
    void loadFavourites (eDCType type);
    void writeFavouritesToFile (eDCType type);

    //==============================================================================
    // Catalogue queries.
    eDCType dcTypeByID (juce::int64 id);

    /** The stored room EQ of a space, created from the default EQ text when
        missing. Callers that keep the reference hold roomEQLock. */
    RoomEQDescription& getRoomEQ (juce::int64 spaceId);
    juce::String getRoomEQStr (juce::int64 spaceId);
    bool getRoomEqEnabled (juce::int64 spaceId);
    float getRoominess (juce::int64 spaceId);

    /** Removes per-user spaces that the backend no longer lists. An empty list
        (a failed request) removes nothing; installed spaces always stay. */
    void checkLocalContentAgainstReceivedSpacesPreviews (const juce::Array<juce::int64>& ids);

    void loadLatestNews();

    //==============================================================================
    // Room data for the DSP engine's loader thread.
    bool preloadENCdataForSpaceAndPlaybackSystem (juce::int64 spaceId, juce::int64 playbackSystemId, double sampleRate);
    juce::int32 getENCdataForSpaceAndPlaybackSystemBinType (juce::int64 spaceId, juce::int64 playbackSystemId);

    /** The encoder block of a space and playback system and the decoder block of
        a binaural profile (0: the default profile). The blocks stay valid only
        while the caller holds roomDataLock. */
    bool findEncDecData (juce::int64 binauralProfileId,
                         juce::int64 spaceId,
                         juce::int64 playbackSystemId,
                         bool direct,
                         const juce::MemoryBlock** encoder,
                         const juce::MemoryBlock** decoder,
                         double sampleRate) override;

    juce::CriticalSection& getRoomDataLock() override { return roomDataLock; }

    SpaceContentPrerenderedData* getPrerenderedSpaceData (juce::int64 binauralProfileId,
                                                          juce::int64 playbackSystemId,
                                                          juce::int32 order,
                                                          bool& valid,
                                                          double sampleRate);

    /** Renders the responses of one (order, rate) variant with the prerenderer and
        files them in the cache; false when data is missing or `thread` is asked to exit. */
    bool prerenderSpaceData (juce::int64 binauralProfileId,
                             juce::int64 spaceId,
                             juce::int64 playbackSystemId,
                             juce::int32 order,
                             const juce::Thread& thread,
                             double sampleRate);

    /** The same with the exit request as a function. */
    bool prerenderSpaceData (juce::int64 binauralProfileId,
                             juce::int64 spaceId,
                             juce::int64 playbackSystemId,
                             juce::int32 order,
                             const std::function<bool()>& shouldExit,
                             double sampleRate);

    //==============================================================================
    // Reads for the audio thread: they never wait. Copy into dest (reusing its
    // storage when large enough) and report busy while a writer holds the lock.
    enum class TryRead
    {
        copied,
        busy,
        missing
    };

    TryRead tryCopyCompensationResponse (juce::int64 id, double sampleRate, juce::AudioBuffer<float>& dest);
    TryRead tryCopyHeadphonesResponse (juce::int64 id, double sampleRate, juce::AudioBuffer<float>& dest);

    //==============================================================================
    /** Reloads the compensations in the background after a new bundle was installed. */
    class CompensationsLoadThread : public juce::Thread
    {
    public:
        explicit CompensationsLoadThread (RoomcraftDCLoader& loader);
        ~CompensationsLoadThread() override;

        void run() override;

        /** Called with true after a complete reload; set before starting. */
        std::function<void (bool)> completion;

    private:
        RoomcraftDCLoader& loader;
    };

    //==============================================================================
    std::shared_ptr<MRImagesContainer> pictureStore;
    BinauralProfileCompleteWithData defaultBinauralProfile; // guarded by roomDataLock
    std::map<juce::int64, std::map<juce::int64, SpaceContentPrerenderedData>> prerenderCache; // guarded by roomDataLock
    std::atomic<bool> contentLoaded { false };
    std::atomic<bool> picturesLoaded { false };
    std::shared_ptr<CompensationsLoadThread> compensationsLoadThread;

    juce::CriticalSection loadLock;
    juce::CriticalSection picturesLock;
    juce::CriticalSection headphonesLock;
    juce::CriticalSection spacesLock;
    juce::CriticalSection roomDataLock;

    std::map<juce::int64, SpaceContentDescription> spaces;            // spacesLock
    std::map<juce::int64, SpaceContentENCdata> spacesENCdata;         // roomDataLock
    std::map<juce::int64, HeadphonesContentCompleteWithData> headphones; // headphonesLock
    std::map<juce::int64, HeadphoneCompensationCompleteWithData> compensations; // compensationsLock
    std::map<juce::int64, BinauralProfileCompleteWithData> binauralProfiles; // roomDataLock
    std::map<juce::int64, RoomEQDescription> roomEQs;                 // roomEQLock
    std::map<juce::int64, RoominessDescription> roominess;            // roominessLock

    juce::CriticalSection roomEQLock;
    juce::CriticalSection roominessLock;

    std::map<juce::int64, juce::String> favouriteSpaces;     // favouritesLock
    std::map<juce::int64, juce::String> favouriteHeadphones; // favouritesLock
    juce::CriticalSection favouritesLock;

    juce::CriticalSection compensationsLock;

    std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader;
    std::vector<NewsDescription> news; // picturesLock
    std::shared_ptr<SpatialAudioPrerender> prerenderer;

private:
    bool isFavourite (eDCType type, juce::int64 id);

    JUCE_DECLARE_WEAK_REFERENCEABLE (RoomcraftDCLoader)
    JUCE_DECLARE_NON_COPYABLE (RoomcraftDCLoader)
};
