// The processor's side of the content: downloads, the start-up routine, login,
// catalogue synchronisation and the news.
#include "backend/VADEZOrivazo.h"
#include "content/ContentFiles.h"
#include "core/MVLogging.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "platform/WebLauncher.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"
#include "ui/kit/MVPluginEditorBase.h"

namespace
{
using Items = NonParameterDataManager;
using namespace RoomcraftParamDefines;

// Turns the results of background work into processor state and editor notices. Ended downloads
// are read into the content loader's maps, catalogue answers add previews and drop user content
// that is no longer listed, and a successful login starts the start-up routine. The loader's maps
// are changed under the loader's own locks. The editor is reached through pushEditorMessage with
// lambdas that cast to the concrete editor and mostly raise pending flags, so the code still works
// when no such editor exists.
template <typename Description>
bool isDefaultProfile (const Description& d)
{
    if constexpr (std::is_same_v<Description, BinauralProfileDescription>)
        return d.isDefaultProfile;
    else
        return false;
}

const juce::String bundleName ("Compensations bundle");

/** How a download that did not end in content the loader holds is named to the
    user: the content's name, then why it failed. A transfer's status is the
    reason only when the transfer itself failed with it. */
juce::String failedDownloadText (const RoomcraftDCParserDownloader::AsyncDownloadResult& result)
{
    using Failure = RoomcraftDCParserDownloader::AsyncDownloadResult::Failure;
    // The fallbacks run in order: the result's own name, then the bundle's fixed name, then the
    // bare ID. A space with ID 42 and no name is reported as "content 42".
    const auto name = result.name.isNotEmpty()               ? result.name
                      : result.type == eDCCompensationBundle ? bundleName
                                                             : "content " + juce::String (result.id);
    switch (result.failure)
    {
        case Failure::httpStatus: return name + " (Status code: " + juce::String (result.httpStatus) + ")";
        case Failure::noAnswer: return name + " (the server could not be reached)";
        case Failure::cutShort: return name + " (the download broke off before its end)";
        case Failure::notInstalled: return name + " (the package could not be installed)";
        case Failure::none: break;
    }
    // Installed, but not read back.
    return result.folder == juce::File() ? name + " (could not be read)"
                                         : name + " (could not be read from " + result.folder.getFullPathName() + ")";
}
} // namespace

// Reads the description and both impulse responses into a local item and publishes it only when
// all of them loaded, so a failed read leaves an earlier entry with the same ID in the map. On
// failure text holds the folder path, which checkAsyncDownloadsResults then replaces with a
// failure text.
bool RoomcraftAudioProcessor::installDownloadedCompensation (const juce::File& folder, juce::int64 id, juce::String& text)
{
    auto& loader = *contentLoader;
    bool success = false;

    // The search does not descend into subfolders, so the description has to lie directly in the
    // folder. If several files match, the first one is used.
    const auto descriptions = folder.findChildFiles (juce::File::findFiles, false, ContentFiles::descriptionFile.toString());
    if (descriptions.isEmpty())
    {
        globalLogger().add ("Can not find Description.json file in " + folder.getFullPathName());
    }
    else if (HeadphoneCompensationCompleteWithData item;
             RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (descriptions[0], item.description) != 0)
    {
        // The parser reports success as 0. The item is declared in the condition above, so it
        // stays in scope for the final else branch, which goes on filling it.
        globalLogger().add ("Could not parse " + descriptions[0].getFullPathName());
    }
    else
    {
        const auto base = item.description.BinFileBaseName;
        const auto ir44k1 = BaseContentDescription::resolveInFolder (folder, base + HeadphoneCompensationDescription::suffix44k1);
        const auto ir48k = BaseContentDescription::resolveInFolder (folder, base + HeadphoneCompensationDescription::suffix48k);
        // Both sample rates are required. The existence tests come first, so nothing is decoded
        // when either file is missing.
        if (ir44k1.existsAsFile() && ir48k.existsAsFile() && ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir44k1, item.ir44k1)
            && ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir48k, item.ir48k))
        {
            // The lock is taken only after the wave files have been read, so other users of the
            // map do not wait for the disk.
            const juce::ScopedLock sl (loader.compensationsLock);
            // emplace would leave an existing entry untouched, so the old one has to go first for
            // a repeated download to replace it.
            loader.compensations.erase (item.description.ID);
            loader.compensations.emplace (item.description.ID, std::move (item));
            success = true;
        }
        else
        {
            globalLogger().add ("Validation failed for " + descriptions[0].getFullPathName());
        }
    }

    // The lookup uses the requested id, while the entry was stored under the ID from its
    // description. If the map has no such id, the folder path stands in for the name and success
    // keeps its value.
    const juce::ScopedLock sl (loader.compensationsLock);
    const auto it = loader.compensations.find (id);
    text = success && it != loader.compensations.end() ? it->second.description.Name : folder.getFullPathName();
    return success;
}

