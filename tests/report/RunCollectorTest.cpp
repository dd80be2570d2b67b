// What the window's "Сохранить результаты…" writes: the page of what the window ran, gathered as it ran it.
#include "report/RunCollector.h"

#include "report/HtmlPage.h"
#include "tests/report/HarValidator.h"
#include "tests/report/ParsedPage.h"
#include "tests/support/CaseName.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <iostream>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using Verdict = ScenarioRecord::Verdict;

class RunCollectorTest : public ServerWindowFixture {
protected:
    void startCollected(TTovraScenarioList list) {
        WindowSettings collected = settings();
        collector.attach(collected);
        start(std::move(list), std::move(collected));
    }

    // "Сохранить результаты…" with the path the person chooses in the dialog (none: they cancel).
    void save(std::optional<std::string> chosen) {
        toolkit.savePaths.push_back(std::move(chosen));
        report::saveResults(toolkit, form(), collector);
    }

    report::RunReport head() const {
        report::RunReport result;
        result.catalogueUrl = catalogueUrl;
        result.prepareUrl = merchant.prepareUrl();
        result.completeUrl = merchant.completeUrl();
        result.serviceId = "20117";
        return result;
    }

    std::vector<std::string> verdicts(const report::RunReport& report) const {
        std::vector<std::string> result;
        for (const std::optional<ScenarioRecord>& record : report.records) {
            result.push_back(!record                              ? "not run"
                             : record->verdict == Verdict::Passed ? "passed"
                             : record->verdict == Verdict::Failed ? "failed"
                                                                  : "error");
        }
        return result;
    }

    // What each entry of an archive was for, in order.
    static std::vector<std::string> purposes(const nlohmann::json& archive) {
        std::vector<std::string> result;
        for (const nlohmann::json& entry : archive["log"]["entries"]) {
            result.push_back(entry.value("comment", ""));
        }
        return result;
    }

    report::RunCollector collector;
};

TEST_F(RunCollectorTest, KeepsTheLastRunOfEachScenarioAndWritesItsPage) {
    startCollected(chainCatalogue());
    EXPECT_THAT(verdicts(collector.report(head(), form().scenarioList())),
                ElementsAre("not run", "not run", "not run"));

    // The stand-alone scenario expects an error the echoing merchant never gives.
    toolkit.chooser = 2;
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(verdicts(collector.report(head(), form().scenarioList())), ElementsAre("not run", "not run", "failed"));
    press(TfrmTOVRAAPI::Action::RunAll);
    const report::RunReport run = collector.report(head(), form().scenarioList());
    EXPECT_THAT(verdicts(run), ElementsAre("passed", "passed", "failed"));
    EXPECT_EQ(run.prepareUrl, merchant.prepareUrl());
    EXPECT_NE(run.started, std::chrono::system_clock::time_point{});
    EXPECT_GT(run.elapsed.count(), 0);

    const std::filesystem::path page = dir.path() / "results.html";
    save(page.string());
    ASSERT_EQ(toolkit.saveQuestions.size(), 1u);
    EXPECT_EQ(toolkit.saveQuestions[0].caption, "Сохранить результаты");
    EXPECT_THAT(toolkit.saveQuestions[0].text, ::testing::EndsWith(".html"));
    EXPECT_THAT(toolkit.errors, ::testing::IsEmpty());
    ASSERT_EQ(toolkit.notices.size(), 1u);
    EXPECT_THAT(toolkit.notices[0].text, ::testing::HasSubstr(page.string()));
    EXPECT_THAT(toolkit.notices[0].text, ::testing::HasSubstr((dir.path() / "results.har").string()));

    const ParsedPage parsed(TempDir::read(page));
    const auto rows = parsed.elementsWithClass("sc");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(ParsedPage::hasClass(*rows[2], "failed"));
    // The head names the catalogue and the merchant from the boxes.
    EXPECT_THAT(ParsedPage::text(parsed.root()), ::testing::HasSubstr(merchant.prepareUrl()));

    EXPECT_THAT(ParsedPage::text(parsed.root()), ::testing::HasSubstr(catalogueUrl));

    // The archive: the download and each scenario's last call (the one run twice only once), in the order they went.
    const nlohmann::json archive = nlohmann::json::parse(TempDir::read(dir.path() / "results.har"));
    EXPECT_EQ(archive["log"]["version"], "1.2");
    EXPECT_EQ(archive["log"]["creator"]["name"], "tovra-bench");
    EXPECT_THAT(purposes(archive), ElementsAre("catalogue", "scenario 1 Сценарий 1", "scenario 2 Сценарий 2",
                                               "scenario 3 Сценарий 3"));
    const nlohmann::json& entries = archive["log"]["entries"];
    EXPECT_EQ(entries[0]["request"]["url"], catalogueUrl);
    EXPECT_EQ(entries[1]["request"]["url"], merchant.prepareUrl());
    EXPECT_EQ(entries[2]["request"]["url"], merchant.completeUrl());
    EXPECT_EQ(entries[3]["response"]["status"], 200);
    EXPECT_EQ(merchant.calls().size(), 4u);
    if (const std::optional<std::string> why = harValidatorUnavailable()) {
        std::cout << "The HAR validator cannot run here, so the archive is not validated: " << *why << "\n";
    } else {
        const HarVerdict verdict = validateHar(dir.path() / "results.har");
        EXPECT_TRUE(verdict.valid) << verdict.faults;
    }
}

