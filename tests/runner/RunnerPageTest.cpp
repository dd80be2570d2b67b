// tovra-run --html against the sandbox's merchant with one deliberate fault: the page of a real run, read back by an
// HTML5 parser and opened in headless Chromium as a person would open it.
#include "tests/runner/RunnerFixture.h"

#include "tests/report/ParsedPage.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/LoopbackServer.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace S = sandbox::SandboxScenario;

// What the merchant below adds to every answer's error_note: markup that would run if the page took it for its own.
const std::string markup = "<script>document.title='owned'</script><img src=x onerror=alert(1)>";

// The text of the first element of the class below row.
std::string classText(const GumboNode& row, std::string_view name) {
    std::string text;
    const std::function<void(const GumboNode&)> walk = [&](const GumboNode& node) {
        if (node.type != GUMBO_NODE_ELEMENT) {
            return;
        }
        if (text.empty() && ParsedPage::hasClass(node, name)) {
            text = ParsedPage::text(node);
            return;
        }
        for (unsigned i = 0; i < node.v.element.children.length; ++i) {
            walk(*static_cast<const GumboNode*>(node.v.element.children.data[i]));
        }
    };
    walk(row);
    return text;
}

class RunnerPageTest : public RunnerFixture {
protected:
    // The reference merchant with the fault (by default signing with a secret other than the bench's, the commonest
    // fault of all: every call but the one meant to be refused is refused), behind a server that adds the markup to
    // its answers' notes.
    void startFaultyMerchant(sandbox::MerchantFaults faults = otherSecret()) {
        startPeers(faults);
        for (const char* path : {"/prepare", "/complete"}) {
            front.server().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                std::vector<std::pair<std::string, std::string>> headers(request.headers.begin(),
                                                                         request.headers.end());
                const sandbox::MerchantAnswer answer = merchant->answer("POST", request.target, headers, request.body);
                nlohmann::json body = nlohmann::json::parse(answer.body);
                body["error_note"] = body.value("error_note", "") + " " + markup;
                response.status = answer.status;
                response.set_content(body.dump(), "application/json");
            });
        }
        front.start();
        prepareUrl = front.url("/prepare");
        completeUrl = front.url("/complete");
    }

    // The page as Chromium shows it, once it is checked that the page logged nothing to its console and asked the
    // network for nothing; null after skipping the test when Chromium cannot run here.
    void showInChromium(std::unique_ptr<ParsedPage>& shown) {
        if (const std::optional<std::string> why = chromiumUnavailable()) {
            GTEST_SKIP() << "Chromium cannot run here, so the page is not checked in a browser: " << *why;
        }
        const ChromiumRun run = openInChromium(pageFile, dir.path());
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(run.console, IsEmpty()) << "the page logged errors";
        EXPECT_THAT(run.requests, IsEmpty()) << "the page asked the network for something";
        shown = std::make_unique<ParsedPage>(run.dom);
    }

    static sandbox::MerchantFaults otherSecret() {
        sandbox::MerchantFaults faults;
        faults.signWithOtherSecret = true;
        return faults;
    }

    LoopbackServer front;
    std::filesystem::path pageFile = dir.path() / "run.html";
};

// The rows of a page's scenarios ("s-" and the position) or its probes ("p-" and the probe's name), in order.
std::vector<const GumboNode*> rowsNamed(const ParsedPage& page, std::string_view prefix) {
    return page.elements([prefix](const GumboNode& e) {
        return ParsedPage::hasClass(e, "sc") && ParsedPage::attribute(e, "id").starts_with(prefix);
    });
}

TEST_F(RunnerPageTest, APageOfARunWithAFaultShowsEveryVerdictWithItsReasonAndTheAnswersAsText) {
    startFaultyMerchant();
    dir.write("run.html", "the page of an earlier run");
    const RunResult result = runAgainstSandbox({"--html", pageFile.string()});
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed) << result.err;

    const ParsedPage page(TempDir::read(pageFile));
    const auto rows = page.elementsWithClass("sc");
    const TTovraScenarioList catalogue = sandbox::sandboxCatalogue();
    ASSERT_EQ(rows.size(), catalogue.items.size());
    std::map<std::int32_t, std::string> verdicts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        verdicts[catalogue.items[i].scenario_id] = classText(*rows[i], "v");
    }
    // Only the scenario that expects the refusal passes; each chain stops at its head.
    EXPECT_EQ(verdicts[S::WrongSignature], "passed");
    for (const std::int32_t failed :
         {S::Prepare, S::UnknownOrder, S::WrongAmount, S::RepeatPrepare, S::CancelPrepare}) {
        EXPECT_EQ(verdicts[failed], "failed") << failed;
    }
    for (const std::int32_t notRun : {S::Complete, S::RepeatComplete, S::RepeatedComplete, S::CancelComplete}) {
        EXPECT_EQ(verdicts[notRun], "not run") << notRun;
    }
    EXPECT_EQ(classText(*rows[1], "reason"), "not reached: the chain stopped at scenario 1");
    // The merchant refuses the rightly signed call with the catalogue's wrong-signature code, and the reason says so.
    EXPECT_THAT(classText(*rows[0], "reason"), HasSubstr("error: expected 0, got -103 "));
    EXPECT_THAT(classText(*rows[0], "reason"), HasSubstr("(the merchant refused the signature)"));
    EXPECT_THAT(classText(*rows[0], "diag"), HasSubstr("<secret key: "));
    EXPECT_THAT(classText(*rows[0], "diag"), HasSubstr("curl "));

    std::unique_ptr<ParsedPage> opened;
    showInChromium(opened);
    if (!opened) {
        return;
    }
    const ParsedPage& shown = *opened;
    const auto shownRows = shown.elementsWithClass("sc");
    ASSERT_EQ(shownRows.size(), catalogue.items.size());
    // The failed row's reason and its diagnosis, as the browser has them.
    EXPECT_THAT(classText(*shownRows[0], "reason"), HasSubstr("error: expected 0, got -103 "));
    EXPECT_THAT(classText(*shownRows[0], "diag"), HasSubstr("Reason: error: expected 0, got -103 "));
    // The merchant's markup is text in the log: no script of its ran, no image of its exists.
    EXPECT_THAT(classText(*shownRows[0], "log"), HasSubstr(markup));
    const auto titles = shown.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "title"; });
    ASSERT_FALSE(titles.empty());
    EXPECT_THAT(ParsedPage::text(*titles[0]), Not(HasSubstr("owned")));
    EXPECT_THAT(shown.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "img"; }), IsEmpty());
    EXPECT_EQ(shown.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "script"; }).size(), 1u);
}

