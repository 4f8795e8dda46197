/*
 * Carries values both ways between parameters and the controls that show them. A change on the
 * message thread goes straight to the control's callback; one from another thread only raises the
 * binding's flag and then a process-wide flag, which a later tick consumes. In the other
 * direction, the slider, button and combo box handlers write through one shared path that drops
 * values the parameter already has. While a control is being set from its parameter,
 * ignoreCallbacks is up, so the control's own notification is not written back.
 */
#include "ui/kit/MVParameterBinding.h"

#include <algorithm>
#include <vector>

namespace
{
/** The thread that makes the bindings: the message thread. The framework's own
    test for the message thread takes a mutex, which the audio thread must not. */
std::atomic<juce::Thread::ThreadID> bindingThread { nullptr };

/** Raised after a binding's own flag, so that a tick with nothing new scans nothing. */
std::atomic<bool> anyValuePending { false };

/** Every binding of the process. Only the message thread adds, removes and
    walks them; the lock keeps that so when a test moves the message thread. */
struct Bindings
{
    // Re-entrant, so a callback run during deliverPendingValues() can create a binding on the same
    // thread without deadlock.
    juce::CriticalSection lock;
    std::vector<MVParameterBinding*> all;
};

Bindings& bindings()
{
    // Never destroyed: a control may outlive static destruction's order.
    static auto* instance = new Bindings();
    return *instance;
}
} // namespace

// Listening starts last: from then on another thread may call parameterValueChanged(), which
// relies on bindingThread being set. Nothing is shown until sendInitialUpdate(). A null undo
// manager only means that gestures open no transaction.
MVParameterBinding::MVParameterBinding (juce::RangedAudioParameter& parameterToUse,
                                        std::function<void (float)> show,
                                        juce::UndoManager* undo)
    : parameter (parameterToUse), undoManager (undo), showValue (std::move (show))
{
    // Shared by the whole process: the thread of the latest construction counts for the earlier
    // bindings too.
    bindingThread = juce::Thread::getCurrentThreadId();
    {
        auto& registry = bindings();
        const juce::ScopedLock sl (registry.lock);
        registry.all.push_back (this);
    }
    parameter.addListener (this);
}

MVParameterBinding::~MVParameterBinding()
{
    // Once this returns no thread is inside parameterValueChanged: the
    // parameter holds its listener lock while it notifies.
    parameter.removeListener (this);

    auto& registry = bindings();
    const juce::ScopedLock sl (registry.lock);
    registry.all.erase (std::remove (registry.all.begin(), registry.all.end(), this), registry.all.end());
}

// Takes the same route as a parameter change, so the value is shown before this returns only on
// the binding thread; elsewhere it would wait for the next delivery.
void MVParameterBinding::sendInitialUpdate()
{
    parameterValueChanged (parameter.getParameterIndex(), parameter.getValue());
}

void MVParameterBinding::parameterValueChanged (int, float newValue)
{
    // A value another thread left pending stays pending: its parameter change may be newer
    // than this one, whose notification can come later than the change itself.
    if (juce::Thread::getCurrentThreadId() == bindingThread.load())
    {
        show (newValue);
        return;
    }

    // Any other thread, the audio thread included: two stores and nothing else.
    valuePending.store (true);
    // Must come second. A tick clears this flag before it scans the bindings, so a value arriving
    // during the scan is either shown by it or leaves this flag up for the next tick.
    anyValuePending.store (true);
}

// The flag is cleared before the value is read, so a change landing in between raises it again and
// is shown later rather than lost. Changes between two ticks merge: after 0.2, 0.5 and 0.7 the
// control is shown 0.7 once.
void MVParameterBinding::deliverPendingValue()
{
    // The parameter's own value is the newest, whichever thread set it last.
    if (valuePending.exchange (false))
        show (parameter.getValue());
}

void MVParameterBinding::deliverPendingValues()
{
    if (! anyValuePending.exchange (false))
        return;

    auto& registry = bindings();
    const juce::ScopedLock sl (registry.lock);
    // Showing a value runs the control's listeners; indices stay valid if one
    // of them adds a binding.
    for (size_t i = 0; i < registry.all.size(); ++i)
        registry.all[i]->deliverPendingValue();
}

// Listeners receive normalised values but controls work in plain ones: with a linear range of 0 to
// 10, 0.25 is shown as 2.5.
void MVParameterBinding::show (float normalisedValue)
{
    if (showValue != nullptr)
        showValue (parameter.convertFrom0to1 (normalisedValue));
}

// Compares in normalised form, exactly as the parameter stores it. An unchanged value returns
// before any gesture, undo transaction or host notification is made.
void MVParameterBinding::setNormalisedIfChanged (float plainValue, bool asCompleteGesture)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);
    if (parameter.getValue() == normalised)
        return;

    if (asCompleteGesture)
        beginGesture();
    // Notifies synchronously, so on the binding thread this binding's own show() runs before the
    // call returns, inside the handler of the control that wrote the value.
    parameter.setValueNotifyingHost (normalised);
    if (asCompleteGesture)
        endGesture();
}

void MVParameterBinding::setValueAsCompleteGesture (float plainValue)
{
    setNormalisedIfChanged (plainValue, true);
}

