/*
 * Holds the describing texts of a body part next to a shared input stream with its content. The
 * setters are independent of each other and can be called in any order before writeTo, which sends
 * the data alone and not the describing texts.
 */
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace org::openapitools::client::model
{
/** One part of a multipart/form-data body. */
class HttpContent
{
public:
    HttpContent();
    virtual ~HttpContent();

    virtual std::string getContentDisposition() const;
    virtual void setContentDisposition (const std::string& value);

    virtual std::string getName() const;
    virtual void setName (const std::string& value);

    virtual std::string getFileName() const;
    virtual void setFileName (const std::string& value);

    virtual std::string getContentType() const;
    virtual void setContentType (const std::string& value);

    virtual std::shared_ptr<std::istream> getData() const;
    virtual void setData (const std::shared_ptr<std::istream>& value);

    /** Rewinds the data and copies all of it to the stream. */
    virtual void writeTo (std::ostream& stream);

private:
    std::string m_ContentDisposition;
    std::string m_Name;
    std::string m_FileName;
    std::string m_ContentType;
    // It may be null until setData is called, and it has to be seekable, since writing starts with
    // a rewind.
    std::shared_ptr<std::istream> m_Data;
};
} // namespace org::openapitools::client::model
