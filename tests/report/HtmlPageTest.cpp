// The run page as an HTML5 parser builds it: what a reader sees in the head, the rows and the chains, and that no
// outside text becomes markup.
#include "report/HtmlPage.h"

#include "tests/report/ParsedPage.h"
#include "tests/support/CaseName.h"
#include "tests/report/ReportFixtures.h"

#include <gmock/gmock.h>
#include <openssl/evp.h>

#include <array>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> texts(const std::vector<const GumboNode*>& nodes) {
    std::vector<std::string> result;
    for (const GumboNode* node : nodes) {
        result.push_back(ParsedPage::text(*node));
    }
    return result;
}

// The first element below node for which the test holds.
const GumboNode* firstBelow(const GumboNode& node, const std::function<bool(const GumboNode&)>& test) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        if (test(*child)) {
            return child;
        }
        if (const GumboNode* found = firstBelow(*child, test)) {
            return found;
        }
    }
    return nullptr;
}

std::string classText(const GumboNode& row, std::string_view name) {
    const GumboNode* found =
        firstBelow(row, [name](const GumboNode& element) { return ParsedPage::hasClass(element, name); });
    return found == nullptr ? "<none>" : ParsedPage::text(*found);
}

std::string base64Sha256(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
    std::array<unsigned char, 64> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length));
}

TEST(HtmlPage, HeadTellsTheCatalogueTheMerchantWhenAndTheTotals) {
    const ParsedPage page(report::htmlPage(sampleReport()));

    const auto heading = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "h1"; });
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(ParsedPage::text(*heading[0]), "Catalogue 7 <beta>");
    EXPECT_THAT(texts(page.elementsWithClass("outcome")), ElementsAre("6 of 10 scenarios did not pass"));

    const auto terms = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "dt"; });
    const auto values = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "dd"; });
    EXPECT_THAT(texts(terms),
                ElementsAre("Catalogue address", "Started", "Prepare URL", "Duration", "Complete URL", "Service id"));
    EXPECT_THAT(texts(values),
                ElementsAre("http://127.0.0.1:8088/xml?a=1&b=<2>", "2018-04-20 14:03:07 +0000",
                            "http://127.0.0.1:8089/prepare", "1.52 s", "http://127.0.0.1:8089/complete", "20117"));

    EXPECT_THAT(texts(page.elementsWithClass("total")), ElementsAre("4passed", "2failed", "1errors", "3not run"));
    // The bar: one part per kind that occurred, as wide as its share.
    const auto parts = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "rect"; });
    std::vector<std::string> bar;
    for (const GumboNode* part : parts) {
        if (ParsedPage::hasAttribute(*part, "fill") && ParsedPage::attribute(*part, "height") == "12") {
            bar.push_back(ParsedPage::attribute(*part, "width") + " " + ParsedPage::text(*part));
        }
    }
    EXPECT_THAT(bar, ElementsAre("400 4 passed", "200 2 failed", "100 1 errors", "300 3 not run"));
}

struct RowCase {
    std::string id;
    std::string verdict; // the class and the word
    std::string word;
    std::string reason;
};

