/*
 * Supplies fonts, default colours, alert windows and scrollbar drawing for the interface. The
 * constructor makes the typefaces once and the font methods share them afterwards:
 * getTypefaceForFont picks a face by family and style, and getLabelFont goes through it to rebuild
 * a label's font. A typeface that could not be made stays null, so the code that uses one checks
 * for that and falls back to the framework. Scrollbars are painted in layers from back to front,
 * with the thumb colour looked up at paint time.
 */
#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

namespace
{
constexpr juce::uint32 alertWindowBackground = 0xff414141;

/** True when text holds word as a whole word, ignoring case. */
bool containsWord (const juce::String& text, const juce::String& word)
{
    // A rejected match does not end the search, which resumes one character further on. With the
    // word "Bold", the text "Semibold Bold" first matches at 4, where the "i" before it fails the
    // test, then at 9, where a space precedes it and the text ends at 13, so the result is true.
    // "Semibold" alone gives false.
    for (auto start = text.indexOfIgnoreCase (word); start >= 0; start = text.indexOfIgnoreCase (start + 1, word))
    {
        const auto end = start + word.length();
        const bool wordStart = start == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[start - 1]);
        const bool wordEnd = end == text.length() || ! juce::CharacterFunctions::isLetterOrDigit (text[end]);
        if (wordStart && wordEnd)
            return true;
    }

    return false;
}

/** A font on a typeface at a point height; the family alone when the
    typeface could not be made. */
juce::Font fontOn (const juce::Typeface::Ptr& typeface, float pointHeight)
{
    if (typeface == nullptr)
        return juce::Font (pointHeight).withPointHeight (pointHeight);

    return juce::Font (typeface).withPointHeight (pointHeight);
}
} // namespace

RoomcraftLookAndFeel::RoomcraftLookAndFeel()
    : helveticaRegularTypeface (RoomcraftFonts::helveticaTypeface (false)),
      helveticaBoldTypeface (RoomcraftFonts::helveticaTypeface (true)),
      interTypeface (RoomcraftFonts::createEmbeddedTypeface (RoomcraftFonts::interRegularResource))
{
    setDefaultSansSerifTypeface (helveticaRegularTypeface);

    // These are defaults for the whole look-and-feel; a component that sets its own colour for the
    // same id still wins.
    setColour (juce::TextButton::textColourOnId, juce::Colour (RoomcraftColours::buttonTextOnGreen));
    setColour (juce::TextButton::textColourOffId, juce::Colour (RoomcraftColours::textLightGrey));
    setColour (juce::TextButton::buttonColourId, juce::Colour (RoomcraftColours::textBtnBckClr));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (RoomcraftColours::scrollHandle));
    setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (RoomcraftColours::morvekGreen));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (alertWindowBackground));
}

RoomcraftLookAndFeel::~RoomcraftLookAndFeel() = default;

juce::Typeface::Ptr RoomcraftLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Inter serves every family but the Helvetica one. There the style decides: "Bold Italic"
    // contains the whole word and gets the bold face, while "Semibold" gets the regular one.
    juce::Typeface::Ptr chosen = interTypeface;
    if (font.getTypefaceName() == RoomcraftFonts::helveticaFamily)
        chosen = containsWord (font.getTypefaceStyle(), "Bold") ? helveticaBoldTypeface : helveticaRegularTypeface;

    // The framework needs a typeface for every font.
    return chosen != nullptr ? chosen : juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font RoomcraftLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return fontOn (helveticaRegularTypeface, 12.0f);
}

juce::Font RoomcraftLookAndFeel::getLabelFont (juce::Label& label)
{
    // The font is rebuilt from a typeface and a height alone, so underline, kerning and horizontal
    // scale set on the label's font are not carried over. The size travels in points because the
    // ratio of points to framework height depends on the typeface. A negative height becomes zero.
    const auto labelFont = label.getFont();
    const auto pointHeight = juce::jmax (0.0f, labelFont.getHeightInPoints());
    return fontOn (getTypefaceForFont (labelFont), pointHeight);
}

juce::AlertWindow* RoomcraftLookAndFeel::createAlertWindow (const juce::String& title,
                                                            const juce::String& message,
                                                            const juce::String& button1,
                                                            const juce::String& button2,
                                                            const juce::String& button3,
                                                            juce::MessageBoxIconType iconType,
                                                            int numButtons,
                                                            juce::Component* associatedComponent)
{
    auto* window =
        juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons, associatedComponent);

    // A top-level window has no parent to inherit a look-and-feel from, so without this it would
    // take the application default instead of matching the component that raised it. With no
    // associated component it keeps that default.
    if (window != nullptr && associatedComponent != nullptr)
        window->setLookAndFeel (&associatedComponent->getLookAndFeel());

    return window;
}

juce::Colour RoomcraftLookAndFeel::hoveredThumbColour (juce::Colour thumb)
{
    // Moves each channel a fifth of the way to white: 100 is 155 short of 255, 0.8 of that is 124,
    // and the result is 131. Results run from 51 to 255, so the narrowing cast cannot wrap. Alpha
    // is kept.
    const auto lighter = [] (juce::uint8 channel) { return (juce::uint8) (int) (255.0f - 0.8f * (float) (255 - channel)); };
    return juce::Colour (lighter (thumb.getRed()), lighter (thumb.getGreen()), lighter (thumb.getBlue()), thumb.getAlpha());
}

void RoomcraftLookAndFeel::drawScrollbar (juce::Graphics& g,
                                          juce::ScrollBar& scrollbar,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          bool isScrollbarVertical,
                                          int thumbStartPosition,
                                          int thumbSize,
                                          bool isMouseOver,
                                          bool)
{
    const auto top = juce::Colour (RoomcraftColours::scrollHandleBckgT), bottom = juce::Colour (RoomcraftColours::scrollHandleBckgB);
    const auto rim = isScrollbarVertical ? juce::ColourGradient (top, 0.0f, (float) y, bottom, 0.0f, (float) height, false)
                                         : juce::ColourGradient (top, (float) x, 0.0f, bottom, (float) width, 0.0f, false);
    g.setGradientFill (rim);
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, 3.0f);

    // The black track is inset by one pixel on each side, leaving the gradient beneath visible as
    // a thin rim. Its corner radius is one less to follow the outer curve, and the clamps keep a
    // very thin bar from getting a negative size.
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0), 2.0f);

    auto thumbColour = scrollbar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver)
        thumbColour = hoveredThumbColour (thumbColour);

    // The thumb is inset by two pixels on each side, clear of the rim. In a vertical bar 10 wide,
    // a thumb starting at 40 with size 30 is drawn from 42, 6 wide and 26 high. A size of 4 or
    // less collapses to zero.
    const auto thumb =
        isScrollbarVertical
            ? juce::Rectangle<int> (x + 2, thumbStartPosition + 2, juce::jmax (width - 4, 0), juce::jmax (thumbSize - 4, 0))
            : juce::Rectangle<int> (thumbStartPosition + 2, y + 2, juce::jmax (thumbSize - 4, 0), juce::jmax (height - 4, 0));
    g.setColour (thumbColour);
    g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
}
