#pragma once

#include "ui/kit/MVBackgroundComponents.h"

/** One titled row of the settings page: the title on the left, the items
    right-aligned (or as the justification says) with a fixed spacing, and a
    separator line along the bottom edge. The items are not owned. */
class SettingsRow : public juce::Component
{
public:
    explicit SettingsRow (const juce::String& title);

    /** Sets the title (without notification), the colours and the title font. */
    void setSettingsProperties (const juce::String& title,
                                const juce::Colour& background,
                                const juce::Colour& separatorColour,
                                const juce::Font& titleFont);

    /** Appends the item, makes it a visible child and lays the row out again. */
    void addItemToLayout (juce::Component* item);

    virtual void updateLayout();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> getLayoutArea() const noexcept { return layoutArea; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

    bool separator = true;
    juce::Array<juce::Component*> items;
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour separatorColour { juce::Colours::transparentBlack };
    int itemSpacing = 16;
    juce::FlexBox::JustifyContent itemJustification = juce::FlexBox::JustifyContent::flexEnd;

private:
    juce::Label titleLabel;
    juce::Rectangle<int> layoutArea;
};

/** The framed body of a settings category: its items stacked in a column, a
    separator under every row but the last, its own height following its
    items. While disabled it dims its contents and an overlay takes their
    clicks; its tooltip still shows. */
class CategoryContentWrap : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    CategoryContentWrap();

    void addItemToLayout (juce::Component* item);
    void updateLayout();

    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void setTooltip (const juce::String& newTooltip) override;

    juce::Array<juce::Component*> items;
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour borderColour { juce::Colours::transparentBlack };

    /** Covers the contents while the wrap is disabled. */
    MVComponentWithBackgroundClr overlay;

private:
    juce::Rectangle<float> frameArea() const;
};

/** A titled group of the settings page: the title over a content wrap. */
class CategoryComponent : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    explicit CategoryComponent (const juce::String& title);

    void setCategoryProperties (const juce::String& title,
                                const juce::Colour& background,
                                const juce::Colour& border,
                                const juce::Font& titleFont);

    void addItemToLayout (juce::Component* item);

    void resized() override;
    void setTooltip (const juce::String& newTooltip) override;

    juce::Label& getTitleLabel() noexcept { return titleLabel; }

    CategoryContentWrap content;

private:
    juce::Label titleLabel;
};

/** Selectable entries stacked in a column over a background picture (the
    highlight that the owner moves to the selected entry). The owner appends
    the entries, makes them children and calls updateLayout(). Wheel movements
    over the container go no further. */
class SelectableItemsContainer : public juce::Component
{
public:
    SelectableItemsContainer();

    void updateLayout();
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    MVComponentWithBackgroundImg background;
    juce::Array<juce::Component*> items;
    int selectedIndex = 0;
    int itemSpacing = 5;
};