// Stops a running load, then starts a new one whose completion refreshes the editor and reapplies
// the stored compensation. If the old load does not end in time, it only notes that a restart is
// due.
void RoomcraftAudioProcessor::restartCompensationsLoad()
{
    auto& thread = *contentLoader->compensationsLoadThread;
    // Asked to stop and given a short wait, never killed (a killed reader can
    // leave the compensations lock held): a load still reading after the wait
    // is restarted from a later tick instead.
    thread.signalThreadShouldExit();
    // Waits at most 200 ms, and returns true at once when the thread is not running, so the first
    // load takes the same path.
    if (! thread.waitForThreadToExit (200))
    {
        compensationsRestartPending = true;
        return;
    }
    compensationsRestartPending = false;

    // The completion can run after the processor has been destroyed, so it holds a weak reference
    // and checks it before each use.
    juce::WeakReference<RoomcraftAudioProcessor> self (this);
    // Set only once the thread has stopped, so the callback is not replaced under a load that may
    // be about to call it.
    thread.completion = [self] (bool) {
        if (auto* processor = self.get())
            processor->pushEditorMessage ([] (MVPluginEditorBase* editor) {
                if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
                    e->contentRefreshPending = true;
            });
        // With or without a window: a compensation the new catalogue lacks stops playing.
        juce::MessageManager::callAsync ([self] {
            // The true says that the reload has ended. Without it applyStoredCompensation would
            // return early if the thread still counted as running at this moment.
            if (auto* processor = self.get())
                processor->applyStoredCompensation (true);
        });
    };
    // startThread also clears the exit request made above, so the new run does not see the old
    // stop signal.
    thread.startThread (juce::Thread::Priority::high);
}

