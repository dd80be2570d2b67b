#pragma once

#include "client/uJSONRequester.h"

#include <string_view>

namespace tovra {

// Reaches the requester's private single exchange and log writer, which its public calls are built on.
class RequesterProbe {
public:
    static TTovraJsonResponse execute(TTovraRequester& requester, const TRequestOptions& options) {
        TTovraJsonResponse response;
        requester.ExecuteRequest(options, response);
        return response;
    }

    static void writeLog(TTovraRequester& requester, std::string_view text) { requester.WriteLog(text); }
};

} // namespace tovra
