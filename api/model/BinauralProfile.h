/*
 * Describes a JSON object by a table of keys and members that Model walks to read and write it. A
 * missing or null key leaves its property untouched, so isSet() tells an absent value from a real
 * one.
 */
#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** One binaural profile of the backend's list. */
class BinauralProfile : public Model<BinauralProfile>
{
public:
    Property<int64_t> id;
    Property<int64_t> binauralId;
    Property<int64_t> version;
    Property<std::string> name;
    Property<std::string> zipFileLink;
    Property<std::string> zipFileMD5;
    Property<std::string> binFileBaseName;
    // get() gives false both for a flag that was never set and for one sent as false; isSet()
    // separates the two.
    Property<bool> isDefaultProfile;
    Property<bool> isUserProfile;

    // A property that is missing from this table is neither read nor written.
    static auto fields()
    {
        return std::make_tuple (
            field ("id", &BinauralProfile::id),
            field ("binauralId", &BinauralProfile::binauralId),
            field ("version", &BinauralProfile::version),
            field ("name", &BinauralProfile::name),
            field ("zipFileLink", &BinauralProfile::zipFileLink),
            field ("zipFileMD5", &BinauralProfile::zipFileMD5),
            field ("binFileBaseName", &BinauralProfile::binFileBaseName),
            field ("isDefaultProfile", &BinauralProfile::isDefaultProfile),
            field ("isUserProfile", &BinauralProfile::isUserProfile));
    }
};
} // namespace org::openapitools::client::model
