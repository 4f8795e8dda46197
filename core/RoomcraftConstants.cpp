/*
 * Joins a fixed path to a host from the build settings each time a link is asked for; the account
 * page is the exception, taken whole from those settings.
 */
#include "core/RoomcraftConstants.h"

#include "core/BuildSettings.h"

namespace RoomcraftURLs
{
namespace
{
// Plain joining: the path brings the slash, so a host that ends in one gives a double slash.
juce::String site (const char* path) { return BuildSettings::get().webSiteHost + path; }
juce::String shortLink (const char* path) { return BuildSettings::get().shortLinkHost + path; }
} // namespace

juce::String morvekPage() { return site ("/"); }
juce::String fileBug() { return shortLink ("/auralith-bug"); }
juce::String newBinauralProfile() { return shortLink ("/auralith-binaural-profile"); }
juce::String messageBtn() { return shortLink ("/auralith-contact"); }
juce::String createAccount() { return shortLink ("/auralith-register"); }
juce::String accountOnline() { return BuildSettings::get().accountLoginPage; }
juce::String forgotPassword() { return shortLink ("/auralith-pwd"); }
juce::String usageDataLearnMore() { return site ("/about/privacy"); }
juce::String onlineGuide() { return site ("/support/online-guides/auralith"); }
} // namespace RoomcraftURLs
