// Answers of the backend, parsed by the REST client's own result parser and
// turned into the catalogue's records as the facade does (which catches every
// exception of the client).
#include "FuzzTarget.h"

#include "api/api/ApiOperation.h"
#include "api/model/ContentDownloadLink.h"
#include "api/model/StatusResponse.h"
#include "api/model/UserLoginStatus.h"
#include "backend/BackendRecords.h"
#include "core/Utf8Text.h"

namespace
{
namespace api = org::openapitools::client::api;
namespace model = org::openapitools::client::model;

// Handed to the parser along with the text; nothing in this target sends a request with it.
const api::ApiOperation operation { "FuzzApi", "fuzz", "GET", "/fuzz", { "application/json" }, {} };

// The caller's Result decides which model the same text is read as; the content type is fixed, so
// the JSON path is the one exercised.
template <typename Result>
Result parse (const std::string& text)
{
    return api::detail::ResultParser<Result>::parse (operation, "application/json", text);
}

// For answers that are arrays. An exception from one conversion leaves the loop, so the entries
// after it are not converted for that input.
template <typename Model, typename Convert>
void eachOf (const std::string& text, Convert convert)
{
    for (const auto& entry : parse<std::vector<std::shared_ptr<Model>>> (text))
        convert (*entry);
}
} // namespace

AURALITH_FUZZ_TARGET (backend_answer)
{
    // The first byte picks the reader, so an empty input has nothing to pick with.
    if (size < 1)
        return 0;

    // Built with an explicit length: the input has no terminator, and zero bytes inside it stay
    // part of the text.
    const std::string text (reinterpret_cast<const char*> (data + 1), size - 1);
    try
    {
        // Remainders 0 to 3 read arrays, 4 to 9 a single object. A first byte of 0x17 is 23, so it
        // picks case 3.
        switch (data[0] % 10)
        {
            case 0: eachOf<model::RoomPreview> (text, BackendRecords::toSpacePreview); break;
            case 1: eachOf<model::HeadphoneEmulationPreview> (text, BackendRecords::toHeadphonesPreview); break;
            case 2: eachOf<model::BinauralProfile> (text, BackendRecords::toBinauralProfile); break;
            case 3: eachOf<model::HeadphoneCompensationsBundle> (text, BackendRecords::toCompensationsBundle); break;
            case 4: BackendRecords::toNews (*parse<std::shared_ptr<model::News>> (text)); break;
            case 5: BackendRecords::toSoftwareUpdate (*parse<std::shared_ptr<model::SoftwareUpdate>> (text)); break;
            case 6: BackendRecords::toTokens (*parse<std::shared_ptr<model::User>> (text), "user"); break;
            // No record is made of this model here, so the field is read directly.
            case 7: parse<std::shared_ptr<model::UserLoginStatus>> (text)->status.get(); break;
            case 8:
            {
                // Held in a named variable so the model outlives the reference taken into it on
                // the next line.
                const auto answer = parse<std::shared_ptr<model::StatusResponse>> (text);
                const auto& message = answer->message.get();
                morvek::stringFromUtf8OrEmpty (message.data(), message.size());
                break;
            }
            // Reached by remainder 9 alone. The link goes through the same UTF-8 conversion as the
            // message above before its address is checked.
            default:
            {
                const auto answer = parse<std::shared_ptr<model::ContentDownloadLink>> (text);
                const auto& link = answer->zipFileLink.get();
                BackendRecords::isSecureAddress (morvek::stringFromUtf8OrEmpty (link.data(), link.size()));
                break;
            }
        }
    }
    catch (const std::exception&)
    {
        // The facade catches every exception of the client and reports no answer.
    }
    return 0;
}
