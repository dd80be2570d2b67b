// What the window's "Сохранить результаты…" writes: the page of what the window ran, gathered as it ran it.
#include "report/RunCollector.h"

#include "tests/report/ParsedPage.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using Verdict = ScenarioRecord::Verdict;

class RunCollectorTest : public ServerWindowFixture {
protected:
    void startCollected(TTovraScenarioList list) {
        WindowSettings collected = settings();
        collected.observer = &collector;
        start(std::move(list), std::move(collected));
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
    report::saveRunFiles(run, page);
    const ParsedPage parsed(TempDir::read(page));
    ASSERT_EQ(parsed.elementsWithClass("sc").size(), 3u);
    EXPECT_TRUE(ParsedPage::hasClass(*parsed.elementsWithClass("sc")[2], "failed"));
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

TEST_F(RunCollectorTest, AFileThatCannotBeWrittenSaysWhich) {
    startCollected(chainCatalogue());
    EXPECT_THROW(
        {
            try {
                report::saveRunFiles(collector.report(head(), form().scenarioList()), "/nonexistent/results.html");
            } catch (const std::runtime_error& error) {
                EXPECT_THAT(error.what(), ::testing::HasSubstr("/nonexistent/results.html"));
                throw;
            }
        },
        std::runtime_error);
}

} // namespace
} // namespace tovra::test
