#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The software release the backend announces. */
class SoftwareUpdate : public Model<SoftwareUpdate>
{
public:
    Property<int32_t> id;
    Property<std::string> name;
    Property<std::string> version;
    Property<std::string> description;
    Property<std::string> link;
    Property<int32_t> updated;

    static auto fields()
    {
        return std::make_tuple (
            field ("id", &SoftwareUpdate::id),
            field ("name", &SoftwareUpdate::name),
            field ("version", &SoftwareUpdate::version),
            field ("description", &SoftwareUpdate::description),
            field ("link", &SoftwareUpdate::link),
            field ("updated", &SoftwareUpdate::updated));
    }
};
} // namespace org::openapitools::client::model
