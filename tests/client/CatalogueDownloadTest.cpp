#include "client/CatalogueDocument.h"
#include "client/uJSONRequester.h"

#include "tests/client/CatalogueXml.h"
#include "tests/support/CaseName.h"
#include "tests/support/CatalogueRecords.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPath = "/xml/tovra_api_scenario2.xml";

const std::string kTwoScenarios =
    catalogue("  <version>7</version>\n  <sign>c2ln\n</sign>\n  <url_reg>http://127.0.0.1/r"
              "</url_reg>\n" +
              scenarioXml(1) + scenarioXml(2));

// windows-1251 keeps the Cyrillic letters А to я at 0xC0 to 0xFF; enough to write a test body in that code page.
std::string toWindows1251(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += utf8[i];
            continue;
        }
        const unsigned int code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        bytes += static_cast<char>(code - 0x410u + 0xC0u);
    }
    return bytes;
}

class CatalogueDownload : public ::testing::Test {
protected:
    // A requester whose catalogue address points at this test's server, with its request log in a fresh folder.
    std::unique_ptr<TTovraRequester> makeRequester(const std::string& url) {
        RequesterSettings settings;
        settings.catalogueUrl = url;
        settings.logDirectory = logs.path();
        auto requester = std::make_unique<TTovraRequester>(std::move(settings));
        requester->SetUrlPrepare("http://127.0.0.1:1/merchant/prepare");
        return requester;
    }

    void serve(int status, std::string body, std::string contentType = "text/xml; charset=utf-8") {
        server.server().Get(kPath, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
        server.start();
    }

    // Every day's request log, in file name order.
    std::string requestLog() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path())) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) {
            text += TempDir::read(file);
        }
        return text;
    }

    TempDir logs;
    LoopbackServer server;
};

// The program's own address, built in: plain HTTP to the payment system's host and its fixed path, no query.
TEST(CatalogueAddress, IsPlainHttpToTheBuiltInHostAndTheFixedPath) {
    EXPECT_THAT(catalogueAddress(), ::testing::MatchesRegex("http://[^/?#]+/xml/tovra_api_scenario2\\.xml"));
    EXPECT_EQ(RequesterSettings{}.catalogueUrl, catalogueAddress());
}

TEST_F(CatalogueDownload, ReadsTheServedCatalogueWithOneGet) {
    serve(200, kTwoScenarios);
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;

    requester->LoadScenario(list);

    EXPECT_EQ(list.version, "7");
    EXPECT_EQ(list.sign, "c2ln\n");
    EXPECT_EQ(list.url_reg, "http://127.0.0.1/r");
    EXPECT_EQ(scenarioFields(list.items), scenarioFields(std::vector{sampleScenario(1), sampleScenario(2)}));
    EXPECT_EQ(requester->UrlPrepare(), server.url(kPath));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kPath);
    EXPECT_THAT(requestLog(), HasSubstr("GET:" + server.url(kPath)));
}

TEST_F(CatalogueDownload, DeclaredCodePageReadsCyrillicRight) {
    const std::string name = "Оплата заказа";
    const std::string desc = "Проверка отмены";
    serve(200,
          toWindows1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<tovra_api>\n  <version>1</version>\n" +
                        scenarioXml(1, {{"scenario_name", "<scenario_name>" + name + "</scenario_name>"},
                                        {"scenario_desc", "<scenario_desc>" + desc + "</scenario_desc>"}}) +
                        "</tovra_api>\n"),
          "text/xml");
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;

    requester->LoadScenario(list);

    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].scenario_name, name);
    EXPECT_EQ(list.items[0].scenario_desc, desc);
}

TEST_F(CatalogueDownload, MalformedScenarioReachesTheCallerWithItsMessage) {
    serve(200, catalogue("  <version>1</version>\n" + scenarioXml(1) +
                         scenarioXml(2, {{"goto", "<goto>99999999999</goto>"}})));
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;

    try {
        requester->LoadScenario(list);
        ADD_FAILURE() << "the malformed catalogue was accepted";
    } catch (const CatalogueError& error) {
        EXPECT_STREQ(error.what(),
                     "Scenario 2 (document position 3): element \"goto\" is not a 32-bit integer: \"99999999999\"");
    }
    EXPECT_TRUE(list.items.empty()) << "the scenario read before the malformed one must not stay behind";
    EXPECT_THAT(requestLog(), Not(HasSubstr("EDOMParseError")));
    EXPECT_EQ(requester->UrlPrepare(), server.url(kPath));
}

