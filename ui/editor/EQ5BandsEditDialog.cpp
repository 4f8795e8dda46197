/*
 * Lays out and refreshes an overlay that edits a private copy of a seven-band EQ. The constructor
 * only stores the bands and IDs; initContent builds the children from the current size, so the
 * dialog must be sized first. The curve holds a reference to dialogEQ and writes each edited band
 * into it, while updateToEQ loads bands the other way, into dialogEQ and from there into the
 * toggles and the curve. The buttons and toggles report to the listener given to initContent,
 * which must stay alive until the destructor has unregistered it.
 */
#include "ui/editor/EQ5BandsEditDialog.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

#include <cmath>

EQ5BandsEditDialog::EQ5BandsEditDialog (const morvek::ParametricEQ<7>::Bands& bands, int closeId, int resetId, int firstBandToggleId)
    : closeButton (closeId, nullptr, 2), resetButton (resetId, nullptr, 2), bandToggleBaseId (firstBandToggleId)
{
    dialogEQ.bands = bands;
    // The bypass flags live outside the bands, so copying the bands does not set them. They have
    // the opposite sense: a band with enabled false gets a flag of true.
    for (size_t i = 0; i < dialogEQ.bands.size(); ++i)
        dialogEQ.bandBypassed[i].store (! bands[i].enabled);
}

EQ5BandsEditDialog::~EQ5BandsEditDialog()
{
    // Without a call to initContent no listener was registered and the toggles are still null.
    if (controlsListener == nullptr)
        return;
    closeButton.removeListener (controlsListener);
    resetButton.removeListener (controlsListener);
    for (auto& toggle : bandToggles)
        if (toggle != nullptr)
            toggle->removeListener (controlsListener);
}

// Call this once: the labels are appended to their vectors, and positions are computed here
// without a resized override to move them later.
void EQ5BandsEditDialog::initContent (MVControlsListener* listener, MRImagesContainer& images)
{
    controlsListener = listener;
    const auto w = getWidth(), h = getHeight();
    buttonImage = images.getMVImageByName ("Button_M_png");
    buttonDisabledImage = images.getMVImageByName ("Button_M_dis_png");

    const auto closePicture = images.getMVImageByName ("xclose_svg");
    // The picture's width right-aligns the button 8 pixels from the edge: 30 pixels wide in a
    // 1000-pixel dialog gives x = 962. A missing picture counts as width 0.
    const auto closeWidth = closePicture != nullptr ? (int) closePicture->getWidth() : 0;
    closeButton.initWithMVImage ({ w - closeWidth - 8, 4 }, closePicture, 2);
    closeButton.addListener (controlsListener);
    addAndMakeVisible (closeButton);

    resetButton.initWithMVImage ({ 927, 16 }, buttonImage, 2);
    resetButton.setTexts ("Reset");
    resetButton.addListener (controlsListener);
    RoomcraftTooltipManager::setTooltip (resetButton, RoomcraftTooltipManager::ttResetAllBands);
    addAndMakeVisible (resetButton);

    for (size_t i = 0; i < bandToggles.size(); ++i)
    {
        // IDs run upwards from the base in band order, so a listener gets the band index back by
        // subtracting the base: with base 100, ID 103 is index 3.
        auto toggle = std::make_shared<MVOnOffButton> (bandToggleBaseId + (int) i, buttonImage, 2);
        // The seventh toggle lands at 69 + 143 * 6 = 927, the same x as the Reset button.
        toggle->setTopLeftPosition (69 + 143 * (int) i, 280);
        toggle->setTexts (bandNames[(int) i]);
        // Loaded silently, so that setting the initial state does not look like a click.
        toggle->setToggleState (dialogEQ.bands[i].enabled, juce::dontSendNotification);
        toggle->addListener (controlsListener);
        RoomcraftTooltipManager::setTooltip (*toggle, RoomcraftTooltipManager::ttBandOnOff);
        addAndMakeVisible (*toggle);
        bandToggles[i] = toggle;
    }

    // The fill function captures nothing and designs a temporary EQ from the parameters it is
    // handed, so drawing leaves dialogEQ alone.
    curve = std::make_shared<EQ5BandsResponseCurve> (dialogEQ, [] (FrequencyResponseGraph::Curve& c, const EQ5BandsResponseCurve::Parameters& p) {
        morvek::ParametricEQ<7> eq;
        eq.bands = p.bands;
        response::fillResponseCurves (&c, eq, p.sampleRate);
    });
    curve->setEnabledStyle (true);
    curve->setBounds (w / 2 - 477, h / 2 - 124, 954, 200);
    RoomcraftTooltipManager::setTooltip (*curve, RoomcraftTooltipManager::ttEQGraph);
    addAndMakeVisible (*curve);

    const auto labelFont = RoomcraftFonts::RegularHelvetica_n (10.0f);
    const auto labelColour = juce::Colour (RoomcraftColours::EQgridBorder);
    const auto makeLabel = [&] (const juce::String& text, juce::Rectangle<int> bounds, juce::Justification justification) {
        auto label = std::make_shared<juce::Label> (juce::String(), text);
        label->setBounds (bounds);
        label->setJustificationType (justification);
        label->setFont (labelFont);
        label->setColour (juce::Label::textColourId, labelColour);
        addAndMakeVisible (*label);
        return label;
    };

    const std::pair<float, const char*> frequencies[] = { { 20.0f, "20 Hz" },   { 100.0f, "100 Hz" }, { 200.0f, "200 Hz" }, { 1000.0f, "1 kHz" },
                                                          { 2000.0f, "2 kHz" }, { 10000.0f, "10 kHz" }, { 20000.0f, "20 kHz" } };
    for (const auto& [frequency, text] : frequencies)
    {
        // Logarithmic position along the curve. The offset 502 is the curve's 477 plus half the
        // 50-pixel label, which centres the text on its frequency: 200 Hz is a third of the way,
        // 318 of 954 pixels.
        const auto x = w / 2 - 502 + (int) ((float) curve->getWidth() * (std::log10 (frequency) - std::log10 (20.0f)) / (std::log10 (20000.0f) - std::log10 (20.0f)));
        frequencyLabels.push_back (makeLabel (text, { x, h / 2 + 82, 50, 18 }, juce::Justification::centred));
    }
    for (const int level : { -20, -10, 0, 10, 20 })
    {
        // The offset 133 is the curve's 124 plus half the 18-pixel label. 0 dB gives 100 of 200
        // pixels, 20 dB gives 0.
        const auto y = h / 2 - 133 + (int) ((float) curve->getHeight() - ((float) level + 20.0f) / 40.0f * (float) curve->getHeight());
        levelLabels.push_back (makeLabel (juce::String (level) + " dB", { w / 2 - 527, y, 50, 18 }, juce::Justification::centredRight));
    }

    caption.setBounds (25, 16, 210, 20);
    caption.setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    caption.setFont (RoomcraftFonts::BoldHelvetica_n (14.0f));
    caption.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (caption);

    tooltipLine.setBounds (4, h - 24, juce::jmax (0, w - 8), 20);
    addAndMakeVisible (tooltipLine);
}

