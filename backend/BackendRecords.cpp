#include "backend/BackendRecords.h"

#include "core/Utf8Text.h"

namespace model = org::openapitools::client::model;

namespace BackendRecords
{
namespace
{
/** Backend text that is not valid UTF-8 counts as missing: the framework's
    string operations read past the end of a broken sequence. */
juce::String text (const model::Property<std::string>& property)
{
    return morvek::stringFromUtf8OrEmpty (property.get().data(), property.get().size());
}

template <typename Entry>
juce::int32 categoryBits (const Entry& entry)
{
    juce::int32 sum = 0;
    for (const auto& category : entry.category.get())
        if (category != nullptr)
            sum += category->cid.get();
    return sum;
}
} // namespace

SpaceContentDescription toSpacePreview (const model::RoomPreview& entry)
{
    SpaceContentDescription record;
    record.ID = entry.id.get();
    record.Sort = static_cast<juce::int64> (entry.sort.get());
    record.Version = static_cast<juce::int32> (static_cast<juce::uint32> (static_cast<juce::uint64> (entry.version.get())));
    record.DescriptionType = SpaceContentDescription::previewOnly;
    record.autoDownload = entry.autoDownload.get();
    record.Category = categoryBits (entry);
    record.Name = text (entry.name);
    record.Tooltip = text (entry.summary);
    record.DefaultPlaybackSystem = 0;
    record.TileImage = text (entry.TileImage);
    record.ReverbLength = static_cast<float> (entry.reverb_length.get());
    record.PreviewDialogImage = text (entry.previewImageLarge);
    record.PreviewDialogText = text (entry.description);
    record.CapturedBy = text (entry.author_name);
    return record;
}

HeadphonesContentDescription toHeadphonesPreview (const model::HeadphoneEmulationPreview& entry)
{
    HeadphonesContentDescription record;
    record.ID = entry.id.get();
    record.Version = static_cast<juce::int32> (static_cast<juce::uint32> (static_cast<juce::uint64> (entry.version.get())));
    record.DescriptionType = HeadphonesContentDescription::previewOnly;
    record.Sort = static_cast<juce::int64> (entry.sort.get());
    record.autoDownload = entry.autoDownload.get();
    record.Category = categoryBits (entry);
    record.Name = text (entry.name);
    record.Tooltip = text (entry.summary);
    record.TileImage = text (entry.TileImage);
    record.CapturedBy = text (entry.author_name);
    record.PreviewDialogImage = text (entry.previewImageLarge);
    record.PreviewDialogText = text (entry.description);
    record.BinFileBaseName = BaseContentDescription::universal_bin_file_base;
    return record;
}

BinauralProfileDescription toBinauralProfile (const model::BinauralProfile& entry)
{
    BinauralProfileDescription record;
    record.ID = entry.id.get();
    record.binauralId = entry.binauralId.get();
    record.Version = entry.version.get();
    record.Name = text (entry.name);
    record.BinFileBaseName = text (entry.binFileBaseName);
    record.zipFileLink = text (entry.zipFileLink);
    record.isDefaultProfile = entry.isDefaultProfile.get();
    record.isUserProfile = entry.isUserProfile.get();
    return record;
}

HeadphoneCompensationBundleDescription toCompensationsBundle (const model::HeadphoneCompensationsBundle& entry)
{
    HeadphoneCompensationBundleDescription record;
    record.ID = entry.id.get();
    record.Version = entry.version.get();
    record.Name = text (entry.name);
    record.zipFileLink = text (entry.zipFileLink);
    return record;
}

NewsDescription toNews (const model::News& answer)
{
    NewsDescription record;
    // Until the catalogue compares it with the stored item, a news item
    // counts as read.
    record.WasRead = true;
    record.ID = answer.id.get();
    record.Title = text (answer.title);
    record.Text = text (answer.text);
    record.Subtitle = text (answer.subtitle);
    record.ImgName = text (answer.photoUrls);
    record.Link = text (answer.link);
    record.LinkText = text (answer.link_text);
    return record;
}

SoftwareUpdateDescription toSoftwareUpdate (const model::SoftwareUpdate& answer)
{
    SoftwareUpdateDescription record;
    record.version.fromString (text (answer.version));
    const auto link = text (answer.link);
    // The user is sent to this address to fetch an installer.
    if (isSecureAddress (link))
        record.link = link;
    record.description = text (answer.description);
    return record;
}

TokensDescription toTokens (const model::User& answer, const juce::String& userName)
{
    TokensDescription record;
    // Without a token every later request would go out unauthenticated while
    // the program shows the user as logged in.
    if (answer.token.get().empty())
        return record;

    const auto& user = answer.current_user.get();
    record.loginSuccessful = true;
    record.token = text (answer.token);
    record.logoutToken = text (answer.logout_token);
    record.username = userName;
    record.userId = juce::String (user != nullptr ? user->uid.get() : 0);
    record.hrttfTrainingLink = text (answer.hrtf_training_link);
    record.accountLink = text (answer.account_link);
    record.privacyLink = text (answer.privacy_link);
    record.onlineGuideLink = text (answer.online_guide_link);
    record.onlineSupportLink = text (answer.online_support_form);
    return record;
}

bool isSecureAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("https://") && address.length() > 8;
}
} // namespace BackendRecords
