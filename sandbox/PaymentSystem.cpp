#include "sandbox/PaymentSystem.h"

#include "crypto/RSAOpenSSL.h"
#include "sandbox/CatalogueWriter.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tovra::sandbox {

namespace {

constexpr const char* kCataloguePath = "/xml/tovra_api_scenario2.xml";
constexpr const char* kReportPath = "/api/register";
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// httplib's default asks for SO_REUSEPORT, which lets a second server bind a port that is already listening and
// split its traffic: a port in use must be refused instead. SO_REUSEADDR alone only allows a quick restart.
void exclusiveSocketOptions(socket_t sock) {
    int yes = 1;
    // Should this fail, a restart may find the port held for a while by the last run's closed connections, and the
    // bind that follows reports that clearly: the result needs no handling of its own.
    static_cast<void>(setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)));
}

void answerJson(httplib::Response& response, const std::string& status, const std::string& message) {
    const nlohmann::json body{{"register_status", status}, {"register_message", message}};
    // Decrypted values come from outside and need not be UTF-8: replace what JSON cannot carry.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

} // namespace

struct PaymentSystem::Impl {
    explicit Impl(PaymentSystemSettings s) : settings(std::move(s)) {}

    void registerHandlers();
    void serveCatalogue(httplib::Response& response);
    void registerReport(const httplib::Request& request, httplib::Response& response);
    std::string url(const char* path) const {
        return "http://" + settings.host + ":" + std::to_string(boundPort) + path;
    }

    PaymentSystemSettings settings;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> loopEnded{false};
    int boundPort = 0;

    mutable std::mutex mutex; // guards everything below, shared with the server's worker threads
    TTovraScenarioList catalogue;
    std::optional<std::string> fixedBody;
    std::vector<ReceivedReport> reports;
};

void PaymentSystem::Impl::registerHandlers() {
    // A report form is a few kilobytes; anything far larger is refused before it is read into memory.
    server.set_payload_max_length(kMaxRequestBytes);
    server.Get(kCataloguePath,
               [this](const httplib::Request&, httplib::Response& response) { serveCatalogue(response); });
    server.Post(kReportPath, [this](const httplib::Request& request, httplib::Response& response) {
        registerReport(request, response);
    });
    // Every other request (an unknown path, a wrong method) gets an answer a report client can read too.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (response.body.empty()) {
            answerJson(response, std::to_string(response.status),
                       "No such service: " + request.method + " " + request.path);
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        answerJson(response, "500", "The payment system could not handle the request");
    });
}

void PaymentSystem::Impl::serveCatalogue(httplib::Response& response) {
    std::string body;
    {
        const std::lock_guard lock(mutex);
        if (fixedBody) {
            body = *fixedBody;
        } else {
            TTovraScenarioList offered = catalogue;
            if (offered.url_reg.empty()) {
                offered.url_reg = url(kReportPath);
            }
            try {
                body = writeSignedCatalogue(offered, settings.privateKeyFile);
            } catch (const std::exception& failure) {
                response.status = 500;
                response.set_content(failure.what(), "text/plain; charset=utf-8");
                return;
            }
        }
    }
    response.set_content(body, "text/xml; charset=utf-8");
}

void PaymentSystem::Impl::registerReport(const httplib::Request& request, httplib::Response& response) {
    const TRSAOpenSSL cipher("", settings.privateKeyFile.string());
    std::array<std::string, 5> values;
    ReceivedReport report;
    std::string problem;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = "param" + std::to_string(i + 1);
        const std::string crypted = request.get_param_value(name.c_str());
        if (crypted.empty()) {
            problem = "Parameter " + std::to_string(i + 1) + " (" + name + ") is missing or empty";
            break;
        }
        TRSAData data;
        data.CryptedData = crypted;
        cipher.PrivateDecrypt(data);
        if (data.ErrorResult != 0) {
            problem =
                "Parameter " + std::to_string(i + 1) + " (" + name + ") could not be decrypted: " + data.ErrorMessage;
            break;
        }
        values[i] = data.DecryptedData;
    }
    report.url_prepare = values[0];
    report.url_complete = values[1];
    report.service_id = values[2];
    report.merchant_user_id = values[3];
    report.sign = values[4];
    if (problem.empty()) {
        const std::string expected = TTovraRequester::md5(report.merchant_user_id + report.service_id +
                                                          report.url_complete + report.url_prepare);
        report.signMatches = report.sign == expected;
        if (!report.signMatches) {
            problem = "The digest in parameter 5 does not match the four values: expected " + expected;
            if (std::all_of(report.sign.begin(), report.sign.end(), [](char c) { return c >= ' ' && c <= '~'; })) {
                problem += ", received \"" + report.sign + "\"";
            }
        }
    }
    if (problem.empty()) {
        report.register_status = "0";
        report.register_message = "Report registered for merchant user " + report.merchant_user_id;
    } else {
        report.register_status = "1";
        report.register_message = problem;
    }
    answerJson(response, report.register_status, report.register_message);
    const std::lock_guard lock(mutex);
    reports.push_back(std::move(report));
}

PaymentSystem::PaymentSystem(PaymentSystemSettings settings) : fImpl(std::make_unique<Impl>(std::move(settings))) {
    fImpl->catalogue = fImpl->settings.catalogue;
    fImpl->registerHandlers();
}

PaymentSystem::~PaymentSystem() {
    stop();
}

void PaymentSystem::start() {
    if (fImpl->thread.joinable()) {
        return;
    }
    Impl& impl = *fImpl;
    impl.server.set_socket_options(exclusiveSocketOptions);
    if (impl.settings.port == 0) {
        impl.boundPort = impl.server.bind_to_any_port(impl.settings.host);
        if (impl.boundPort <= 0) {
            throw std::runtime_error("No free port on " + impl.settings.host + " could be bound");
        }
    } else {
        if (!impl.server.bind_to_port(impl.settings.host, impl.settings.port)) {
            throw std::runtime_error("Port " + std::to_string(impl.settings.port) + " on " + impl.settings.host +
                                     " is already in use or cannot be bound");
        }
        impl.boundPort = impl.settings.port;
    }
    impl.loopEnded = false;
    impl.thread = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.loopEnded = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!impl.server.is_running()) {
        if (impl.loopEnded || std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("The payment system on " + impl.settings.host + " did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PaymentSystem::stop() {
    Impl& impl = *fImpl;
    if (!impl.thread.joinable()) {
        return;
    }
    // httplib's stop() acts only on a running loop; one still coming up would never end, and the join with it.
    while (!impl.server.is_running() && !impl.loopEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl.server.stop();
    impl.thread.join();
}

int PaymentSystem::port() const {
    return fImpl->boundPort;
}

std::string PaymentSystem::catalogueUrl() const {
    return fImpl->url(kCataloguePath);
}

std::string PaymentSystem::reportUrl() const {
    return fImpl->url(kReportPath);
}

void PaymentSystem::setCatalogue(TTovraScenarioList list) {
    const std::lock_guard lock(fImpl->mutex);
    fImpl->catalogue = std::move(list);
    fImpl->fixedBody.reset();
}

void PaymentSystem::setCatalogueBody(std::string document) {
    const std::lock_guard lock(fImpl->mutex);
    fImpl->fixedBody = std::move(document);
}

std::vector<ReceivedReport> PaymentSystem::reports() const {
    const std::lock_guard lock(fImpl->mutex);
    return fImpl->reports;
}

} // namespace tovra::sandbox
