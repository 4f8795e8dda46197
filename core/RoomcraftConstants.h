#pragma once

#include <juce_core/juce_core.h>

/** The product palette, 32-bit ARGB (alpha in the top byte). */
namespace RoomcraftColours
{
inline constexpr juce::uint32 greyTransparentBcgr = 0xd4707070;
inline constexpr juce::uint32 greyTransparentPreviewBcgr = 0x50141414;
inline constexpr juce::uint32 greyTransparentDisabled = 0xa0707070;
inline constexpr juce::uint32 greyTransparentTileTitle = 0xb2000000;
inline constexpr juce::uint32 greyTransparentTileOverlay = 0x99000000;
inline constexpr juce::uint32 mainGrey = 0xff1c1c1c;
inline constexpr juce::uint32 morvekGreen = 0xff96be0d;
inline constexpr juce::uint32 textLightGrey = 0xffd9d9d9;
inline constexpr juce::uint32 textDisabledClr = 0xff333333;
inline constexpr juce::uint32 textDimmedClr = 0xff8c8c8c;
inline constexpr juce::uint32 textBtnBckClr = 0xff595959;
inline constexpr juce::uint32 menuHighlightedItem = 0xff383838;
inline constexpr juce::uint32 menuBackground = 0xfc161616;
inline constexpr juce::uint32 buttonTextOnGreen = 0xff96be0d;
inline constexpr juce::uint32 scrollHandle = 0xff999999;
inline constexpr juce::uint32 scrollHandleBckgT = 0x40ffffff;
inline constexpr juce::uint32 scrollHandleBckgB = 0x40707070;
inline constexpr juce::uint32 settingsBackground = 0xff1b1b1b;
inline constexpr juce::uint32 settingsBorder = 0xff5c5c5c;
inline constexpr juce::uint32 downloadProgressGrey = 0xff8c8c8c;
inline constexpr juce::uint32 EQgridBackground = 0xff282828;
inline constexpr juce::uint32 EQgridBorder = 0xffacacac;
inline constexpr juce::uint32 EQgridMinor = 0xff474747;
inline constexpr juce::uint32 EQgridMajor = 0xff646464;
inline constexpr juce::uint32 EQPointFillClr = 0xff202020;
inline constexpr juce::uint32 EQtranspGreenCurveFill = 0xb296be0d;
inline constexpr juce::uint32 EQcurveDisabledCurveFill = 0xff333333;
inline constexpr juce::uint32 EQtranspDisabledCurveFill = 0xb2333333;
inline constexpr juce::uint32 soundProfileEditDlgBckgClr1 = 0xff0b0b0b;
inline constexpr juce::uint32 soundProfileEditDlgBckgClr2 = 0xff141414;
inline constexpr juce::uint32 soundProfileEditDlgBorder = 0xff9e9e9e;
inline constexpr juce::uint32 eqSplashTrapsnarentBcgr = 0xd4141414;
} // namespace RoomcraftColours

/** The built-in web links. Their hosts are settings of the build, so each link
    is formed when asked for. All use HTTPS. */
namespace RoomcraftURLs
{
juce::String morvekPage();
juce::String fileBug();
juce::String newBinauralProfile();
juce::String messageBtn();
juce::String createAccount();
juce::String accountOnline();
juce::String forgotPassword();
juce::String usageDataLearnMore();
juce::String onlineGuide();
} // namespace RoomcraftURLs

/** Items of the content browsers' filter and sort boxes, and the display names
    of the space categories. */
inline const juce::StringArray spacesFilterOptionsStr { "All spaces", "Favourites", "Studios", "Consumer", "Live venues", "Other" };
inline const juce::StringArray spacesOrderOptionsStr { "Default", "Name", "Type" };
inline const juce::StringArray headphonesFilterOptionsStr { "All", "Favourites", "Over-ear", "In-ear" };
inline const juce::StringArray headphonesOrderOptionsStr { "Default", "Name", "Type" };
inline const juce::StringArray categories { "None", "Studios", "Consumer", "Live venues", "Other" };

namespace morvek::Roomcraft
{
/** The flat 7-band EQ in the EQ text form: the output EQ's default, the target
    of EQ resets, and the reference for deciding whether an EQ was edited. */
inline constexpr const char* defaultEQStr =
    "[[100.00,0.00,1.00,3,1],[250.00,0.00,1.00,8,1],[500.00,0.00,1.00,8,1],[1000.00,0.00,1.00,8,1],"
    "[2000.00,0.00,1.00,8,1],[4000.00,0.00,1.00,8,1],[10000.00,0.00,1.00,9,1]]";
} // namespace morvek::Roomcraft
