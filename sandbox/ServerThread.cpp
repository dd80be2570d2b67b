#include "sandbox/ServerThread.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tovra::sandbox {

namespace {

// Connections the kernel keeps waiting for the server to accept them (capped by net.core.somaxconn).
constexpr int kListenBacklog = 1024;

// httplib serves each connection on one worker for as long as the connection lasts, and its own pool has a fixed
// number of them (one less than the cores, at least eight). A handful of clients that trickle their request a
// byte at a time would hold every worker and every other client would wait. This pool starts a worker whenever
// none is free, up to a bound far above what a bench and a few stuck clients need; a slow client then holds only
// its own worker and hears nothing until its read times out.
class GrowingThreadPool : public httplib::TaskQueue {
public:
    static constexpr std::size_t kMaxWorkers = 256;

    ~GrowingThreadPool() override { shutdown(); }

    void enqueue(std::function<void()> task) override {
        const std::lock_guard lock(fMutex);
        fTasks.push_back(std::move(task));
        if (fIdle < fTasks.size() && fWorkers.size() < kMaxWorkers) {
            fWorkers.emplace_back([this] { work(); });
        } else {
            fWake.notify_one();
        }
    }

    // Runs what was queued, then ends every worker (as httplib's own pool does).
    void shutdown() override {
        {
            const std::lock_guard lock(fMutex);
            fShutdown = true;
        }
        fWake.notify_all();
        for (std::thread& worker : fWorkers) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

private:
    void work() {
        std::unique_lock lock(fMutex);
        for (;;) {
            ++fIdle;
            fWake.wait(lock, [this] { return !fTasks.empty() || fShutdown; });
            --fIdle;
            if (fTasks.empty()) {
                return; // shut down with nothing left to do
            }
            std::function<void()> task = std::move(fTasks.front());
            fTasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex fMutex; // guards everything below
    std::condition_variable fWake;
    std::deque<std::function<void()>> fTasks;
    std::vector<std::thread> fWorkers;
    std::size_t fIdle = 0;
    bool fShutdown = false;
};

} // namespace

ServerThread::ServerThread(std::unique_ptr<httplib::Server> server) : fHttp(std::move(server)) {
    if (!fHttp) {
        throw std::invalid_argument("ServerThread needs a server");
    }
}

ServerThread::~ServerThread() {
    stop();
}

void ServerThread::bind(int port, std::string_view role) {
    if (fBound) {
        throw std::logic_error("The " + std::string(role) + " is already bound");
    }
    if (port < 0 || port > 65535) {
        throw BindError("The " + std::string(role) + " cannot listen on port " + std::to_string(port) +
                            ": not a port number",
                        "not a port number");
    }
    errno = 0;
    const int bound = port == 0 ? fHttp->bind_to_any_port(kHost) : (fHttp->bind_to_port(kHost, port) ? port : -1);
    if (bound <= 0) {
        const int error = errno;
        const std::string cause = std::string(error != 0 ? std::strerror(error) : "the address cannot be bound") +
                                  (error == EADDRINUSE ? " (another program holds the port)" : "");
        throw BindError("The " + std::string(role) + " cannot listen on " + kHost + ":" + std::to_string(port) + ": " +
                            cause,
                        cause);
    }
    fPort = bound;
    fRole = role;
    fBound = true;
}

void ServerThread::run() {
    if (!fBound) {
        throw std::logic_error("The server must be bound before it runs");
    }
    if (fThread.joinable()) {
        throw std::logic_error("The " + fRole + " is already running");
    }
    fLoopEnded = false;
    fThread = std::thread([this] {
        fHttp->listen_after_bind();
        fLoopEnded = true;
    });
    // Callers hand the address out at once, so answer only once the server takes connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fHttp->is_running()) {
        if (fLoopEnded || std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("The " + fRole + " did not start on " + kHost + ":" + std::to_string(fPort));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ServerThread::start(int port, std::string_view role) {
    if (fThread.joinable()) {
        throw std::logic_error("The " + std::string(role) + " is already running");
    }
    bind(port, role);
    run();
}

void ServerThread::stop() {
    // httplib closes its listening socket only when its listen loop ends. A server that was bound but never run
    // runs that loop for a moment, or its port would go on accepting connections that nobody ever answers.
    if (fBound && !fThread.joinable()) {
        try {
            run();
        } catch (const std::exception&) {
            // The loop did not come up in time; what follows still ends it once it does.
        }
    }
    fBound = false;
    if (!fThread.joinable()) {
        return;
    }
    // httplib's stop() acts only on a running loop: one still coming up would miss it and never end.
    while (!fHttp->is_running() && !fLoopEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fHttp->stop();
    fThread.join();
}

std::string ServerThread::url(std::string_view path) const {
    return "http://" + std::string(kHost) + ":" + std::to_string(fPort) + std::string(path);
}

std::unique_ptr<httplib::Server> makeSandboxHttpServer() {
    auto http = std::make_unique<httplib::Server>();
    // stop() waits for every open connection's keep-alive wait to run out: a bench left open would hold a stop
    // for httplib's default five seconds. A client reconnects when it finds the connection closed.
    http->set_keep_alive_timeout(1);
    // The listening socket, for widening its backlog below.
    auto listening = std::make_shared<std::atomic<socket_t>>(INVALID_SOCKET);
    // httplib asks for SO_REUSEPORT by default, which lets a second server bind a port that is already listening
    // and share its connections. A taken port must be an error, so only SO_REUSEADDR (a quick restart) stays.
    http->set_socket_options([listening](socket_t sock) {
        const int yes = 1;
        // Should this fail, a quick restart may find the port still held by the last run's closed connections,
        // and the bind that follows says so clearly: the result needs no handling of its own.
        static_cast<void>(setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)));
        listening->store(sock);
    });
    // httplib listens with a backlog of 5: of many connections opened at once (a payment system that sends the
    // same call on several, a bench that does so on purpose) the rest would wait a second for their handshake to
    // be tried again, or be lost. The queue is made once the socket listens, and listen() on a listening socket
    // only sets its backlog anew.
    http->new_task_queue = [listening] {
        if (const socket_t sock = listening->load(); sock != INVALID_SOCKET) {
            // Failing, the server still serves with httplib's own backlog.
            static_cast<void>(::listen(sock, kListenBacklog));
        }
        return new GrowingThreadPool();
    };
    return http;
}

std::optional<std::string> readBodyWithin(const httplib::ContentReader& reader, const httplib::Response& response,
                                          std::size_t limit, bool& tooLarge) {
    tooLarge = false;
    std::string body;
    const bool read = reader([&](const char* data, std::size_t length) {
        if (length > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    tooLarge = tooLarge || response.status == 413;
    return read ? std::optional<std::string>(std::move(body)) : std::nullopt;
}

void answerAndClose(httplib::Response& response, int status, std::string body, const std::string& contentType) {
    response.status = status;
    response.set_header("Connection", "close");
    // httplib keeps a connection open whatever a handler says, and ends it only when writing an answer fails. So
    // the answer goes out through a provider that writes all of it and then reports a failure: the client gets
    // the whole answer, and the server closes the connection instead of reading on.
    auto text = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(text->size(), contentType.c_str(),
                                  [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      sink.write(text->data() + offset, length);
                                      return false;
                                  });
}

} // namespace tovra::sandbox
