/*
 * Proves that the curve an EQ graph shows matches what the EQ does to audio, and that the graph
 * paints it in the right place. The helpers at the top supply both sides: impulseResponse and
 * measuredDb run a unit impulse through a real EQ and transform the output, while curveOf and
 * graphOf obtain the calculated curve from the same band settings. The table in cases() feeds both
 * the numerical test and the pixel test, so a new entry is checked twice. The remaining tests
 * cover the grid positions, the moment the curve is refilled, and the drawing of a hand-made curve
 * with fixed points.
 */
#include "ui/kit/FrequencyResponseGraph.h"

#include "core/RoomcraftConstants.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double sampleRate = 48000.0;
using EQ = morvek::ParametricEQ<7>;

/** The EQ's own impulse response at 48 kHz, long enough for its lowest band to have died away. */
std::vector<double> impulseResponse (const EQ::Bands& bands)
{
    // The length is 65536 samples, exactly 16 blocks of 4096, so the loop below needs no shorter
    // last block. It covers about 1.37 seconds.
    constexpr int length = 1 << 16, block = 4096;
    EQ eq;
    eq.bands = bands;
    // The bypass flags are separate from the bands, so copying the bands does not carry the on/off
    // state into process. Each flag is the inverse of enabled.
    for (size_t i = 0; i < bands.size(); ++i)
        eq.bandBypassed[i].store (! bands[i].enabled);
    eq.prepareToPlay (sampleRate, block, 0);

    juce::AudioBuffer<float> buffer (2, length);
    // JUCE leaves a new buffer's samples uninitialised, so it must be cleared before the impulse
    // goes in.
    buffer.clear();
    // The impulse goes into channel 0 and the result is read back from there; channel 1 stays
    // silent.
    buffer.setSample (0, 0, 1.0f);
    for (int start = 0; start < length; start += block)
    {
        // The block is a window onto the buffer's own memory, so the output replaces the input.
        // The same EQ object processes the windows in order, which lets the filters' ringing carry
        // on from one block into the next.
        juce::dsp::AudioBlock<float> audio (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) block);
        eq.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    std::vector<double> response ((size_t) length);
    for (int n = 0; n < length; ++n)
        response[(size_t) n] = buffer.getSample (0, n);
    return response;
}

/** The level in dB the impulse response gives at a frequency (its transform evaluated there). */
double measuredDb (const std::vector<double>& response, double frequency)
{
    // One sample's rotation at this frequency. At 12000 Hz and 48000 Hz sampling it is a quarter
    // turn clockwise. Multiplying the phase by it for each sample avoids a sine and cosine per
    // sample.
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    std::complex<double> phase (1.0, 0.0), sum (0.0, 0.0);
    for (const auto h : response)
    {
        sum += h * phase;
        phase *= step;
    }
    // An untouched impulse sums to magnitude 1 and gives 0 dB; a magnitude of 2 would give about
    // 6.02 dB.
    return 20.0 * std::log10 (std::abs (sum));
}

EQ::Bands defaultBands()
{
    // A failed parse marks the running test as failed but does not stop it; the bands are returned
    // either way.
    EQ::Bands bands;
    EXPECT_TRUE (EQ::fromString (morvek::Roomcraft::defaultEQStr, bands));
    return bands;
}

