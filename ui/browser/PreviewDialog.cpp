/*
 * Lays the preview card out once and then refills it for the item at hand. layOut comes first,
 * because setToMode places the buttons at the centres it computes and setPreviewImage measures
 * components it has sized. The setters then fill in picture and texts, while setToMode stores the
 * item and decides which buttons show. Clicks go out through downloadAction and cancelAction,
 * which the owner supplies.
 */
#include "ui/browser/PreviewDialog.h"

#include "core/RoomcraftConstants.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

PreviewDialogCentralImage::PreviewDialogCentralImage()
{
    // Children are drawn in the order they are added, so the two edges lie over the picture.
    for (auto* layer : { &picture, &topEdge, &bottomEdge })
        addAndMakeVisible (*layer);
}

//==============================================================================
PreviewDialog::PreviewDialog() : closeButton (-1, nullptr, 2), downloadButton (-1, nullptr, 2), downloadingButton (-1, nullptr, 2)
{
}

PreviewDialog::~PreviewDialog()
{
    for (auto* button : { &closeButton, &downloadButton, &downloadingButton })
        button->removeListener (this);
    // The look-and-feel is declared after the labels and is therefore destroyed before them, so
    // the labels and the dialog must drop their pointers to it here.
    for (auto* label : { &titleLabel, &categoryLabel, &capturedByLabel, &descriptionLabel })
        label->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void PreviewDialog::layOut (MRImagesContainer& images)
{
    backgroundColour = juce::Colour (RoomcraftColours::greyTransparentPreviewBcgr);
    useColour = true;
    setLookAndFeel (&lookAndFeel);

    // The picture is set before the frame is centred and measured, because the positions below are
    // derived from the frame's size. The dialog itself needs its bounds by now, or the centre
    // would be wrong.
    frame.setBackgroundImage (images.getMVImageByName ("PreviewDlgBckg_png"));
    frame.setCentrePosition (getLocalBounds().getCentre());
    addAndMakeVisible (frame);
    const auto fw = frame.getWidth(), fh = frame.getHeight();
    const auto tw = (int) (fw * 0.9);

    titleLabel.setBounds (fw / 2 - tw / 2, 15, tw, 30);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText ("This is the dummy title for this space", juce::dontSendNotification);

    centralImage.setSize (504, 216);
    centralImage.setCentrePosition (fw / 2, fh / 2 - 15);
    centralImage.topEdge.setBackgroundImage (images.getMVImageByName ("Preview_bg_position_top_png"));
    centralImage.bottomEdge.setBackgroundImage (images.getMVImageByName ("Preview_bg_position_bott_png"));

    const auto plain14 = juce::Font (14.0f, juce::Font::plain);
    // The box is 40 high and starts 20 above the 80 % line, so that line runs through its middle:
    // with a frame 400 high it covers 300 to 340.
    descriptionLabel.setBounds (fw / 2 - 252, (int) (fh * 0.8) - 20, 504, 40);
    descriptionLabel.setFont (plain14);
    descriptionLabel.setJustificationType (juce::Justification::centredLeft);
    descriptionLabel.setMinimumHorizontalScale (1.0f);

    categoryLabel.setBounds (fw / 2 - 252, 50, 252, 18);
    categoryLabel.setFont (plain14);
    categoryLabel.setJustificationType (juce::Justification::centredLeft);
    categoryLabel.setText ("Category: ", juce::dontSendNotification);

    capturedByLabel.setBounds (fw / 2, 50, 252, 18);
    capturedByLabel.setFont (plain14);
    capturedByLabel.setJustificationType (juce::Justification::centredRight);
    capturedByLabel.setText ("Captured by:", juce::dontSendNotification);

    buttonCentres = { juce::Point<int> (fw / 2 - 96, 360), juce::Point<int> (fw / 2 + 96, 360) };

    const auto buttonPicture = images.getMVImageByName ("PreviewDlgBtn_png");
    const std::pair<MVKickButton*, const char*> buttons[] = { { &closeButton, "Close" },
                                                              { &downloadButton, "Download" },
                                                              { &downloadingButton, "Downloading..." } };
    for (const auto& [button, text] : buttons)
    {
        // The position given here is provisional; setToMode moves the buttons to buttonCentres
        // when it enters download mode.
        button->initWithMVImage ({ 0, (int) (fh * 0.9) }, buttonPicture, 2);
        button->addListener (this);
        button->setTexts (text);
        frame.addAndMakeVisible (*button);
    }
    RoomcraftTooltipManager::setTooltip (downloadingButton, RoomcraftTooltipManager::ttCancelDownload);

    progressIndicator.setBounds (fw / 2 - 15, 45, 30, 30);
    frame.addAndMakeVisible (progressIndicator);

    for (auto* label : { &titleLabel, &categoryLabel, &capturedByLabel, &descriptionLabel })
    {
        label->setLookAndFeel (&lookAndFeel);
        frame.addAndMakeVisible (*label);
    }
    frame.addAndMakeVisible (centralImage);
}

void PreviewDialog::setPreviewImage (std::shared_ptr<MVImage> picture)
{
    centralImage.picture.setBackgroundImage (std::move (picture));
    const auto cw = centralImage.getWidth(), tw = centralImage.topEdge.getWidth();
    // Both edges are centred on the image: with 504 for the image and 480 for an edge, x is 12.
    // The bottom edge takes over the top edge's width and height.
    centralImage.topEdge.setTopLeftPosition (cw / 2 - tw / 2, 0);
    centralImage.bottomEdge.setBounds (cw / 2 - tw / 2, centralImage.getHeight() - centralImage.bottomEdge.getHeight(), tw,
                                       centralImage.topEdge.getHeight());
    centralImage.repaint();
}

void PreviewDialog::setCategoryText (const juce::String& name)
{
    categoryLabel.setText ("Category: " + name, juce::dontSendNotification);
    categoryLabel.repaint();
}

void PreviewDialog::setCapturedByText (const juce::String& name)
{
    capturedByLabel.setText ("Captured by: " + name, juce::dontSendNotification);
    capturedByLabel.repaint();
}

void PreviewDialog::setToMode (int newMode, const ContentDescriptionVariant& newItem, bool downloading, bool show)
{
    downloadButton.setVisible (false);
    downloadingButton.setVisible (false);
    progressIndicator.setVisible (false);

    item = newItem;
    itemType = (int) item.index();
    // The variant's alternatives stand in the order of eDCType, so the index serves both as the
    // stored type and as the case label.
    switch (item.index())
    {
        case eDCNone: itemId = -1; break;
        case eDCSpace: itemId = std::get<eDCSpace> (item).ID; break;
        case eDCHeadphones: itemId = std::get<eDCHeadphones> (item).ID; break;
        case eDCCompensation: itemId = std::get<eDCCompensation> (item).ID; break;
        case eDCBinauralProfile: itemId = std::get<eDCBinauralProfile> (item).ID; break;
        default: break;
    }
    mode = newMode;

    // Outside download mode show is ignored, but the item, its ID and the mode have already been
    // stored.
    if (mode != downloadMode)
    {
        setVisible (false);
        return;
    }

    // Download and Downloading share one place, and the flag picks which of them is seen.
    downloadButton.setCentrePosition (buttonCentres[0]);
    downloadingButton.setCentrePosition (buttonCentres[0]);
    closeButton.setCentrePosition (buttonCentres[1]);
    downloadButton.setVisible (! downloading);
    downloadingButton.setVisible (downloading);
    progressIndicator.setVisible (downloading);
    setVisible (show);
}

// Close only hides the dialog and calls neither action, so a running download is not cancelled by
// it. An action that was never set makes its button do nothing.
void PreviewDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        setVisible (false);
    else if (button == &downloadButton && downloadAction)
        downloadAction();
    else if (button == &downloadingButton && cancelAction)
        cancelAction();
}
