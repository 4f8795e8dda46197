/*
 * Maps a JSON object with a package's link and checksum text to properties, using the table that
 * Model walks.
 */
#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The address of one content package; id and version are 32-bit here. */
class ContentDownloadLink : public Model<ContentDownloadLink>
{
public:
    // An id of 3000000000 does not fit: fromJson then returns false, yet the property counts as
    // set and holds 0.
    Property<int32_t> id;
    Property<int32_t> version;
    Property<std::string> zipFileLink;
    Property<std::string> zipFileMD5;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &ContentDownloadLink::id),
            field ("version", &ContentDownloadLink::version),
            field ("zipFileLink", &ContentDownloadLink::zipFileLink),
            field ("zipFileMD5", &ContentDownloadLink::zipFileMD5));
    }
};
} // namespace org::openapitools::client::model
