#include "report/RunCollector.h"

#include "report/AtomicFile.h"
#include "report/HtmlPage.h"
#include "report/ReportText.h"
#include "window/Unit1.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace tovra::report {

RunCollector::RunCollector(std::string catalogueUrl) : fCatalogueUrl(std::move(catalogueUrl)) {}

void RunCollector::attach(WindowSettings& settings) {
    settings.observer = this;
    settings.requester.onExchange = [this](const HttpExchange& exchange) { exchangeDone(exchange); };
    fCatalogueUrl = settings.requester.catalogueUrl;
}

void RunCollector::scenarioStarting(std::size_t position, const TTovraScenarioList& catalogue) {
    if (catalogue.version != fVersion || catalogue.items.size() != fCount) {
        fVersion = catalogue.version;
        fCount = catalogue.items.size();
        fRecords.assign(fCount, std::nullopt);
        fScenarioExchanges.assign(fCount, {});
        fFirstStart = {};
    }
    if (fFirstStart == std::chrono::system_clock::time_point{}) {
        fFirstStart = std::chrono::system_clock::now();
        fFirstStartSteady = std::chrono::steady_clock::now();
    }
    fRunning = position;
    if (position < fScenarioExchanges.size()) {
        fScenarioExchanges[position].clear();
    }
}

void RunCollector::scenarioFinished(ScenarioRecord&& record) {
    fLastEnd = std::chrono::steady_clock::now();
    fRunning.reset();
    if (record.position >= fRecords.size()) {
        return;
    }
    const std::size_t position = record.position;
    fRecords[position] = keptRecord(std::move(record));
}

void RunCollector::probesFinished(const std::vector<ProbeResult>& results) {
    fProbes = results;
}

RunReport RunCollector::report(RunReport head, const TTovraScenarioList& catalogue) const {
    head.catalogue = catalogue;
    head.probes = fProbes;
    const bool same = catalogue.version == fVersion && catalogue.items.size() == fCount;
    head.records = same ? fRecords : std::vector<std::optional<ScenarioRecord>>(catalogue.items.size());
    if (same && fFirstStart != std::chrono::system_clock::time_point{}) {
        head.started = fFirstStart;
        head.elapsed = fLastEnd - fFirstStartSteady;
    }
    return head;
}

void RunCollector::exchangeDone(const HttpExchange& exchange) {
    Numbered told{fExchangesTold++, exchange};
    if (fRunning && *fRunning < fScenarioExchanges.size()) {
        fScenarioExchanges[*fRunning].push_back(std::move(told));
        return;
    }
    if (exchange.method == "GET") {
        fOtherExchanges.clear();
        fCatalogueUrl = exchange.url;
    }
    fOtherExchanges.push_back(std::move(told));
}

std::vector<RecordedExchange> RunCollector::exchanges(const TTovraScenarioList& catalogue) const {
    std::vector<std::pair<std::size_t, RecordedExchange>> numbered;
    for (const Numbered& told : fOtherExchanges) {
        numbered.push_back({told.number, {told.exchange, exchangePurpose(told.exchange, catalogue, std::nullopt)}});
    }
    // A scenario's exchanges count only for the catalogue they ran from, as its records do.
    if (catalogue.version == fVersion && catalogue.items.size() == fCount) {
        for (std::size_t position = 0; position < fScenarioExchanges.size(); ++position) {
            for (const Numbered& told : fScenarioExchanges[position]) {
                numbered.push_back({told.number, {told.exchange, exchangePurpose(told.exchange, catalogue, position)}});
            }
        }
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RecordedExchange> result;
    result.reserve(numbered.size());
    for (auto& [number, recorded] : numbered) {
        result.push_back(std::move(recorded));
    }
    return result;
}

std::string exchangePurpose(const HttpExchange& exchange, const TTovraScenarioList& catalogue,
                            std::optional<std::size_t> running) {
    if (running && *running < catalogue.items.size()) {
        return "scenario " + scenarioTitle(catalogue.items[*running]);
    }
    if (exchange.method == "GET") {
        return "catalogue";
    }
    if (!catalogue.url_reg.empty() && exchange.url == catalogue.url_reg) {
        return "report";
    }
    return "probe";
}

std::filesystem::path archivePathOf(const std::filesystem::path& page) {
    std::filesystem::path archive = page;
    archive.replace_extension(".har");
    return archive;
}

void saveRunFiles(const RunReport& report, const std::vector<RecordedExchange>& exchanges,
                  const std::filesystem::path& page) {
    const std::filesystem::path archive = archivePathOf(page);
    for (const std::filesystem::path& file : {page, archive}) {
        if (const std::optional<std::string> problem = fileWriteProblem(file)) {
            throw std::runtime_error(file.string() + " cannot be written: " + *problem);
        }
    }
    writeHtmlPageFile(report, page);
    writeHarFile(exchanges, harCreator("tovra-bench"), archive);
}

namespace {

// "tovra-results-20180420-140307.html", by the local time now.
std::string suggestedName() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "tovra-results-%Y%m%d-%H%M%S.html", &local);
    return name;
}

} // namespace

void saveResults(Toolkit& toolkit, const TfrmTOVRAAPI& window, const RunCollector& collector) {
    const std::optional<std::string> chosen =
        toolkit.askSavePath("Сохранить результаты", suggestedName(), "Страницы HTML (*.html *.htm)");
    if (!chosen || chosen->empty()) {
        return;
    }
    std::filesystem::path page = *chosen;
    if (!page.has_extension()) {
        page += ".html";
    }
    RunReport head;
    head.catalogueUrl = collector.catalogueUrl();
    head.prepareUrl = toolkit.text(TextBox::PrepareURL);
    head.completeUrl = toolkit.text(TextBox::CompleteURL);
    head.serviceId = toolkit.text(TextBox::ServiceID);
    const TTovraScenarioList& catalogue = window.scenarioList();
    try {
        saveRunFiles(collector.report(std::move(head), catalogue), collector.exchanges(catalogue), page);
    } catch (const std::runtime_error& error) {
        toolkit.showError(std::string("Результаты не сохранены: ") + error.what());
        return;
    }
    toolkit.showInformation("Результаты сохранены",
                            "Страница: " + page.string() + "\nОбмены (HTTP Archive): " + archivePathOf(page).string());
}

} // namespace tovra::report
