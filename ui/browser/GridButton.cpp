/*
 * Draws a content tile and switches it between two states, on disk and not on disk. The space and
 * headphones tiles store their record, refresh tooltip and title from it, and pass the state to
 * the shared updateProps, which exchanges star and cloud badge. When painting they derive the
 * state from the record again and pass it on with the new mark. The child components are placed
 * once, in the constructor, and do not follow a later change of size.
 */
#include "ui/browser/GridButton.h"

#include "core/RoomcraftConstants.h"
#include "core/RoomcraftUtilities.h"
#include "ui/kit/MVPaintHelper.h"
#include "ui/kit/RoomcraftFonts.h"

using RoomcraftUtilities::StringHTMLEscapeParser;

GridButton::GridButton (juce::Point<int> size, const juce::String& text, std::shared_ptr<MVImage> tilePicture, MRImagesContainer* images)
    : juce::TextButton (text), picture (std::move (tilePicture))
{
    progressIndicator.progress = 0.0f;
    progressIndicator.pieScale = 0.7f;
    // Has to come before the badge is placed, since its position is computed from the tile's size.
    setSize (size.x, size.y);
    setClickingTogglesState (true);

    star = std::make_shared<MVOnOffButton> (-1, images != nullptr ? images->getMVImageByName ("FavouriteStar_png") : nullptr, 2);
    star->setTopLeftPosition (141, 3);
    addAndMakeVisible (*star);

    cloudBadge.setBackgroundImage (images != nullptr ? images->getMVImageByName ("UnionCloud_svg") : nullptr);
    // Added hidden, like the progress ring below; updateProps decides whether the badge shows.
    addChildComponent (cloudBadge);
    // For a tile of 168 x 72 this gives x 147 and y 58, at the right end of the title strip.
    cloudBadge.setTopLeftPosition ((int) ((float) getWidth() * 0.9f - 4.0f), (int) ((float) getHeight() - 16.0f + 2.0f));

    progressIndicator.setBounds (149, 56, 15, 15);
    addChildComponent (progressIndicator);
}

GridButton::~GridButton() = default;

void GridButton::updateProps (std::shared_ptr<MVImage> newPicture, bool contentOnDisk)
{
    picture = std::move (newPicture);
    cloudBadge.setVisible (false);
    cloudBadgeWanted = false;
    if (contentOnDisk)
    {
        star->setVisible (true);
    }
    else
    {
        cloudBadge.setVisible (true);
        cloudBadgeWanted = true;
        star->setVisible (false);
    }
    repaint();
}

void GridButton::paintButton (juce::Graphics& g, bool highlighted, bool down, bool contentOnDisk, bool isNew)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto t = outlineThickness, r = cornerSize;
    // Restores the caller's clip region on return, as the clip set below would otherwise stay in
    // force.
    const juce::Graphics::ScopedSaveState saved (g);

    juce::Path clip;
    clip.addRoundedRectangle (t * 0.5f, t * 0.5f, juce::jmax (0.0f, w - t), juce::jmax (0.0f, h - t), r);
    // Everything drawn from here on, picture and title strip included, is cut to the rounded
    // corners.
    g.reduceClipRegion (clip);

    if (picture != nullptr && picture->kind == MVImage::vectorDrawable)
    {
        // A drawing has no pixel size of its own: it covers the tile, centred.
        if (picture->drawable != nullptr)
            picture->drawable->drawWithin (g, getLocalBounds().toFloat(),
                                           juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, 1.0f);
    }
    else if (picture != nullptr)
    {
        MVPaintHelper::paintMRImageWithScaleFactor (g, picture->bitmap, getLocalBounds());
    }

    g.setColour (juce::Colour (RoomcraftColours::greyTransparentTileTitle));
    g.fillRect (0, getHeight() - 16, getWidth(), 16);
    g.setColour (findColour (juce::TextButton::textColourOffId));
    g.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    // The text box is shorter than the strip by the outline's thickness, 14 instead of 16, which
    // keeps the name clear of the outline.
    g.drawText (getButtonText(), juce::Rectangle<int> (0, getHeight() - 16, getWidth(), 16 - juce::jmin ((int) t, 16)),
                juce::Justification::centred, true);

    // A selected tile is outlined in green whatever the mouse does. Otherwise hovering gives a
    // grey outline and pressing a darker one; a tile not on disk gets none.
    if (contentOnDisk && (getToggleState() || highlighted || down))
    {
        auto colour = juce::Colour (RoomcraftColours::morvekGreen);
        if (! getToggleState())
        {
            colour = juce::Colour (RoomcraftColours::scrollHandle).darker (0.2f);
            if (down)
                colour = colour.darker (0.3f);
        }
        g.setColour (colour);
        // The stroke is centred on its path, so with a thickness of 2 the path lies 1.5 inside the
        // edge and the line covers 0.5 to 2.5.
        g.drawRoundedRectangle (t * 0.75f, t * 0.75f, juce::jmax (0.0f, w - 1.5f * t), juce::jmax (0.0f, h - 1.5f * t), r, t);
    }

    if (contentOnDisk && isNew)
    {
        g.setColour (juce::Colour (RoomcraftColours::morvekGreen));
        g.fillEllipse (0.9f * w + 5.0f, h - 11.0f, 6.0f, 6.0f);
    }
    else if (! contentOnDisk)
    {
        // Painted after picture and title, so the overlay dims both and leaves only its own text
        // at full strength.
        g.setColour (juce::Colour (RoomcraftColours::greyTransparentTileOverlay));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);
        g.setColour (findColour (juce::TextButton::textColourOnId));
        g.setFont (RoomcraftFonts::BoldHelvetica_n (20.0f));
        g.drawText ("New!", getLocalBounds(), juce::Justification::centred, true);
    }
}

//==============================================================================
SpaceButton::SpaceButton (juce::Point<int> size, const juce::String& text, std::shared_ptr<MVImage> tilePicture, MRImagesContainer* images)
    : GridButton (size, text, std::move (tilePicture), images), imageStore (images)
{
}

void SpaceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    GridButton::paintButton (g, highlighted, down, record.DescriptionType == BaseContentDescription::fullContent, record.newlyDownloaded);
}

void SpaceButton::updateProps (const SpaceContentDescription& newRecord, std::shared_ptr<MVImage> newPicture)
{
    // Overwrites the whole copy, including flags changed on the tile since, such as isFavourite.
    // The lines below read from this copy, so it is stored first.
    record = newRecord;
    setTooltip (StringHTMLEscapeParser::parserFromHTML (record.Tooltip));
    if (const auto name = StringHTMLEscapeParser::parserFromHTML (record.Name); name != getButtonText())
        setButtonText (name);
    GridButton::updateProps (std::move (newPicture), record.DescriptionType == BaseContentDescription::fullContent);
}

//==============================================================================
void HeadphonesButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    GridButton::paintButton (g, highlighted, down, record.DescriptionType == BaseContentDescription::fullContent, record.newlyDownloaded);
}

void HeadphonesButton::updateProps (const HeadphonesContentDescription& newRecord, std::shared_ptr<MVImage> newPicture)
{
    record = newRecord;
    setTooltip (StringHTMLEscapeParser::parserFromHTML (record.Tooltip));
    if (const auto name = StringHTMLEscapeParser::parserFromHTML (record.Name); name != getButtonText())
        setButtonText (name);
    // Comes last because star and badge follow the record stored above.
    GridButton::updateProps (std::move (newPicture), record.DescriptionType == BaseContentDescription::fullContent);
}