// One band setting to check. The edit is applied on top of defaultBands, so a case states just its
// differences. NaN in the expected levels means there is no simple number to compare, and those
// spot checks are skipped.
struct Case
{
    const char* name;
    std::function<void (EQ::Bands&)> edit;
    double nearest1k, at20Hz, at20kHz; // about what the curve shows there
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "all-bands-off",
          [] (EQ::Bands& b) {
              for (auto& band : b)
              {
                  // The gain is raised on purpose: a curve that ignored the enabled flag would
                  // show bumps instead of a flat 0 dB.
                  band.enabled = false;
                  band.gainDb = 6.0f;
              }
          },
          0.0, 0.0, 0.0 },
        { "default-bands", [] (EQ::Bands&) {}, 0.0, 0.0, 0.0 },
        { "peak-plus-6", [] (EQ::Bands& b) { b[3].gainDb = 6.0f; }, 6.0, 0.0, 0.0 },
        { "two-peaks-plus-12",
          [] (EQ::Bands& b) {
              // Both peaks now act at 1 kHz. Filters in series multiply their gains, so their
              // levels in dB add up: 6 + 6 = 12.
              b[2].frequency = 1000.0f;
              b[2].gainDb = 6.0f;
              b[3].gainDb = 6.0f;
          },
          12.0, 0.0, 0.0 },
        { "low-shelf-minus-10", [] (EQ::Bands& b) { b[0].gainDb = -10.0f; }, 0.0, -10.0, 0.0 },
        { "unknown-type",
          [] (EQ::Bands& b) {
              b[3].gainDb = 6.0f;
              // The band has 6 dB of gain, yet 0 dB is expected: a band of this type must leave
              // both the curve and the audio unchanged.
              b[3].type = morvek::eqHighestParsedType;
          },
          0.0, 0.0, 0.0 },
        { "every-band-moved",
          [] (EQ::Bands& b) {
              // Neighbouring bands overlap with mixed gains and widths, so the comparison with the
              // impulse response is the sole check on the level here.
              const float gains[] = { 4.0f, -6.0f, 3.0f, -2.5f, 8.0f, -9.0f, 5.0f };
              const float qs[] = { 0.7f, 2.0f, 0.5f, 4.0f, 1.5f, 0.9f, 1.3f };
              for (size_t i = 0; i < b.size(); ++i)
              {
                  b[i].gainDb = gains[i];
                  b[i].Q = qs[i];
              }
          },
          std::nan (""), std::nan (""), std::nan ("") },
    };
    return all;
}

FrequencyResponseGraph::Curve curveOf (const EQ::Bands& bands)
{
    // Neither bandBypassed nor prepareToPlay is used on this side. The all-bands-off case
    // therefore requires fillResponseCurves to respect enabled in the bands, and the sample rate
    // has to be passed in.
    EQ eq;
    eq.bands = bands;
    FrequencyResponseGraph::Curve curve;
    response::fillResponseCurves (&curve, eq, sampleRate);
    return curve;
}

/** A graph in the product's EQ colours whose curve is the EQ's response. */
std::unique_ptr<FrequencyResponseGraph> graphOf (const EQ::Bands& bands, int width, int height)
{
    // The callback keeps its own copy of the bands, because the graph may call it at a later
    // paint, after this function has returned. Its second argument is not needed here.
    auto graph = std::make_unique<FrequencyResponseGraph> (
        20.0f, 20000.0f, -20.0f, 20.0f, [bands] (FrequencyResponseGraph::Curve& c, void*) { c = curveOf (bands); }, 1.5f);
    graph->setSize (width, height);
    return graph;
}
} // namespace

TEST (FrequencyResponse, CurveIsWhatTheEqualiserDoesToAnImpulse)
{
    for (const auto& c : cases())
    {
        auto bands = defaultBands();
        c.edit (bands);
        const auto curve = curveOf (bands);
        const auto response = impulseResponse (bands);

        // Fatal on a mismatch, since front() and back() below are undefined on an empty list.
        ASSERT_EQ (curve.dots.size(), 256u) << c.name;
        EXPECT_NEAR (curve.dots.front().logFrequency, std::log10 (20.0), 1e-12) << c.name;
        EXPECT_NEAR (curve.dots.back().logFrequency, std::log10 (20000.0), 1e-12) << c.name;

        double worst = 0.0;
        for (size_t k = 0; k < curve.dots.size(); ++k)
        {
            const auto& dot = curve.dots[k];
            // The dots are evenly spaced in log frequency over three decades: k = 0 gives log10
            // (20), about 1.301, and k = 255 gives about 4.301. Each dot is about 2.7 % higher in
            // frequency than the one before.
            EXPECT_NEAR (dot.logFrequency, 1.0 + 3.0 * (double) k / 255.0 + std::log10 (2.0), 1e-12);
            const auto frequency = std::pow (10.0, dot.logFrequency);
            // Keeping the largest error gives one message per case instead of up to 256.
            worst = std::max (worst, std::abs (dot.gainDb - measuredDb (response, frequency)));
        }
        EXPECT_LT (worst, 0.1) << c.name << ": the curve differs from what the audio gets by up to " << worst << " dB";

        // No dot falls exactly on 1 kHz, whose logarithm is 3. The nearest is k = 144 at about 989
        // Hz.
        const auto nearest1k = std::min_element (curve.dots.begin(), curve.dots.end(), [] (const auto& a, const auto& b) {
            return std::abs (a.logFrequency - 3.0) < std::abs (b.logFrequency - 3.0);
        });
        // EXPECT_NEAR fails whenever NaN is involved, so cases without expected levels must be
        // kept away from it.
        if (! std::isnan (c.nearest1k))
        {
            EXPECT_NEAR (nearest1k->gainDb, c.nearest1k, 0.1) << c.name;
            EXPECT_NEAR (curve.dots.front().gainDb, c.at20Hz, 0.25) << c.name;
            EXPECT_NEAR (curve.dots.back().gainDb, c.at20kHz, 0.25) << c.name;
        }
    }
}

