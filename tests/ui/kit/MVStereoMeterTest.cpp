/*
 * Checks a stereo level meter from its input to its pixels. Each call of setSignalLevels passes
 * two linear levels, the milliseconds since the last call and two clip flags; the meter turns them
 * into a bar, a held peak and a clip light for each side, and asks for a repaint when the picture
 * should change. Tests read that state through getLeft and getRight, count the repaint requests,
 * or render the meter and compare single pixels. State carries over from call to call, so the
 * order of updates within a test matters. Other tests cover how band colours are read from the bar
 * picture, and mouse clicks on screen.
 */
#include "ui/kit/MVStereoMeter.h"

#include "BinaryData.h"
#include "core/RoomcraftConstants.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::Colour trackColour (0xff202020), frameColour (0xff606060), lightColour (0xffff0000), scaleColour (0xff0000a0);

/** Ten band colours, top (0 dB end) to bottom. */
std::vector<juce::Colour> bandColours()
{
    std::vector<juce::Colour> colours;
    for (int k = 0; k < 10; ++k)
        colours.push_back (juce::Colour ((juce::uint8) (40 + 20 * k), (juce::uint8) (250 - 20 * k), (juce::uint8) (10 * k)));
    return colours;
}

/** The meters panel's layout, with pictures of the product's sizes in colours a pixel tells apart. */
struct TestMeter
{
    TestMeter()
    {
        juce::Rectangle<int> bounds (16, 17, 40, 185);
        meter.InitIt (bounds, &track, UiTest::handleTo (bar), &clipFrame, &clipLight, UiTest::handleTo (scale), { 0, 0 }, { 0, 13 });
    }

    // The pictures are declared before the meter so that they exist when the constructor hands out
    // pointers to them and are destroyed after it. The bar is ten frames of 6 x 17, one for each
    // colour, which makes a strip 170 high.
    MRImage track = UiTest::filmStrip (10, 172, { trackColour });
    MRImage bar = UiTest::filmStrip (6, 17, bandColours());
    MRImage clipFrame = UiTest::filmStrip (10, 10, { frameColour });
    MRImage clipLight = UiTest::filmStrip (8, 8, { lightColour });
    MRImage scale = UiTest::filmStrip (20, 172, { scaleColour });
    MVStereoMeter meter;
};

// Where the test layout puts the bars: centred on 10-wide tracks at x 0 and 30, 172 high from y 13.
constexpr int leftBarX = 2, rightBarX = 32, barTop = 14;

/** Counts the meter's requests to repaint itself whole. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    // JUCE calls this when repaint is asked for the whole component. Returning false ends the
    // request here, so it does not go on to a parent or window.
    bool invalidateAll() override
    {
        ++count;
        return false;
    }
    // Repaints of a part of the component come here and are left out of the count.
    bool invalidate (const juce::Rectangle<int>&) override { return false; }
    void releaseResources() override {}

    int count = 0;
};

/** Counts from now on the requests of a shown component to repaint itself whole
    (the component owns the counter). */
RepaintCounter& countRepaintsOf (juce::Component& component)
{
    // JUCE drops repaint requests of an invisible component before they reach its cached image, so
    // without this nothing would be counted. It comes before the counter is set, because becoming
    // visible asks for a repaint too.
    component.setVisible (true);
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage (counter);
    // The reference stays valid only as long as the component keeps this counter. Callers compare
    // the count before and after a step, so its starting value does not matter.
    return *counter;
}

// 0 dB gives 1 and -6 dB about 0.501. True silence has no finite dB value, so tests that need it
// mostly pass a plain 0 level.
float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

// From -66 to -36 dB the position rises by 1/108 per dB, from 0 to 0.2777778, so -51 dB gives 15 /
// 108 = 0.1388889. From there to 0 dB it climbs faster, by 0.7222222 / 36 per dB. Levels outside
// the range stop at 0 and 1. The value at -35.99 dB shows that the pieces join without a jump.
TEST (StereoMeter, LevelScaleHasTwoStraightPieces)
{
    const MVStereoMeter meter;
    const std::pair<float, float> cases[] = {
        { -66.0f, 0.0f },        { -80.0f, 0.0f },       { -360.0f, 0.0f }, { -51.0f, 0.1388889f }, { -36.0f, 0.2777778f },
        { -35.99f, 0.2779784f }, { -18.0f, 0.6388889f }, { 0.0f, 1.0f },    { 3.0f, 1.0f },
    };
    for (const auto& [db, position] : cases)
        EXPECT_NEAR (meter.dbToPosition (db), position, 1e-6f) << db;
}

