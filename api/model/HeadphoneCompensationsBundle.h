/*
 * Maps one JSON object of the bundle list to properties through the table that Model walks for
 * reading and writing.
 */
#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** One entry of the backend's list of headphone-compensation packages. */
class HeadphoneCompensationsBundle : public Model<HeadphoneCompensationsBundle>
{
public:
    Property<int64_t> id;
    // A number with a fraction is cut towards zero, so 3.7 is read as 3; text in this place makes
    // fromJson return false and stores 0.
    Property<int64_t> version;
    Property<std::string> name;
    Property<std::string> zipFileLink;
    Property<std::string> zipFileMD5;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &HeadphoneCompensationsBundle::id),
            field ("version", &HeadphoneCompensationsBundle::version),
            field ("name", &HeadphoneCompensationsBundle::name),
            field ("zipFileLink", &HeadphoneCompensationsBundle::zipFileLink),
            field ("zipFileMD5", &HeadphoneCompensationsBundle::zipFileMD5));
    }
};
} // namespace org::openapitools::client::model
