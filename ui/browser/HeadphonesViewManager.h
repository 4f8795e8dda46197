#pragma once

#include "ui/browser/ContentBrowser.h"

/** The browser of headphone models, built as the spaces browser: selecting a
    model shows its large picture and name without a playback-system combo. */
class HeadphonesViewManager : public ContentBrowser<HeadphonesButton, HeadphonesContentDescription>
{
public:
    /** Opens the preview dialog for a tile whose content is not on disk. */
    class TilePreviewListener : public juce::Button::Listener
    {
    public:
        explicit TilePreviewListener (HeadphonesViewManager* owner) : browser (owner) {}
        void buttonClicked (juce::Button* tile) override;

        HeadphonesViewManager* browser;
    };

    using FavouriteHeadphonesListener = FavouritesListener;

    HeadphonesViewManager();
    ~HeadphonesViewManager() override;

    void setUp (MRImagesContainer& images, RoomcraftAudioProcessor& processor, MVControlsListener* editor);
    void setUp (MRImagesContainer& images,
                std::shared_ptr<RoomcraftDCLoader> contentLoader,
                std::shared_ptr<RoomcraftDCParserDownloader> downloader,
                MVControlsListener* editor);

    void feedWithHeadphones (MVControlsListener* tileListener);

    /** Selects the tile of id (0: none) and shows the model in the big view. */
    void setSelectedHeadphones (juce::int64 id, bool scrollIntoView);

    TilePreviewListener previewListener { this };

protected:
    eDCType contentType() const override { return eDCHeadphones; }
    void markFavouriteInLoader (juce::int64 id, bool on) override;

public:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadphonesViewManager)
};