void EQ5BandsEditDialog::updateToEQ (const morvek::ParametricEQ<7>& eq, const juce::String& captionText, long long newContentId)
{
    // Passing dialogEQ itself is allowed and just refreshes the controls.
    if (&eq != &dialogEQ)
        dialogEQ.bands = eq.bands;
    contentId = newContentId;

    for (size_t i = 0; i < bandToggles.size(); ++i)
        if (bandToggles[i] != nullptr)
            bandToggles[i]->setToggleState (dialogEQ.bands[i].enabled, juce::dontSendNotification);

    if (curve != nullptr)
    {
        // The handles and value boxes point into the curve's own bands, so these must be replaced
        // before the handles are placed.
        curve->curveEQ.bands = dialogEQ.bands;
        curve->placePointsFromBands();
        curve->needsRebuild = true;
        curve->repaint();
    }
    caption.setText (captionText, juce::dontSendNotification);
}

void EQ5BandsEditDialog::setEQEnabled (bool enabled)
{
    if (curve != nullptr)
        curve->setEnabledStyle (enabled);

    for (auto& toggle : bandToggles)
    {
        if (toggle == nullptr)
            continue;
        // The image is set together with a position, so the current one is passed back to keep the
        // toggle where it is.
        toggle->initWithMVImage (toggle->getPosition(), enabled ? buttonImage : buttonDisabledImage, 2);
        toggle->setColour (juce::TextButton::textColourOnId,
                           juce::Colour (enabled ? RoomcraftColours::buttonTextOnGreen : RoomcraftColours::textDimmedClr));
        toggle->setColour (juce::TextButton::textColourOffId,
                           juce::Colour (enabled ? RoomcraftColours::textLightGrey : RoomcraftColours::textDimmedClr));
    }
}

void EQ5BandsEditDialog::paint (juce::Graphics& g)
{
    // Alpha 0xb2 is 178 of 255, about 70 percent opaque. The first colour holds for 19 percent of
    // the diagonal, then blends into the second.
    const auto first = juce::Colour (RoomcraftColours::soundProfileEditDlgBckgClr1).withAlpha ((juce::uint8) 0xb2);
    const auto second = juce::Colour (RoomcraftColours::soundProfileEditDlgBckgClr2).withAlpha ((juce::uint8) 0xb2);
    juce::ColourGradient gradient (first, 0.0f, 0.0f, second, (float) getWidth(), (float) getHeight(), false);
    gradient.addColour (0.19, first);
    g.setGradientFill (gradient);
    g.fillAll();
}
