#pragma once

#include "api/api/ApiClient.h"
#include "api/model/RoomPreview.h"
#include "api/model/ContentDownloadLink.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's rooms: the catalogue of spaces and the package link of one. */
class RoomsApi
{
public:
    explicit RoomsApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~RoomsApi();

    pplx::task<std::vector<std::shared_ptr<model::RoomPreview>>> findAllRooms (std::string userAgent) const;
    pplx::task<std::shared_ptr<model::ContentDownloadLink>> downloadRoomData (int64_t roomId, std::string userAgent) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api