// One fault, Completes answered past the time limit, gives every kind of row and a failed probe: what a person
// sees of such a page in a browser.
TEST_F(RunnerPageTest, APageOfARunWithProbesShowsTheFailedRowsAndTheFailedProbeInABrowser) {
    using namespace std::chrono_literals;
    sandbox::MerchantFaults faults;
    faults.slowCommit = true;
    faults.slowCommitDelay = 1500ms;
    startFaultyMerchant(faults);
    const RunResult result = runAgainstSandbox(
        {"--html", pageFile.string(), "--timeout", "1", "--probes", "retry", "--probe-deadline", "0.5"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed) << result.err;
    std::unique_ptr<ParsedPage> opened;
    showInChromium(opened);
    if (!opened) {
        return;
    }
    const ParsedPage& shown = *opened;

    const TTovraScenarioList catalogue = sandbox::sandboxCatalogue();
    const auto rows = rowsNamed(shown, "s-");
    ASSERT_EQ(rows.size(), catalogue.items.size());
    std::map<std::int32_t, std::string> verdicts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        verdicts[catalogue.items[i].scenario_id] = classText(*rows[i], "v");
    }
    // Each Complete that completes a payment times out; the one after the second is not reached. A Complete that
    // cancels is answered at once.
    for (const std::int32_t failed : {S::Complete, S::RepeatComplete}) {
        EXPECT_EQ(verdicts[failed], "failed") << failed;
    }
    EXPECT_EQ(verdicts[S::RepeatedComplete], "not run");
    for (const std::int32_t passed :
         {S::Prepare, S::WrongSignature, S::RepeatPrepare, S::CancelPrepare, S::CancelComplete}) {
        EXPECT_EQ(verdicts[passed], "passed") << passed;
    }
    // The failed row's reason and its diagnosis, as the browser has them.
    EXPECT_THAT(classText(*rows[1], "reason"), HasSubstr("time limit of 1 s passed"));
    EXPECT_THAT(classText(*rows[1], "diag"), HasSubstr("time limit of 1 s passed"));
    EXPECT_THAT(classText(*rows[1], "diag"), HasSubstr("curl "));
    // A passed row's answers carried the markup: text in its log, no element of theirs in the document.
    EXPECT_THAT(classText(*rows[0], "log"), HasSubstr(markup));
    EXPECT_THAT(shown.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "img"; }), IsEmpty());
    EXPECT_EQ(shown.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "script"; }).size(), 1u);

    // The retry probe's first Complete got no answer within its deadline: a fault, with its diagnosis.
    const auto probes = rowsNamed(shown, "p-");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(ParsedPage::attribute(*probes[0], "id"), "p-retry");
    EXPECT_TRUE(ParsedPage::hasClass(*probes[0], "failed"));
    EXPECT_FALSE(classText(*probes[0], "reason").empty());
    EXPECT_FALSE(classText(*probes[0], "diag").empty());
}

TEST_F(RunnerPageTest, ACatalogueThatCannotBeLoadedLeavesAPageSayingWhy) {
    startPeers();
    LoopbackServer emptyHost;
    emptyHost.start();
    catalogueUrl = emptyHost.url("/xml/tovra_api_scenario2.xml");
    dir.write("run.html", "the page of an earlier run");
    const RunResult result = runAgainstSandbox({"--html", pageFile.string()});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Catalogue);

    const ParsedPage page(TempDir::read(pageFile));
    EXPECT_THAT(page.elementsWithClass("sc"), IsEmpty());
    EXPECT_THAT(ParsedPage::text(page.root()), HasSubstr("could not be loaded from " + catalogueUrl));
}

} // namespace
} // namespace tovra::test