// The rows run in order on one meter, each starting from the state the row before left behind, so
// a row cannot be moved or removed alone. A step of 40 ms lowers a bar by 0.6 dB, takes 40 off the
// hold of 3000 ms and, once the hold is used up, lowers the peak by 0.396 dB. After the second row
// 2960 ms are left, which the 74 updates of the third bring to exactly 0.
TEST (StereoMeter, BallisticsAtFortyMillisecondSteps)
{
    TestMeter test;
    auto& meter = test.meter;
    auto& counter = countRepaintsOf (meter);

    struct Row
    {
        const char* what;
        int updates;
        float leftDb, rightDb; // -1000 is silence (a level of 0)
        bool clipLeft, clipRight;
        float barLeft, peakLeft;
        // Milliseconds left before the peak may fall. With a steady level the hold runs down to 0
        // as well, but the peak stays where it is because it does not drop below the bar.
        long long holdLeft;
        float barRight, peakRight;
        long long holdRight;
        // Requests during the whole row, not per update. A rise is measured from the level last
        // painted: after a repaint at -3 dB, -2.6 dB is too little, but the next step to -2.4 dB
        // makes 0.6 dB in all and is painted, although it adds only 0.2 dB.
        int repaints;
    };
    constexpr float silence = -1000.0f;
    // clang-format off
    const Row rows[] = {
        { "first levels rise at once",             1,   0.0f, 0.0f,    false, false,  0.0f,  0.0f,  3000,  0.0f,   0.0f,   3000, 1 },
        { "an unchanged level does not repaint",   1,   0.0f, 0.0f,    false, false,  0.0f,  0.0f,  2960,  0.0f,   0.0f,   2960, 0 },
        { "right falls 0.6 dB a step, peak holds", 74,  0.0f, silence, false, false,  0.0f,  0.0f,  0,     -44.4f, 0.0f,   0,    74 },
        { "hold used up: the peak falls",          1,   0.0f, silence, false, false,  0.0f,  0.0f,  0,     -45.0f, -0.396f, 0,   1 },
        { "louder left leaves right's fall alone", 9,   0.0f, silence, false, false,  0.0f,  0.0f,  0,     -50.4f, -3.96f, 0,    9 },
        { "a level above a falling peak holds it", 1,   0.0f, -3.0f,   false, false,  0.0f,  0.0f,  0,     -3.0f,  -3.0f,  3000, 1 },
        { "left clip lights",                      1,   0.0f, -3.0f,   true,  false,  0.0f,  0.0f,  0,     -3.0f,  -3.0f,  2960, 1 },
        { "clip unchanged",                        1,   0.0f, -3.0f,   true,  false,  0.0f,  0.0f,  0,     -3.0f,  -3.0f,  2920, 0 },
        { "left clip cleared",                     1,   0.0f, -3.0f,   false, false,  0.0f,  0.0f,  0,     -3.0f,  -3.0f,  2880, 1 },
        { "right clip lights",                     1,   0.0f, -3.0f,   false, true,   0.0f,  0.0f,  0,     -3.0f,  -3.0f,  2840, 1 },
        { "a rise of 0.4 dB is not repainted",     1,   0.0f, -2.6f,   false, true,   0.0f,  0.0f,  0,     -2.6f,  -2.6f,  3000, 0 },
        { "a rise of 0.6 dB is",                   1,   0.0f, -2.4f,   false, true,   0.0f,  0.0f,  0,     -2.4f,  -2.4f,  3000, 1 },
        { "right clip cleared",                    1,   0.0f, -2.4f,   false, false,  0.0f,  0.0f,  0,     -2.4f,  -2.4f,  2960, 1 },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        const auto before = counter.count;
        // Silence goes in as a level of 0, as the marker -1000 is not meant as a dB value here.
        for (int i = 0; i < row.updates; ++i)
            meter.setSignalLevels (row.leftDb == silence ? 0.0f : linear (row.leftDb), row.rightDb == silence ? 0.0f : linear (row.rightDb),
                                   40, row.clipLeft, row.clipRight);

        const auto left = meter.getLeft(), right = meter.getRight();
        // The tolerance leaves room for the rounding that builds up over dozens of float steps.
        EXPECT_NEAR (left.barDb, row.barLeft, 2e-3f) << row.what;
        EXPECT_NEAR (left.peakDb, row.peakLeft, 2e-3f) << row.what;
        EXPECT_EQ (left.holdMs, row.holdLeft) << row.what;
        EXPECT_NEAR (right.barDb, row.barRight, 2e-3f) << row.what;
        EXPECT_NEAR (right.peakDb, row.peakRight, 2e-3f) << row.what;
        EXPECT_EQ (right.holdMs, row.holdRight) << row.what;
        EXPECT_EQ (left.clip, row.clipLeft) << row.what;
        EXPECT_EQ (right.clip, row.clipRight) << row.what;
        EXPECT_EQ (counter.count - before, row.repaints) << row.what;
        // The stored positions must belong to the dB values after each update, since drawing
        // depends on where the bar and the peak stand on the scale.
        EXPECT_FLOAT_EQ (left.barPosition, meter.dbToPosition (left.barDb)) << row.what;
        EXPECT_FLOAT_EQ (right.peakPosition, meter.dbToPosition (right.peakDb)) << row.what;
    }
}

