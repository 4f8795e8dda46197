#pragma once

#include "ui/kit/MVBackgroundComponents.h"

#include <functional>

/** The small green dot on the News tab that marks news not read yet. */
class GreenDotIndicator : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

/** The latest news item as a clickable picture banner. Its texts are kept
    for the item but are not children of the banner: what shows is the
    picture alone. A click anywhere on it runs the news action. */
class MVNewsView : public MVComponentWithBackgroundImg,
                   public juce::Button::Listener
{
public:
    MVNewsView();
    ~MVNewsView() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button* button) override;

    std::function<void()> newsAction;
    juce::Label titleLabel, subtitleLabel;
    juce::TextEditor text;
    juce::TextButton linkButton;

    /** The banner's size; a news picture of another size is drawn inside it. */
    static constexpr int bannerWidth = 522;
    static constexpr int bannerHeight = 160;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVNewsView)
};
