/*
 * Keeps a scrolling grid of tiles in step with a catalogue and with the user's filter, sort order
 * and stars. A derived browser copies the loader's records and passes them to feedWith, which
 * creates, updates or drops tiles and then calls filterAndSortItems. Changes of the combos, the
 * direction switch and the stars end in that same call, so the grid has a single layout path.
 * setUp has to run before feedWith, because it supplies the loader and the image store. Each tile
 * holds a copy of its record, so a change such as a star is written both to the tile and to the
 * loader.
 */
#pragma once

#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/RoomcraftUtilities.h"
#include "ui/browser/GridButton.h"
#include "ui/browser/GridView.h"
#include "ui/browser/PreviewDialog.h"
#include "ui/browser/SpaceBigImgView.h"
#include "ui/kit/MVComboBox.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class RoomcraftAudioProcessor;

/** What the spaces and the headphones browsers share: a filter combo, a sort
    combo and a sort-direction switch along the top, and below them a
    scrolling grid of tiles, one per catalogue item with a tile picture.
    Tile is SpaceButton or HeadphonesButton; Record the record they copy. */
template <typename Tile, typename Record>
class ContentBrowser : public juce::Component,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener
{
public:
    /** The control IDs of one browser's three controls. */
    struct ControlIds
    {
        int filter, sort, direction;
    };

    /** Keeps a tile's star, its record and the loader's favourites in step. */
    class FavouritesListener : public juce::Button::Listener
    {
    public:
        /* The owner is held as a bare pointer. That holds because the listener is itself a member
           of the browser and lives no longer than it does. */
        explicit FavouritesListener (ContentBrowser* owner) : browser (owner) {}
        void buttonClicked (juce::Button* star) override { browser->starClicked (*star); }

        ContentBrowser* browser;
    };

    static constexpr const char* addToFavouritesText = "Add to favorites";
    static constexpr const char* removeFromFavouritesText = "Remove from favorites";

    explicit ContentBrowser (ControlIds ids)
        : filterCombo (ids.filter), sortCombo (ids.sort), sortDirectionSwitch (ids.direction, nullptr, 2)
    {
    }

    ~ContentBrowser() override
    {
        /* Members are destroyed in reverse order of declaration, so the look-and-feel objects
           would go before the combos, which were given raw pointers to them. The combos are
           therefore detached first. */
        filterCombo.resetLookAndFeel();
        sortCombo.resetLookAndFeel();
        sortDirectionSwitch.removeListener (this);
        filterCombo.removeListener (this);
        sortCombo.removeListener (this);
    }

