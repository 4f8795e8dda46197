#pragma once

#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

#include <functional>

/** The editor's message card: a darkened full-window overlay with a framed
    card showing a title, a message and one "OK" button. Hidden until
    ShowMessage(); any of its buttons hides it again. */
class SomeErrorDialog : public MVComponentWithBackgroundClr,
                        public juce::Button::Listener
{
public:
    /** Lays the card out for the whole 1096 x 646 window. */
    explicit SomeErrorDialog (MRImagesContainer& images);
    ~SomeErrorDialog() override;

    /** Shows the dialog with these texts and only "OK", at the right end of the
        buttons' area. A copyable text (an address the program could not open)
        is shown under the message in a field the user can select and copy it
        from; without one the field is hidden. */
    void ShowMessage (const juce::String& title, const juce::String& message, const juce::String& copyableText = {});

    /** OK runs okAction when it is set; then the dialog hides itself. */
    void buttonClicked (juce::Button* button) override;

    std::function<void()> okAction;
    MVComponentWithBackgroundImg frame;
    MVKickButton okButton;
    juce::Rectangle<int> buttonArea;
    MRImagesContainer* imageStore;
    juce::Label titleLabel, messageLabel;
    juce::TextEditor copyableField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SomeErrorDialog)
};