TEST (StereoMeter, SilenceBringsBarAndPeakToTheBottomAndThenRests)
{
    TestMeter test;
    auto& meter = test.meter;
    auto& counter = countRepaintsOf (meter);

    const auto one = 1.0f;
    const auto zero = 0.0f;
    meter.setSignalLevels (one, one, 40, false, false);

    int updates = 0;
    // The limit on the updates makes a bar that never arrives fail the check below instead of
    // hanging the test.
    while (meter.getLeft().barPosition > 0.0f && updates < 200)
    {
        meter.setSignalLevels (zero, zero, 40, false, false);
        ++updates;
    }
    // At 0.6 dB an update, 66 dB take 110 updates. One more or less is allowed, because rounding
    // can leave the bar just short of the bottom.
    EXPECT_NEAR (updates, 110, 1) << "66 dB at 15 dB/s: about 4.4 s";
    EXPECT_LE (meter.getLeft().barDb, -66.0f + 1e-3f);
    EXPECT_GT (meter.getLeft().barDb, -66.0f - 0.6f - 1e-3f) << "it may end a little below the bottom";

    // 75 updates of hold, then 0.396 dB an update: at the bottom after about 242 updates in all.
    while (meter.getLeft().peakPosition > 0.0f && updates < 400)
    {
        meter.setSignalLevels (zero, zero, 40, false, false);
        ++updates;
    }
    // The count goes on from the first loop. The peak needs 66 / 0.396 = 166.7, so 167 updates,
    // after the 75 of hold.
    EXPECT_NEAR (updates, 75 + 167, 1);

    const auto rested = meter.getLeft();
    const auto repaints = counter.count;
    for (int i = 0; i < 50; ++i)
        meter.setSignalLevels (zero, zero, 40, false, false);
    EXPECT_EQ (counter.count, repaints) << "a meter at rest does not repaint";
    // Compared exactly: at rest the values must not creep further down, even where this could not
    // be seen.
    EXPECT_EQ (meter.getLeft().barDb, rested.barDb);
    EXPECT_EQ (meter.getLeft().peakDb, rested.peakDb);
}

