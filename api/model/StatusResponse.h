#pragma once

#include "api/model/Model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** The backend's status message; an empty message means it is in order. */
class StatusResponse : public Model<StatusResponse>
{
public:
    Property<int32_t> code;
    Property<std::string> type;
    Property<std::string> message;

    static auto fields()
    {
        return std::make_tuple (
            field ("code", &StatusResponse::code),
            field ("type", &StatusResponse::type),
            field ("message", &StatusResponse::message));
    }
};
} // namespace org::openapitools::client::model
