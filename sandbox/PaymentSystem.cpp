#include "sandbox/PaymentSystem.h"

#include "client/FormText.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"
#include "sandbox/CatalogueWriter.h"
#include "sandbox/ServerThread.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::sandbox {

namespace {

constexpr const char* kCataloguePath = "/xml/tovra_api_scenario2.xml";
constexpr const char* kReportPath = "/api/register";
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string jsonAnswer(const std::string& status, const std::string& message) {
    const nlohmann::json body{{"register_status", status}, {"register_message", message}};
    // Decrypted values come from outside and need not be UTF-8: replace what JSON cannot carry.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answerJson(httplib::Response& response, const std::string& status, const std::string& message) {
    response.set_content(jsonAnswer(status, message), kJsonType);
}

// The connection closes after the answer: the part of the body not read must not be taken as a request.
void refuseBody(httplib::Response& response, bool tooLarge) {
    const int status = tooLarge ? 413 : 400;
    answerAndClose(response, status,
                   jsonAnswer(std::to_string(status), tooLarge ? "The request body is over the limit of " +
                                                                     std::to_string(kMaxRequestBytes) +
                                                                     " bytes: a report is a few kilobytes"
                                                               : "The request body could not be read"),
                   kJsonType);
}

// Text as the cipher's Base64 reader takes it: the Base64 alphabet in lines (CR LF or LF), "=" only as padding at
// the end. The length is the cipher's to judge.
bool isBase64Text(std::string_view text) {
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet || padding > 0) {
            return false;
        }
    }
    return padding <= 2;
}

} // namespace

struct PaymentSystem::Impl {
    explicit Impl(PaymentSystemSettings s) : settings(std::move(s)) {}

    void registerHandlers();
    void serveCatalogue(httplib::Response& response);
    void registerReport(const std::vector<FormPair>& form, httplib::Response& response);

    PaymentSystemSettings settings;

    mutable std::mutex mutex; // guards the three below, shared with the server's worker threads
    TTovraScenarioList catalogue;
    std::optional<std::string> fixedBody;
    std::vector<ReceivedReport> reports;

    // Last, so that it stops before the state its handlers use goes.
    ServerThread server{makeSandboxHttpServer()};
};

void PaymentSystem::Impl::registerHandlers() {
    httplib::Server& http = server.http();
    // A report form is a few kilobytes; anything far larger is refused before it is read into memory.
    http.set_payload_max_length(kMaxRequestBytes);
    http.Get(kCataloguePath,
             [this](const httplib::Request&, httplib::Response& response) { serveCatalogue(response); });
    // The body is read here rather than by httplib, which would take a chunked body of any size.
    http.Post(kReportPath, [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        bool tooLarge = false;
        const auto body = readBodyWithin(reader, response, kMaxRequestBytes, tooLarge);
        if (!body) {
            refuseBody(response, tooLarge);
            return;
        }
        std::vector<FormPair> form = readForm(queryOf(request.target));
        if (request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
            std::vector<FormPair> fields = readForm(*body);
            form.insert(form.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
        }
        registerReport(form, response);
    });
    // Every other request (an unknown path, a wrong method, a body over the limit) gets an answer a report client
    // can read too. An answer already set (a refused body's) stays.
    http.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty() || response.content_provider_) {
            return;
        }
        if (response.status == 413) {
            refuseBody(response, true);
        } else if (response.status == 400) {
            answerJson(response, "400", "The request did not arrive whole in time, or is not HTTP");
        } else {
            answerJson(response, std::to_string(response.status),
                       "No such service: " + request.method + " " + request.path);
        }
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        answerJson(response, "500", "The payment system could not handle the request");
    });
}

void PaymentSystem::Impl::serveCatalogue(httplib::Response& response) {
    std::optional<TTovraScenarioList> fromSource;
    if (settings.catalogueSource) {
        fromSource = settings.catalogueSource();
    }
    std::string body;
    {
        const std::lock_guard lock(mutex);
        if (fixedBody) {
            body = *fixedBody;
        } else {
            TTovraScenarioList offered = fromSource ? std::move(*fromSource) : catalogue;
            if (offered.url_reg.empty()) {
                offered.url_reg = server.url(kReportPath);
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

void PaymentSystem::Impl::registerReport(const std::vector<FormPair>& form, httplib::Response& response) {
    const TRSAOpenSSL cipher("", settings.privateKeyFile.string());
    std::array<std::string, 5> values;
    ReceivedReport report;
    std::string problem;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = "param" + std::to_string(i + 1);
        const std::string parameter = "Parameter " + std::to_string(i + 1) + " (" + name + ")";
        const auto named = [&name](const FormPair& pair) { return pair.name == name; };
        const auto field = std::find_if(form.begin(), form.end(), named);
        const std::string crypted = field == form.end() ? std::string() : field->value;
        if (crypted.empty()) {
            problem = parameter + " is missing or empty";
            break;
        }
        // Which of two copies counts would be a guess, and the report is the merchant's record.
        if (std::count_if(form.begin(), form.end(), named) > 1) {
            problem = parameter + " is given more than once";
            break;
        }
        // The cipher's own words for text that is no Base64 are about the RSA step that follows ("data too
        // small"), which would send the merchant looking in the wrong place.
        if (!isBase64Text(crypted)) {
            problem = parameter + " could not be decrypted: it is not Base64";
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
    ServerThread& server = fImpl->server;
    if (server.running()) {
        return;
    }
    const PaymentSystemSettings& settings = fImpl->settings;
    if (settings.host != ServerThread::kHost) {
        throw std::runtime_error("The payment system listens on " + std::string(ServerThread::kHost) +
                                 " only, not on " + settings.host);
    }
    try {
        server.start(settings.port, "payment system");
    } catch (const BindError& failure) {
        // The caller says what failed to start; the message says where and why.
        const std::string where =
            settings.port == 0 ? "No free port on " + settings.host + " could be bound"
                               : "Port " + std::to_string(settings.port) + " on " + settings.host + " cannot be bound";
        throw std::runtime_error(where + ": " + failure.cause());
    }
}

void PaymentSystem::stop() {
    fImpl->server.stop();
}

int PaymentSystem::port() const {
    return fImpl->server.port();
}

std::string PaymentSystem::catalogueUrl() const {
    return fImpl->server.url(kCataloguePath);
}

std::string PaymentSystem::reportUrl() const {
    return fImpl->server.url(kReportPath);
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