// Works on a copy of the downloader's results. Each one is loaded into the matching map, named for
// the user and taken off the list of downloads. The results themselves are removed after the loop,
// and the editor then gets a single message covering all of them.
void RoomcraftAudioProcessor::checkAsyncDownloadsResults()
{
    if (parserDownloader == nullptr || ! parserDownloader->hasResults())
        return;

    auto& loader = *contentLoader;
    // Keyed by content ID. The pair holds whether the content is usable and the text to show: its
    // name on success, the failure text otherwise.
    std::map<juce::int64, std::pair<bool, juce::String>> finished;

    for (const auto& entry : parserDownloader->copyResults())
    {
        // Plain names: a lambda below uses them, and C++17 lets no lambda capture a structured binding.
        const auto id = entry.first;
        const auto& result = entry.second;
        bool success = false;
        juce::String text;

        // The item's name when it was read; otherwise the folder (a failure is named below).
        const auto readItem = [&] (auto& map, juce::CriticalSection& lock, bool loaded, auto nameOf) {
            // The caller passes the lock that belongs to the map, because the maps do not share
            // one. Loading has already finished here, so the lock covers just the lookup and the
            // copy of the name.
            const juce::ScopedLock sl (lock);
            const auto it = map.find (id);
            success = loaded;
            text = it != map.end() && loaded ? nameOf (it->second) : result.folder.getFullPathName();
        };

        if (result.ok)
        {
            switch (result.type)
            {
                case eDCSpace:
                {
                    const bool loaded = loader.loadSingleSpaceFromFolder (result.folder, true);
                    // Pictures are read only for content the loader accepted, so a rejected folder
                    // adds none to the store.
                    if (loaded)
                        loader.pictureStore->LoadResourcesFromFolder (result.folder);
                    readItem (loader.spaces, loader.spacesLock, loaded, [] (const SpaceContentDescription& s) { return s.Name; });
                    break;
                }
                case eDCHeadphones:
                {
                    const bool loaded = loader.loadSingleHeaphonesFromFolder (result.folder, true);
                    if (loaded)
                        loader.pictureStore->LoadResourcesFromFolder (result.folder);
                    readItem (loader.headphones, loader.headphonesLock, loaded,
                              [] (const HeadphonesContentCompleteWithData& h) { return h.description.Name; });
                    break;
                }
                case eDCCompensation: success = installDownloadedCompensation (result.folder, id, text); break;
                case eDCCompensationBundle:
                    // The reload runs on its own thread, so the bundle is reported as successful
                    // before its compensations have been read. If the download replaced nothing,
                    // the running set is left alone.
                    if (result.compensationsReplaced)
                        restartCompensationsLoad();
                    success = true;
                    text = bundleName;
                    break;
                case eDCBinauralProfile:
                {
                    // Profiles are guarded by the room data lock, and unlike spaces and headphones
                    // they load no pictures.
                    const bool loaded = loader.loadSingleBinauralProfileFromFolder (result.folder);
                    readItem (loader.binauralProfiles, loader.roomDataLock, loaded,
                              [] (const BinauralProfileCompleteWithData& b) { return b.description.Name; });
                    break;
                }
                // Any other type leaves success false and so ends up with a failure text.
                default: break;
            }
        }

        // This also overwrites the folder path that readItem or installDownloadedCompensation left
        // in text.
        if (! success)
            text = failedDownloadText (result);

        parserDownloader->removeDownload (id);
        finished.emplace (id, std::make_pair (success, text));

        if (result.type == eDCSpace)
        {
            // Stays 0 when no space qualifies. Previews are passed over: if spaces 5 and 9 both
            // have Sort 1 but only 9 is full content, 9 is the first default.
            juce::int64 firstDefault = 0;
            {
                // The lock ends with this block, so it is not held while spaceWasSelected below
                // runs the whole selection update, tracking and editor message included.
                const juce::ScopedLock sl (loader.spacesLock);
                for (const auto& [spaceId, space] : loader.spaces)
                    if (space.Sort == 1 && space.DescriptionType == BaseContentDescription::fullContent)
                    {
                        firstDefault = spaceId;
                        break;
                    }
            }
            const auto target = spatialWrapper.getTargetSpaceId();
            // The new default space is selected only where no choice would be overridden: no mode
            // is set yet, or the mode is spaces and the target is 0 or -3. With mode 1 and target
            // 12, space 12 stays selected.
            if (firstDefault == id && (targetMode == 0 || (targetMode == 1 && (target == 0 || target == -3))))
                spaceWasSelected (id);
        }
    }

    // A result left in the downloader would be copied and handled again on the next call.
    for (const auto& entry : finished)
        parserDownloader->removeResult (entry.first);
    // A stored compensation that was not offered plays once it is installed.
    applyStoredCompensation();

    // The map is captured by value, so the message does not depend on this function's locals when
    // it runs.
    pushEditorMessage ([finished] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            for (const auto& entry : finished)
                e->finishedDownloads.emplace (entry.first, entry.second);
            e->contentRefreshPending = true;
        }
    });
}

//==============================================================================
void RoomcraftAudioProcessor::postDynamicContentChanged()
{
    // Only a flag is raised, so several changes in a row can be served by one refresh.
    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->contentRefreshPending = true;
    });
}

// A call while the routine is already running starts no second one, but the editor is still asked
// to refresh.
void RoomcraftAudioProcessor::startStartUpRoutine()
{
    if (auto c = coordinator)
        if (! c->getStartUpRoutine().isThreadRunning())
            c->getStartUpRoutine().startThread();
    postDynamicContentChanged();
}

// The third argument is ignored. Without a coordinator the call does nothing.
void RoomcraftAudioProcessor::loginUser (const juce::String& userName, const juce::String& password, bool)
{
    if (auto c = coordinator)
        c->getLoginThread().login (userName, password);
}

