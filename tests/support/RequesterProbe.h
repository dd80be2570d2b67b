#pragma once

#include "client/uJSONRequester.h"

namespace tovra {

// Reaches the requester's private single exchange, which its public calls are built on.
class RequesterProbe {
public:
    static TTovraJsonResponse execute(TTovraRequester& requester, const TRequestOptions& options) {
        TTovraJsonResponse response;
        requester.ExecuteRequest(options, response);
        return response;
    }
};

} // namespace tovra