// The null call passes simply by returning. The second call starts with one stale dot, so
// appending would leave 257 dots rather than 256.
TEST (FrequencyResponse, NoCurveGetsNothingWritten)
{
    EQ eq;
    response::fillResponseCurves (nullptr, eq, sampleRate);
    FrequencyResponseGraph::Curve curve;
    curve.dots.push_back ({ 1.0, 2.0 });
    response::fillResponseCurves (&curve, eq, sampleRate);
    EXPECT_EQ (curve.dots.size(), 256u) << "replaced, not appended";
}

TEST (FrequencyResponse, DrawnCurveFollowsTheMeasuredResponse)
{
    constexpr int width = 500, height = 200;
    for (const auto& c : cases())
    {
        auto bands = defaultBands();
        c.edit (bands);
        const auto response = impulseResponse (bands);

        auto graph = graphOf (bands, width, height);
        // With the grid off and a pure green line, a pixel's green channel tells how much of it
        // the curve covers.
        graph->drawGrid = false;
        graph->curveColour = juce::Colour (0xff00ff00);
        const auto image = UiTest::render (*graph);

        // The middle of the curve's ink in each column against where the measured level maps.
        for (int x = 3; x < width - 3; x += 7)
        {
            // The centre of the line is the mean height weighted by ink, taken at pixel centres.
            // Rows 99 and 100 fully inked give (99.5 + 100.5) / 2 = 100.
            double inkSum = 0.0, weighted = 0.0;
            for (int y = 0; y < height; ++y)
            {
                const auto ink = image.getPixelAt (x, y).getGreen() / 255.0;
                inkSum += ink;
                weighted += ink * (y + 0.5);
            }
            // Also protects the division by inkSum below.
            ASSERT_GT (inkSum, 0.3) << c.name << " draws nothing at x " << x;
            // The column's centre is mapped to its frequency across the three decades: x = 248
            // gives 20 * 10^1.491, about 620 Hz.
            const auto frequency = std::pow (10.0, std::log10 (20.0) + 3.0 * (x + 0.5) / width);
            // The level is mapped upwards from the bottom edge: 0 dB lands at y 100 and +6 dB at y
            // 70. One dB is 5 pixels, so the tolerance of 1.5 pixels equals 0.3 dB.
            const auto expectedY = height - (measuredDb (response, frequency) + 20.0) / 40.0 * height;
            EXPECT_NEAR (weighted / inkSum, expectedY, 1.5) << c.name << " at " << frequency << " Hz";
        }

        // As the user sees it.
        graph->drawGrid = true;
        // The product colours are set after the measuring, where their green would have counted as
        // ink.
        graph->fillBackground = true;
        graph->backgroundColour = juce::Colour (RoomcraftColours::EQgridBackground);
        graph->borderColour = juce::Colour (RoomcraftColours::EQgridBorder);
        graph->minorGridColour = juce::Colour (RoomcraftColours::EQgridMinor);
        graph->majorGridColour = juce::Colour (RoomcraftColours::EQgridMajor);
        graph->curveColour = juce::Colour (RoomcraftColours::morvekGreen);
        graph->curveFillColour = juce::Colour (RoomcraftColours::EQtranspGreenCurveFill);
        UiTest::saveSnapshot (UiTest::render (*graph, 2.0f), c.name);
    }
}

