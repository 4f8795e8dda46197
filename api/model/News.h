#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The current news item. */
class News : public Model<News>
{
public:
    Property<int64_t> id;
    Property<std::string> title;
    Property<std::string> subtitle;
    Property<std::string> text;
    Property<std::string> link;
    Property<std::string> link_text;
    Property<std::string> photoUrls;
    Property<std::string> previewImage;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &News::id),
            field ("title", &News::title),
            field ("subtitle", &News::subtitle),
            field ("text", &News::text),
            field ("link", &News::link),
            field ("link_text", &News::link_text),
            field ("photoUrls", &News::photoUrls),
            field ("previewImage", &News::previewImage));
    }
};
} // namespace org::openapitools::client::model
