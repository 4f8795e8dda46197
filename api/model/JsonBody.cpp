/*
 * Keeps its own copy of the JSON value, so later changes by the caller do not reach the body.
 */
#include "api/model/JsonBody.h"

namespace org::openapitools::client::model
{
JsonBody::JsonBody (const web::json::value& value) : m_Json (value) {}

JsonBody::~JsonBody() = default;

void JsonBody::writeTo (std::ostream& stream)
{
    m_Json.serialize (stream);
}
} // namespace org::openapitools::client::model