// The transaction opens before the gesture, so that what follows does not join the previous undo
// step. Each call needs a matching endGesture().
void MVParameterBinding::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

// Opens no gesture itself; the slider's drag callbacks supply the begin and end around it.
void MVParameterBinding::setValueAsPartOfGesture (float plainValue)
{
    setNormalisedIfChanged (plainValue, false);
}

void MVParameterBinding::endGesture()
{
    parameter.endChangeGesture();
}

//==============================================================================
MVSliderParameterBinding::MVSliderParameterBinding (juce::AudioProcessorValueTreeState& tree,
                                                    const juce::String& parameterID,
                                                    juce::Slider& s)
    : slider (s)
{
    auto* parameter = tree.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    auto& p = *parameter;
    // Both text functions hold a reference to the parameter and stay on the slider after this
    // binding is gone, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider's range maps through the parameter's own range, skew and snapping.
    const auto range = p.getNormalisableRange();
    // Each function owns a copy of the parameter's range and overwrites its ends with those the
    // slider passes in. For a linear range of 20 to 220, 0.5 maps to 120.
    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end,
                                                  [r = range] (double start, double end, double normalised) mutable {
                                                      r.start = (float) start;
                                                      r.end = (float) end;
                                                      return (double) r.convertFrom0to1 ((float) normalised);
                                                  },
                                                  [r = range] (double start, double end, double plain) mutable {
                                                      r.start = (float) start;
                                                      r.end = (float) end;
                                                      return (double) r.convertTo0to1 ((float) plain);
                                                  },
                                                  [r = range] (double start, double end, double plain) mutable {
                                                      r.start = (float) start;
                                                      r.end = (float) end;
                                                      return (double) r.snapToLegalValue ((float) plain);
                                                  } };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    binding = std::make_unique<MVParameterBinding> (
        p,
        [this] (float value) {
            // The synchronous notification arrives while this guard is still up; an asynchronous
            // one would come after it and be written back to the parameter.
            const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
            slider.setValue (value, juce::sendNotificationSync);
        },
        tree.undoManager);
    binding->sendInitialUpdate();
    // setValue() notifies nobody when the slider already holds the value, so the hook is called
    // once here in either case.
    slider.valueChanged();
    slider.addListener (this);
}

// The slider must still exist here. Unregistering comes before the binding member is destroyed, so
// no slider callback can reach a dead binding.
MVSliderParameterBinding::~MVSliderParameterBinding()
{
    slider.removeListener (this);
}

void MVSliderParameterBinding::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks && binding != nullptr)
        binding->setValueAsPartOfGesture ((float) slider.getValue());
}

void MVSliderParameterBinding::sliderDragStarted (juce::Slider*)
{
    if (binding != nullptr)
        binding->beginGesture();
}

void MVSliderParameterBinding::sliderDragEnded (juce::Slider*)
{
    if (binding != nullptr)
        binding->endGesture();
}

//==============================================================================
MVButtonParameterBinding::MVButtonParameterBinding (juce::AudioProcessorValueTreeState& tree,
                                                    const juce::String& parameterID,
                                                    juce::Button& b)
    : button (b)
{
    auto* parameter = tree.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    binding = std::make_unique<MVParameterBinding> (
        *parameter,
        [this] (float value) {
            const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
            button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
        },
        tree.undoManager);
    binding->sendInitialUpdate();
    button.addListener (this);
}

MVButtonParameterBinding::~MVButtonParameterBinding()
{
    button.removeListener (this);
}

void MVButtonParameterBinding::buttonClicked (juce::Button*)
{
    // Written as plain 1 or 0, not normalised; a click that leaves the parameter's value as it was
    // makes no gesture.
    if (! ignoreCallbacks && binding != nullptr)
        binding->setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
MVComboBoxParameterBinding::MVComboBoxParameterBinding (juce::AudioProcessorValueTreeState& tree,
                                                        const juce::String& parameterID,
                                                        juce::ComboBox& box)
    : comboBox (box)
{
    auto* parameter = tree.getParameter (parameterID);
    if (parameter == nullptr)
        return;

    auto& p = *parameter;
    binding = std::make_unique<MVParameterBinding> (
        p,
        [this, &p] (float value) {
            // With 5 items, a normalised 0.6 gives 2.4 and so index 2. The items must be in the
            // box before the binding is made, since the initial update already counts them.
            const auto index = juce::roundToInt (p.convertTo0to1 (value) * (float) (comboBox.getNumItems() - 1));
            if (index == comboBox.getSelectedItemIndex())
                return;
            const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
            comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
        },
        tree.undoManager);
    binding->sendInitialUpdate();
    comboBox.addListener (this);
}

MVComboBoxParameterBinding::~MVComboBoxParameterBinding()
{
    comboBox.removeListener (this);
}

void MVComboBoxParameterBinding::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks || binding == nullptr)
        return;

    const auto numItems = comboBox.getNumItems();
    const auto selected = (float) comboBox.getSelectedItemIndex();
    // The inverse of the mapping above: index 3 of 5 gives 0.75. The test avoids dividing by zero
    // when there is a single item.
    const auto normalised = numItems > 1 ? selected / (float) (numItems - 1) : 0.0f;
    binding->setValueAsCompleteGesture (binding->getParameter().convertFrom0to1 (normalised));
}
