// Cost of the stack blur on the large space picture (1096 x 360, radius 10):
// it runs whenever a space's picture is shown or the compensation popover opens.
//   build/bench/auralith_bench --benchmark_filter=StackBlur

#include "platform/StackBlur.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
void StackBlur_BigPicture (benchmark::State& state)
{
    juce::Image picture (juce::Image::ARGB, 1096, 360, false, juce::SoftwareImageType());
    {
        std::mt19937 rng (7);
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                data.setPixelColour (x, y, juce::Colour (juce::uint32 (rng()) | 0xff000000u));
    }
    for (auto _ : state)
    {
        auto copy = picture.createCopy();
        StackBlur::applyStackBlur (copy, int (state.range (0)));
        benchmark::DoNotOptimize (copy.getPixelAt (0, 0));
    }
}
BENCHMARK (StackBlur_BigPicture)->Arg (10)->Unit (benchmark::kMillisecond);
} // namespace
