#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** A catalogue tag. */
class Tag : public Model<Tag>
{
public:
    Property<int64_t> id;
    Property<std::string> name;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &Tag::id),
            field ("name", &Tag::name));
    }
};
} // namespace org::openapitools::client::model