TEST (StereoMeter, PaintsBarsPeaksAndClipLightsMirrored)
{
    TestMeter test;
    auto& meter = test.meter;
    const auto bands = bandColours();

    // Before any level: empty tracks, unlit frames, the scale in the middle.
    auto image = UiTest::render (meter);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 5, 5), frameColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 35, 5), frameColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, leftBarX + 2, barTop + 160), trackColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 15, 100), scaleColour)) << "scale at x 10 to 30";
    // The scale covers x 10 to 29, so the pixels at 9 and 30 are the inner edges of the two
    // tracks.
    EXPECT_EQ (UiTest::pixelAt (image, 9, 100), trackColour);
    EXPECT_EQ (UiTest::pixelAt (image, 30, 100), trackColour);

    // Left: -6 dB once, then 20 updates of silence (still within the hold):
    // the bar falls to -18 dB while the peak line stays at -6 dB.
    // Right: 0 dB throughout, clip lit.
    meter.setSignalLevels (linear (-6.0f), 1.0f, 40, false, true);
    // 20 updates lower the bar by 20 x 0.6 = 12 dB, from -6 to -18, and use 800 of the 3000 ms of
    // hold.
    for (int i = 0; i < 20; ++i)
        meter.setSignalLevels (0.0f, 1.0f, 40, false, true);
    ASSERT_NEAR (meter.getLeft().barDb, -18.0f, 1e-3f);

    image = UiTest::render (meter);
    UiTest::saveSnapshot (image, "left-falling-right-full-clip");

    // Left bar: -18 dB is 0.6388889 of 170 rows: it shows rows 61 to 169 of the picture.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, leftBarX + 2, barTop + 60), trackColour));
    // The bar uncovers its picture from below and does not squeeze it: 0.6388889 x 170 is about
    // 109 rows, so row 61 is the top one. It shows the colour it has in the full picture, band 61
    // / 17 = 3.
    EXPECT_EQ (UiTest::pixelAt (image, leftBarX + 2, barTop + 61), bands[3]);
    EXPECT_EQ (UiTest::pixelAt (image, leftBarX + 2, barTop + 169), bands[9]);
    // Its peak line: -6 dB is 0.8796 of the height, (1 - 0.8796) x 170 = 20.46: row 20, band 20 / 17 = 1.
    EXPECT_EQ (UiTest::pixelAt (image, leftBarX, barTop + 20), bands[1]);
    EXPECT_EQ (UiTest::pixelAt (image, leftBarX + 5, barTop + 20), bands[1]);
    // Rows 19 and 21 show the track, so the peak line is a single pixel high.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, leftBarX + 2, barTop + 19), trackColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, leftBarX + 2, barTop + 21), trackColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, leftBarX + 6, barTop + 20), trackColour)) << "one bar wide";

    // Right bar full, mirrored onto the right track; clip light centred on the right frame only.
    EXPECT_EQ (UiTest::pixelAt (image, rightBarX, barTop), bands[0]);
    EXPECT_EQ (UiTest::pixelAt (image, rightBarX + 5, barTop + 169), bands[9]);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, rightBarX - 1, barTop + 100), trackColour));
    // The right frame covers x 30 to 39, and the 8 wide light on it x 31 to 38.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 34, 4), lightColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 30, 4), frameColour)) << "the light is 8 wide, centred on the 10-wide frame";
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 4, 4), frameColour)) << "left unlit";

    // The same at 2x, from the 2x pictures.
    const auto image2x = UiTest::render (meter, 2.0f);
    EXPECT_EQ (UiTest::pixelAt (image2x, leftBarX + 2, barTop + 61, 2.0f), bands[3]);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image2x, 34, 4, 2.0f), lightColour));
}

// The strip is 170 high, so each of the ten bands is 17. The colours are read when the meter is
// set up, before any level arrives.
TEST (StereoMeter, PeakLineTakesTheBandColourOfItsHeight)
{
    TestMeter test;
    const auto bands = bandColours();
    EXPECT_EQ (test.meter.getSegmentHeight(), 17);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ (test.meter.getSegmentColours()[k], bands[k]) << k;

    // A steady 0 dB: full bars, peak lines at the top in the colour of band 0.
    test.meter.setSignalLevels (1.0f, 1.0f, 40, false, false);
    const auto image = UiTest::render (test.meter);
    EXPECT_EQ (UiTest::pixelAt (image, leftBarX, barTop), bands[0]);
    EXPECT_EQ (UiTest::pixelAt (image, rightBarX + 5, barTop), bands[0]);
}