    /** Builds the controls for the editor's 592 x 217 browser area. */
    void setUp (MRImagesContainer& images,
                std::shared_ptr<RoomcraftDCLoader> contentLoader,
                std::shared_ptr<RoomcraftDCParserDownloader> downloader,
                MVControlsListener* editor,
                const juce::StringArray& filterOptions,
                const juce::StringArray& orderOptions,
                std::vector<std::pair<int, int>> filters)
    {
        /* Only the address is kept, and feedWith hands it to every tile it creates later, so the
           container must outlive the browser. */
        imageStore = &images;
        loader = std::move (contentLoader);
        parserDownloader = std::move (downloader);

        /* The editor is registered here and the browser itself further down, so a change reaches
           both: the browser for its own layout, the editor for whatever it does with it. */
        filterCombo.listener = editor;
        filterCombo.addListener (editor);
        sortCombo.listener = editor;
        sortCombo.addListener (editor);
        sortDirectionSwitch.addListener (editor);
        filterLookAndFeel = std::make_shared<RoomcraftComboBoxLookAndFeel>();
        sortLookAndFeel = std::make_shared<RoomcraftComboBoxLookAndFeel>();
        filterCombo.setLookAndFeel (filterLookAndFeel.get());
        sortCombo.setLookAndFeel (sortLookAndFeel.get());

        RoomcraftTooltipManager::setTooltip (filterCombo, RoomcraftTooltipManager::ttFilterContent);
        RoomcraftTooltipManager::setTooltip (sortCombo, RoomcraftTooltipManager::ttSortContent);
        RoomcraftTooltipManager::setTooltip (sortDirectionSwitch, RoomcraftTooltipManager::ttSortingOrder);
        for (auto* combo : { &filterCombo, &sortCombo })
        {
            combo->setWantsKeyboardFocus (false);
            combo->wheelEnabled = false;
        }

        setBounds (0, 0, 592, 217);

        filterIcon.initWithMVImage ({ 33, 19 }, images.getMVImageByName ("ROOMCRAFT_filter_svg"), 1);
        filterIcon.setMouseCursor (juce::MouseCursor::NormalCursor);
        addAndMakeVisible (filterIcon);

        filterLookAndFeel->useCustomTextBounds = true;
        filterLookAndFeel->customTextBounds = { 0, 0, 100, 18 };
        filterCombo.setBounds (54, 17, 100, 18);
        filterCombo.setJustificationType (juce::Justification::centredLeft);
        for (int i = 0; i < filterOptions.size(); ++i)
        {
            /* The ID comes from the position, not from the number of items added: an empty option
               is left out but still uses up its number. The option at index 2 thus has ID 3 even
               if index 1 is empty, and the IDs in filterTable stay valid. Numbering starts at 1
               because a juce::ComboBox reports 0 for no selection. */
            if (filterOptions[i].isNotEmpty())
                filterCombo.addItem (filterOptions[i], i + 1);
            /* Sets the first option, which lets every tile pass, apart from the narrowing ones. */
            if (i == 0)
                filterCombo.addSeparator();
        }
        addAndMakeVisible (filterCombo);
        filterCombo.addListener (this);
        /* Selected without notification, since there is nothing to lay out yet; feedWith makes the
           first layout. */
        filterCombo.setSelectedId (1, juce::dontSendNotification);

        sortDirectionSwitch.initWithMVImage ({ 536, 17 }, images.getMVImageByName ("ROOMCRAFT_sort_svg"), 2);
        sortDirectionSwitch.addListener (this);
        addAndMakeVisible (sortDirectionSwitch);

        sortLookAndFeel->useCustomTextBounds = true;
        sortLookAndFeel->customTextBounds = { 0, 0, 100, 18 };
        sortCombo.setBounds (434, 17, 100, 18);
        sortCombo.setJustificationType (juce::Justification::centredRight);
        /* Numbered like the filter options. IDs 1, 2 and 3 are the cases of the switch in
           filterAndSortItems, so reordering the options changes what each one sorts by. */
        for (int i = 0; i < orderOptions.size(); ++i)
            if (orderOptions[i].isNotEmpty())
                sortCombo.addItem (orderOptions[i], i + 1);
        addAndMakeVisible (sortCombo);
        sortCombo.addListener (this);
        sortCombo.setSelectedId (1, juce::dontSendNotification);

        viewport.setScrollBarThickness (7);
        /* The false keeps the viewport from deleting the grid, which is a member of this class. */
        viewport.setViewedComponent (&grid, false);
        addAndMakeVisible (viewport);

        /* Each pair is a filter combo ID and the category bits that this filter lets through. */
        filterTable = std::move (filters);
    }

    /** Shows the tiles that pass the filter, sorted, in the grid. */
    void filterAndSortItems()
    {
        const auto filterId = filterCombo.getSelectedId();
        const auto sortId = sortCombo.getSelectedId();

        std::vector<Tile*> shown;
        for (auto& [id, tile] : tiles)
        {
            /* Tiles that fail the filter stay in the map and remain children of the grid, merely
               hidden, so another filter needs no rebuilding. The test reads the tile's own copy of
               the record and takes no loader lock. */
            const bool visible = passes (filterId, tile->record);
            tile->setVisible (visible);
            if (visible)
                shown.push_back (tile.get());
        }

        /* Also breaks ties in the other two orders. The comparison is case-sensitive, so "Zoo"
           comes before "alpha". */
        const auto byName = [] (const Tile* a, const Tile* b) { return a->record.Name.compare (b->record.Name) < 0; };
        switch (sortId)
        {
            case 1:
                std::sort (shown.begin(), shown.end(), [&] (const Tile* a, const Tile* b) {
                    return a->record.Sort != b->record.Sort ? a->record.Sort < b->record.Sort : byName (a, b);
                });
                break;
            case 2: std::sort (shown.begin(), shown.end(), byName); break;
            /* Categories are compared as numbers before names: a "B" in category 1 comes before an
               "A" in category 2. */
            case 3:
                std::sort (shown.begin(), shown.end(), [&] (const Tile* a, const Tile* b) {
                    return a->record.Category != b->record.Category ? a->record.Category < b->record.Category : byName (a, b);
                });
                break;
            /* Any other ID, including the 0 of an empty selection, gives the grid nothing to
               place. */
            default: shown.clear(); break;
        }
        /* Reverses the finished order, ties included: with equal Sort values, names that ran A, B
           now run B, A. */
        if (descending)
            std::reverse (shown.begin(), shown.end());

        /* updateLayout takes a non-const reference to a vector of base pointers. A vector of Tile
           pointers does not convert to that, so the pointers are copied into a named vector. */
        std::vector<GridButton*> ordered (shown.begin(), shown.end());
        grid.updateLayout (ordered);
    }

