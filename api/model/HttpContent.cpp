/*
 * Stores the headers and data of one body part and writes the data out on request. The data is a
 * shared stream with a single read position, so writing it or reading it elsewhere moves that
 * position for every holder.
 */
#include "api/model/HttpContent.h"

#include <algorithm>
#include <iterator>

namespace org::openapitools::client::model
{
HttpContent::HttpContent() = default;
HttpContent::~HttpContent() = default;

std::string HttpContent::getContentDisposition() const { return m_ContentDisposition; }
void HttpContent::setContentDisposition (const std::string& value) { m_ContentDisposition = value; }

std::string HttpContent::getName() const { return m_Name; }
void HttpContent::setName (const std::string& value) { m_Name = value; }

std::string HttpContent::getFileName() const { return m_FileName; }
void HttpContent::setFileName (const std::string& value) { m_FileName = value; }

std::string HttpContent::getContentType() const { return m_ContentType; }
void HttpContent::setContentType (const std::string& value) { m_ContentType = value; }

std::shared_ptr<std::istream> HttpContent::getData() const { return m_Data; }
void HttpContent::setData (const std::shared_ptr<std::istream>& value) { m_Data = value; }

void HttpContent::writeTo (std::ostream& stream)
{
    // A part without data writes nothing.
    if (m_Data == nullptr)
        return;

    // seekg does nothing while the fail bit is set, so the state left by an earlier read is
    // cleared first.
    m_Data->clear();
    m_Data->seekg (0, std::ios_base::beg);
    // Stream buffer iterators copy raw characters; formatted reading would skip white space.
    std::copy (std::istreambuf_iterator<char> (*m_Data),
               std::istreambuf_iterator<char>(),
               std::ostreambuf_iterator<char> (stream));
}
} // namespace org::openapitools::client::model