TEST (FrequencyResponse, GridLinesStandAtTheirFrequenciesAndLevels)
{
    // The callback adds no points, so the pixels read below belong to the grid, border and
    // background alone.
    FrequencyResponseGraph graph (
        20.0f, 20000.0f, -20.0f, 20.0f, [] (FrequencyResponseGraph::Curve&, void*) {}, 1.5f);
    graph.setSize (400, 200);

    // The lines for 100 Hz, 1 kHz and 10 kHz, with fractions cut off rather than rounded: 1 kHz
    // lies at 400 * log10 (50) / 3 = 226.5 and is drawn at 226.
    EXPECT_EQ (graph.majorGridX, (std::vector<int> { 93, 226, 359 }));
    EXPECT_EQ (graph.zeroDbY, 100);
    EXPECT_EQ (graph.plus10DbY, 50);
    EXPECT_EQ (graph.minus10DbY, 150);
    // The steps between the decades: 30 to 90 Hz, 200 to 900 Hz and 2 to 9 kHz. The 20 Hz and 20
    // kHz ends get no line, as the border is there.
    const std::vector<int> minor { 23,  40,  53,  63,  72,  80,  87,  133, 156, 173, 186, 196,
                                   205, 213, 220, 266, 290, 306, 319, 330, 339, 346, 353 };
    EXPECT_EQ (graph.minorGridX, minor);

    // Opaque and clearly different colours, so that a single pixel tells which element painted it.
    const juce::Colour background (0xff000000), minorColour (0xff0000ff), majorColour (0xff00ff00), border (0xffff0000);
    graph.fillBackground = true;
    graph.backgroundColour = background;
    graph.minorGridColour = minorColour;
    graph.majorGridColour = majorColour;
    graph.borderColour = border;
    const auto image = UiTest::render (graph);
    UiTest::saveSnapshot (image, "grid");

    for (const auto x : graph.majorGridX)
    {
        // Row 75 lies between the horizontal lines at 50 and 100. The pixel to the right must be
        // plain background, which holds the line to one sharp column.
        EXPECT_EQ (UiTest::pixelAt (image, x, 75), majorColour) << x;
        EXPECT_EQ (UiTest::pixelAt (image, x + 1, 75), background) << x;
    }
    for (const auto x : minor)
        EXPECT_EQ (UiTest::pixelAt (image, x, 75), minorColour) << x;
    // Column 10 is left of the first vertical line at 23. The 0 dB line uses the major colour, the
    // +10 and -10 dB lines the minor one.
    EXPECT_EQ (UiTest::pixelAt (image, 10, 100), majorColour);
    EXPECT_EQ (UiTest::pixelAt (image, 10, 50), minorColour);
    EXPECT_EQ (UiTest::pixelAt (image, 10, 150), minorColour);
    EXPECT_EQ (UiTest::pixelAt (image, 10, 101), background);
    EXPECT_EQ (UiTest::pixelAt (image, 0, 75), border);
    EXPECT_EQ (UiTest::pixelAt (image, 399, 75), border);
    EXPECT_EQ (UiTest::pixelAt (image, 10, 0), border);
    EXPECT_EQ (UiTest::pixelAt (image, 10, 199), border);

    // Without the grid and the background flag nothing is drawn but the curve (none here).
    graph.drawGrid = false;
    graph.fillBackground = false;
    const auto bare = UiTest::render (graph);
    EXPECT_EQ (UiTest::pixelAt (bare, 93, 75).getAlpha(), 0);
    EXPECT_EQ (UiTest::pixelAt (bare, 0, 75).getAlpha(), 0);
    // An opaque component promises JUCE to cover its whole area, which this one does not do
    // without its background.
    EXPECT_FALSE (graph.isOpaque());
}

TEST (FrequencyResponse, CurveIsRefilledOnlyWhenMarkedOutOfDate)
{
    struct Graph : FrequencyResponseGraph
    {
        using FrequencyResponseGraph::FrequencyResponseGraph;
        // In a const method the address is a pointer to const, so the cast drops const to fit the
        // return type.
        void* buildParameters() const override { return (void*) &parameters; }
        int parameters = 0;
    };

    int fills = 0;
    void* handedOver = nullptr;
    // The callback captures fills and handedOver by reference; they are declared before the graph
    // and so outlive it.
    Graph graph (
        20.0f, 20000.0f, -20.0f, 20.0f,
        [&] (FrequencyResponseGraph::Curve& c, void* p) {
            ++fills;
            handedOver = p;
            c.dots = { { 2.0, 0.0 }, { 3.0, 5.0 } };
        },
        1.5f);
    graph.setSize (100, 50);
    EXPECT_TRUE (graph.needsRebuild);
    EXPECT_EQ (fills, 0) << "not before the first paint";

    UiTest::render (graph);
    EXPECT_EQ (fills, 1);
    // The pointer from buildParameters must reach the callback unchanged.
    EXPECT_EQ (handedOver, &graph.parameters);
    EXPECT_FALSE (graph.needsRebuild);
    UiTest::render (graph);
    graph.setSize (200, 60);
    UiTest::render (graph);
    EXPECT_EQ (fills, 1) << "repaints and resizes reuse the curve";

    // Raising the flag does no work by itself; the next paint refills the curve.
    graph.needsRebuild = true;
    UiTest::render (graph);
    EXPECT_EQ (fills, 2);
    EXPECT_EQ (graph.curve.dots.size(), 2u);
}

