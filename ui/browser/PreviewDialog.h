#pragma once

#include "content/ContentDescriptions.h"
#include "ui/browser/DownloadProgressIndicator.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"
#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include <array>
#include <functional>

/** The picture of the preview card: the item's picture under two decorative edges. */
class PreviewDialogCentralImage : public juce::Component
{
public:
    PreviewDialogCentralImage();

    MVComponentWithBackgroundImg picture, topEdge, bottomEdge;
};

/** The overlay that previews an item whose content is not on disk: title,
    category, "Captured by", a large picture, a description, "Download" (or
    "Downloading..." with a progress ring while its package downloads) and
    "Close". Its buttons call the owner's actions; it downloads nothing. */
class PreviewDialog : public MVComponentWithBackgroundClr,
                      public juce::Button::Listener
{
public:
    /** The layout that offers a download. */
    static constexpr int downloadMode = 3;

    PreviewDialog();
    ~PreviewDialog() override;

    /** Lays the card out for the dialog's size, with the pictures of the store. */
    void layOut (MRImagesContainer& images);

    void setPreviewImage (std::shared_ptr<MVImage> picture);
    void setCategoryText (const juce::String& name);
    void setCapturedByText (const juce::String& name);

    /** Stores the item and shows the buttons of the mode; mode 3 shows the
        dialog when asked to, any other mode hides it. */
    void setToMode (int newMode, const ContentDescriptionVariant& newItem, bool downloading, bool show);

    void buttonClicked (juce::Button* button) override;

    std::function<void()> downloadAction;
    std::function<void()> cancelAction;
    juce::int64 itemId = 0;
    int itemType = eDCSpace;
    ContentDescriptionVariant item;
    int mode = 0;
    std::array<juce::Point<int>, 2> buttonCentres;
    MVComponentWithBackgroundImg frame;
    juce::Label titleLabel, categoryLabel, capturedByLabel, descriptionLabel;
    PreviewDialogCentralImage centralImage;
    MVKickButton closeButton, downloadButton, downloadingButton;
    DownloadProgressIndicator progressIndicator;
    RoomcraftLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewDialog)
};
