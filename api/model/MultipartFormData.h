#pragma once

#include "api/model/HttpContent.h"
#include "api/model/IHttpBody.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** A multipart/form-data body. Its boundary is a random (version 4) UUID. */
class MultipartFormData : public IHttpBody
{
public:
    /** Throws the UUID library's entropy error when the system's random device fails. */
    MultipartFormData();
    ~MultipartFormData() override;

    void writeTo (std::ostream& stream) override;

    /** Appends the part; a later part of the same name replaces the earlier one
        in the index only, and both are written. */
    virtual void add (std::shared_ptr<HttpContent> content);
    virtual std::string getBoundary();
    virtual std::shared_ptr<HttpContent> getContent (const std::string& name) const;
    virtual bool hasContent (const std::string& name) const;

private:
    std::vector<std::shared_ptr<HttpContent>> m_Contents;
    std::string m_Boundary;
    std::map<std::string, std::shared_ptr<HttpContent>> m_ContentLookup;
};
} // namespace org::openapitools::client::model