// A picture that cannot supply ten bands must still give a usable meter. A small bitmap lends its
// own colour to all ten segments, while an empty picture or a drawing leads to a fixed fallback
// colour. The segment height is a tenth of the picture height but at least 1, so a height of 8
// gives 1 and not 0.
TEST (StereoMeter, BarPictureTooSmallForTenBandsDrawsInOneColour)
{
    struct Case
    {
        const char* what;
        // Fills the picture passed in, if the case needs a bitmap, and returns the handle for the
        // meter. The drawing leaves that picture untouched.
        std::function<std::shared_ptr<MVImage> (MRImage&)> bar;
        juce::Colour expected;
        int segmentHeight;
        juce::Point<int> peakLine; // where the held 0 dB peak line starts; none for an empty picture
    };
    const juce::Colour plain (0xff30c0f0);
    const auto drawing =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="170" viewBox="0 0 6 170"><rect width="6" height="170" fill="#ff0000"/></svg>)";
    // The peak line starts where the bar is centred on its track. A width of 4 gives x (10 - 4) /
    // 2 = 3, and a height of 8 gives y 13 + (172 - 8) / 2 = 95.
    const Case cases[] = {
        { "four pixels wide",
          [&] (MRImage& p) {
              p = UiTest::filmStrip (4, 170, { plain });
              return UiTest::handleTo (p);
          },
          plain,
          17,
          { 3, 14 } },
        { "eight pixels high",
          [&] (MRImage& p) {
              p = UiTest::filmStrip (6, 8, { plain });
              return UiTest::handleTo (p);
          },
          plain,
          1,
          { 2, 95 } },
        { "empty picture",
          [] (MRImage& p) {
              p = MRImage();
              return UiTest::handleTo (p);
          },
          juce::Colour (RoomcraftColours::morvekGreen),
          1,
          {} },
        { "a drawing",
          [&] (MRImage&) { return UiTest::handleToSvg (drawing); },
          juce::Colour (RoomcraftColours::morvekGreen),
          17,
          { 2, 14 } },
    };

    for (const auto& c : cases)
    {
        TestMeter test;
        MRImage picture;
        juce::Rectangle<int> bounds (0, 0, 40, 185);
        // The fixture has already set the meter up with the ten band strip. This second call has
        // to replace the colours and the segment height from the first.
        test.meter.InitIt (bounds, &test.track, c.bar (picture), &test.clipFrame, &test.clipLight, UiTest::handleTo (test.scale), {},
                           { 0, 13 });

        EXPECT_EQ (test.meter.getSegmentHeight(), c.segmentHeight) << c.what;
        for (const auto& colour : test.meter.getSegmentColours())
            EXPECT_EQ (colour, c.expected) << c.what;

        // A held 0 dB peak above a falling bar: the line shows in that colour.
        test.meter.setSignalLevels (1.0f, 1.0f, 40, false, false);
        // 30 updates lower the bar to -18 dB but use only 1200 ms of the hold, so the peak line
        // still stands at 0 dB, clear of the bar. The pixel read below therefore belongs to the
        // line.
        for (int i = 0; i < 30; ++i)
            test.meter.setSignalLevels (0.0f, 0.0f, 40, false, false);
        const auto image = UiTest::render (test.meter);
        UiTest::saveSnapshot (image, c.what);
        // The origin stands for no line to check, as the empty picture has none.
        if (! c.peakLine.isOrigin())
        {
            EXPECT_EQ (UiTest::pixelAt (image, c.peakLine.x, c.peakLine.y), c.expected) << c.what;
        }
    }
}

TEST (StereoMeter, BandsOfAPictureWithoutItsOneTimesBitmapAreReadFromTheOneItHas)
{
    TestMeter test;
    MRImage only2x;
    auto images = test.bar.getImages();
    // Takes only the 2x bitmap over. The segment height must still come out as 17, in units of the
    // component, although a band fills 34 pixel rows of that bitmap.
    only2x.addImageForScale (2.0f, images[2.0f]);
    juce::Rectangle<int> bounds (0, 0, 40, 185);
    test.meter.InitIt (bounds, &test.track, UiTest::handleTo (only2x), &test.clipFrame, &test.clipLight, UiTest::handleTo (test.scale), {},
                       { 0, 13 });

    const auto bands = bandColours();
    EXPECT_EQ (test.meter.getSegmentHeight(), 17);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ (test.meter.getSegmentColours()[k], bands[k]) << k;
}

