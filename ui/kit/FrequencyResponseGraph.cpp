/*
 * Draws a graph of level over frequency and computes the points of an equaliser's response for it.
 * The constructor fixes the ranges, resized turns the grid's frequencies and levels into pixel
 * positions, and paint asks the owner's callback for new points when needsRebuild is set, then
 * draws the grid and the curve over it. Points stay in log10 Hz and dB until drawCurve maps them,
 * so a new size needs no new points. fillResponseCurves produces such points: it designs each band
 * as a biquad and adds up the bands' dB at each frequency.
 */
#include "ui/kit/FrequencyResponseGraph.h"

#include <array>
#include <cmath>

// Both ranges must have a minimum below their maximum, since the mappings divide by the
// difference. Without points nothing is drawn, not even the centre line.
void FrequencyResponseGraph::InternalCurve::drawCurve (juce::Graphics& g,
                                                       const juce::Rectangle<float>& bounds,
                                                       juce::Colour lineColour,
                                                       juce::Colour fillColour,
                                                       bool startAtCurve) const
{
    if (dots.empty())
        return;

    // With 20 Hz to 20 kHz over a width of 300, 1 kHz lands (3 - 1.301) / 3 * 300, about 170
    // pixels, from the left edge.
    const auto toX = [&] (double logFrequency) {
        return bounds.getX() + ((float) logFrequency - minLogFrequency) / (maxLogFrequency - minLogFrequency) * bounds.getWidth();
    };
    const auto toY = [&] (double gainDb) { return bounds.getBottom() - ((float) gainDb - minDb) / (maxDb - minDb) * bounds.getHeight(); };
    // The middle of the bounds, which is the 0 dB level only when minDb and maxDb lie equally far
    // from 0.
    const auto centreY = bounds.getY() + bounds.getHeight() * 0.5f;

    juce::Path path;
    path.startNewSubPath (bounds.getX(), startAtCurve ? toY (dots.front().gainDb) : centreY);
    for (const auto& dot : dots)
        path.lineTo (toX (dot.logFrequency), toY (dot.gainDb));
    path.lineTo (bounds.getRight(), startAtCurve ? toY (dots.back().gainDb) : centreY);

    // The line is stroked before the edges for the fill are added, or those edges would be drawn
    // as part of the curve.
    g.setColour (lineColour);
    g.strokePath (path, juce::PathStrokeType (lineThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // A default-constructed colour is transparent black, so an owner that sets no fill colour gets
    // the line alone.
    if (fillColour.getARGB() == 0)
        return;

    // Only here do the ends lie level with the outer points; the path must first go down to the
    // centre line and back along it. Otherwise both ends are on that line already.
    if (startAtCurve)
    {
        path.lineTo (bounds.getRight(), centreY);
        path.lineTo (bounds.getX(), centreY);
    }
    // The framework fills only along the edges a path has: without its closing
    // edge, a curve that starts off the centre line would fill outward from its
    // right end instead of down to the centre line.
    path.closeSubPath();
    g.setColour (fillColour);
    g.fillPath (path);
}

//==============================================================================
FrequencyResponseGraph::FrequencyResponseGraph (float minFrequency,
                                                float maxFrequency,
                                                float minDb,
                                                float maxDb,
                                                Filler filler,
                                                float lineThickness,
                                                bool shouldDrawGrid,
                                                bool shouldFillBackground)
    : curveFiller (std::move (filler)), fillBackground (shouldFillBackground), drawGrid (shouldDrawGrid)
{
    // The lower frequency must be above 0 to have a logarithm.
    curve.minLogFrequency = std::log10 (minFrequency);
    curve.maxLogFrequency = std::log10 (maxFrequency);
    curve.minDb = minDb;
    curve.maxDb = maxDb;
    curve.lineThickness = lineThickness;
    setOpaque (false);
}

FrequencyResponseGraph::~FrequencyResponseGraph() = default;

void* FrequencyResponseGraph::buildParameters() const
{
    return nullptr;
}

void FrequencyResponseGraph::resized()
{
    // Positions are cut to whole pixels: with 20 Hz to 20 kHz over a width of 300, the 100 Hz line
    // falls at 69.9 and is drawn at 69.
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto xOf = [&] (float frequency) {
        return (int) ((std::log10 (frequency) - curve.minLogFrequency) / (curve.maxLogFrequency - curve.minLogFrequency) * width);
    };
    const auto yOf = [&] (float db) { return (int) (height - (db - curve.minDb) / (curve.maxDb - curve.minDb) * height); };

    // Emptied first because this runs at every change of size and the lines would pile up.
    minorGridX.clear();
    for (const auto f : minorFrequencies)
        minorGridX.push_back (xOf (f));

    majorGridX.clear();
    for (const auto f : majorFrequencies)
        majorGridX.push_back (xOf (f));

    zeroDbY = yOf (0.0f);
    plus10DbY = yOf (10.0f);
    minus10DbY = yOf (-10.0f);

    repaint();
}

void FrequencyResponseGraph::paint (juce::Graphics& g)
{
    // Without a callback there is nothing to fill the curve from; the graph
    // then draws what it holds instead of calling an empty function.
    if (needsRebuild && curveFiller)
    {
        // The flag is cleared after the call, so setting it inside the callback has no effect.
        curveFiller (curve, buildParameters());
        needsRebuild = false;
    }

    const auto width = getWidth(), height = getHeight();

    if (fillBackground)
        g.fillAll (backgroundColour);

    if (drawGrid)
    {
        const juce::Graphics::ScopedSaveState saved (g);

        g.setColour (minorGridColour);
        for (const auto x : minorGridX)
            g.fillRect (x, 0, 1, height);
        g.fillRect (0, plus10DbY, width, 1);
        g.fillRect (0, minus10DbY, width, 1);

        // Major lines come after the minor ones and cover them where both fall on the same pixel.
        g.setColour (majorGridColour);
        for (const auto x : majorGridX)
            g.fillRect (x, 0, 1, height);
        g.fillRect (0, zeroDbY, width, 1);

        g.setColour (borderColour);
        g.drawRect (getLocalBounds(), (int) borderThickness);
    }

    curve.drawCurve (g, getLocalBounds().toFloat(), curveColour, curveFillColour, startAtCurve);
}

//==============================================================================
namespace response
{
namespace
{
constexpr int numPoints = 256;

/** b0, b1, b2, a1, a2 of one band, divided by a0. */
using Biquad = std::array<double, 5>;

/** The Audio EQ Cookbook designs, with the band's Q taken as the filter's
    quality factor for the shelves too, as the EQ that processes the audio
    designs them: the curve shows what the audio gets. */
Biquad designBand (const morvek::EQBandParams& band, double sampleRate)
{
    // Gives exactly 0 dB at every frequency, so a band that is off leaves the sum unchanged.
    const Biquad flat { 1.0, 0.0, 0.0, 0.0, 0.0 };
    if (! band.enabled)
        return flat;

    // The square root of the linear gain: a peak reaches A * A at its centre, so +12 dB gives A =
    // 1.995 and a gain of 3.98.
    const auto A = std::pow (10.0, (double) band.gainDb / 40.0);
    const auto w0 = juce::MathConstants<double>::twoPi * (double) band.frequency / sampleRate;
    const auto cs = std::cos (w0);
    // Q must not be 0. A higher Q makes alpha smaller and the band narrower.
    const auto alpha = std::sin (w0) / (2.0 * (double) band.Q);

    // Dividing by a0 makes it 1, which gainDb relies on, as the array has no place for it.
    const auto normalised = [] (double b0, double b1, double b2, double a0, double a1, double a2) {
        return Biquad { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    };

    const auto twoRootAAlpha = 2.0 * std::sqrt (A) * alpha;
    switch (band.type)
    {
        case morvek::eqPeak: return normalised (1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A);

        case morvek::eqLowShelf:
            // The gain is A * A at 0 Hz and 1 at half the sample rate; the high shelf below has
            // the signs of its cosine terms turned round and does the reverse.
            return normalised (A * ((A + 1.0) - (A - 1.0) * cs + twoRootAAlpha), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                               A * ((A + 1.0) - (A - 1.0) * cs - twoRootAAlpha), (A + 1.0) + (A - 1.0) * cs + twoRootAAlpha,
                               -2.0 * ((A - 1.0) + (A + 1.0) * cs), (A + 1.0) + (A - 1.0) * cs - twoRootAAlpha);

        case morvek::eqHighShelf:
            return normalised (A * ((A + 1.0) + (A - 1.0) * cs + twoRootAAlpha), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                               A * ((A + 1.0) + (A - 1.0) * cs - twoRootAAlpha), (A + 1.0) - (A - 1.0) * cs + twoRootAAlpha,
                               2.0 * ((A - 1.0) - (A + 1.0) * cs), (A + 1.0) - (A - 1.0) * cs - twoRootAAlpha);

        default: return flat;
    }
}

/** The band's gain in dB at phi = sin²(pi f / fs). */
double gainDb (const Biquad& c, double phi)
{
    const auto [b0, b1, b2, a1, a2] = c;
    // The squared magnitude of the filter, written without complex numbers. At phi = 0 it is the
    // squared sum of the coefficients; being a square already, it takes 10 and not 20 times the
    // logarithm.
    const auto numerator = (b0 + b1 + b2) * (b0 + b1 + b2) - 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2) * phi + 16.0 * b0 * b2 * phi * phi;
    const auto denominator = (1.0 + a1 + a2) * (1.0 + a1 + a2) - 4.0 * (a1 + 4.0 * a2 + a1 * a2) * phi + 16.0 * a2 * phi * phi;
    return 10.0 * std::log10 (numerator) - 10.0 * std::log10 (denominator);
}
} // namespace

void fillResponseCurves (FrequencyResponseGraph::Curve* curve, const morvek::ParametricEQ<7>& eq, double sampleRate)
{
    std::array<Biquad, 7> bands;
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i] = designBand (eq.bands[i], sampleRate);

    std::vector<FrequencyResponseGraph::Curve::Dot> dots;
    dots.reserve (numPoints);

    for (int k = 0; k < numPoints; ++k)
    {
        // The exponent runs from 1 to 4: k = 0 gives 20 Hz, k = 85 gives 200 Hz and k = 255 gives
        // 20 kHz.
        const auto exponent = 1.0 + 3.0 * (double) k / (double) (numPoints - 1);
        const auto frequency = 2.0 * std::pow (10.0, exponent);
        const auto s = std::sin (juce::MathConstants<double>::pi * frequency / sampleRate);
        const auto phi = s * s;

        // The bands work one after another, so their gains multiply and their decibels add.
        double sum = 0.0;
        for (const auto& band : bands)
            sum += gainDb (band, phi);

        dots.push_back ({ std::log10 (frequency), sum });
    }

    if (curve != nullptr)
        curve->dots = std::move (dots);
}
} // namespace response