    /** A tile's star was clicked (it has toggled itself already): the tile's
        record, the loader's favourites and record, and the favourites file
        follow, and the grid is filtered again at once. */
    void starClicked (juce::Button& star)
    {
        const bool on = star.getToggleState();
        /* The star is a direct child of its tile, so the parent leads to the record. A star
           without a parent, or under another kind of component, gives null and the click is
           dropped. */
        auto* tile = dynamic_cast<Tile*> (star.getParentComponent());
        if (tile == nullptr)
            return;

        /* The tooltip names what the next click will do, hence the opposite of the present state. */
        star.setTooltip (on ? removeFromFavouritesText : addToFavouritesText);
        /* Has to be set before the filtering at the end, because passes reads this copy and not
           the loader's record. */
        tile->record.isFavourite = on;
        tile->repaint();
        if (loader != nullptr)
        {
            /* The writing call is told only the content type, so the loader's favourites have to
               be changed before it. */
            markFavouriteInLoader (tile->record.ID, on);
            loader->writeFavouritesToFile (contentType());
        }
        /* With the favourites filter active, a tile whose star was just switched off disappears
           here. */
        filterAndSortItems();
    }

    /** The sort-direction switch: the direction follows it. */
    void buttonClicked (juce::Button* button) override
    {
        if (button != &sortDirectionSwitch)
            return;
        /* The state is read from the switch rather than flipped here, so the two cannot drift
           apart. */
        descending = sortDirectionSwitch.getToggleState();
        filterAndSortItems();
    }

    /* It does not matter which combo changed, as both selections are read afresh. */
    void comboBoxChanged (juce::ComboBox*) override { filterAndSortItems(); }

    MVComboBox filterCombo;
    MVComboBox sortCombo;
    MVOnOffButton sortDirectionSwitch;
    std::map<juce::int64, std::shared_ptr<Tile>> tiles;
    /* The stars are shared with their tiles. feedWith adds and erases these entries together with
       the tiles, since a leftover entry would keep a star alive after its tile. */
    std::map<juce::int64, std::shared_ptr<MVOnOffButton>> favouriteStars;
    MRImagesContainer* imageStore = nullptr;
    SpaceBigImgView* bigView = nullptr;
    /* Not owned here; openPreview does nothing while it is null. */
    PreviewDialog* previewDialog = nullptr;
    /** The ID of the loader's record shown in the big view; none when none.
        Held by ID and looked up under the loader's lock whenever it is read:
        a synchronisation may drop or replace the record while it is shown. */
    std::optional<juce::int64> currentRecordId;
    std::vector<std::pair<int, int>> filterTable;
    bool descending = false;
    juce::Viewport viewport;
    GridView grid;
    MVKickButton filterIcon { -1, nullptr, 1 };
    std::shared_ptr<RoomcraftComboBoxLookAndFeel> filterLookAndFeel, sortLookAndFeel;
    std::shared_ptr<RoomcraftDCLoader> loader;
    std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader;
    FavouritesListener favouritesListener { this };

protected:
    /** The content type of the browser's items (which favourites file they use). */
    virtual eDCType contentType() const = 0;

