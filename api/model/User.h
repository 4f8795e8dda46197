#pragma once

#include "api/model/Model.h"
#include "api/model/User_current_user.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The answer to a login. */
class User : public Model<User>
{
public:
    Property<std::shared_ptr<User_current_user>> current_user;
    Property<std::string> token;
    Property<std::string> logout_token;
    Property<std::string> crsf_token;
    Property<int32_t> expiresIn;
    Property<std::string> hrtf_training_link;
    Property<std::string> account_link;
    Property<std::string> privacy_link;
    Property<std::string> online_guide_link;
    Property<std::string> online_support_form;

    static auto fields()
    {
        return std::make_tuple (
            field ("current_user", &User::current_user),
            field ("token", &User::token),
            field ("logout_token", &User::logout_token),
            field ("crsf_token", &User::crsf_token),
            field ("expiresIn", &User::expiresIn),
            field ("hrtf_training_link", &User::hrtf_training_link),
            field ("account_link", &User::account_link),
            field ("privacy_link", &User::privacy_link),
            field ("online_guide_link", &User::online_guide_link),
            field ("online_support_form", &User::online_support_form));
    }
};
} // namespace org::openapitools::client::model
