// Cost of a large catalogue in the spaces browser: building and laying out
// 1,000 tiles (what the editor does when it opens or the content changes),
// and one scroll step of the grid repainted (what the user feels while
// scrolling).
//   build/bench/auralith_bench --benchmark_filter=SpacesBrowser

#include "BinaryData.h"
#include "ui/browser/SpacesViewManager.h"

#include <benchmark/benchmark.h>

namespace
{
struct NoEditor : public MVControlsListener
{
    void controlChanged (MVControlBase*, ControlAction) override {}
};

/** A loader holding `count` spaces that share one tile picture. */
struct LargeCatalogue
{
    explicit LargeCatalogue (int count)
    {
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            names.push_back (BinaryData::namedResourceList[i]);
        artwork = std::make_unique<MRImagesContainer> (names.data(), (int) names.size());

        const auto folder = juce::File::createTempFile ("tiles");
        folder.createDirectory();
        const auto file = folder.getChildFile ("tile.png");
        juce::Image tile (juce::Image::RGB, 168, 72, true);
        tile.clear (tile.getBounds(), juce::Colours::darkslateblue);
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (tile, out);
        }
        loader->pictureStore->LoadResourcesFromFolder (folder);
        auto name = file.getFileName();
        const auto pictureName = MRImagesContainer::prependParentFoldersToImageName (file, MRImagesContainer::normal2juceResname (name), 1);
        folder.deleteRecursively();

        for (int id = 1; id <= count; ++id)
        {
            SpaceContentDescription r;
            r.ID = id;
            r.Name = "Room " + juce::String (id);
            r.Sort = count - id;
            r.Category = 1 << (id % 4);
            r.DescriptionType = (BaseContentDescription::descType) (id % 3 == 0 ? 1 : 0);
            r.TileImage = pictureName;
            loader->spaces[id] = r;
        }
    }

    std::shared_ptr<RoomcraftDCParserDownloader> parser = std::make_shared<RoomcraftDCParserDownloader>();
    std::shared_ptr<RoomcraftDCLoader> loader = std::make_shared<RoomcraftDCLoader> (parser);
    std::vector<const char*> names;
    std::unique_ptr<MRImagesContainer> artwork;
    NoEditor editor;
};

void SpacesBrowser_BuildAndLayOut (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LargeCatalogue catalogue ((int) state.range (0));
    for (auto _ : state)
    {
        SpacesViewManager browser;
        browser.setUp (*catalogue.artwork, catalogue.loader, catalogue.parser, &catalogue.editor);
        browser.feedWithSpaces (&catalogue.editor);
        benchmark::DoNotOptimize (browser.grid.getHeight());
    }
}
BENCHMARK (SpacesBrowser_BuildAndLayOut)->Arg (1000)->Unit (benchmark::kMillisecond);

void SpacesBrowser_ScrollStepRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    LargeCatalogue catalogue ((int) state.range (0));
    SpacesViewManager browser;
    browser.setUp (*catalogue.artwork, catalogue.loader, catalogue.parser, &catalogue.editor);
    browser.feedWithSpaces (&catalogue.editor);

    // What the window repaints after a wheel step: the browser's whole area
    // with the grid moved by one step, at the display scale of a 2x screen.
    juce::Image canvas (juce::Image::ARGB, 592 * 2, 217 * 2, true);
    const auto range = browser.grid.getHeight() - browser.viewport.getHeight();
    int y = range / 2;
    int step = 41;
    for (auto _ : state)
    {
        if (y + step > range || y + step < 0)
            step = -step;
        y += step;
        browser.viewport.setViewPosition (0, y);
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        browser.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (canvas.getPixelAt (100, 100));
    }
}
BENCHMARK (SpacesBrowser_ScrollStepRepaint)->Arg (1000)->Unit (benchmark::kMillisecond);
} // namespace