TEST_F(RunCollectorTest, TheProbesCallsGoIntoTheArchiveBesideTheScenarios) {
    WindowSettings collected = settings();
    collected.probes.probes = {ProbeKind::Race};
    collected.probes.raceCount = 3;
    collector.attach(collected);
    start(chainCatalogue(), std::move(collected));
    toolkit.chooser = 2;
    press(TfrmTOVRAAPI::Action::GoTest);
    const std::size_t before = merchant.calls().size();
    press(TfrmTOVRAAPI::Action::Probes);
    ASSERT_EQ(form().probeResults().size(), 1u);
    const std::size_t probeCalls = merchant.calls().size() - before;
    ASSERT_GT(probeCalls, 0u);

    save((dir.path() / "results.html").string());
    const std::vector<std::string> kept = purposes(nlohmann::json::parse(TempDir::read(dir.path() / "results.har")));
    std::vector<std::string> expected = {"catalogue", "scenario 3 Сценарий 3"};
    expected.insert(expected.end(), probeCalls, "probe");
    EXPECT_EQ(kept, expected);
}

TEST_F(RunCollectorTest, ANameWithoutAnExtensionBecomesAPageAndNothingIsWrittenWhenTheDialogIsCancelled) {
    startCollected(chainCatalogue());
    press(TfrmTOVRAAPI::Action::RunAll);
    save(std::nullopt);
    EXPECT_THAT(toolkit.notices, ::testing::IsEmpty());
    EXPECT_THAT(toolkit.errors, ::testing::IsEmpty());

    save((dir.path() / "results").string());
    EXPECT_THAT(toolkit.errors, ::testing::IsEmpty());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "results.html"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "results.har"));
}

TEST_F(RunCollectorTest, TheLastRunOfTheProbesGoesToThePage) {
    WindowSettings collected = settings();
    collected.probes.probes = {ProbeKind::Race, ProbeKind::Latency};
    collected.probes.raceCount = 2;
    collector.attach(collected);
    start(chainCatalogue(), std::move(collected));
    press(TfrmTOVRAAPI::Action::RunAll);
    press(TfrmTOVRAAPI::Action::Probes);
    const report::RunReport run = collector.report(head(), form().scenarioList());
    ASSERT_EQ(run.probes.size(), 2u);
    EXPECT_EQ(run.probes[0].kind, ProbeKind::Race);
    EXPECT_EQ(run.probes[1].kind, ProbeKind::Latency);
    EXPECT_EQ(run.probes[1].reason.english, form().probeResults()[1].reason.english);
    // The probes never count with the catalogue.
    EXPECT_THAT(verdicts(run), ElementsAre("passed", "passed", "failed"));

    const ParsedPage parsed(report::htmlPage(run));
    EXPECT_EQ(parsed.elementsWithClass("sc").size(), 5u);
}

TEST_F(RunCollectorTest, ACatalogueLoadedAnewStartsAfresh) {
    startCollected(chainCatalogue());
    press(TfrmTOVRAAPI::Action::RunAll);
    TTovraScenarioList next = chainCatalogue();
    next.version = "8";
    payments->setCatalogue(next);
    press(TfrmTOVRAAPI::Action::LoadScenario);
    ASSERT_EQ(form().scenarioList().version, "8");
    // What ran belongs to the earlier catalogue: nothing of the new one has run.
    EXPECT_THAT(verdicts(collector.report(head(), form().scenarioList())),
                ElementsAre("not run", "not run", "not run"));
    toolkit.chooser = 0;
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(verdicts(collector.report(head(), form().scenarioList())), ElementsAre("passed", "passed", "not run"));
}

// Each of the two files checked before either is written: a path that cannot take the one leaves the other as
// it was.
struct UnwritableCase {
    const char* name;
    const char* page;   // under the test's folder
    const char* folder; // made there first; empty for none
    const char* named;  // the file the error names
};

const UnwritableCase unwritableCases[] = {
    {"MissingFolder", "missing/results.html", "", "missing/results.html"},
    {"PageIsAFolder", "results.html", "results.html", "results.html"},
    {"ArchiveIsAFolder", "results.html", "results.har", "results.har"},
};

class RunCollectorUnwritable : public RunCollectorTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(RunCollectorUnwritable, TellsWhichFileInTheErrorBoxAndWritesNeither) {
    const UnwritableCase& c = GetParam();
    startCollected(chainCatalogue());
    press(TfrmTOVRAAPI::Action::RunAll);
    if (*c.folder != '\0') {
        std::filesystem::create_directory(dir.path() / c.folder);
    }
    const std::filesystem::path page = dir.path() / c.page;
    const std::filesystem::path archive = report::archivePathOf(page);
    for (const std::filesystem::path& file : {page, archive}) {
        if (!std::filesystem::exists(file) && std::filesystem::exists(file.parent_path())) {
            dir.write(std::filesystem::relative(file, dir.path()).string(), "an earlier run's file");
        }
    }
    save(page.string());
    ASSERT_EQ(toolkit.errors.size(), 1u);
    EXPECT_THAT(toolkit.errors[0], ::testing::StartsWith("Результаты не сохранены: "));
    EXPECT_THAT(toolkit.errors[0], ::testing::HasSubstr((dir.path() / c.named).string()));
    EXPECT_THAT(toolkit.notices, ::testing::IsEmpty());
    for (const std::filesystem::path& file : {page, archive}) {
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(TempDir::read(file), "an earlier run's file") << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RunCollectorUnwritable, ::testing::ValuesIn(unwritableCases), CaseName());

} // namespace
} // namespace tovra::test
