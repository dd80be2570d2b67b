#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tovra::sandbox {

// Thrown by ServerThread::bind() and start() when the port cannot be bound. what() names the role and the
// address; cause() says only why ("Address already in use (another program holds the port)"), for an owner whose
// caller already names the server and who words its own message.
class BindError : public std::runtime_error {
public:
    BindError(const std::string& message, const std::string& cause) : std::runtime_error(message), fCause(cause) {}
    const char* cause() const noexcept { return fCause.what(); }

private:
    std::runtime_error fCause; // not a std::string: copying an exception must not throw
};

// An httplib server on 127.0.0.1 and its listening thread: the one start and stop of every server in the sandbox
// and in the tests. It takes any configured server object (an httplib::SSLServer too). Register handlers on
// http() before the server runs; stop() (or destruction) ends the thread. Not itself thread-safe: bind, start
// and stop from one thread.
class ServerThread {
public:
    explicit ServerThread(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>());
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    httplib::Server& http() { return *fHttp; }

    // The only address served: these servers are test peers, never services for the network.
    static constexpr const char* kHost = "127.0.0.1";

    // Binds 127.0.0.1:port (0 for any free port) without serving yet, so that port() holds from here on. Throws
    // BindError naming the role ("merchant") and the address when the port cannot be bound, for example because
    // it is taken, and std::logic_error when already bound.
    void bind(int port, std::string_view role);
    // Serves on the bound port until stop(); returns once the server takes connections. Throws std::logic_error
    // when not bound or already running, std::runtime_error when the server does not come up.
    void run();
    // bind() and run() in one.
    void start(int port, std::string_view role);
    // Stops serving and waits for the thread; once stopped, nobody listens on the port. A server that was bound
    // but never run is closed too.
    void stop();
    bool running() const { return fThread.joinable(); }

    int port() const { return fPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;

private:
    std::unique_ptr<httplib::Server> fHttp;
    std::string fRole;
    std::thread fThread;
    std::atomic<bool> fLoopEnded{false};
    bool fBound = false;
    int fPort = 0;
};

// A server set up as every sandbox server runs: see the definition for each choice.
std::unique_ptr<httplib::Server> makeSandboxHttpServer();

// Reads a request's body through httplib's content reader, up to limit bytes whatever the framing: httplib bounds
// only a body with a Content-Length (by the server's payload limit, which it then reports in response.status),
// and a chunked body would otherwise grow without end. Gives the body, or nothing when it is over either limit
// (tooLarge set) or could not be read.
std::optional<std::string> readBodyWithin(const httplib::ContentReader& reader, const httplib::Response& response,
                                          std::size_t limit, bool& tooLarge);

// Sets an answer after which the server closes the connection. Used after refusing a body: whatever of it was
// not read must never be taken as the next request on the connection.
void answerAndClose(httplib::Response& response, int status, std::string body, const std::string& contentType);

} // namespace tovra::sandbox
