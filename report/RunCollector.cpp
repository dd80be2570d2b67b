#include "report/RunCollector.h"

#include "report/HtmlPage.h"
#include "report/ReportText.h"

namespace tovra::report {

void RunCollector::scenarioStarting(std::size_t /*position*/, const TTovraScenarioList& catalogue) {
    if (catalogue.version != fVersion || catalogue.items.size() != fCount) {
        fVersion = catalogue.version;
        fCount = catalogue.items.size();
        fRecords.assign(fCount, std::nullopt);
        fFirstStart = {};
    }
    if (fFirstStart == std::chrono::system_clock::time_point{}) {
        fFirstStart = std::chrono::system_clock::now();
        fFirstStartSteady = std::chrono::steady_clock::now();
    }
}

void RunCollector::scenarioFinished(ScenarioRecord&& record) {
    fLastEnd = std::chrono::steady_clock::now();
    if (record.position >= fRecords.size()) {
        return;
    }
    const std::size_t position = record.position;
    fRecords[position] = keptRecord(std::move(record));
}

RunReport RunCollector::report(RunReport head, const TTovraScenarioList& catalogue) const {
    head.catalogue = catalogue;
    const bool same = catalogue.version == fVersion && catalogue.items.size() == fCount;
    head.records = same ? fRecords : std::vector<std::optional<ScenarioRecord>>(catalogue.items.size());
    if (same && fFirstStart != std::chrono::system_clock::time_point{}) {
        head.started = fFirstStart;
        head.elapsed = fLastEnd - fFirstStartSteady;
    }
    return head;
}

void saveRunFiles(const RunReport& report, const std::filesystem::path& page) {
    writeHtmlPageFile(report, page);
}

} // namespace tovra::report