// What a download that yields no catalogue leaves behind: no exception, no items, the catalogue address in
// UrlPrepare, and the request log's account of it.
struct FailedLoadCase {
    std::string name;
    int status;
    std::string body;
    std::string logLine;     // expected in the request log; empty for none of the catalogue's own lines
    std::string lastMessage; // a part of the requester's last message; empty when not checked
};

void PrintTo(const FailedLoadCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedCatalogueLoad : public CatalogueDownload, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedCatalogueLoad, LeavesNoItemsAndLogsWhy) {
    const FailedLoadCase& c = GetParam();
    serve(c.status, c.body);
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;
    list.items = {sampleScenario(8)};

    EXPECT_NO_THROW(requester->LoadScenario(list));

    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(requester->UrlPrepare(), server.url(kPath));
    const std::string log = requestLog();
    if (c.logLine.empty()) {
        EXPECT_THAT(log, Not(HasSubstr("EDOMParseError")));
    } else {
        EXPECT_THAT(log, HasSubstr(c.logLine));
    }
    if (!c.lastMessage.empty()) {
        EXPECT_THAT(requester->LastMessage(), HasSubstr(c.lastMessage));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, FailedCatalogueLoad,
    ::testing::Values(FailedLoadCase{"NotFound", 404, kTwoScenarios, "", ""},
                      FailedLoadCase{"ServerError", 500, kTwoScenarios, "", ""},
                      FailedLoadCase{"OtherSuccessStatus", 203, kTwoScenarios, "", ""},
                      FailedLoadCase{"EmptyBody", 200, "", "", ""},
                      FailedLoadCase{"FirstScenarioEmpty", 200, catalogue("  <scenario/>\n" + scenarioXml(1)), "", ""},
                      FailedLoadCase{"HtmlErrorPage", 200, "<html><body><h1>502 Bad Gateway</h1><hr></body></html>",
                                     "Response EDOMParseError: Start-end tags mismatch at line 1",
                                     "Start-end tags mismatch"},
                      FailedLoadCase{"DoctypeWithEntities", 200,
                                     "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                                     "\"&lol;&lol;&lol;&lol;&lol;\"><!ENTITY ext SYSTEM \"file:///etc/hostname\">]>\n"
                                     "<tovra_api><version>&lol2;&ext;</version>" +
                                         scenarioXml(1) + "</tovra_api>",
                                     "Response EDOMParseError: DTD is prohibited at line 2", "DTD is prohibited"}),
    CaseName());

TEST_F(CatalogueDownload, EmptyBodyGivesAnEmptyCatalogue) {
    serve(200, "");
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;

    requester->LoadScenario(list);

    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.version, "");
    EXPECT_EQ(list.sign, "");
    EXPECT_EQ(list.url_reg, "");
    EXPECT_THAT(requestLog(), Not(HasSubstr("Response EDOMParseError")));
}

TEST_F(CatalogueDownload, UnreachableHostLeavesNoItems) {
    std::string url;
    {
        // A port that was free a moment ago and is closed again: connecting to it is refused at once.
        LoopbackServer closed;
        closed.start();
        closed.stop();
        url = closed.url(kPath);
    }
    const auto requester = makeRequester(url);
    TTovraScenarioList list;
    list.items = {sampleScenario(1)};

    EXPECT_NO_THROW(requester->LoadScenario(list));

    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(requester->UrlPrepare(), url);
    EXPECT_THAT(requestLog(), HasSubstr("Response Exception: "));
}

// A catalogue address that streams without end must be cut off by the requester's body limit, not read into
// memory: the server counts what it managed to hand over.
TEST_F(CatalogueDownload, EndlessBodyIsStoppedByTheBodyLimit) {
    constexpr std::size_t kAdvertised = 200u * 1024u * 1024u;
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    server.server().Get(kPath, [sent](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/xml", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string opening = "<?xml version=\"1.0\"?><tovra_api><version>";
            static const std::string filler(64 * 1024, 'a');
            const std::string& chunk = sent->load() == 0 ? opening : filler;
            if (!sink.write(chunk.data(), chunk.size())) {
                return false;
            }
            if (sent->fetch_add(chunk.size()) + chunk.size() >= kAdvertised) {
                sink.done();
            }
            return true;
        });
    });
    server.start();
    const auto requester = makeRequester(server.url(kPath));
    TTovraScenarioList list;

    EXPECT_NO_THROW(requester->LoadScenario(list));

    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.version, "");
    EXPECT_THAT(requestLog(), HasSubstr("Response Exception: "));
    server.stop();
    EXPECT_LT(sent->load(), kAdvertised / 2) << "the requester read on past its limit";
}

} // namespace
} // namespace tovra::test
