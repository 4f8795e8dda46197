#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The answer to a login-status query; any status other than 0 is a valid login. */
class UserLoginStatus : public Model<UserLoginStatus>
{
public:
    Property<int32_t> status;

    static auto fields()
    {
        return std::make_tuple (
            field ("status", &UserLoginStatus::status));
    }
};
} // namespace org::openapitools::client::model