    /** Enters or erases id in the loader's favourites of this type and sets the
        favourite flag of the loader's record, each under its own lock. */
    virtual void markFavouriteInLoader (juce::int64 id, bool on) = 0;

    /** The loader's side of a star, for either map and record lock. */
    template <typename Map>
    void markFavourite (juce::int64 id,
                        bool on,
                        juce::CriticalSection& recordsLock,
                        Map& loaderRecords,
                        std::map<juce::int64, juce::String>& loaderFavourites)
    {
        /* Carries the name out of the first locked block, so that the two locks are taken one
           after the other and never nested. If the loader has no such record the name stays empty,
           but the favourite is still entered or erased. */
        juce::String name;
        {
            const juce::ScopedLock sl (recordsLock);
            if (auto found = loaderRecords.find (id); found != loaderRecords.end())
            {
                auto& record = recordOf (found->second);
                record.isFavourite = on;
                name = record.Name;
            }
        }
        const juce::ScopedLock sl (loader->favouritesLock);
        /* emplace leaves an existing entry and its stored name as they are, and erasing an absent
           ID does nothing, so repeated calls do no harm. */
        if (on)
            loaderFavourites.emplace (id, name);
        else
            loaderFavourites.erase (id);
    }

    /* For a map of bare records this non-template overload is preferred; a map of larger items
       falls to the template below, which reaches into their description. */
    static Record& recordOf (Record& record) { return record; }
    template <typename Complete>
    static auto& recordOf (Complete& complete)
    {
        return complete.description;
    }

    /** Creates, refreshes and removes tiles from a copy of the loader's records. */
    void feedWith (const std::map<juce::int64, Record>& records,
                   const std::map<juce::int64, juce::String>& favourites,
                   MVControlsListener* tileListener,
                   juce::Button::Listener* previewListener)
    {
        /* The IDs that earn a tile in this pass; the loop further down removes every tile not
           named here. */
        std::vector<juce::int64> listed;
        for (const auto& [id, record] : records)
        {
            const bool usable = record.DescriptionType == BaseContentDescription::fullContent;
            const auto picture = loader->pictureStore->getMVImageByName (record.TileImage);
            /* Comes before the lookup in tiles, because that lookup would insert an entry. A
               record skipped here is not listed, so a tile it had from an earlier feed is removed
               as well. */
            if (picture == nullptr || (picture->bitmap == nullptr && picture->drawable == nullptr))
                continue;
            listed.push_back (id);

            /* For a new ID the operator inserts a null pointer. The reference then lets the else
               branch fill that same entry. */
            auto& tile = tiles[id];
            if (tile != nullptr)
            {
                tile->updateProps (record, picture);
            }
            else
            {
                tile = std::make_shared<Tile> (juce::Point<int> (GridButton::tileWidth, GridButton::tileHeight), record.Name, picture,
                                               imageStore);
                /* Replaces the tile's whole record, so the favourite flag from the loader's
                   favourites can only be set after it. */
                tile->updateProps (record, picture);
                const bool favourite = favourites.count (id) != 0;
                tile->record.isFavourite = favourite;
                /* Set silently and before the listener is added, so that restoring a star does not
                   count as a click and rewrite the favourites file. */
                tile->star->setToggleState (favourite, juce::dontSendNotification);
                tile->star->setTooltip (favourite ? removeFromFavouritesText : addToFavouritesText);
                favouriteStars.emplace (id, tile->star);
                tile->star->addListener (&favouritesListener);
                tile->setVisible (true);
                grid.addAndMakeVisible (*tile);
            }

            /* An item may have changed from preview to full content since the last feed. All
               candidates are removed before the right one is added, or one click could reach both
               the editor and the preview listener; removing a listener that was not registered has
               no effect. */
            tile->removeListener (this);
            tile->removeListener (tileListener);
            tile->removeListener (previewListener);
            tile->addListener (usable ? static_cast<juce::Button::Listener*> (tileListener) : previewListener);
            /* Only content on disk can be selected, so a preview tile acts as a plain push button
               and never stays down. */
            tile->setClickingTogglesState (usable);
        }

        for (auto it = tiles.begin(); it != tiles.end();)
        {
            if (std::find (listed.begin(), listed.end(), it->first) != listed.end())
            {
                ++it;
                continue;
            }
            /* Goes before the tile is erased, because that invalidates the iterator and its key.
               The iterator returned by erase carries the loop on. */
            favouriteStars.erase (it->first);
            it = tiles.erase (it);
        }

        /* updateLayout computes with this size, so it must be set before the layout is triggered. */
        grid.itemSize = { GridButton::tileWidth, GridButton::tileHeight };
        filterAndSortItems();
        /* Follows the layout because the grid's width is only known then. Three columns make the
           grid 527 wide, and the 7 of the scroll bar brings the viewport to 534, so the bar does
           not cover the last column. */
        viewport.setBounds (32, 46, grid.getWidth() + viewport.getScrollBarThickness(), 158);
    }

