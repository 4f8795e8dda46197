#pragma once

#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVComboBox.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include <functional>
#include <map>
#include <memory>

/** The large picture of the selected space under the top bar: its
    playback-system combo (which reports the chosen system's ID), a blurred
    copy shown as a backdrop behind editing panels (made when the backdrop is
    first drawn), a grey veil while the processor is off, and a name plate
    (the position marker), which the editor places on its own window. */
class SpaceBigImgView : public MVComponentWithBackgroundImg,
                        public juce::ComboBox::Listener
{
public:
    /** The combo's look: the product's, its text never dimmed (the combo is
        disabled for a space with one playback system). */
    class DevicesMenuLookAndFeel : public RoomcraftPlainLabelComboBoxLookAndFeel
    {
    };

    explicit SpaceBigImgView (MRImagesContainer& images);
    ~SpaceBigImgView() override;

    /** Builds the children, shows the start picture and takes the view's place. */
    void layOut();

    /** Without a picture the view is black. */
    void paint (juce::Graphics& g) override;

    /** The picture, the veil's visibility, and the backdrop at the picture's
        size, to be blurred anew when next drawn. */
    void setBackgroundImage (std::shared_ptr<MVImage> picture) override;

    /** Blurs the picture into the backdrop's copy unless that is done already. */
    void makeBlurredPicture();

    /** Makes its blurred copy before it is first drawn. */
    struct BlurredBackdrop : public MVComponentWithBackgroundImg
    {
        void paint (juce::Graphics& g) override;
        SpaceBigImgView* owner = nullptr;
    };

    /** Reports the playback-system ID of the chosen entry. */
    void comboBoxChanged (juce::ComboBox* box) override;

    std::function<void (juce::int64)> onPlaybackSystemChosen;
    MVComboBox playbackSystemCombo { -1 };
    std::map<juce::String, juce::int64> playbackSystemIds;
    /** Playback-system ID to the number of its combo item (items are numbered
        by position, so a system's ID is not its item's number). */
    std::map<juce::int64, int> playbackSystemItems;
    int blurRadius = 10;
    std::shared_ptr<MVImage> blurredImage;
    MVComponentWithBackgroundImg positionMarker;
    MRImagesContainer* imageStore;
    std::shared_ptr<DevicesMenuLookAndFeel> lookAndFeel;
    MVComponentWithBackgroundClr veil;
    BlurredBackdrop blurredBackdrop;
    std::shared_ptr<MVImage> menuImage, singleItemMenuImage;
    MRImage blurredPicture;
    bool blurredPictureMade = false;
    juce::Label plateLabel;
    bool dimmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceBigImgView)
};
