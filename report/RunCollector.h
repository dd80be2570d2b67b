#pragma once

#include "client/HttpExchange.h"
#include "report/HarArchive.h"
#include "report/RunReport.h"
#include "window/ScenarioRecord.h"
#include "window/Toolkit.h"
#include "window/WindowSettings.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra {
class TfrmTOVRAAPI;
}

namespace tovra::report {

// Gathers what the window ran, as it tells its observer, so that a front end can write the run's page afterwards
// (the window's "Сохранить результаты…"): for each scenario of the catalogue its last run, with the long
// activity-log entries shortened as the runner's outputs keep them, and when the runs began and ended. A catalogue
// loaded anew (another version or another number of scenarios) starts afresh.
class RunCollector : public ScenarioObserver {
public:
    // catalogueUrl is where the window downloads its catalogue from, for the page's head.
    explicit RunCollector(std::string catalogueUrl = {});

    // Makes the collector the settings' observer and their requester's exchange hook (onExchange), and takes their
    // catalogue address. The collector must outlive the window made with them.
    void attach(WindowSettings& settings);

    void scenarioStarting(std::size_t position, const TTovraScenarioList& catalogue) override;
    void scenarioFinished(ScenarioRecord&& record) override;

    // The results of the window's last run of the probes, for the page's probes section; each run of the probes
    // replaces the one before.
    void probesFinished(const std::vector<ProbeResult>& results) override;

    // What was run of the catalogue (the window's own, as it now stands), as a report headed by `head`: its
    // catalogue address, the merchant's settings and the client's time limit; started and elapsed are those of
    // the runs gathered, the probes those of the last run of them.
    RunReport report(RunReport head, const TTovraScenarioList& catalogue) const;

    // Told of each exchange the window's requester made. One made while a scenario runs belongs to that scenario's
    // run and goes with it when the scenario runs again; a catalogue download starts the others afresh (it, the
    // reports and the probes' calls after it are kept).
    void exchangeDone(const HttpExchange& exchange);
    // The exchanges of what report() gives, in the order they were told, each with what it was for
    // (exchangePurpose).
    std::vector<RecordedExchange> exchanges(const TTovraScenarioList& catalogue) const;

    // Where the catalogue was last downloaded from (the one given before the first download).
    const std::string& catalogueUrl() const { return fCatalogueUrl; }

private:
    std::string fCatalogueUrl;
    std::string fVersion;
    std::size_t fCount = 0;
    std::vector<std::optional<ScenarioRecord>> fRecords;
    std::chrono::system_clock::time_point fFirstStart{};
    std::chrono::steady_clock::time_point fFirstStartSteady{};
    std::chrono::steady_clock::time_point fLastEnd{};
    std::optional<std::size_t> fRunning;
    // Each exchange with its number in the order they were told, which the archive keeps (their start times come
    // from the window's clock, which need not move).
    struct Numbered {
        std::size_t number = 0;
        HttpExchange exchange;
    };
    std::size_t fExchangesTold = 0;
    std::vector<std::vector<Numbered>> fScenarioExchanges; // by position, as fRecords
    std::vector<Numbered> fOtherExchanges;
    std::vector<ProbeResult> fProbes;
};

// What an exchange of a run was for, as the archive's entry says it: "scenario " and the scenario's id and name
// for one made while the scenario at `running` ran, "catalogue" for a download, "report" for a post to the
// catalogue's report address, and "probe" for any other post (the probes' calls).
std::string exchangePurpose(const HttpExchange& exchange, const TTovraScenarioList& catalogue,
                            std::optional<std::size_t> running);

// The archive's path beside a page: the page's with ".har" for its extension ("run.html" gives "run.har").
std::filesystem::path archivePathOf(const std::filesystem::path& page);

// Writes a run's page to `page`, and the archive of its exchanges beside it (archivePathOf), each atomically (as
// every report file is written). Both paths are checked before either is written, so a path that cannot be
// written leaves both as they were. Throws std::runtime_error naming the file when one cannot be written.
void saveRunFiles(const RunReport& report, const std::vector<RecordedExchange>& exchanges,
                  const std::filesystem::path& page);

// The window's "Сохранить результаты…": asks the toolkit where to save (a name without an extension gets
// ".html"), then writes there the page of what the collector gathered of the window's catalogue, headed by the
// merchant's settings as the boxes hold them, and the archive beside it, and says where both went. A file that
// cannot be written is told in the error box; nothing is written when the person cancels. Never throws for a
// file that cannot be written.
void saveResults(Toolkit& toolkit, const TfrmTOVRAAPI& window, const RunCollector& collector);

} // namespace tovra::report