// Hands the launcher the link from the login tokens together with the general address to use in
// its place. Without a coordinator the link stays empty.
void RoomcraftAudioProcessor::newProfileButtonKicked()
{
    juce::String link;
    if (auto c = coordinator)
        link = c->getFacade()->getTokens().hrttfTrainingLink;
    const auto address = WebLauncher::preferredOr (link, RoomcraftURLs::newBinauralProfile());
    // Shared by both ways in which opening can fail, so the editor gets the same notice with the
    // address in either case.
    const auto notOpened = [this, address] {
        pushEditorMessage ([address] (MVPluginEditorBase* editor) {
            if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
                e->linkNotOpened (address);
        });
    };
    const juce::WeakReference<RoomcraftAudioProcessor> self (this);
    // Failure can show at once, as a false return, or later through the callback. The callback
    // checks the weak reference first because notOpened holds a raw this.
    if (! WebLauncher::open (address, [self, notOpened] (bool opened) {
            if (! opened && self.get() != nullptr)
                notOpened();
        }))
        notOpened();
}

void RoomcraftAudioProcessor::loginCallback (TokensDescription tokens)
{
    if (auto tracker = usageTracker)
        if (auto* impl = tracker->getImpl())
        {
            impl->setUserId (tokens.userId);
            impl->trackLogIn();
        }

    // Only a successful login starts the routine, but the editor is told of the result either way.
    if (tokens.loginSuccessful)
        startStartUpRoutine();

    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->loginResultPending = true;
            e->contentRefreshPending = true;
        }
    });
}

// Walks the map under its lock and drops each entry that is unlisted, lies in the user's download
// folder and is not a protected default. With ids 3 and 7, a downloaded item 9 loses its folder
// and its entry, while an installed item 9 stays. An empty list would remove all downloaded items,
// so callers must not pass one. Entry is named by the caller and Map is deduced.
template <typename Entry, typename Map>
void RoomcraftAudioProcessor::removeUnlisted (Map& map,
                                              juce::CriticalSection& lock,
                                              const juce::Array<juce::int64>& ids,
                                              eDCType type,
                                              bool keepDefault)
{
    // Only what the user downloaded goes; installed items are always available.
    const auto userFolder = RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
    const juce::ScopedLock sl (lock);
    for (auto it = map.begin(); it != map.end();)
    {
        const Entry& item = it->second;
        const auto& description = item.description;
        // isDefaultProfile is false for all but binaural profiles, so keepDefault has no effect on
        // other types.
        const bool keep =
            ids.contains (it->first) || ! description.folder.isAChildOf (userFolder) || (keepDefault && isDefaultProfile (description));
        if (keep)
        {
            ++it;
            continue;
        }
        // The description is a reference into the map entry, so the folder has to be dealt with
        // before the erase. The trash is tried only if deletion fails, and the entry goes whatever
        // the outcome.
        if (! description.folder.deleteRecursively())
            description.folder.moveToTrash();
        // erase returns the next valid iterator, which is why the loop header does not advance it.
        it = map.erase (it);
    }
}

// The new previews are loaded before the check against the received IDs, so that check already
// sees them in the map. The false passed to the loader sets previews apart from finished
// downloads, which pass true.
void RoomcraftAudioProcessor::previewsSpacesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    for (const auto& folder : folders)
        if (loader.loadSingleSpaceFromFolder (folder, false))
            loader.pictureStore->LoadResourcesFromFolder (folder);
    loader.checkLocalContentAgainstReceivedSpacesPreviews (ids);
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders,
                                                                 const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    for (const auto& folder : folders)
        if (loader.loadSingleHeaphonesFromFolder (folder, false))
            loader.pictureStore->LoadResourcesFromFolder (folder);
    // An empty list skips the clean-up, because it would otherwise delete every downloaded
    // headphone item.
    if (! ids.isEmpty())
        removeUnlisted<HeadphonesContentCompleteWithData> (loader.headphones, loader.headphonesLock, ids, eDCHeadphones, false);
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::binauralProfilesCallback (const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    // No previews are loaded here, there is just the clean-up. The default profile is kept even
    // when unlisted, since a restored state falls back to it.
    if (! ids.isEmpty())
        removeUnlisted<BinauralProfileCompleteWithData> (loader.binauralProfiles, loader.roomDataLock, ids, eDCBinauralProfile, true);
    postDynamicContentChanged();
}