TEST(HtmlPage, RowsGoInCatalogueOrderWithTheVerdictAsWordAndClassAndTheReason) {
    const ParsedPage page(report::htmlPage(sampleReport()));
    const auto rows = page.elementsWithClass("sc");
    const std::vector<RowCase> expected = {
        {"1", "passed", "passed", ""},
        {"2", "failed", "failed", "Неверно: Код ошибки error"},
        {"3", "passed", "passed", ""},
        {"4", "error", "error", "'1a' is not a valid integer value"},
        {"5", "failed", "failed", "Неверно: merchant_prepare_id; Неверно: Код ошибки error"},
        {"6", "notrun", "not run", "not reached: the chain stopped at scenario 5"},
        {"7", "notrun", "not run", "not reached: the chain stopped at scenario 5"},
        {"8", "passed", "passed", ""},
        {"9", "passed", "passed", ""},
        {"10", "notrun", "not run", "not run"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const GumboNode& row = *rows[i];
        EXPECT_EQ(ParsedPage::tagName(row), "details");
        EXPECT_EQ(ParsedPage::attribute(row, "id"), "s-" + std::to_string(i));
        EXPECT_TRUE(ParsedPage::hasClass(row, expected[i].verdict));
        // Open in the markup: with scripting off every row reads whole.
        EXPECT_TRUE(ParsedPage::hasAttribute(row, "open"));
        EXPECT_EQ(classText(row, "id"), expected[i].id);
        EXPECT_EQ(classText(row, "v"), expected[i].word);
        EXPECT_EQ(classText(row, "reason"), expected[i].reason);
    }
    EXPECT_THAT(classText(*rows[0], "desc"), "Описание сценария 1");
    EXPECT_THAT(classText(*rows[0], "log"),
                "2018.04.20 14:03:07|Выбран сценарий 1\n2018.04.20 14:03:07|Сценарий завершен УСПЕШНО\n");
    EXPECT_THAT(classText(*rows[4], "diag"), "Неверно: merchant_prepare_id\nНеверно: Код ошибки error\n");
    EXPECT_THAT(classText(*rows[3], "diag"), "'1a' is not a valid integer value");
    EXPECT_THAT(ParsedPage::text(*rows[5]), HasSubstr("nothing was sent for this scenario"));
}

TEST(HtmlPage, OutsideTextStaysTextAndNothingOfItBecomesMarkup) {
    const ParsedPage page(report::htmlPage(sampleReport()));

    // The page's own script and nothing else; no element or handler came from the texts.
    const auto scripts = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "script"; });
    EXPECT_EQ(scripts.size(), 1u);
    EXPECT_THAT(page.elements(
                    [](const GumboNode& e) { return ParsedPage::tagName(e) == "b" && ParsedPage::text(e) == "bold"; }),
                IsEmpty());
    const auto handlers = page.elements([](const GumboNode& e) {
        const GumboVector& attributes = e.v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            if (std::string_view(static_cast<const GumboAttribute*>(attributes.data[i])->name).starts_with("on")) {
                return true;
            }
        }
        return false;
    });
    EXPECT_THAT(handlers, IsEmpty());

    const auto rows = page.elementsWithClass("sc");
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(classText(*rows[9], "name"), hostileTextRead);
    EXPECT_THAT(classText(*rows[1], "log"), HasSubstr("\"error_note\":\"" + hostileTextRead + "\"}"));
    // In the chains' picture too: the scenario's name is the tooltip of its node.
    const auto titles = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "title"; });
    EXPECT_THAT(texts(titles).front(), "TOVRA SHOP API run, catalogue 7 <beta>: 6 of 10 scenarios did not pass");
}

struct TextCase {
    std::string name;
    std::string text;
    std::string read; // what a parser reads back
};

class HtmlPageTextTest : public ::testing::TestWithParam<TextCase> {};

// A scenario's name holding the text, read back from its row.
TEST_P(HtmlPageTextTest, ReadsBackAsTheAllowedCharacters) {
    report::RunReport report = sampleReport();
    report.catalogue.items[0].scenario_name = GetParam().text;
    const ParsedPage page(report::htmlPage(report));
    EXPECT_EQ(classText(*page.elementsWithClass("sc").at(0), "name"), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Texts, HtmlPageTextTest,
                         ::testing::Values(TextCase{"Cyrillic", "Оплата заказа №5", "Оплата заказа №5"},
                                           TextCase{"CarriageReturns", "a\r\nb\rc", "a\uFFFD\nb\uFFFDc"},
                                           TextCase{"TabsAndLineFeeds", "a\tb\nc", "a\tb\nc"},
                                           TextCase{"Controls", std::string("a\0b\x1b[31m\x7f", 9),
                                                    "a\uFFFDb\uFFFD[31m\uFFFD"},
                                           TextCase{"C1Controls", "a\u0085b\u009f", "a\uFFFDb\uFFFD"},
                                           TextCase{"Noncharacters", "\uFDD0\uFFFE\U0001FFFF\U0010FFFF!", "\uFFFD\uFFFD\uFFFD\uFFFD!"},
                                           TextCase{"SurrogateBytes", "\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},
                                           TextCase{"Overlong", "\xC0\xBC", "\uFFFD\uFFFD"},
                                           TextCase{"CutShort", "ab\xE2\x82", "ab\uFFFD\uFFFD"},
                                           TextCase{"Entities", "&lt; &#x3C; &nbsp", "&lt; &#x3C; &nbsp"},
                                           TextCase{"EndOfComment", "--> <!-- ]]>", "--> <!-- ]]>"},
                                           TextCase{"Emoji", "\U0001F4B3 ok", "\U0001F4B3 ok"}),
                         CaseName());

// Each character markup needs escaped, at every place of a name longer than the sixteen bytes scanned at a time.
TEST(HtmlPage, EveryMarkupCharacterIsEscapedWhereverItStandsInALongText) {
    for (const char markup : {'&', '<', '>', '"', '\''}) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string name(40, 'x');
            name.insert(at, 1, markup);
            name.insert(0, "<b>");
            report::RunReport report = sampleReport();
            report.catalogue.items[0].scenario_name = name;
            const ParsedPage page(report::htmlPage(report));
            EXPECT_EQ(classText(*page.elementsWithClass("sc").at(0), "name"), name) << markup << " at " << at;
        }
    }
}

