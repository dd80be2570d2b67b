// One payment call's worth of the client's work, each beside the bare library doing the same: the whole Prepare
// call against a merchant on 127.0.0.1, and one request-log entry. The parts of a call (its form body, its MD5
// digest) are measured on their own too.
#include "client/CurlGlobal.h"
#include "client/RequestLog.h"
#include "client/detail/FormEncoder.h"
#include "client/uJSONRequester.h"
#include "bench/BareCrypto.h"
#include "bench/BareHttp.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

tovra::TTovraAPIParams prepareParams() {
    return {
        .tovra_trans_id = "3145567890",
        .service_id = "10021",
        .merchant_trans_id = "order-2018-04-20/0001",
        .merchant_prepare_id = "",
        .amount = "15000.50",
        .action = "0",
        .error = "0",
        .error_note = "Успешно проведено",
        .sign_time = "2018-04-20 13:03:07",
        .sign_string = "",
        .tovra_paydoc_id = "778899",
        .secret_key = "Секретный-ключ-42",
    };
}

// tovra_trans_id, service_id, secret key, merchant_trans_id, merchant_prepare_id, amount, action, sign_time
std::string signText(const tovra::TTovraAPIParams& p) {
    return p.tovra_trans_id + p.service_id + p.secret_key + p.merchant_trans_id + p.merchant_prepare_id + p.amount +
           p.action + p.sign_time;
}

// The fields of that call as the requester posts them, signed as the test run signs them: the bare baseline posts
// the very bytes the requester does.
std::vector<std::string> prepareFields() {
    tovra::TTovraAPIParams p = prepareParams();
    p.sign_string = tovra::TTovraRequester::md5(signText(p));
    return {
        "tovra_trans_id=" + p.tovra_trans_id,
        "service_id=" + p.service_id,
        "merchant_trans_id=" + p.merchant_trans_id,
        "merchant_prepare_id=" + p.merchant_prepare_id,
        "amount=" + p.amount,
        "action=" + p.action,
        "error=" + p.error,
        "error_note=" + p.error_note,
        "sign_time=" + p.sign_time,
        "sign_string=" + p.sign_string,
        "tovra_paydoc_id=" + p.tovra_paydoc_id,
    };
}

