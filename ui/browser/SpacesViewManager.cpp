/*
 * Feeds the tile browser with the loader's spaces and keeps the big view in step with the selected
 * one. The loader's maps are guarded by its locks, so what the components need is copied under a
 * lock and shown after its release. setSelectedSpace fills the combo and its two lookup maps, then
 * calls updateUI, which finds the chosen system's picture and item. currentRecordId ties these
 * calls together: while it is empty, updateUI and setCurrentPlaybackSystem do nothing.
 */
#include "ui/browser/SpacesViewManager.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"

#include <algorithm>
#include <optional>
#include <vector>

using RoomcraftUtilities::StringHTMLEscapeParser;

namespace
{
// Categories are single-bit values: 4 gives categories[3]. A value outside the four, such as 0 or
// 3, falls back to categories[0].
juce::String categoryName (juce::int32 category)
{
    switch (category)
    {
        case 1: return categories[1];
        case 2: return categories[2];
        case 4: return categories[3];
        case 8: return categories[4];
        default: return categories[0];
    }
}
} // namespace

SpacesViewManager::SpacesViewManager() : ContentBrowser ({ 48, 49, 50 })
{
}

SpacesViewManager::~SpacesViewManager()
{
    // The tiles were built with previewListener, a member that is gone before the base class is
    // destroyed, so they have to go first.
    tiles.clear();
}

void SpacesViewManager::setUp (MRImagesContainer& images, RoomcraftAudioProcessor& processor, MVControlsListener* editor)
{
    setUp (images, processor.contentLoader, processor.parserDownloader, editor);
}

void SpacesViewManager::setUp (MRImagesContainer& images,
                                  std::shared_ptr<RoomcraftDCLoader> contentLoader,
                                  std::shared_ptr<RoomcraftDCParserDownloader> downloader,
                                  MVControlsListener* editor)
{
    ContentBrowser::setUp (images, std::move (contentLoader), std::move (downloader), editor, spacesFilterOptionsStr, spacesOrderOptionsStr, { { 3, 1 }, { 4, 2 }, { 5, 4 }, { 6, 8 } });
}

void SpacesViewManager::feedWithSpaces (MVControlsListener* tileListener)
{
    std::map<juce::int64, SpaceContentDescription> records;
    std::map<juce::int64, juce::String> favourites;
    {
        const juce::ScopedLock sl (loader->spacesLock);
        records = loader->spaces;
    }
    {
        const juce::ScopedLock sl (loader->favouritesLock);
        favourites = loader->favouriteSpaces;
    }
    feedWith (records, favourites, tileListener, &previewListener);
}

void SpacesViewManager::setSelectedSpace (juce::int64 id, bool scrollIntoView)
{
    // What the big view needs of the record, copied under the loader's lock.
    std::optional<std::vector<PlaybackSystemDescription>> systemsOfRecord;
    juce::String name;
    {
        const juce::ScopedLock sl (loader->spacesLock);
        if (auto it = loader->spaces.find (id); it != loader->spaces.end())
        {
            auto& record = it->second;
            // Selecting a space ends its newly downloaded state, in the loader's own record.
            record.newlyDownloaded = false;
            // Engaged even for a record without systems; an empty optional means that no record
            // was found.
            systemsOfRecord.emplace();
            for (const auto& entry : record.playbackSystems)
                systemsOfRecord->push_back (entry.second);
            name = record.Name;
        }
    }
    selectTile (id, scrollIntoView);

    if (! systemsOfRecord.has_value())
    {
        // ID 0 clears the view if a space was selected, whereas an unknown ID leaves the old
        // picture standing. Both forget the current record.
        if (id == 0 && currentRecordId.has_value() && bigView != nullptr)
        {
            bigView->plateLabel.setText ({}, juce::dontSendNotification);
            bigView->setBackgroundImage (nullptr);
        }
        currentRecordId.reset();
    }
    else if (currentRecordId != id)
    {
        currentRecordId = id;
        if (bigView != nullptr)
        {
            auto& combo = bigView->playbackSystemCombo;
            // Silent, so that refilling does not report a choice through comboBoxChanged.
            combo.clear (juce::dontSendNotification);
            bigView->playbackSystemIds.clear();
            bigView->playbackSystemItems.clear();
            // The record keeps its systems in file order; the combo lists them by ID.
            auto& systems = *systemsOfRecord;
            std::stable_sort (systems.begin(), systems.end(), [] (const auto& a, const auto& b) { return a.ID < b.ID; });
            int k = 0;
            for (const auto& system : systems)
            {
                // k also counts nameless systems, which get no item. With IDs 5, 7 and 9, where 7
                // has no name, the items are numbered 1 and 3. Numbering starts at 1 because a
                // combo reads item ID 0 as no selection.
                ++k;
                if (system.Name.isNotEmpty())
                {
                    combo.addItem (system.Name, k);
                    bigView->playbackSystemItems.emplace (system.ID, k);
                }
                bigView->playbackSystemIds.emplace (system.Name, system.ID);
            }
            const bool single = systems.size() == 1;
            combo.setEnabled (! single);
            combo.image = single ? bigView->singleItemMenuImage : bigView->menuImage;
            combo.frameLayout = 0;
            combo.repaint();
            bigView->plateLabel.setText (StringHTMLEscapeParser::parserFromHTML (name), juce::dontSendNotification);
        }
        // Needs currentRecordId and the maps filled above.
        updateUI();
    }
    grid.repaint();
}

