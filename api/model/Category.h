#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** A catalogue category; its "cid" values add up to an item's category value. */
class Category : public Model<Category>
{
public:
    Property<int64_t> id;
    Property<std::string> name;
    Property<int32_t> cid;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &Category::id),
            field ("name", &Category::name),
            field ("cid", &Category::cid));
    }
};
} // namespace org::openapitools::client::model