// A merchant on 127.0.0.1 that answers every Prepare as a correct one, and a folder for the request logs; both
// live for the whole run so that every benchmark meets the same server.
class Merchant {
public:
    Merchant() : fFolder(std::filesystem::temp_directory_path() / ("tovra-client-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(fFolder);
        fServer.Post("/prepare", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"tovra_trans_id\":3145567890,\"merchant_trans_id\":\"order-2018-04-20/0001\","
                                 "\"merchant_prepare_id\":17,\"merchant_confirm_id\":null,\"error\":0,"
                                 "\"error_note\":\"Success\"}",
                                 "application/json");
        });
        // The answer's header and body leave at once, as a real merchant's server sends them.
        fServer.set_tcp_nodelay(true);
        fPort = fServer.bind_to_any_port("127.0.0.1");
        if (fPort <= 0) {
            throw std::runtime_error("no port on 127.0.0.1 for the merchant");
        }
        fThread = std::thread([this] { fServer.listen_after_bind(); });
        while (!fServer.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Merchant() {
        fServer.stop();
        fThread.join();
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }
    Merchant(const Merchant&) = delete;
    Merchant& operator=(const Merchant&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/prepare"; }
    const std::filesystem::path& folder() const { return fFolder; }

private:
    std::filesystem::path fFolder;
    httplib::Server fServer;
    int fPort = -1;
    std::thread fThread;
};

Merchant& merchant() {
    static Merchant instance;
    return instance;
}

// The whole call as the test run makes it: the sign string's digest, the form posted, the JSON answer read, two
// request-log entries, and the exchange recorded as it went over the wire.
void PrepareCallProject(benchmark::State& state) {
    tovra::RequesterSettings settings;
    settings.logDirectory = merchant().folder() / "project";
    std::filesystem::create_directories(settings.logDirectory);
    tovra::TTovraRequester requester(std::move(settings));
    requester.SetUrlPrepare(merchant().url());
    const tovra::TTovraAPIParams base = prepareParams();
    for (auto _ : state) {
        tovra::TTovraAPIParams params = base;
        params.sign_string = tovra::TTovraRequester::md5(signText(params));
        const tovra::TTovraJsonAnswer answer = requester.GetRequest(std::move(params));
        if (answer.merchant_prepare_id != "17") {
            state.SkipWithError("the merchant's answer did not arrive");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(PrepareCallProject)->Name("PrepareCall/project")->UseRealTime();

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same call with the bare libraries, as a competent engineer would write it: the sign string's MD5 with OpenSSL,
// the form encoded by hand, the request and the answer appended to the request log (bench/BareHttp.h: opened and
// closed for each entry, the stamp made once a second), the form posted as HTTP/1.0 on one libcurl easy handle with
// the requester's User-Agent, a new connection each call as the requester opens, and the answer read with nlohmann.
void PrepareCallBaseline(benchmark::State& state) {
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    const std::string url = merchant().url();
    const std::filesystem::path folder = merchant().folder() / "baseline";
    std::filesystem::create_directories(folder);
    tovra::bench::BareLog log(folder.string());
    const tovra::TTovraAPIParams p = prepareParams();
    std::string body;
    std::string logged;
    std::string answer;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, tovra::bench::kUserAgent);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    for (auto _ : state) {
        const std::string sign = tovra::bench::md5Hex(signText(p));
        body.clear();
        logged.clear();
        const std::pair<const char*, const std::string*> fields[] = {{"tovra_trans_id", &p.tovra_trans_id},
                                                                     {"service_id", &p.service_id},
                                                                     {"merchant_trans_id", &p.merchant_trans_id},
                                                                     {"merchant_prepare_id", &p.merchant_prepare_id},
                                                                     {"amount", &p.amount},
                                                                     {"action", &p.action},
                                                                     {"error", &p.error},
                                                                     {"error_note", &p.error_note},
                                                                     {"sign_time", &p.sign_time},
                                                                     {"sign_string", &sign},
                                                                     {"tovra_paydoc_id", &p.tovra_paydoc_id}};
        for (const auto& [name, value] : fields) {
            tovra::bench::formField(body, name, *value);
            logged.append(name).append("=").append(*value).append("\r\n");
        }
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        log.write("POST:", url, logged);
        answer.clear();
        const CURLcode code = curl_easy_perform(easy.get());
        if (code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
        log.write("Response: ", answer);
        const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
        const auto prepareId = json.is_object() ? json.find("merchant_prepare_id") : json.end();
        if (!json.is_object() || prepareId == json.end() || prepareId->dump() != "17") {
            state.SkipWithError("the merchant's answer did not arrive");
            break;
        }
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(PrepareCallBaseline)->Name("PrepareCall/baseline")->UseRealTime();

// The request entry of a Prepare call, the larger of its two.
std::string requestEntryText() {
    std::string text = "POST:" + merchant().url();
    for (const std::string& field : prepareFields()) {
        text += field;
        text += "\r\n";
    }
    return text;
}

void RequestLogEntryProject(benchmark::State& state) {
    const std::filesystem::path folder = merchant().folder() / "entry-project";
    std::filesystem::create_directories(folder);
    tovra::RequestLog log(folder, tovra::systemClock());
    const std::string text = requestEntryText();
    for (auto _ : state) {
        log.write(text);
    }
}
BENCHMARK(RequestLogEntryProject)->Name("RequestLogEntry/project")->UseRealTime();

// The same entry by hand: the stamp and the day's file name made once a second, as the request log makes them, the
// file opened, written, closed.
void RequestLogEntryBaseline(benchmark::State& state) {
    const std::filesystem::path folder = merchant().folder() / "entry-baseline";
    std::filesystem::create_directories(folder);
    const std::string text = requestEntryText();
    std::string entry;
    std::string stamp;
    std::string file;
    std::time_t second = -1;
    for (auto _ : state) {
        if (const std::time_t now = std::time(nullptr); now != second) {
            std::tm local{};
            localtime_r(&now, &local);
            char stampText[32];
            stamp.assign(stampText, std::strftime(stampText, sizeof stampText, "%Y.%m.%d %H:%M:%S|", &local));
            char day[16];
            file = folder.native() + "/" + std::string(day, std::strftime(day, sizeof day, "%Y%m%d", &local)) + ".log";
            second = now;
        }
        entry.assign(stamp);
        entry += text;
        entry += "\r\n";
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
            state.SkipWithError("the log file could not be written");
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
}
BENCHMARK(RequestLogEntryBaseline)->Name("RequestLogEntry/baseline")->UseRealTime();

void FormBodyOfAPrepareCall(benchmark::State& state) {
    const std::vector<std::string> fields = prepareFields();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovra::formBody(fields));
    }
}
BENCHMARK(FormBodyOfAPrepareCall);

void Md5OfAPrepareCallsSignText(benchmark::State& state) {
    const std::string text = signText(prepareParams());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovra::TTovraRequester::md5(text));
    }
}
BENCHMARK(Md5OfAPrepareCallsSignText);

} // namespace

int main(int argc, char** argv) {
    const tovra::CurlGlobal curl;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
