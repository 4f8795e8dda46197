#pragma once

#include "api/model/IHttpBody.h"

#include <cpprest/json.h>

namespace org::openapitools::client::model
{
/** A JSON value sent as a request body, serialised without added white space. */
class JsonBody : public IHttpBody
{
public:
    explicit JsonBody (const web::json::value& value);
    ~JsonBody() override;

    void writeTo (std::ostream& stream) override;

private:
    web::json::value m_Json;
};
} // namespace org::openapitools::client::model
