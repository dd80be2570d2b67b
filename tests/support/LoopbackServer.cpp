#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace tovra::test {

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : fServer(std::move(server)), fScheme(std::move(scheme)) {
    if (!fServer->is_valid()) {
        throw std::runtime_error("The loopback server could not be set up (certificate or key rejected)");
    }
    // Recorded once the answer is ready: the server reads a request's body only after the pre-routing stage, so a
    // request recorded there would always show an empty body.
    fServer->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(fMutex);
        fRequests.push_back({request.method, request.version, request.path, request.headers, request.body});
    });
    fPort = fServer->bind_to_any_port("127.0.0.1");
    if (fPort <= 0) {
        throw std::runtime_error("The loopback server could not bind to 127.0.0.1");
    }
}

LoopbackServer::~LoopbackServer() {
    // httplib closes its listening socket only when its listen loop ends. A server that was never started runs
    // that loop for a moment, or its port would go on accepting connections that nobody ever answers.
    if (!fStarted) {
        try {
            start();
        } catch (const std::exception&) {
            // The loop did not come up in time; stop() below still ends it once it does.
        }
    }
    stop();
}

void LoopbackServer::start() {
    if (fStarted) {
        throw std::logic_error("The loopback server has been started before");
    }
    fStarted = true;
    fThread = std::thread([this] {
        fServer->listen_after_bind();
        fLoopEnded = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fServer->is_running()) {
        if (fLoopEnded || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("The loopback server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop() {
    if (!fThread.joinable()) {
        return;
    }
    // httplib's stop() acts only on a running loop; one that has not come up yet would never end.
    while (!fServer->is_running() && !fLoopEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fServer->stop();
    fThread.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return url("127.0.0.1", path);
}

std::string LoopbackServer::url(std::string_view host, std::string_view path) const {
    return fScheme + "://" + std::string(host) + ":" + std::to_string(fPort) + std::string(path);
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
