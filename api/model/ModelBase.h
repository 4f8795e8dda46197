#pragma once

#include "api/model/HttpContent.h"
#include "api/model/MultipartFormData.h"

#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace org::openapitools::client::model
{
/** Base of every model of the backend's API, with the conversions between
    property values and JSON values or multipart parts.

    JSON reading never throws for a value of the wrong JSON type: the value to
    fill gets a fallback and the result is false. */
class ModelBase
{
public:
    ModelBase();
    virtual ~ModelBase();

    virtual void validate() = 0;
    virtual web::json::value toJson() const = 0;
    virtual bool fromJson (const web::json::value& json) = 0;
    virtual void toMultipart (std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) const = 0;
    virtual bool fromMultiPart (std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) = 0;
    virtual bool isSet() const;

    //==============================================================================
    static web::json::value toJson (int32_t value);
    static web::json::value toJson (int64_t value);
    static web::json::value toJson (double value);
    static web::json::value toJson (bool value);
    static web::json::value toJson (const std::string& value);
    template <typename T>
    static web::json::value toJson (const std::shared_ptr<T>& value);
    template <typename T>
    static web::json::value toJson (const std::vector<T>& value);

    /** An integer outside the 32-bit range does not fit: 0 and false. */
    static bool fromJson (const web::json::value& json, int32_t& value);
    /** Any number fits when its integral part is in the 64-bit range (a fraction
        is cut toward zero); a number outside the range gives 0 and false. */
    static bool fromJson (const web::json::value& json, int64_t& value);
    static bool fromJson (const web::json::value& json, double& value);
    static bool fromJson (const web::json::value& json, bool& value);
    static bool fromJson (const web::json::value& json, std::string& value);
    template <typename T>
    static bool fromJson (const web::json::value& json, std::shared_ptr<T>& value);
    template <typename T>
    static bool fromJson (const web::json::value& json, std::vector<T>& value);

    //==============================================================================
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, bool value, const std::string& contentType = {});
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, int32_t value, const std::string& contentType = {});
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, int64_t value, const std::string& contentType = {});
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, double value, const std::string& contentType = {});
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, const std::string& value, const std::string& contentType = {});
    template <typename T>
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, const std::shared_ptr<T>& value, const std::string& contentType = {});
    template <typename T>
    static std::shared_ptr<HttpContent> toHttpContent (const std::string& name, const std::vector<T>& value, const std::string& contentType = {});

    static bool fromHttpContent (std::shared_ptr<HttpContent> content, bool& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, int32_t& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, int64_t& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, double& value);
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, std::string& value);
    template <typename T>
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, std::shared_ptr<T>& value);
    template <typename T>
    static bool fromHttpContent (std::shared_ptr<HttpContent> content, std::vector<T>& value);

    static bool fromString (const std::string& text, int64_t& value);

protected:
    static std::shared_ptr<HttpContent> makeTextPart (const std::string& name, const std::string& text, const std::string& contentType);
    static std::string readAll (const std::shared_ptr<HttpContent>& content);

    bool m_IsSet = false;
};

//==============================================================================
template <typename T>
web::json::value ModelBase::toJson (const std::shared_ptr<T>& value)
{
    return value == nullptr ? web::json::value::null() : value->toJson();
}

template <typename T>
web::json::value ModelBase::toJson (const std::vector<T>& value)
{
    std::vector<web::json::value> elements;
    elements.reserve (value.size());
    for (const auto& element : value)
        elements.push_back (toJson (element));
    return web::json::value::array (elements);
}

template <typename T>
bool ModelBase::fromJson (const web::json::value& json, std::shared_ptr<T>& value)
{
    if (value == nullptr)
        value = std::make_shared<T>();
    return value->fromJson (json);
}

template <typename T>
bool ModelBase::fromJson (const web::json::value& json, std::vector<T>& value)
{
    if (! json.is_array())
        return false;

    bool ok = true;
    for (const auto& item : json.as_array())
    {
        T element {};
        ok = fromJson (item, element) && ok;
        value.push_back (std::move (element));
    }
    return ok;
}

template <typename T>
std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, const std::shared_ptr<T>& value, const std::string& contentType)
{
    if (value == nullptr)
        return std::make_shared<HttpContent>();
    return makeTextPart (name, value->toJson().serialize(), contentType);
}

template <typename T>
std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, const std::vector<T>& value, const std::string& contentType)
{
    return makeTextPart (name, toJson (value).serialize(), contentType);
}

template <typename T>
bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, std::shared_ptr<T>& value)
{
    if (content == nullptr)
        return false;
    if (value == nullptr)
        value = std::make_shared<T>();
    return value->fromJson (web::json::value::parse (readAll (content)));
}

template <typename T>
bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, std::vector<T>& value)
{
    if (content == nullptr)
        return false;

    const auto json = web::json::value::parse (readAll (content));
    if (json.is_array())
        return fromJson (json, value);

    T element {};
    const bool ok = fromJson (json, element);
    value.push_back (std::move (element));
    return ok;
}
} // namespace org::openapitools::client::model