    /** Fills the preview dialog for a record not on disk and shows it in its download layout. */
    void openPreview (const Record& r, const juce::String& category)
    {
        if (previewDialog == nullptr)
            return;

        using RoomcraftUtilities::StringHTMLEscapeParser;
        auto& dialog = *previewDialog;
        dialog.setPreviewImage (loader->pictureStore->getMVImageByName (r.PreviewDialogImage));
        dialog.descriptionLabel.setText (StringHTMLEscapeParser::parserFromHTML (r.PreviewDialogText), juce::dontSendNotification);
        dialog.repaint();
        dialog.titleLabel.setText (StringHTMLEscapeParser::parserFromHTML (r.Name), juce::dontSendNotification);
        dialog.repaint();
        dialog.setCapturedByText (StringHTMLEscapeParser::parserFromHTML (r.CapturedBy));
        dialog.setCategoryText (StringHTMLEscapeParser::parserFromHTML (category));
        /* Asked anew at each opening, so a dialog reopened for an item already being fetched is
           told so. Without a downloader the answer is false. */
        const bool downloading = parserDownloader != nullptr && parserDownloader->isDownloadListed (r.ID);
        dialog.setToMode (PreviewDialog::downloadMode, ContentDescriptionVariant (r), downloading, true);
    }

    /** Marks the tile of id selected and every other not; clears the new mark
        of its copy (the caller clears the loader's under the loader's lock). */
    void selectTile (juce::int64 id, bool scrollIntoView)
    {
        for (auto& [tileId, tile] : tiles)
        {
            /* Silent, so that selecting from code does not set off the click listeners. An ID
               without a tile, such as 0, simply deselects them all. */
            tile->setToggleState (tileId == id, juce::dontSendNotification);
            if (tileId != id)
                continue;
            tile->record.newlyDownloaded = false;
            tile->repaint();
            if (scrollIntoView)
            {
                /* Scrolls by the least amount that shows the tile, and not at all if it is already
                   in view. With a view 158 high at y 0, a tile from 164 to 236 moves the view to
                   236 - 158 = 78. */
                const auto area = viewport.getViewArea();
                const auto bounds = tile->getBounds();
                auto position = area.getPosition();
                if (bounds.getX() < area.getX())
                    position.x = bounds.getX();
                else if (bounds.getRight() > area.getRight())
                    position.x = bounds.getRight() - area.getWidth();
                if (bounds.getY() < area.getY())
                    position.y = bounds.getY();
                else if (bounds.getBottom() > area.getBottom())
                    position.y = bounds.getBottom() - area.getHeight();
                viewport.setViewPosition (position);
            }
        }
    }

private:
    /* IDs 1 and 2 have a fixed meaning in every browser; the rest are looked up in filterTable. An
       ID without an entry there lets nothing pass. */
    bool passes (int filterId, const Record& record) const
    {
        if (filterId == 1)
            return true;
        if (filterId == 2)
            return record.isFavourite;
        /* Category is a set of bits. With the pairs { 3, 1 } and { 4, 2 }, a record of category 3
           passes both filters, while one of category 1 fails filter 4 because 1 & 2 is 0. */
        for (const auto& [id, bit] : filterTable)
            if (id == filterId && (record.Category & bit) != 0)
                return true;
        return false;
    }
};
