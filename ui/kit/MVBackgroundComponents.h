#pragma once

#include "ui/kit/MRImagesContainer.h"

#include <functional>

/** A panel filled with a colour or a gradient, optionally with rounded corners
    and a bevel (which needs a corner radius of at least 1). The owner sets the
    fields; with the defaults nothing is painted. */
class MVComponentWithBackgroundClr : public juce::Component,
                                     public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics& g) override;

    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    bool useColour = false;
    juce::ColourGradient gradient;
    bool useGradient = false;
    int cornerRadius = 0;
    int bevel = 0;
};

/** A panel that shows one picture and takes its logical size. A translation
    in transform selects which part of a larger bitmap the panel shows; a
    vector drawing is drawn with the whole transform. */
class MVComponentWithBackgroundImg : public juce::Component,
                                     public juce::SettableTooltipClient
{
public:
    explicit MVComponentWithBackgroundImg (std::shared_ptr<MVImage> image = {});

    void paint (juce::Graphics& g) override;

    /** Stores the picture and, unless it is empty, resizes the panel to the
        picture's logical size (rounded) keeping its position; repaints. */
    virtual void setBackgroundImage (std::shared_ptr<MVImage> newImage);

    std::shared_ptr<MVImage> image;
    juce::AffineTransform transform;
};

/** Adds to a component a notification of the mouse entering and leaving it
    that also covers its children: moving between the component and its
    children reports nothing; leaving the last of them reports one exit. */
template <typename Base>
class ComponentHoverWatcher : public Base
{
public:
    using Callback = std::function<void (ComponentHoverWatcher*)>;

    /** A pair of functions called after onEnter and onExit. */
    struct Listener
    {
        Callback onEnter;
        Callback onExit;
    };

    ComponentHoverWatcher() : childTracker (*this) { Base::addMouseListener (&childTracker, true); }

    ~ComponentHoverWatcher() override { Base::removeMouseListener (&childTracker); }

    void mouseEnter (const juce::MouseEvent&) override { notifyEntered(); }

    void mouseExit (const juce::MouseEvent&) override { exitUnlessStillOver(); }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    bool isHovered() const noexcept { return hovered; }

    /** Report an enter or an exit (each only on a change of state); an owner
        calls them when the mouse was taken away, as by an open pop-up menu. */
    void notifyEntered() { notify (true); }
    void notifyExited() { notify (false); }

    Callback onEnter;
    Callback onExit;

private:
    /** Hears the mouse of the watcher and of every nested child. */
    class ChildMouseTracker : public juce::MouseListener
    {
    public:
        explicit ChildMouseTracker (ComponentHoverWatcher& owner) : watcher (owner) {}

        void mouseEnter (const juce::MouseEvent&) override { watcher.notifyEntered(); }
        void mouseExit (const juce::MouseEvent&) override { watcher.exitUnlessStillOver(); }

    private:
        ComponentHoverWatcher& watcher;
    };

    void exitUnlessStillOver()
    {
        if (! Base::isMouseOver (true))
            notifyExited();
    }

    void notify (bool entered)
    {
        if (hovered == entered)
            return;
        hovered = entered;

        const juce::Component::BailOutChecker deleted (this);
        if (auto& own = entered ? onEnter : onExit)
            own (this);

        if (deleted.shouldBailOut())
            return;

        listeners.callChecked (deleted, [this, entered] (Listener& l) {
            if (auto& callback = entered ? l.onEnter : l.onExit)
                callback (this);
        });
    }

    bool hovered = false;
    juce::ListenerList<Listener> listeners;
    ChildMouseTracker childTracker;
};
