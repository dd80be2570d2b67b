#include "tests/support/LoopbackServer.h"

#include <stdexcept>
#include <utility>

namespace tovra::test {

namespace {

std::unique_ptr<httplib::Server> checked(std::unique_ptr<httplib::Server> server) {
    if (!server || !server->is_valid()) {
        throw std::runtime_error("The loopback server could not be set up (certificate or key rejected)");
    }
    return server;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : fScheme(std::move(scheme)), fThread(checked(std::move(server))) {
    // Recorded once the answer is ready: the server reads a request's body only after the pre-routing stage, so a
    // request recorded there would always show an empty body.
    fThread.http().set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(fMutex);
        fRequests.push_back({request.method, request.version, request.path, request.headers, request.body});
    });
    fThread.bind(0, "loopback server");
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::start() {
    if (fStarted) {
        throw std::logic_error("The loopback server has been started before");
    }
    fStarted = true;
    fThread.run();
}

void LoopbackServer::stop() {
    fThread.stop();
}

std::string LoopbackServer::url(std::string_view path) const {
    return url("127.0.0.1", path);
}

std::string LoopbackServer::url(std::string_view host, std::string_view path) const {
    return fScheme + "://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(fMutex);
    return fRequests;
}

RecordedRequest LoopbackServer::lastRequest() const {
    const std::lock_guard lock(fMutex);
    if (fRequests.empty()) {
        throw std::runtime_error("No request has reached the loopback server");
    }
    return fRequests.back();
}

} // namespace tovra::test
