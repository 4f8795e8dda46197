/*
 * Describes a catalogue entry, with its nested categories and tags, by a table that Model walks to
 * read and write it. Properties keep their own set flags, so a key that the backend leaves out
 * stays distinguishable from an empty text, 0 or false. Nothing is checked against other
 * properties.
 */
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
/** One headphone model of the backend's catalogue of simulations. */
class HeadphoneEmulationPreview : public Model<HeadphoneEmulationPreview>
{
public:
    Property<int64_t> id;
    Property<int64_t> version;
    Property<std::string> compatibility;
    Property<bool> coreContent;
    Property<bool> autoDownload;
    // The list is replaced as a whole when its key is read; new entries are not added to the old
    // ones.
    Property<std::vector<int32_t>> available_versions;
    Property<std::string> name;
    Property<std::string> description;
    Property<std::string> summary;
    Property<std::string> previewImageLarge;
    Property<std::string> TileImage;
    // Keys are case-sensitive, so this property and previewImageLarge have to keep their different
    // capitals.
    Property<std::string> PreviewImage;
    Property<std::string> BigImage;
    // Copying this list copies the shared pointers, so both lists then refer to the same Category
    // objects.
    Property<std::vector<std::shared_ptr<Category>>> category;
    Property<std::vector<std::shared_ptr<Tag>>> tags;
    // A value above 2147483647 does not fit: it is stored as 0 and fromJson returns false.
    Property<int32_t> created;
    Property<int32_t> updated;
    Property<int32_t> author_id;
    Property<std::string> author_name;
    Property<int32_t> sort;

    // The order of the rows sets the order of multipart parts. It has no effect on JSON output,
    // where members are sorted by key and BigImage comes before author_id.
    static auto fields()
    {
        return std::make_tuple (
            field ("id", &HeadphoneEmulationPreview::id),
            field ("version", &HeadphoneEmulationPreview::version),
            field ("compatibility", &HeadphoneEmulationPreview::compatibility),
            field ("coreContent", &HeadphoneEmulationPreview::coreContent),
            field ("autoDownload", &HeadphoneEmulationPreview::autoDownload),
            field ("available_versions", &HeadphoneEmulationPreview::available_versions),
            field ("name", &HeadphoneEmulationPreview::name),
            field ("description", &HeadphoneEmulationPreview::description),
            field ("summary", &HeadphoneEmulationPreview::summary),
            field ("previewImageLarge", &HeadphoneEmulationPreview::previewImageLarge),
            field ("TileImage", &HeadphoneEmulationPreview::TileImage),
            field ("PreviewImage", &HeadphoneEmulationPreview::PreviewImage),
            field ("BigImage", &HeadphoneEmulationPreview::BigImage),
            field ("category", &HeadphoneEmulationPreview::category),
            field ("tags", &HeadphoneEmulationPreview::tags),
            field ("created", &HeadphoneEmulationPreview::created),
            field ("updated", &HeadphoneEmulationPreview::updated),
            field ("author_id", &HeadphoneEmulationPreview::author_id),
            field ("author_name", &HeadphoneEmulationPreview::author_name),
            field ("sort", &HeadphoneEmulationPreview::sort));
    }
};
} // namespace org::openapitools::client::model
