#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The tag that identifies a kit control within its window. A plain mix-in,
    added after the JUCE control as second base, so that a listener reaches it
    from the JUCE object by a cross-cast. */
struct MVControlBase
{
    explicit MVControlBase (juce::int64 controlTag) noexcept : tag (controlTag) {}

    juce::int64 tag;
};

/** One listener for every event of every tagged control: each JUCE callback
    becomes one call of controlChanged() with the control's tag mix-in and what
    happened, so that a window handles all of its controls in one switch. Events
    of controls without a tag are ignored. */
class MVControlsListener : public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Label::Listener,
                           public juce::ScrollBar::Listener,
                           public juce::Slider::Listener,
                           public juce::TextEditor::Listener
{
public:
    /** Owners switch on these values: they never change. */
    enum class ControlAction
    {
        buttonClicked = 0,
        buttonStateChanged = 1,
        comboBoxChanged = 2,
        untickableItemClicked = 3,
        labelTextChanged = 4,
        scrollBarMoved = 5,
        sliderValueChanged = 6,
        sliderDragStarted = 7,
        sliderDragEnded = 8,
        textEditorTextChanged = 9,
        returnKeyPressed = 10,
        escapeKeyPressed = 11,
        textEditorFocusLost = 12
    };

    ~MVControlsListener() override = default;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    /** One event of a tagged control; cast the mix-in back to the concrete
        control class where the control itself is needed. */
    virtual void controlChanged (MVControlBase* control, ControlAction action) = 0;

    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void labelTextChanged (juce::Label* label) override;
    /** The new position is not passed on: read it from the scroll bar. */
    void scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

private:
    template <typename Source>
    void forward (Source* source, ControlAction action);
};

using ControlAction = MVControlsListener::ControlAction;

/** A text button that carries a control tag. */
class MVTextButtonWithTag : public juce::TextButton,
                            public MVControlBase
{
public:
    explicit MVTextButtonWithTag (juce::int64 tag) : juce::TextButton (juce::String(), juce::String()), MVControlBase (tag) {}
};

/** A hyperlink button that carries a control tag. */
class MVHyperlinkButtonWithgTag : public juce::HyperlinkButton,
                                  public MVControlBase
{
public:
    MVHyperlinkButtonWithgTag (const juce::String& text, const juce::URL& url, juce::int64 tag)
        : juce::HyperlinkButton (text, url), MVControlBase (tag)
    {
    }
};

/** A slider that carries a control tag. */
class MVSliderWithTag : public juce::Slider,
                        public MVControlBase
{
public:
    explicit MVSliderWithTag (juce::int64 tag) : MVControlBase (tag) {}
    MVSliderWithTag (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox, juce::int64 tag)
        : juce::Slider (style, textBox), MVControlBase (tag)
    {
    }
};

/** A combo box that carries a control tag. */
class MVComboBoxWithTag : public juce::ComboBox,
                          public MVControlBase
{
public:
    explicit MVComboBoxWithTag (juce::int64 tag) : MVControlBase (tag) {}
    MVComboBoxWithTag (const juce::String& name, juce::int64 tag) : juce::ComboBox (name), MVControlBase (tag) {}
};
