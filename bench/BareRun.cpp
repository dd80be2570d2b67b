#include "bench/BareRun.h"
#include "bench/BareCrypto.h"
#include "bench/BareHttp.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tovra::bench {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

struct Scenario {
    std::int32_t id = 0;
    std::int32_t next = 0;
    std::string name, tovraTransId, amount, merchantTransId, prepareIdTemplate, action, error, errorNote, paydocId,
        secretKey, expectedError;
};

// A JSON member as text: a string as it is, a number or a boolean as written, null and absent as nothing.
std::string member(const nlohmann::json& answer, const char* name) {
    const auto found = answer.find(name);
    if (found == answer.end() || found->is_null()) {
        return {};
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// The catalogue read and checked: its scenarios, or none.
bool loadCatalogue(CURL* easy, const BareRunSettings& settings, BareLog& log, std::vector<Scenario>& scenarios,
                   std::string& version) {
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, settings.catalogueUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    log.write("GET:", settings.catalogueUrl);
    if (curl_easy_perform(easy) != CURLE_OK) {
        return false;
    }
    log.write("Response: ", body);
    if (!validUtf8(body)) {
        return false;
    }
    pugi::xml_document document;
    if (!document.load_buffer_inplace(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) {
        return false;
    }
    const pugi::xml_node root = document.document_element();
    version = root.child_value("version");
    const std::string sign = root.child_value("sign");
    std::size_t count = 0;
    for (pugi::xml_node node = root.child("scenario"); node; node = node.next_sibling("scenario")) {
        ++count;
    }
    scenarios.reserve(count);
    const auto number = [](const char* text) {
        std::int32_t value = 0;
        const std::string_view view(text);
        std::from_chars(view.data(), view.data() + view.size(), value);
        return value;
    };
    for (pugi::xml_node node = root.child("scenario"); node; node = node.next_sibling("scenario")) {
        Scenario& s = scenarios.emplace_back();
        s.id = number(node.child_value("scenario_id"));
        s.name = node.child_value("scenario_name");
        s.tovraTransId = node.child_value("req_tovra_trans_id");
        s.amount = node.child_value("req_amount");
        s.merchantTransId = node.child_value("req_merchant_trans_id");
        s.prepareIdTemplate = node.child_value("req_merchant_prepare_id");
        s.action = node.child_value("req_action");
        s.error = node.child_value("req_error");
        s.errorNote = node.child_value("req_error_note");
        s.paydocId = node.child_value("req_tovra_paydoc_id");
        s.secretKey = node.child_value("req_secret_key");
        s.expectedError = node.child_value("rep_error");
        s.next = number(node.child_value("goto"));
    }

    // The integrity text: version, count, each id with its expected error, each id with its successor.
    std::string text = version + ";" + std::to_string(scenarios.size()) + ";";
    for (const Scenario& s : scenarios) {
        text.append(std::to_string(s.id)).append("=").append(s.expectedError).append(";");
    }
    for (const Scenario& s : scenarios) {
        text.append(std::to_string(s.id)).append("=").append(std::to_string(s.next)).append(";");
    }
    return signMatches(sign, settings.publicKeyFile, md5Hex(text));
}

} // namespace

int bareRun(const BareRunSettings& settings) {
    const std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    CURL* easy = handle.get();
    if (easy == nullptr) {
        return -1;
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
    BareLog log(settings.logFolder);

    std::vector<Scenario> scenarios;
    std::string version;
    if (!loadCatalogue(easy, settings, log, scenarios, version)) {
        return -1;
    }

    // The chains from their heads, each scenario once, as "run every scenario" does.
    const std::size_t count = scenarios.size();
    std::unordered_map<std::int32_t, std::size_t> first;
    first.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        first.emplace(scenarios[i].id, i);
    }
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> successor(count, none);
    std::vector<bool> named(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto found = first.find(scenarios[i].next); scenarios[i].next != 0 && found != first.end()) {
            successor[i] = found->second;
            named[found->second] = named[found->second] || found->second != i;
        }
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < count; ++i) {
        if (!named[i]) {
            starts.push_back(i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (named[i]) {
            starts.push_back(i);
        }
    }

    struct Verdict {
        bool ran = false;
        bool passed = false;
        double seconds = 0;
    };
    std::vector<Verdict> verdicts(count);
    std::string prepareId;
    std::string body;
    std::string answerText;
    std::string logged;
    const auto started = std::chrono::steady_clock::now();
    for (const std::size_t start : starts) {
        for (std::size_t at = start; at != none && !verdicts[at].ran;) {
            const auto began = std::chrono::steady_clock::now();
            const Scenario& s = scenarios[at];
            const std::string merchantTransId = settings.orderIdBase + s.merchantTransId;
            std::string merchantPrepareId = s.prepareIdTemplate;
            if (const std::size_t mark = merchantPrepareId.find("%s"); mark != std::string::npos) {
                merchantPrepareId.replace(mark, 2, prepareId);
            }
            if (s.action == "0") {
                merchantPrepareId.clear();
            }
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char signTime[32];
            const std::string time(signTime, std::strftime(signTime, sizeof signTime, "%Y-%m-%d %H:%M:%S", &local));
            const std::string secret = settings.secretKey + s.secretKey;
            const std::string sign = md5Hex(s.tovraTransId + settings.serviceId + secret + merchantTransId +
                                            merchantPrepareId + s.amount + s.action + time);
            body.clear();
            logged.clear();
            const std::pair<const char*, const std::string*> fields[] = {{"tovra_trans_id", &s.tovraTransId},
                                                                         {"service_id", &settings.serviceId},
                                                                         {"merchant_trans_id", &merchantTransId},
                                                                         {"merchant_prepare_id", &merchantPrepareId},
                                                                         {"amount", &s.amount},
                                                                         {"action", &s.action},
                                                                         {"error", &s.error},
                                                                         {"error_note", &s.errorNote},
                                                                         {"sign_time", &time},
                                                                         {"sign_string", &sign},
                                                                         {"tovra_paydoc_id", &s.paydocId}};
            for (const auto& [name, value] : fields) {
                formField(body, name, *value);
                logged.append(name).append("=").append(*value).append("\r\n");
            }
            const std::string& url = s.action == "1" ? settings.completeUrl : settings.prepareUrl;
            answerText.clear();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answerText);
            log.write("POST:", url, logged);
            const CURLcode code = curl_easy_perform(easy);
            bool passed = false;
            if (code == CURLE_OK) {
                log.write("Response: ", answerText);
                const nlohmann::json answer = nlohmann::json::parse(answerText, nullptr, false);
                if (answer.is_object()) {
                    passed = member(answer, "error") == s.expectedError;
                    if (passed && s.expectedError == "0") {
                        passed =
                            member(answer, "tovra_trans_id") == s.tovraTransId &&
                            member(answer, "merchant_trans_id") == merchantTransId &&
                            !member(answer, s.action == "0" ? "merchant_prepare_id" : "merchant_confirm_id").empty();
                    }
                    if (s.action == "0") {
                        prepareId = member(answer, "merchant_prepare_id");
                    }
                }
            } else {
                log.write("Response Exception: ", curl_easy_strerror(code));
            }
            verdicts[at] = {true, passed,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
            at = passed ? successor[at] : none;
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int failed = 0;
    for (const Verdict& verdict : verdicts) {
        failed += verdict.ran && !verdict.passed ? 1 : 0;
    }
    pugi::xml_document junit;
    pugi::xml_node suite = junit.append_child("testsuites").append_child("testsuite");
    suite.append_attribute("name") = ("TOVRA SHOP API catalogue " + version).c_str();
    suite.append_attribute("tests") = static_cast<unsigned long long>(count);
    suite.append_attribute("failures") = failed;
    suite.append_attribute("time") = elapsed;
    for (std::size_t i = 0; i < count; ++i) {
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("classname") = "tovra.catalogue";
        testcase.append_attribute("name") = (std::to_string(scenarios[i].id) + " " + scenarios[i].name).c_str();
        testcase.append_attribute("time") = verdicts[i].seconds;
        if (!verdicts[i].ran) {
            testcase.append_child("skipped");
        } else if (!verdicts[i].passed) {
            testcase.append_child("failure").append_attribute("type") = "mismatch";
        }
    }
    // Written beside, synced, renamed into place and the folder synced: as durable as the runner's report.
    const std::string fresh = settings.junitFile + ".new";
    if (!junit.save_file(fresh.c_str())) {
        return -1;
    }
    const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced || std::rename(fresh.c_str(), settings.junitFile.c_str()) != 0) {
        return -1;
    }
    const std::string folder = std::filesystem::path(settings.junitFile).parent_path().string();
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return failed;
}

} // namespace tovra::bench
