#include "tests/support/HeadlessChromium.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace tovra::test {
namespace {

const std::filesystem::path chromium = "/usr/bin/chromium";

// The page's console messages among Chromium's own log lines: `...:CONSOLE:<line>] "<message>", source: ...`.
std::vector<std::string> consoleMessages(const std::string& log) {
    std::vector<std::string> messages;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const auto console = line.find(":CONSOLE");
        if (console == std::string::npos) {
            continue;
        }
        const auto start = line.find("] ", console);
        messages.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    return messages;
}

// The addresses of the URL requests that the page made: those whose network isolation key names the page's own
// site (file://). Chromium's own background requests carry none, or another one, and are left out.
std::vector<std::string> pageRequests(const std::filesystem::path& netLog) {
    std::ifstream in(netLog);
    if (!in) {
        throw std::runtime_error("Chromium wrote no net log at " + netLog.string());
    }
    // Chromium may stop before closing the log's event list; the closing brackets are then missing.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json log = nlohmann::json::parse(text, nullptr, false);
    if (log.is_discarded()) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ',')) {
            text.pop_back();
        }
        log = nlohmann::json::parse(text + "]}", nullptr, false);
    }
    if (log.is_discarded()) {
        throw std::runtime_error("Chromium's net log " + netLog.string() + " does not parse");
    }
    int startJob = -1;
    for (const auto& [name, value] : log["constants"]["logEventTypes"].items()) {
        if (name == "URL_REQUEST_START_JOB") {
            startJob = value.get<int>();
        }
    }
    std::vector<std::string> requests;
    for (const nlohmann::json& event : log["events"]) {
        if (event.value("type", -1) != startJob || !event.contains("params") || !event["params"].contains("url")) {
            continue;
        }
        const nlohmann::json& params = event["params"];
        const std::string key = params.value("network_isolation_key", "");
        const std::string site = params.value("site_for_cookies", "");
        if (key.find("file://") != std::string::npos || site.find("file://") != std::string::npos) {
            requests.push_back(params["url"].get<std::string>());
        }
    }
    return requests;
}

std::vector<std::string> arguments(const std::filesystem::path& page, const std::filesystem::path& scratch,
                                   const ChromiumOptions& options) {
    std::vector<std::string> result = {"--headless",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + (scratch / "profile").string(),
                                       "--host-resolver-rules=MAP * ~NOTFOUND",
                                       "--enable-logging=stderr",
                                       "--v=0",
                                       "--log-net-log=" + (scratch / "net-log.json").string(),
                                       "--hide-scrollbars",
                                       "--window-size=" + std::to_string(options.width) + "," +
                                           std::to_string(options.height)};
    // Chromium's sandbox refuses to start as root; as anyone else it stays on.
    if (geteuid() == 0) {
        result.push_back("--no-sandbox");
    }
    if (options.fileAccessFromFiles) {
        result.push_back("--allow-file-access-from-files");
    }
    if (!options.screenshot.empty()) {
        result.push_back("--screenshot=" + options.screenshot.string());
    } else {
        result.push_back("--dump-dom");
    }
    result.push_back("file://" + std::filesystem::absolute(page).string());
    return result;
}

} // namespace

std::optional<std::string> chromiumUnavailable() {
    if (access(chromium.c_str(), X_OK) != 0) {
        return chromium.string() + " is not installed (Debian's package chromium; ./bench.sh test installs it)";
    }
    TempDir dir;
    const std::filesystem::path page = dir.write("plain.html", "<!DOCTYPE html><title>t</title><p>chromium runs</p>");
    try {
        const ChromiumRun run = openInChromium(page, dir.path());
        if (run.exitCode == 0 && run.dom.find("chromium runs") != std::string::npos) {
            return std::nullopt;
        }
        return chromium.string() + " could not open a plain page (exit " + std::to_string(run.exitCode) + ")";
    } catch (const std::exception& error) {
        return chromium.string() + " could not run: " + error.what();
    }
}

ChromiumRun openInChromium(const std::filesystem::path& page, const std::filesystem::path& scratch,
                           const ChromiumOptions& options) {
    const std::filesystem::path outputs = scratch / "chromium";
    std::filesystem::create_directories(outputs);
    // Chromium looks for a session bus and a desktop it does not need; without them it only says so.
    const ProgramResult result = runProgram(chromium, arguments(page, outputs, options),
                                            {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"DISPLAY", ""}}, outputs);
    ChromiumRun run;
    run.exitCode = result.exitCode;
    run.dom = result.out;
    run.console = consoleMessages(result.err);
    run.requests = pageRequests(outputs / "net-log.json");
    return run;
}

} // namespace tovra::test
