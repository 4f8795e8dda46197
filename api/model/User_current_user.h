#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The logged-in user inside a login answer. */
class User_current_user : public Model<User_current_user>
{
public:
    Property<int32_t> uid;
    Property<std::vector<std::string>> roles;
    Property<std::string> name;

    static auto fields()
    {
        return std::make_tuple (
            field ("uid", &User_current_user::uid),
            field ("roles", &User_current_user::roles),
            field ("name", &User_current_user::name));
    }
};
} // namespace org::openapitools::client::model