// The news is loaded before the refresh is requested, so the editor finds the new entries.
void RoomcraftAudioProcessor::newsUpdatedCallback()
{
    contentLoader->loadLatestNews();
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::startUpRoutineStarted()
{
    // Read here and captured as a value, so the editor shows the state at the start of the
    // routine. A missing coordinator counts as offline.
    const bool online = coordinator != nullptr && coordinator->getFacade()->isOnline();
    pushEditorMessage ([online] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->startUpRunning = true;
            e->isOffline = ! online;
            e->backendStatusBad = false;
            // A message from an earlier run is cleared, and startUpRoutineFinished sets it again
            // if the server still sends one.
            e->maintenanceMessage = {};
            e->syncStatePending = true;
        }
    });
}

void RoomcraftAudioProcessor::startUpRoutineFinished()
{
    const bool online = coordinator != nullptr && coordinator->getFacade()->isOnline();
    const auto message = coordinator != nullptr ? coordinator->getFacade()->getStatusMessage() : juce::String();
    pushEditorMessage ([online, message] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->startUpRunning = false;
            e->isOffline = ! online;
            // A non-empty status message is itself the sign of a bad backend status. Online with a
            // message marks the status bad and announces it; offline with the same message marks
            // it bad without the announcement.
            e->backendStatusBad = message.isNotEmpty();
            e->maintenanceMessage = message;
            e->syncStatePending = true;
            if (online && e->backendStatusBad)
                e->maintenanceMessagePending = true;
        }
    });
}

void RoomcraftAudioProcessor::softwareUpdateCallback (SoftwareUpdateDescription update)
{
    const auto announced = update.version.toString();
    settings.update ([&] (PersistanceSettingsHandler& s) {
        // The stored version has to be parsed before it is overwritten below. If the user skipped
        // 1.2 and a version that packs higher is announced, the skip is cleared; if 1.2 is
        // announced again, it stands.
        PluginVersion stored, offered;
        stored.fromString (s.newUpdateVersion);
        offered.fromString (announced);
        // A choice to skip applies to the version it was made for only.
        if (stored.packed < offered.packed)
            s.skipThisNewUpdate = false;
        s.newUpdateVersion = announced;
        s.newUpdateLink = update.link;
    });

    pushEditorMessage ([update] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->updateDialog.offerUpdate (update);
            e->updateAvailablePending = true;
        }
    });
}

// Deletes the downloaded folders, empties the loader's maps, and then resets the selected space
// and profile so that neither refers to an entry that is gone. The maps are emptied completely,
// including entries that were not downloaded.
void RoomcraftAudioProcessor::clearDynamicContent()
{
    for (auto type : { eDCSpace, eDCHeadphones, eDCCompensation, eDCBinauralProfile, eDCNews })
        RoomcraftDCLoader::getDynamicContentFolderFullPath (type).deleteRecursively();

    // Under the loader's locks: the loader thread and the editor read these maps.
    auto& loader = *contentLoader;
    {
        // Two locks are held together here, room data first and spaces second. Code that needs
        // both has to take them in the same order, or two threads could block each other.
        const juce::ScopedLock roomData (loader.roomDataLock);
        const juce::ScopedLock spaces (loader.spacesLock);
        loader.spaces.clear();
        loader.spacesENCdata.clear();
        loader.binauralProfiles.clear();
    }
    {
        const juce::ScopedLock sl (loader.headphonesLock);
        loader.headphones.clear();
    }
    {
        const juce::ScopedLock sl (loader.compensationsLock);
        loader.compensations.clear();
    }
    {
        // The news list shares the lock of the pictures and has none of its own.
        const juce::ScopedLock sl (loader.picturesLock);
        loader.news.clear();
    }

    setNonParamsData (Items::kSelectedEnvironment, (juce::int64) 0);
    setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 0);
    // Both selections are written first because this call reads them back from the stored data.
    // The stored compensation is not reset, so it can play again once it is installed.
    nonParamsDataUpdated (false, false);

    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->contentRefreshPending = true;
    });
}
