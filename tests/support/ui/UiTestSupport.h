#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVControlsListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

/** What a user-interface test needs besides a display: the message loop run
    on demand, kit controls found and driven by their control tag, components
    rendered to images at a display scale, pixel probes and PNG snapshots.
    The tests run on the message thread (the test main's), so components are
    built and driven directly in the test body. */
namespace UiTest
{
//==============================================================================
/** Runs every message already waiting (posted calls, async updates, clicks
    triggered in code, window-system events). */
void dispatchPending();

/** Runs the message loop until the condition holds; false when it still does
    not after maxSeconds (a failure guard, not a timing assumption). */
bool pumpUntil (const std::function<bool()>& condition, double maxSeconds = 20.0);

//==============================================================================
/** The component under root (root included) that carries that control tag. */
juce::Component* findControl (juce::Component& root, juce::int64 tag);

/** The same, as the control class T; fails the test when there is none. */
template <typename T>
T& control (juce::Component& root, juce::int64 tag)
{
    auto* found = dynamic_cast<T*> (findControl (root, tag));
    if (found == nullptr)
        throw std::runtime_error ("no control of the wanted class with tag " + std::to_string (tag));
    return *found;
}

/** Clicks the button with that tag as the framework does for a click made in
    code (Button::triggerClick), then runs the resulting messages. */
void click (juce::Component& root, juce::int64 tag);

/** Moves the slider with that tag to a value, notifying synchronously. */
void setSliderValue (juce::Component& root, juce::int64 tag, double value);

/** Selects an item of the combo box with that tag, notifying synchronously. */
void selectComboItem (juce::Component& root, juce::int64 tag, int itemId);

/** Every controlChanged() call it gets, in order. Register it with the
    controls (addListener) as an owner does. */
class RecordingControlsListener : public MVControlsListener
{
public:
    struct Event
    {
        juce::int64 tag;
        ControlAction action;
        bool operator== (const Event& other) const { return tag == other.tag && action == other.action; }
    };

    void controlChanged (MVControlBase* control, ControlAction action) override { events.push_back ({ control->tag, action }); }

    /** The actions reported for one tag, in order. */
    std::vector<ControlAction> actionsOf (juce::int64 tag) const;

    std::vector<Event> events;
};

//==============================================================================
/** The component and its children painted into an image at a display scale
    (2 = a 2x display: the image has twice the pixels in each direction). */
juce::Image render (juce::Component& component, float scale = 1.0f);

/** The colour of the physical pixel that covers the middle of a logical pixel. */
juce::Colour pixelAt (const juce::Image& image, int logicalX, int logicalY, float scale = 1.0f);

/** The logical area covered by drawn pixels (alpha above a quarter) of a
    picture rendered at a scale over a transparent background; empty when
    nothing is drawn. */
juce::Rectangle<float> inkBounds (const juce::Image& image, float scale = 1.0f);

/** True when the colours differ by at most tolerance in every channel. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 2);

/** Writes the image as a PNG into the build folder's ui-snapshots/<suite>/,
    named after the current test and the given state, for people to look at.
    Returns the file. */
juce::File saveSnapshot (const juce::Image& image, const juce::String& state);

/** The folder the snapshots go to. */
juce::File snapshotFolder();

//==============================================================================
/** A picture of frames stacked top to bottom, each one filled with its own
    colour, at 1x and at 2x, so that a pixel tells which frame was drawn. */
MRImage filmStrip (int width, int frameHeight, const std::vector<juce::Colour>& frameColours);

/** A bitmap handle on a picture that the test keeps alive. */
std::shared_ptr<MVImage> handleTo (MRImage& picture);

/** A vector handle on an SVG document. */
std::shared_ptr<MVImage> handleToSvg (const juce::String& svgText);

/** Six colours that are easy to tell apart, one per frame. */
const std::vector<juce::Colour>& frameColours();
} // namespace UiTest

inline void PrintTo (ControlAction action, std::ostream* os)
{
    *os << "ControlAction " << (int) action;
}

inline void PrintTo (const UiTest::RecordingControlsListener::Event& event, std::ostream* os)
{
    *os << "{ tag " << event.tag << ", action " << (int) event.action << " }";
}