TEST (FrequencyResponse, CurveIsDrawnWithItsEndsFillAndUnclampedPoints)
{
    FrequencyResponseGraph::InternalCurve curve;
    // Two decades over 200 pixels make 100 pixels per decade, so the points at 1.5 and 2.5 fall at
    // x 50 and 150. With 2.5 pixels per dB, the +25 dB point falls at y 37.5, above the bounds.
    curve.minLogFrequency = 1.0f;
    curve.maxLogFrequency = 3.0f;
    curve.minDb = -20.0f;
    curve.maxDb = 20.0f;
    curve.lineThickness = 1.5f;
    // +10 dB over the middle half, and one point at +25 dB, above the range.
    curve.dots = { { 1.5, 10.0 }, { 1.9, 10.0 }, { 2.0, 25.0 }, { 2.1, 10.0 }, { 2.5, 10.0 } };

    const juce::Colour line (0xff00ff00), fill (0xff0000ff);
    const juce::Rectangle<float> bounds (0.0f, 50.0f, 200.0f, 100.0f); // centre line at y 100, +10 dB at 75

    const auto draw = [&] (juce::Colour fillColour, bool startAtCurve) {
        // A new transparent image for each drawing, so a pixel with zero alpha was not touched by
        // it.
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        curve.drawCurve (g, bounds, line, fillColour, startAtCurve);
        return image;
    };

    // From the left edge on the centre line, up to +10 dB, back down to the right edge.
    auto image = draw (juce::Colours::transparentBlack, false);
    UiTest::saveSnapshot (image, "centre-ends-no-fill");
    EXPECT_GT (image.getPixelAt (70, 75).getGreen(), 100) << "+10 dB at 75";
    // The lead-in runs from (0, 100) to (50, 75), which puts it at about y 94 in column 12.
    EXPECT_GT (image.getPixelAt (12, 94).getGreen(), 60) << "the lead-in from the centre line at the left edge";
    EXPECT_EQ (image.getPixelAt (70, 90).getAlpha(), 0) << "transparent black: no fill";
    EXPECT_GT (image.getPixelAt (100, 38).getGreen(), 60) << "+25 dB is drawn above the bounds, not clamped to them";

    // Filled between the curve and the centre line.
    image = draw (fill, false);
    UiTest::saveSnapshot (image, "centre-ends-filled");
    // Row 90 is between the curve at 75 and the centre line at 100 and is filled; rows 110 and 70
    // lie outside that band.
    EXPECT_EQ (image.getPixelAt (70, 90), fill);
    EXPECT_EQ (image.getPixelAt (70, 110).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (70, 70).getAlpha(), 0);

    // Level with the end points: the curve starts and ends at +10 dB, the fill still reaches the centre line.
    image = draw (fill, true);
    UiTest::saveSnapshot (image, "curve-ends-filled");
    // The first point's level is extended flat to the edge. Without startAtCurve the line would be
    // near y 97 here.
    EXPECT_GT (image.getPixelAt (5, 74).getGreen(), 100);
    EXPECT_GT (image.getPixelAt (195, 74).getGreen(), 100);
    EXPECT_EQ (image.getPixelAt (5, 90), fill);
    EXPECT_EQ (image.getPixelAt (195, 90), fill);
    EXPECT_EQ (image.getPixelAt (5, 105).getAlpha(), 0);

    // No points: nothing at all.
    curve.dots.clear();
    image = draw (fill, true);
    EXPECT_EQ (image.getPixelAt (100, 100).getAlpha(), 0);
}
