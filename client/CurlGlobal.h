#pragma once

namespace tovra {

// The HTTP library's process-wide set-up and clean-up. Create exactly one at the start of main(), before any
// thread starts and before the first requester, and keep it until every requester is gone. Throws
// std::runtime_error when the library cannot be set up.
class CurlGlobal {
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

} // namespace tovra
