#pragma once

#include "api/model/Model.h"
#include "api/model/Category.h"
#include "api/model/Tag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** One room (a space) of the backend's catalogue. */
class RoomPreview : public Model<RoomPreview>
{
public:
    Property<int64_t> id;
    Property<int64_t> version;
    Property<std::string> compatibility;
    Property<bool> coreContent;
    Property<bool> autoDownload;
    Property<std::vector<int32_t>> available_versions;
    Property<std::string> name;
    Property<std::string> description;
    Property<std::string> summary;
    Property<int64_t> roomSize;
    Property<double> reverb_length;
    Property<std::string> previewImageLarge;
    Property<std::string> TileImage;
    Property<std::string> PreviewImage;
    Property<std::vector<std::shared_ptr<Category>>> category;
    Property<std::vector<std::shared_ptr<Tag>>> tags;
    Property<int32_t> created;
    Property<int32_t> updated;
    Property<int32_t> author_id;
    Property<std::string> author_name;
    Property<int32_t> sort;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &RoomPreview::id),
            field ("version", &RoomPreview::version),
            field ("compatibility", &RoomPreview::compatibility),
            field ("coreContent", &RoomPreview::coreContent),
            field ("autoDownload", &RoomPreview::autoDownload),
            field ("available_versions", &RoomPreview::available_versions),
            field ("name", &RoomPreview::name),
            field ("description", &RoomPreview::description),
            field ("summary", &RoomPreview::summary),
            field ("roomSize", &RoomPreview::roomSize),
            field ("reverb_length", &RoomPreview::reverb_length),
            field ("previewImageLarge", &RoomPreview::previewImageLarge),
            field ("TileImage", &RoomPreview::TileImage),
            field ("PreviewImage", &RoomPreview::PreviewImage),
            field ("category", &RoomPreview::category),
            field ("tags", &RoomPreview::tags),
            field ("created", &RoomPreview::created),
            field ("updated", &RoomPreview::updated),
            field ("author_id", &RoomPreview::author_id),
            field ("author_name", &RoomPreview::author_name),
            field ("sort", &RoomPreview::sort));
    }
};
} // namespace org::openapitools::client::model
