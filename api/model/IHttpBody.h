#pragma once

#include <ostream>

namespace org::openapitools::client::model
{
/** A request body that writes its own bytes. */
class IHttpBody
{
public:
    virtual ~IHttpBody() = default;

    virtual void writeTo (std::ostream& stream) = 0;
};
} // namespace org::openapitools::client::model
