/*
 * Ties the shared browser to the loader's headphones. Feeding copies the records and the
 * favourites, each under its own lock, and builds the tiles from the copies. Selecting an item
 * clears its new mark, highlights its tile and fills the big view, and components are touched only
 * after the lock is released. Clicks on tiles without content on disk go to the nested listener,
 * which opens the preview dialog.
 */
#include "ui/browser/HeadphonesViewManager.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"

using RoomcraftUtilities::StringHTMLEscapeParser;

HeadphonesViewManager::HeadphonesViewManager() : ContentBrowser ({ 51, 52, 53 })
{
}

HeadphonesViewManager::~HeadphonesViewManager()
{
    // Lets the tiles go while the grid and the listeners they are registered with still exist.
    tiles.clear();
}

void HeadphonesViewManager::setUp (MRImagesContainer& images, RoomcraftAudioProcessor& processor, MVControlsListener* editor)
{
    setUp (images, processor.contentLoader, processor.parserDownloader, editor);
}

void HeadphonesViewManager::setUp (MRImagesContainer& images,
                                  std::shared_ptr<RoomcraftDCLoader> contentLoader,
                                  std::shared_ptr<RoomcraftDCParserDownloader> downloader,
                                  MVControlsListener* editor)
{
    // IDs 1 and 2 need no pair, since passes handles them itself.
    ContentBrowser::setUp (images, std::move (contentLoader), std::move (downloader), editor, headphonesFilterOptionsStr, headphonesOrderOptionsStr, { { 3, 1 }, { 4, 2 } });
}

void HeadphonesViewManager::feedWithHeadphones (MVControlsListener* tileListener)
{
    std::map<juce::int64, HeadphonesContentDescription> records;
    std::map<juce::int64, juce::String> favourites;
    {
        const juce::ScopedLock sl (loader->headphonesLock);
        for (const auto& [id, item] : loader->headphones)
            records.emplace (id, item.description);
    }
    {
        const juce::ScopedLock sl (loader->favouritesLock);
        favourites = loader->favouriteHeadphones;
    }
    feedWith (records, favourites, tileListener, &previewListener);
}

void HeadphonesViewManager::setSelectedHeadphones (juce::int64 id, bool scrollIntoView)
{
    // What the big view needs of the record, copied under the loader's lock.
    bool found = false;
    juce::String name, bigImage;
    {
        const juce::ScopedLock sl (loader->headphonesLock);
        if (auto it = loader->headphones.find (id); it != loader->headphones.end())
        {
            auto& record = it->second.description;
            // Clears the loader's mark, so that the next feed does not bring it back; selectTile
            // clears the tile's copy.
            record.newlyDownloaded = false;
            found = true;
            name = record.Name;
            bigImage = record.BigImage;
        }
    }
    selectTile (id, scrollIntoView);

    if (! found)
    {
        // ID 0 means no selection and empties the big view. Any other unknown ID leaves the view
        // as it is but forgets the current record, so the next valid selection fills it again.
        if (id == 0 && currentRecordId.has_value() && bigView != nullptr)
        {
            bigView->plateLabel.setText ({}, juce::dontSendNotification);
            bigView->setBackgroundImage (nullptr);
        }
        currentRecordId.reset();
    }
    else if (currentRecordId != id)
    {
        // Reached only when the selection changes; choosing the shown item again skips the picture
        // lookup.
        currentRecordId = id;
        if (bigView != nullptr)
        {
            bigView->plateLabel.setText (StringHTMLEscapeParser::parserFromHTML (name), juce::dontSendNotification);
            if (bigImage.isNotEmpty())
                if (auto picture = loader->pictureStore->getMVImageByName (bigImage))
                    bigView->setBackgroundImage (picture);
        }
    }
    grid.repaint();
}

void HeadphonesViewManager::markFavouriteInLoader (juce::int64 id, bool on)
{
    markFavourite (id, on, loader->headphonesLock, loader->headphones, loader->favouriteHeadphones);
}

void HeadphonesViewManager::TilePreviewListener::buttonClicked (juce::Button* button)
{
    if (auto* tile = dynamic_cast<HeadphonesButton*> (button))
    {
        const auto c = tile->record.Category;
        // Options 2 and 3 are the combo entries with IDs 3 and 4, which filter for categories 1
        // and 2. The test is for exact values, so a combined category such as 3 gets the general
        // text.
        browser->openPreview (tile->record, c == 1 ? headphonesFilterOptionsStr[2] : c == 2 ? headphonesFilterOptionsStr[3] : categories[0]);
    }
}
