#pragma once

#include "ui/browser/ContentBrowser.h"

/** The browser of spaces: filters by category or favourite mark, sorts by
    default order, name or type, marks the selected space's tile, fills the
    large picture and its playback-system combo for it, opens the preview
    for a tile whose content is not on disk and shows download progress. */
class SpacesViewManager : public ContentBrowser<SpaceButton, SpaceContentDescription>
{
public:
    /** Opens the preview dialog for a tile whose content is not on disk. */
    class TilePreviewListener : public juce::Button::Listener
    {
    public:
        explicit TilePreviewListener (SpacesViewManager* owner) : browser (owner) {}
        void buttonClicked (juce::Button* tile) override;

        SpacesViewManager* browser;
    };

    using FavouriteSpacesListener = FavouritesListener;

    SpacesViewManager();
    ~SpacesViewManager() override;

    void setUp (MRImagesContainer& images, RoomcraftAudioProcessor& processor, MVControlsListener* editor);
    void setUp (MRImagesContainer& images,
                std::shared_ptr<RoomcraftDCLoader> contentLoader,
                std::shared_ptr<RoomcraftDCParserDownloader> downloader,
                MVControlsListener* editor);

    void feedWithSpaces (MVControlsListener* tileListener);

    /** Selects the tile of id (0: none) and shows the space in the big view. */
    void setSelectedSpace (juce::int64 id, bool scrollIntoView);

    /** The picture of the current record's playback system, selected in its combo. */
    void updateUI() const;

    /** The loader's record of the current space (when it still holds it) keeps systemId as its choice. */
    void setCurrentPlaybackSystem (juce::int64 systemId);

    void setDownloadProgressToButton (juce::int64 id, bool downloading, float progress);

    TilePreviewListener previewListener { this };

protected:
    eDCType contentType() const override { return eDCSpace; }
    void markFavouriteInLoader (juce::int64 id, bool on) override;

public:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpacesViewManager)
};
