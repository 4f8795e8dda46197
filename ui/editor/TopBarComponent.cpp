/*
 * Places the bar's controls at fixed positions and connects each to whatever handles it. Four kick
 * buttons report to the listener passed in, while the power button is bound to a parameter and the
 * preset selector to the presets manager, so those two need no listener here. The order in which
 * children are added matters, because the sync button and the spinner share one spot. The spinner
 * draws itself from its frame counter alone.
 */
#include "ui/editor/TopBarComponent.h"

#include "core/MVPluginProcessorBase.h"
#include "core/RoomcraftConstants.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

TopBarComponent::StartUpSpinner1::StartUpSpinner1()
{
    // An opaque component must cover its whole area, which is why paint() fills with black before
    // it narrows the clip.
    setOpaque (true);
    setFramesPerSecond (60);
}

void TopBarComponent::StartUpSpinner1::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Graphics::ScopedSaveState saved (g);
    g.fillAll (juce::Colours::black);

    juce::Path clip;
    // jmax keeps the sizes from going negative when the component is smaller than the margins.
    clip.addRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 5.0f);
    g.reduceClipRegion (clip);

    // At 0.08 radians a frame a full turn takes about 79 frames, or 1.3 seconds at 60 frames a
    // second.
    const auto start = 0.08f * (float) getFrameCounter();
    juce::Path pie;
    // The sweep of 4.712389 is three quarters of a circle, so a quarter stays black. The circle is
    // larger than the component so that it fills the corners: at 28 x 28 its radius is 19, and the
    // rounded clip reaches about 16.3 from the centre.
    pie.addPieSegment (-5.0f, -5.0f, juce::jmax (0.0f, w + 10.0f), juce::jmax (0.0f, h + 10.0f), start, start + 4.712389f, 0.0f);
    g.setColour (juce::Colour (RoomcraftColours::morvekGreen));
    g.fillPath (pie);
}

//==============================================================================
TopBarComponent::TopBarComponent (MRImagesContainer& images, MVPluginProcessorBase& processor, const ParameterSpecs& publicSpecs,
                                  MVControlsListener* listener)
    : settingsButton (16, nullptr, 2),
      powerButton (processor.getPublicTree(), parameterIdAt (publicSpecs, RoomcraftParamDefines::kPluginState), 0, nullptr, 2),
      logoButton (10, nullptr, 2),
      feedbackButton (17, nullptr, 2),
      syncButton (20, nullptr, 2),
      presetSelector (processor.getPresetsManager()),
      controlsListener (listener)
{
    logoButton.initWithMVImage ({ 12, 6 }, images.getMVImageByName ("Logo_white_svg"), 1);
    logoButton.setName ("logoButton");
    logoButton.addListener (controlsListener);
    addAndMakeVisible (logoButton);

    productLogo.setBackgroundImage (images.getMVImageByName ("ROOMCRAFT_svg"));
    addAndMakeVisible (productLogo);

    powerButton.initWithMVImage ({ 1055, 7 }, images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2);
    RoomcraftTooltipManager::setTooltip (powerButton, RoomcraftTooltipManager::ttBypass);
    addAndMakeVisible (powerButton);

    const auto menu = images.getMVImageByName ("ROOMCRAFT_menu_bl_d_png");
    const auto menuWidth = menu != nullptr ? juce::roundToInt (menu->getWidth()) : 0;
    // The picture holds two frames one above the other, so a picture 56 high gives a selector 28
    // high. Without the picture both sizes are 0 and the selector takes up no space.
    const auto frameHeight = menu != nullptr ? juce::roundToInt (menu->getHeight()) / 2 : 0;
    presetSelector.setBounds (710, 2, menuWidth, frameHeight);
    presetSelector.includeNonParameterData = true;
    presetSelector.presetCombo.setBounds (0, 0, menuWidth, frameHeight);
    presetSelector.presetCombo.image = menu;
    presetSelector.presetCombo.frameLayout = 1;
    presetSelector.backgroundImage.setBackgroundImage (images.getMVImageByName ("ROOMCRAFT_menu_bl_s_png"));
    presetSelector.backgroundImage.setTopLeftPosition (0, 0);
    presetSelector.backgroundImage.setVisible (true);
    addAndMakeVisible (presetSelector);

    // Added before the sync button, which gets the same position below and so lies in front; the
    // spinner shows when that button is hidden.
    startUpSpinner.setBounds (958, 2, 28, 28);
    addAndMakeVisible (startUpSpinner);

    const std::tuple<MVKickButton*, juce::Point<int>, const char*, RoomcraftTooltipManager::eTooltipTarget> buttons[] = {
        { &syncButton, { 958, 2 }, "ROOMCARFT_synchronize_png", RoomcraftTooltipManager::ttSync },
        { &feedbackButton, { 990, 2 }, "ROOMCRAFT_feedback_png", RoomcraftTooltipManager::ttFeedback },
        { &settingsButton, { 1022, 2 }, "ROOMCARFT_settings_png", RoomcraftTooltipManager::ttSettings },
    };
    for (const auto& [button, position, picture, tooltip] : buttons)
    {
        // A click is only reported to the listener; the button does not stay switched on.
        button->setClickingTogglesState (false);
        button->initWithMVImage (position, images.getMVImageByName (picture), 2);
        RoomcraftTooltipManager::setTooltip (*button, tooltip);
        button->addListener (controlsListener);
        addAndMakeVisible (*button);
    }

    noInternetIcon.setBackgroundImage (images.getMVImageByName ("noInternet_png"));
    // Placed relative to the selector, so the selector's bounds must be set first: 710 - 32 and 2
    // + 3 put it at 678, 5. It stays hidden until someone shows it.
    noInternetIcon.setTopLeftPosition (presetSelector.getX() - 32, presetSelector.getY() + 3);
    RoomcraftTooltipManager::setTooltip (noInternetIcon, RoomcraftTooltipManager::ttNoInternet);
    addChildComponent (noInternetIcon);
}

TopBarComponent::~TopBarComponent()
{
    // The same four buttons that were given the listener in the constructor; one added there
    // belongs in this list too.
    for (auto* button : { &logoButton, &syncButton, &feedbackButton, &settingsButton })
        button->removeListener (controlsListener);
}

void TopBarComponent::resized()
{
    // Sits 2 pixels below the middle: in a bar of 1096 x 32 the centre is at 548, 18.
    productLogo.setCentrePosition (getWidth() / 2, getHeight() / 2 + 2);
}
