#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class GridButton;

/** Holds a browser's tiles and places the visible ones in rows of three; it
    sizes itself to the tiles it lays out, so the viewport's range follows
    their number. Draws nothing. */
class GridView : public juce::Component
{
public:
    GridView (int unused1 = 0, int unused2 = 0);
    ~GridView() override;

    void paint (juce::Graphics& g) override;

    /** Sizes the grid for the tiles and places the visible ones in vector order. */
    void updateLayout (std::vector<GridButton*>& tiles);

    juce::Point<int> itemSize;
    int columns = 3;
    int gap = 5;
};
