#pragma once

#include "api/model/BinauralProfile.h"
#include "api/model/HeadphoneCompensationsBundle.h"
#include "api/model/HeadphoneEmulationPreview.h"
#include "api/model/News.h"
#include "api/model/RoomPreview.h"
#include "api/model/SoftwareUpdate.h"
#include "api/model/User.h"
#include "content/ContentDescriptions.h"

/** The backend's answers turned into the content catalogue's records. Fields
    the answer lacks give the model's defaults. */
namespace BackendRecords
{
SpaceContentDescription toSpacePreview (const org::openapitools::client::model::RoomPreview& entry);
HeadphonesContentDescription toHeadphonesPreview (const org::openapitools::client::model::HeadphoneEmulationPreview& entry);
BinauralProfileDescription toBinauralProfile (const org::openapitools::client::model::BinauralProfile& entry);
HeadphoneCompensationBundleDescription toCompensationsBundle (const org::openapitools::client::model::HeadphoneCompensationsBundle& entry);
NewsDescription toNews (const org::openapitools::client::model::News& answer);

/** The link is kept only when it is an https address. */
SoftwareUpdateDescription toSoftwareUpdate (const org::openapitools::client::model::SoftwareUpdate& answer);

/** The login record of a login answer; the empty record when the answer holds
    no token. The user id is "0" when the answer names no user. */
TokensDescription toTokens (const org::openapitools::client::model::User& answer, const juce::String& userName);

/** Whether a text the backend hands out may be used as an address to fetch. */
bool isSecureAddress (const juce::String& address);
} // namespace BackendRecords
