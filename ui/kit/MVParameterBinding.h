#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** Keeps one control and one parameter of a parameter tree in step, as the
    framework's parameter attachments do, but without ever posting a message
    from the thread that changed the parameter. A host automates on its audio
    thread, where posting a message allocates and writes to the message queue's
    pipe; there the binding only stores the value and raises a flag.

    The message thread shows the value: at once when the change is made on it,
    otherwise at the next deliverPendingValues(), which the editor's timer calls
    on every tick and which shows the parameter's value as it is then. Bindings
    are made and destroyed on the message thread. */
class MVParameterBinding : private juce::AudioProcessorParameter::Listener
{
public:
    /** showValue is called on the message thread with the parameter's plain
        (denormalised) value. */
    MVParameterBinding (juce::RangedAudioParameter& parameter, std::function<void (float)> showValue, juce::UndoManager* undoManager);
    ~MVParameterBinding() override;

    /** Shows the parameter's current value. */
    void sendInitialUpdate();

    /** Sets the parameter to a plain value, when that changes it, as one gesture. */
    void setValueAsCompleteGesture (float plainValue);
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** Shows the value that arrived from another thread since the last call, if any. */
    void deliverPendingValue();

    /** Shows the values that arrived from other threads for every binding of
        the process. Message thread. */
    static void deliverPendingValues();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void show (float normalisedValue);
    void setNormalisedIfChanged (float plainValue, bool asCompleteGesture);

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    std::function<void (float)> showValue;
    std::atomic<bool> valuePending { false };

    JUCE_DECLARE_NON_COPYABLE (MVParameterBinding)
};

/** A slider bound to a parameter: its range, text conversions and double-click
    value come from the parameter; dragging writes the parameter as a gesture. */
class MVSliderParameterBinding : private juce::Slider::Listener
{
public:
    /** Binds nothing when the tree holds no parameter of that ID. */
    MVSliderParameterBinding (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, juce::Slider& slider);
    ~MVSliderParameterBinding() override;

    bool isBound() const noexcept { return binding != nullptr; }

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
    bool ignoreCallbacks = false;
    std::unique_ptr<MVParameterBinding> binding;

    JUCE_DECLARE_NON_COPYABLE (MVSliderParameterBinding)
};

/** A button whose toggle state follows a parameter (on from 0.5) and whose
    click writes it as one gesture. */
class MVButtonParameterBinding : private juce::Button::Listener
{
public:
    /** Binds nothing when the tree holds no parameter of that ID. */
    MVButtonParameterBinding (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, juce::Button& button);
    ~MVButtonParameterBinding() override;

    bool isBound() const noexcept { return binding != nullptr; }

private:
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    bool ignoreCallbacks = false;
    std::unique_ptr<MVParameterBinding> binding;

    JUCE_DECLARE_NON_COPYABLE (MVButtonParameterBinding)
};

/** A combo box whose selected item follows a parameter: item index i of N
    stands for the normalised value i / (N - 1); a new selection writes the
    parameter as one gesture. */
class MVComboBoxParameterBinding : private juce::ComboBox::Listener
{
public:
    /** Binds nothing when the tree holds no parameter of that ID. */
    MVComboBoxParameterBinding (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, juce::ComboBox& comboBox);
    ~MVComboBoxParameterBinding() override;

    bool isBound() const noexcept { return binding != nullptr; }

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
    bool ignoreCallbacks = false;
    std::unique_ptr<MVParameterBinding> binding;

    JUCE_DECLARE_NON_COPYABLE (MVComboBoxParameterBinding)
};