void SpacesViewManager::updateUI() const
{
    if (! currentRecordId.has_value() || bigView == nullptr)
        return;

    juce::String imageName;
    std::optional<juce::int64> matching;
    {
        const juce::ScopedLock sl (loader->spacesLock);
        const auto it = loader->spaces.find (*currentRecordId);
        // Dropped by a synchronisation since it was selected: the next
        // selection decides what is shown.
        if (it == loader->spaces.end())
            return;
        const auto& record = it->second;
        for (const auto& entry : record.playbackSystems)
            if (entry.second.ID == record.selectedPlaybackSystem)
            {
                imageName = entry.second.ImageName;
                matching = entry.second.ID;
                break;
            }
    }

    // Fetched outside the lock. If there is no picture by that name, the former one stays.
    if (imageName.isNotEmpty())
        if (auto picture = loader->pictureStore->getMVImageByName (imageName))
            bigView->setBackgroundImage (picture);

    // The item shown is the selected system's own item, found by its ID.
    int item = 1;
    if (matching.has_value())
        if (const auto found = bigView->playbackSystemItems.find (*matching); found != bigView->playbackSystemItems.end())
            item = found->second;
    // Falls back to item 1 when the selected system is not in the record or has no name. Silent,
    // so that showing the stored choice does not report it as a new one.
    bigView->playbackSystemCombo.setSelectedId (item, juce::dontSendNotification);
}

// Only stores the choice; the picture and the combo follow at the next updateUI. The ID is not
// checked against the record's systems.
void SpacesViewManager::setCurrentPlaybackSystem (juce::int64 systemId)
{
    if (! currentRecordId.has_value())
        return;

    const juce::ScopedLock sl (loader->spacesLock);
    if (auto it = loader->spaces.find (*currentRecordId); it != loader->spaces.end())
        it->second.selectedPlaybackSystem = systemId;
}

void SpacesViewManager::setDownloadProgressToButton (juce::int64 id, bool downloading, float progress)
{
    const auto found = tiles.find (id);
    if (found == tiles.end())
        return;

    auto& tile = *found->second;
    // After a download the cloud badge comes back only if the tile still wants it.
    tile.cloudBadge.setVisible (! downloading && tile.cloudBadgeWanted);
    tile.progressIndicator.setVisible (downloading);
    tile.progressIndicator.progress = juce::jlimit (0.0f, 1.0f, progress);
    tile.progressIndicator.repaint();
}

void SpacesViewManager::markFavouriteInLoader (juce::int64 id, bool on)
{
    markFavourite (id, on, loader->spacesLock, loader->spaces, loader->favouriteSpaces);
}

void SpacesViewManager::TilePreviewListener::buttonClicked (juce::Button* button)
{
    if (auto* tile = dynamic_cast<SpaceButton*> (button))
        browser->openPreview (tile->record, categoryName (tile->record.Category));
}