// Draws the meter with the pictures built into the binary and saves images to look at. Little is
// checked by number: only that the bar picture exists and that the held peak ends up well above
// the falling bar. The store is declared before the meter because the meter is given bitmaps that
// belong to it.
TEST (StereoMeter, SnapshotsWithTheProductsPictures)
{
    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    const auto bar = store.getMVImageByName ("Meter_green_png");
    ASSERT_NE (bar, nullptr);

    MVStereoMeter meter;
    juce::Rectangle<int> bounds (16, 17, 40, 185);
    meter.InitIt (bounds, store.getMVImageByName ("Meter_bckg_png")->bitmap, bar, store.getMVImageByName ("Peak_bckg_png")->bitmap,
                  store.getMVImageByName ("Peak_red_png")->bitmap, store.getMVImageByName ("Scale_svg"), { 0, 0 }, { 0, 13 });

    struct Shot
    {
        const char* name;
        float leftDb, rightDb;
        bool clipLeft, clipRight;
    };
    // The levels go up from shot to shot on both sides. A rising level shows at once, so one
    // update per shot is enough; in falling order the bars would sink by just 0.6 dB each time and
    // miss the levels in the names.
    const Shot shots[] = {
        { "silent", -1000.0f, -1000.0f, false, false },
        { "minus-40-and-minus-20", -40.0f, -20.0f, false, false },
        { "minus-6-and-minus-1", -6.0f, -1.0f, false, false },
        { "full-clip-lit", 0.0f, 0.0f, true, true },
    };
    for (const auto& shot : shots)
    {
        // The -1000 dB of the silent shot is far below the smallest float, so linear returns 0 for
        // it.
        meter.setSignalLevels (linear (shot.leftDb), linear (shot.rightDb), 40, shot.clipLeft, shot.clipRight);
        UiTest::saveSnapshot (UiTest::render (meter, 2.0f), shot.name);
    }

    // A falling bar under its held peak line.
    for (int i = 0; i < 25; ++i)
        meter.setSignalLevels (linear (-40.0f), linear (-30.0f), 40, true, false);
    const auto image = UiTest::render (meter, 2.0f);
    UiTest::saveSnapshot (image, "falling-under-held-peaks");
    EXPECT_GT (meter.getLeft().peakDb, meter.getLeft().barDb + 10.0f);
}

//==============================================================================
class StereoMeterOnScreen : public OnScreenTest
{
};

// The callback has to run once for each press, whichever part of the meter is hit. The window is
// declared after the meter and so is destroyed before it.
TEST_F (StereoMeterOnScreen, ClickAnywhereOnTheMeterCallsItsOwner)
{
    TestMeter test;
    auto& meter = test.meter;
    meter.setSignalLevels (1.0f, 1.0f, 40, true, true);

    const OnScreenWindow window (meter);
    ASSERT_TRUE (window.isReady());

    int clicks = 0;
    meter.onMouseDown = [&] { ++clicks; };

    // On a lit bar, on the scale, on a clip light: each reaches the meter.
    const juce::Point<int> spots[] = { { leftBarX + 3, barTop + 80 }, { 20, 90 }, { 34, 4 } };
    for (const auto& spot : spots)
    {
        const auto before = clicks;
        ASSERT_TRUE (UserMouse::moveTo (meter, spot));
        // Waits for exactly one more call, so a press that does not reach the meter ends the test
        // here with the spot in the message.
        ASSERT_TRUE (UserMouse::press ([&] { return clicks == before + 1; })) << spot.toString();
        // The button has to be up again before the next spot, or the following move would be a
        // drag.
        ASSERT_TRUE (UserMouse::release ([&] { return ! meter.isMouseButtonDown(); }));
    }

    // Without a callback a click does nothing.
    meter.onMouseDown = nullptr;
    // The mouse still rests on the last spot. With no callback to count, the button state shows
    // that the press arrived, and the count has to stay at 3.
    ASSERT_TRUE (UserMouse::press ([&] { return meter.isMouseButtonDown(); }));
    ASSERT_TRUE (UserMouse::release ([&] { return ! meter.isMouseButtonDown(); }));
    EXPECT_EQ (clicks, 3);
}