TEST(HtmlPage, ItsSecurityPolicyAllowsExactlyItsOwnStyleSheetAndScriptAndNoLoads) {
    const ParsedPage page(report::htmlPage(sampleReport()));
    const auto policies = page.elements([](const GumboNode& e) {
        return ParsedPage::tagName(e) == "meta" && ParsedPage::attribute(e, "http-equiv") == "Content-Security-Policy";
    });
    ASSERT_EQ(policies.size(), 1u);
    const std::string policy = ParsedPage::attribute(*policies[0], "content");
    const auto styles = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "style"; });
    const auto scripts = page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "script"; });
    ASSERT_EQ(styles.size(), 1u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_THAT(policy, HasSubstr("default-src 'none'"));
    EXPECT_THAT(policy, HasSubstr("style-src 'sha256-" + base64Sha256(ParsedPage::text(*styles[0])) + "'"));
    EXPECT_THAT(policy, HasSubstr("script-src 'sha256-" + base64Sha256(ParsedPage::text(*scripts[0])) + "'"));

    // Nothing that could load: no source, no address but the page's own anchors.
    const auto loading = page.elements([](const GumboNode& e) {
        const std::string href = ParsedPage::attribute(e, "href");
        return ParsedPage::hasAttribute(e, "src") || ParsedPage::hasAttribute(e, "srcset") ||
               (!href.empty() && href.front() != '#');
    });
    EXPECT_THAT(loading, IsEmpty());
}

TEST(HtmlPage, TheChainsPictureHasANodePerLinkedScenarioInTheColourOfItsVerdict) {
    const ParsedPage page(report::htmlPage(sampleReport()));
    const GumboNode* chains = page.byId("chains");
    ASSERT_NE(chains, nullptr);
    std::vector<std::string> nodes;
    for (const GumboNode* link : page.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "a"; })) {
        const GumboNode* rect = firstBelow(*link, [](const GumboNode& e) { return ParsedPage::tagName(e) == "rect"; });
        const GumboNode* label = firstBelow(*link, [](const GumboNode& e) { return ParsedPage::tagName(e) == "text"; });
        ASSERT_NE(rect, nullptr);
        ASSERT_NE(label, nullptr);
        nodes.push_back(ParsedPage::attribute(*link, "href") + " " + ParsedPage::text(*label) + " " +
                        ParsedPage::attribute(*rect, "fill"));
    }
    // The single scenarios 3, 4 and 10 are no chains; the cycle closes with a stand-in for 8.
    EXPECT_THAT(nodes,
                ElementsAre("#s-0 1\u2009\u2713 #1a7f37", "#s-1 2\u2009\u2717 #cf222e", "#s-4 5\u2009\u2717 #cf222e",
                            "#s-5 6\u2009\u2013 #ffffff", "#s-6 7\u2009\u2013 #ffffff", "#s-7 8\u2009\u2713 #1a7f37",
                            "#s-8 9\u2009\u2713 #1a7f37", "#s-7 \u21aa\u20098 #f6f8fa"));
}

TEST(HtmlPage, AnEmptyRunIsAPageWithoutChainsOrBar) {
    report::RunReport report;
    report.catalogue.version = "1";
    const std::string html = report::htmlPage(report);
    const ParsedPage page(html);
    EXPECT_THAT(texts(page.elementsWithClass("outcome")), ElementsAre("no scenarios"));
    EXPECT_THAT(page.elementsWithClass("sc"), IsEmpty());
    EXPECT_THAT(html, Not(HasSubstr("id=\"chains\"")));
    EXPECT_THAT(html, Not(HasSubstr("class=\"bar\"")));
}

} // namespace
} // namespace tovra::test
