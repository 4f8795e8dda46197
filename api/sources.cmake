# The REST client's sources, relative to this folder. Kept in one list so the
# thread-sanitizer build of tests/api/tsan compiles exactly the same files.
set(AURALITH_API_SOURCES
  api/ApiClient.cpp
  api/ApiConfiguration.cpp
  api/ApiException.cpp
  api/ApiOperation.cpp
  api/BinauralprofilesApi.cpp
  api/CompensationsApi.cpp
  api/CompensationsbundleApi.cpp
  api/HeadphonesApi.cpp
  api/NewsApi.cpp
  api/RoomsApi.cpp
  api/StatusApi.cpp
  api/TrackApi.cpp
  api/UpdateApi.cpp
  api/UserApi.cpp
  model/HttpContent.cpp
  model/JsonBody.cpp
  model/ModelBase.cpp
  model/MultipartFormData.cpp)
