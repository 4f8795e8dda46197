/*
 * Converts single values between C++ types, JSON and the text parts of a multipart body. Model
 * calls these overloads for each row of its property table, and the property's type selects the
 * overload. The JSON readers report a misfit by returning false and also store a fallback value,
 * which Model then puts into the property. Multipart values pass through makeTextPart on the way
 * out and readAll on the way in.
 */
#include "api/model/ModelBase.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace org::openapitools::client::model
{
ModelBase::ModelBase() = default;
ModelBase::~ModelBase() = default;

// This flag is separate from the one in each Property, which is what Model tests when it writes.
bool ModelBase::isSet() const
{
    return m_IsSet;
}

//==============================================================================
web::json::value ModelBase::toJson (int32_t value) { return web::json::value::number (value); }
web::json::value ModelBase::toJson (int64_t value) { return web::json::value::number (value); }
web::json::value ModelBase::toJson (double value) { return web::json::value::number (value); }
web::json::value ModelBase::toJson (bool value) { return web::json::value::boolean (value); }
web::json::value ModelBase::toJson (const std::string& value) { return web::json::value::string (value); }

// Accepts whole numbers from -2147483648 to 2147483647. A number parsed as a double, such as 2.5,
// is refused here, whereas the 64-bit reader truncates it.
bool ModelBase::fromJson (const web::json::value& json, int32_t& value)
{
    // A wider integer would otherwise wrap into a different, valid-looking id.
    if (json.is_integer() && json.as_number().is_int32())
    {
        value = json.as_number().to_int32();
        return true;
    }
    value = 0;
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, int64_t& value)
{
    // Setting 0 first gives every refusal below the same fallback.
    value = 0;
    if (! json.is_number())
        return false;

    const auto& number = json.as_number();
    if (number.is_integral())
    {
        // Integers from 2^63 upwards can be held by the JSON number as unsigned but not by
        // int64_t, so 9223372036854775808 is refused.
        if (! number.is_int64())
            return false;
        value = number.to_int64();
        return true;
    }

    // Converting a double outside the 64-bit range is undefined; treat it as a misfit.
    const double truncated = std::trunc (number.to_double());
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The upper bound is exclusive because 2^63 is itself one too many, while -2^63 is still
    // valid. The negated form also refuses NaN, for which both comparisons are false. With 2.75
    // the truncated value 2 passes, and -2.75 gives -2.
    if (! (truncated >= -limit && truncated < limit))
        return false;

    value = static_cast<int64_t> (truncated);
    return true;
}

bool ModelBase::fromJson (const web::json::value& json, double& value)
{
    if (json.is_number())
    {
        value = json.as_double();
        return true;
    }
    // NaN marks a misfit, since 0 could be a real value. It compares unequal even to itself, so
    // callers have to test it with std::isnan.
    value = std::numeric_limits<double>::quiet_NaN();
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, bool& value)
{
    // Only true and false are accepted; the number 1 or the text "true" is a misfit and gives
    // false.
    if (json.is_boolean())
    {
        value = json.as_bool();
        return true;
    }
    value = false;
    return false;
}

bool ModelBase::fromJson (const web::json::value& json, std::string& value)
{
    if (json.is_string())
    {
        value = json.as_string();
        return true;
    }
    // Clearing removes any text the caller's variable held before, so a misfit never leaves an old
    // value behind.
    value.clear();
    return false;
}

//==============================================================================
std::shared_ptr<HttpContent> ModelBase::makeTextPart (const std::string& name, const std::string& text, const std::string& contentType)
{
    auto content = std::make_shared<HttpContent>();
    content->setName (name);
    content->setContentDisposition ("form-data");
    content->setContentType (contentType);
    // The stream holds its own copy of the text, so the part stays valid after the caller's string
    // is gone.
    content->setData (std::make_shared<std::stringstream> (text));
    return content;
}

namespace
{
// Uses default stream formatting, so a bool becomes 1 or 0, not true or false.
template <typename T>
std::string streamed (T value)
{
    std::stringstream text;
    text << value;
    return text.str();
}

template <typename T>
bool extract (const std::string& text, T& value)
{
    std::stringstream stream (text);
    stream >> value;
    return true;
}
} // namespace

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, bool value, const std::string& contentType)
{
    return makeTextPart (name, streamed (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, int32_t value, const std::string& contentType)
{
    return makeTextPart (name, streamed (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, int64_t value, const std::string& contentType)
{
    return makeTextPart (name, streamed (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, double value, const std::string& contentType)
{
    return makeTextPart (name, streamed (value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::toHttpContent (const std::string& name, const std::string& value, const std::string& contentType)
{
    return makeTextPart (name, value, contentType);
}

// Returns the whole content from its start, wherever an earlier reader left the shared stream, and
// leaves the position at the end. A part without data gives an empty string. The part itself must
// not be null.
std::string ModelBase::readAll (const std::shared_ptr<HttpContent>& content)
{
    auto data = content->getData();
    if (data == nullptr)
        return {};

    // Without clearing the state, a stream whose fail bit is set would ignore the rewind.
    data->clear();
    data->seekg (0, std::ios_base::beg);
    return std::string (std::istreambuf_iterator<char> (*data), std::istreambuf_iterator<char>());
}

// The null test has to come first: && then skips readAll, which would dereference the pointer, and
// value keeps what it held.
bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, bool& value)
{
    return content != nullptr && extract (readAll (content), value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, int32_t& value)
{
    return content != nullptr && extract (readAll (content), value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, int64_t& value)
{
    return content != nullptr && extract (readAll (content), value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, double& value)
{
    return content != nullptr && extract (readAll (content), value);
}

bool ModelBase::fromHttpContent (std::shared_ptr<HttpContent> content, std::string& value)
{
    if (content == nullptr)
        return false;
    // The text is taken whole, since extraction with >> would stop at the first white space and
    // turn "Studio A" into "Studio".
    value = readAll (content);
    return true;
}

bool ModelBase::fromString (const std::string& text, int64_t& value)
{
    return extract (text, value);
}
} // namespace org::openapitools::client::model
