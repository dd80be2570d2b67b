// Placeholder until the requester lands.
#include "client/uJSONRequester.h"

namespace tovra {

class HttpClient {};

TTovraRequester::TTovraRequester(RequesterSettings settings)
    : fSettings(std::move(settings)), fIdHTTP(std::make_unique<HttpClient>()) {}

TTovraRequester::~TTovraRequester() = default;

TTovraJsonAnswer TTovraRequester::GetRequest(TTovraAPIParams) { return {}; }

std::string TTovraRequester::md5(std::string_view) { return {}; }

void TTovraRequester::WriteLog(std::string_view) {}

void TTovraRequester::ExecuteRequest(const TRequestOptions&, TTovraJsonResponse& response) {
    response = {};
    response.body = "Response Exception: not implemented";
}

} // namespace tovra
