#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The body of a login request. */
class UserLoginInfo : public Model<UserLoginInfo>
{
public:
    Property<std::string> username;
    Property<std::string> password;

    static auto fields()
    {
        return std::make_tuple (
            field ("username", &UserLoginInfo::username),
            field ("password", &UserLoginInfo::password));
    }
};
} // namespace org::openapitools::client::model
