/*
 * Draws the selected space's picture and keeps a second, blurred copy for the backdrop.
 * setBackgroundImage takes the new picture, discards the old blurred copy and gives the backdrop a
 * handle to an empty one; the backdrop's first paint then has makeBlurredPicture fill it. A choice
 * in the combo is turned from text into a playback-system ID through playbackSystemIds and passed
 * to onPlaybackSystemChosen.
 */
#include "ui/browser/SpaceBigImgView.h"

#include "core/RoomcraftConstants.h"
#include "platform/StackBlur.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

SpaceBigImgView::SpaceBigImgView (MRImagesContainer& images)
    : imageStore (&images), lookAndFeel (std::make_shared<DevicesMenuLookAndFeel>())
{
    playbackSystemCombo.setLookAndFeel (lookAndFeel.get());
    RoomcraftTooltipManager::setTooltip (playbackSystemCombo, RoomcraftTooltipManager::ttPlaybackSystem);
}

SpaceBigImgView::~SpaceBigImgView()
{
    playbackSystemCombo.removeListener (this);
    // lookAndFeel is declared after the combo and so destroyed before it; the combo must let go of
    // it first.
    playbackSystemCombo.resetLookAndFeel();
    // The backdrop's handle points at blurredPicture, a member that is destroyed before the
    // backdrop.
    blurredBackdrop.setBackgroundImage (nullptr);
}

void SpaceBigImgView::layOut()
{
    setBackgroundImage (imageStore->getMVImageByName ("ROOMCRAFT_Startscreen_jpg"));
    blurredBackdrop.setName ("SpaceBigImgView::blurredBackground");
    blurredBackdrop.owner = this;
    setBounds (0, 32, 1096, 360);
    setOpaque (true);

    veil.setBounds (0, 0, 1096, 360);
    veil.backgroundColour = juce::Colour (RoomcraftColours::greyTransparentDisabled);
    veil.useColour = true;
    addChildComponent (veil);

    positionMarker.setBackgroundImage (imageStore->getMVImageByName ("bg_position_png"));
    const auto pw = positionMarker.getWidth(), ph = positionMarker.getHeight();
    // The text is inset by 20 on both sides: a marker 200 wide gives 160, one of 40 or less gives
    // an empty box.
    plateLabel.setBounds (20, -5, juce::jmax (0, pw - 40), pw > 40 ? ph : 0);
    plateLabel.setJustificationType (juce::Justification::centred);
    plateLabel.setFont (RoomcraftFonts::RegularHelvetica_n (16.0f));
    positionMarker.addAndMakeVisible (plateLabel);

    menuImage = imageStore->getMVImageByName ("ROOMCRAFT_menu_png");
    singleItemMenuImage = imageStore->getMVImageByName ("Single_item_menu_png");
    playbackSystemCombo.image = menuImage;
    playbackSystemCombo.frameLayout = 0;
    if (menuImage != nullptr)
        playbackSystemCombo.setSize (juce::roundToInt (menuImage->getWidth()), juce::roundToInt (menuImage->getHeight()));
    playbackSystemCombo.addListener (this);
    playbackSystemCombo.setJustificationType (juce::Justification::centred);

    blurredBackdrop.setBounds (0, 0, 1096, 360);
    addChildComponent (blurredBackdrop);
}

void SpaceBigImgView::paint (juce::Graphics& g)
{
    // The view is set opaque, so it must fill its whole area even without a picture.
    if (image == nullptr)
        g.fillAll (juce::Colours::black);
    else
        MVComponentWithBackgroundImg::paint (g);
}

void SpaceBigImgView::setBackgroundImage (std::shared_ptr<MVImage> picture)
{
    MVComponentWithBackgroundImg::setBackgroundImage (picture);
    veil.setVisible (dimmed && image != nullptr);

    // The copy is blurred when the backdrop is drawn (behind an editing
    // panel), so a picture that is only looked at is decoded only at the scale
    // of the display, and no blurring waits for it.
    blurredBackdrop.setBackgroundImage (nullptr);
    blurredPicture = MRImage();
    blurredPictureMade = false;
    auto handle = std::make_shared<MVImage>();
    // A bare pointer to the member: the handle owns no pixels, and what makeBlurredPicture adds
    // later shows up through it.
    handle->bitmap = &blurredPicture;
    blurredImage = handle;
    blurredBackdrop.setBackgroundImage (blurredImage);
    if (image != nullptr && image->kind == MVImage::bitmapPicture && image->bitmap != nullptr)
    {
        const auto [width, height] = image->bitmap->getLogicalSize();
        blurredBackdrop.setSize (width, height);
    }
}

void SpaceBigImgView::makeBlurredPicture()
{
    if (blurredPictureMade)
        return;
    // Set before the checks, so a picture that cannot be blurred is not tried again at every
    // repaint.
    blurredPictureMade = true;

    if (image == nullptr || image->kind != MVImage::bitmapPicture || image->bitmap == nullptr)
        return;
    float scale = 1.0f;
    auto source = image->bitmap->getImageForScale (scale);
    if (! source.isValid())
        return;
    // An image object shares its pixels when copied, so without a deep copy the sharp picture
    // would be blurred too.
    auto blurred = source.createCopy();
    StackBlur::applyStackBlur (blurred, blurRadius);
    blurredPicture.addImageForScale (scale, blurred);
}

void SpaceBigImgView::BlurredBackdrop::paint (juce::Graphics& g)
{
    if (owner != nullptr)
        owner->makeBlurredPicture();
    MVComponentWithBackgroundImg::paint (g);
}

void SpaceBigImgView::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &playbackSystemCombo)
        return;

    // The lookup goes by the entry's text, not its number. Where two systems share a name, the map
    // holds one ID for it.
    const auto index = playbackSystemCombo.getSelectedItemIndex();
    const auto text = index >= 0 ? playbackSystemCombo.getItemText (index) : juce::String();
    if (const auto found = playbackSystemIds.find (text); found != playbackSystemIds.end() && onPlaybackSystemChosen)
        onPlaybackSystemChosen (found->second);
}
