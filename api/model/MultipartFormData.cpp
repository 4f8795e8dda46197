#include "api/model/MultipartFormData.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace org::openapitools::client::model
{
MultipartFormData::MultipartFormData()
    : m_Boundary (boost::uuids::to_string (boost::uuids::random_generator()()))
{
}

MultipartFormData::~MultipartFormData() = default;

std::string MultipartFormData::getBoundary()
{
    return m_Boundary;
}

void MultipartFormData::add (std::shared_ptr<HttpContent> content)
{
    m_Contents.push_back (content);
    m_ContentLookup[content->getName()] = content;
}

bool MultipartFormData::hasContent (const std::string& name) const
{
    return m_ContentLookup.find (name) != m_ContentLookup.end();
}

std::shared_ptr<HttpContent> MultipartFormData::getContent (const std::string& name) const
{
    const auto found = m_ContentLookup.find (name);
    return found == m_ContentLookup.end() ? nullptr : found->second;
}

void MultipartFormData::writeTo (std::ostream& stream)
{
    for (const auto& content : m_Contents)
    {
        stream << "\r\n--" << m_Boundary << "\r\n";

        stream << "Content-Disposition: " << content->getContentDisposition();
        if (! content->getName().empty())
            stream << "; name=\"" << content->getName() << "\"";
        if (! content->getFileName().empty())
            stream << "; filename=\"" << content->getFileName() << "\"";
        stream << "\r\n";

        if (! content->getContentType().empty())
            stream << "Content-Type: " << content->getContentType() << "\r\n";

        stream << "\r\n";

        if (auto data = content->getData())
        {
            data->clear();
            data->seekg (0, std::ios_base::end);
            const auto length = static_cast<std::streamsize> (data->tellg());
            data->seekg (0, std::ios_base::beg);

            std::string bytes (static_cast<size_t> (std::max<std::streamsize> (length, 0)), '\0');
            data->read (bytes.data(), static_cast<std::streamsize> (bytes.size()));
            stream.write (bytes.data(), data->gcount());
        }
    }

    stream << "\r\n--" << m_Boundary << "--\r\n";
}
} // namespace org::openapitools::client::model
