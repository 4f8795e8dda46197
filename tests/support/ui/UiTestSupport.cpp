/*
 * Lets a test body drive the JUCE message loop by hand and work with components between the steps.
 * dispatchPending drains the queue and returns, while pumpUntil sleeps between messages until its
 * condition or deadline ends the wait. The control helpers look a control up by tag and change it
 * so that its listeners have run before they return. Images from render go to pixelAt and
 * inkBounds, which need the scale that render was given to map between logical and physical
 * pixels.
 */
#include "support/ui/UiTestSupport.h"

namespace juce
{
// JUCE's own step of its Linux message loop (what its plug-in wrappers call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace UiTest
{
namespace
{
/** Wakes the message loop at least this often while a test waits on it. */
class Heartbeat : private juce::Timer
{
public:
    Heartbeat() { startTimer (10); }
    ~Heartbeat() override { stopTimer(); }

private:
    // Empty on purpose: delivering the timer message is what makes the blocking dispatch in
    // pumpUntil return.
    void timerCallback() override {}
};
} // namespace

void dispatchPending()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool pumpUntil (const std::function<bool()>& condition, double maxSeconds)
{
    const Heartbeat heartbeat;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + maxSeconds * 1000.0;
    // The condition comes first, so one that already holds returns true without dispatching
    // anything, and queued messages stay queued.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        // Passing false sleeps until a message arrives. Without the heartbeat a quiet queue would
        // keep the deadline from being checked.
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

juce::Component* findControl (juce::Component& root, juce::int64 tag)
{
    // Depth first, parent before children: when two controls share a tag, the first one met in
    // child order wins.
    if (auto* tagged = dynamic_cast<MVControlBase*> (&root); tagged != nullptr && tagged->tag == tag)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* found = findControl (*child, tag))
            return found;

    return nullptr;
}

void click (juce::Component& root, juce::int64 tag)
{
    // triggerClick only posts the click, so the button's listeners run in the dispatch that
    // follows.
    control<juce::Button> (root, tag).triggerClick();
    dispatchPending();
}

void setSliderValue (juce::Component& root, juce::int64 tag, double value)
{
    control<juce::Slider> (root, tag).setValue (value, juce::sendNotificationSync);
}

void selectComboItem (juce::Component& root, juce::int64 tag, int itemId)
{
    control<juce::ComboBox> (root, tag).setSelectedId (itemId, juce::sendNotificationSync);
}

std::vector<ControlAction> RecordingControlsListener::actionsOf (juce::int64 tag) const
{
    std::vector<ControlAction> actions;
    for (const auto& event : events)
        if (event.tag == tag)
            actions.push_back (event.action);
    return actions;
}

//==============================================================================
juce::Image render (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::Colour pixelAt (const juce::Image& image, int logicalX, int logicalY, float scale)
{
    // The half pixel aims at the middle: at scale 2, logical 3 gives 3.5 * 2 = 7, one of its
    // physical pixels 6 and 7.
    return image.getPixelAt ((int) (((float) logicalX + 0.5f) * scale), (int) (((float) logicalY + 0.5f) * scale));
}

juce::Rectangle<float> inkBounds (const juce::Image& image, float scale)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The bounds start inside out, so the first inked pixel sets all four, and right stays -1 when
    // there is none.
    int left = pixels.width, top = pixels.height, right = -1, bottom = -1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 64)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    if (right < 0)
        return {};
    // The right and bottom edges are exclusive, hence the + 1: inked columns 4 to 7 at scale 2
    // become 4 to 8, then 2 to 4 logical.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1).toFloat() / scale;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto close = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= tolerance; };
    return close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue())
           && close (a.getAlpha(), b.getAlpha());
}

juce::File snapshotFolder()
{
    return juce::File (AURALITH_UI_SNAPSHOT_DIR);
}

juce::File saveSnapshot (const juce::Image& image, const juce::String& state)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Separators are replaced first because createLegalFileName would drop a slash: "Size/2 on"
    // becomes "Size_2-on".
    const auto clean = [] (juce::String text) { return juce::File::createLegalFileName (text.replaceCharacters ("/ ", "_-")); };
    const auto suite = test != nullptr ? clean (test->test_suite_name()) : juce::String ("NoTest");
    const auto name = (test != nullptr ? clean (test->name()) + "-" : juce::String()) + clean (state) + ".png";

    const auto file = snapshotFolder().getChildFile (suite).getChildFile (name);
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old snapshot has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && image.isValid() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}
//==============================================================================
MRImage filmStrip (int width, int frameHeight, const std::vector<juce::Colour>& colours)
{
    MRImage picture;
    for (const auto scale : { 1, 2 })
    {
        juce::Image strip (juce::Image::ARGB, width * scale, frameHeight * scale * (int) colours.size(), true);
        juce::Graphics g (strip);
        for (size_t frame = 0; frame < colours.size(); ++frame)
        {
            g.setColour (colours[frame]);
            // With frameHeight 20 at scale 2, frame 1 fills rows 40 to 79.
            g.fillRect (0, (int) frame * frameHeight * scale, width * scale, frameHeight * scale);
        }
        picture.addImageForScale ((float) scale, strip);
    }
    return picture;
}

std::shared_ptr<MVImage> handleTo (MRImage& picture)
{
    auto handle = std::make_shared<MVImage>();
    handle->kind = MVImage::bitmapPicture;
    handle->bitmap = &picture;
    return handle;
}

std::shared_ptr<MVImage> handleToSvg (const juce::String& svgText)
{
    auto xml = juce::parseXML (svgText);
    // Text that is not well-formed XML gives a null handle. XML whose root is not an svg element
    // still gives a handle, with a null drawable.
    if (xml == nullptr)
        return {};

    auto handle = std::make_shared<MVImage>();
    handle->kind = MVImage::vectorDrawable;
    handle->drawable = juce::Drawable::createFromSVG (*xml);
    return handle;
}

const std::vector<juce::Colour>& frameColours()
{
    // Any two of these differ by 255 in at least one channel, far beyond the default tolerance of
    // near.
    static const std::vector<juce::Colour> colours { juce::Colour (0xffff0000), juce::Colour (0xff00ff00), juce::Colour (0xff0000ff),
                                                     juce::Colour (0xffffff00), juce::Colour (0xffff00ff), juce::Colour (0xff00ffff) };
    return colours;
}
} // namespace UiTest
