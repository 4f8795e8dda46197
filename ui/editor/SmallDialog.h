#pragma once

#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

/** A framed notice over the greyed window: today the backend-maintenance
    notice. It stays up until its "Close" button is pressed. */
class SmallDialog : public MVComponentWithBackgroundClr,
                    public juce::Button::Listener
{
public:
    enum eDialogType : juce::int32
    {
        backendMaintenance = 0
    };

    explicit SmallDialog (MRImagesContainer& images);
    ~SmallDialog() override;

    /** Fills the texts of a type; the caller shows the dialog. */
    void setType (eDialogType newType);

    /** Centres the card in the dialog. */
    void resized() override;

    /** Close hides the dialog. */
    void buttonClicked (juce::Button* button) override;

    MVComponentWithBackgroundImg content;
    juce::Label title;
    juce::TextEditor message;
    MVKickButton closeButton;
    eDialogType type = backendMaintenance;

    static inline const juce::String maintenanceTitle { "Backend maintenance" };
    static inline const juce::String maintenanceText { "The MORVEK server is undergoing maintenance. Please try to sync later." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallDialog)
};
