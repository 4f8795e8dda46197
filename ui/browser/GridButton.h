#pragma once

#include "content/ContentDescriptions.h"
#include "ui/browser/DownloadProgressIndicator.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

#include <memory>

/** A content tile: the item's picture with a dark title strip and its name,
    a favourite star, a cloud badge and a "New!" overlay for items not on
    disk, a dot for new content, an outline when selected or hovered, and a
    progress ring while the item's package downloads. */
class GridButton : public juce::TextButton
{
public:
    GridButton (juce::Point<int> size, const juce::String& text, std::shared_ptr<MVImage> picture, MRImagesContainer* images);
    ~GridButton() override;

    /** Draws the tile for the content state of its record. */
    void paintButton (juce::Graphics& g, bool highlighted, bool down, bool contentOnDisk, bool isNew);

    /** Star for content on disk, cloud badge otherwise. */
    void updateProps (std::shared_ptr<MVImage> newPicture, bool contentOnDisk);

    std::shared_ptr<MVOnOffButton> star;
    MVComponentWithBackgroundImg cloudBadge;
    bool cloudBadgeWanted = false;
    DownloadProgressIndicator progressIndicator;
    /** A bitmap, drawn pixel for pixel from the tile's corner, or a vector
        drawing, scaled to cover the tile. */
    std::shared_ptr<MVImage> picture;
    float outlineThickness = 2.0f;
    float cornerSize = 4.0f;

    static constexpr int tileWidth = 168;
    static constexpr int tileHeight = 72;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridButton)
};

/** The tile of a space; it keeps its own copy of the record. */
class SpaceButton : public GridButton
{
public:
    SpaceButton (juce::Point<int> size, const juce::String& text, std::shared_ptr<MVImage> picture, MRImagesContainer* images);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void updateProps (const SpaceContentDescription& newRecord, std::shared_ptr<MVImage> newPicture);

    SpaceContentDescription record;
    MRImagesContainer* imageStore;
};

/** The tile of a headphone model; it keeps its own copy of the record. */
class HeadphonesButton : public GridButton
{
public:
    using GridButton::GridButton;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void updateProps (const HeadphonesContentDescription& newRecord, std::shared_ptr<MVImage> newPicture);

    HeadphonesContentDescription record;
};
