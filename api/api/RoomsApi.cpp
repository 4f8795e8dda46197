/*
 * Fetches the list of rooms and, for a single id, the link to its content. Each method pairs a
 * constant operation description with the shared client, which must not be null, and returns the
 * task of callOperation.
 */
#include "api/api/RoomsApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation findAllRoomsOperation { "RoomsApi", "findAllRooms", "GET", "/rooms", {"application/json"}, {}, AnswerLimits::catalogue };
const ApiOperation downloadRoomDataOperation { "RoomsApi", "downloadRoomData", "GET", "/rooms/id/{roomId}/download", {"application/json"}, {}, AnswerLimits::record };
} // namespace

RoomsApi::RoomsApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

RoomsApi::~RoomsApi() = default;

pplx::task<std::vector<std::shared_ptr<model::RoomPreview>>> RoomsApi::findAllRooms (std::string userAgent) const
{
    return callOperation<std::vector<std::shared_ptr<model::RoomPreview>>> (*m_ApiClient, findAllRoomsOperation, {}, userAgent);
}

pplx::task<std::shared_ptr<model::ContentDownloadLink>> RoomsApi::downloadRoomData (int64_t roomId, std::string userAgent) const
{
    // The key must match the placeholder in the path: room 7 asks for /rooms/id/7/download. The
    // user agent is passed on here as well as for the list.
    return callOperation<std::shared_ptr<model::ContentDownloadLink>> (*m_ApiClient, downloadRoomDataOperation, { { "roomId", roomId } }, userAgent);
}
} // namespace org::openapitools::client::api
