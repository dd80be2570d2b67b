#include "client/CatalogueDocument.h"

#include "tests/client/CatalogueXml.h"
#include "tests/support/CaseName.h"
#include "tests/support/CatalogueRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

TTovrAPIScenario changed(TTovrAPIScenario s, const std::function<void(TTovrAPIScenario&)>& change) {
    change(s);
    return s;
}

TTovraScenarioList listOf(std::string version, std::string sign, std::string url_reg,
                          std::vector<TTovrAPIScenario> items) {
    return TTovraScenarioList{std::move(version), std::move(sign), std::move(url_reg), std::move(items)};
}

// One document and what reading it must give: a record, a parse error (a part of the parser's message), or a
// malformed catalogue (the whole message of the CatalogueError).
struct DocumentCase {
    std::string name;
    std::string document;
    TTovraScenarioList expected;
    std::string parseError;
    std::string malformed;
};

void PrintTo(const DocumentCase& c, std::ostream* out) {
    *out << c.name;
}

DocumentCase reads(std::string name, std::string document, TTovraScenarioList expected) {
    return {std::move(name), std::move(document), std::move(expected), {}, {}};
}

DocumentCase refused(std::string name, std::string document, std::string parseError) {
    return {std::move(name), std::move(document), {}, std::move(parseError), {}};
}

DocumentCase malformed(std::string name, std::string document, std::string message) {
    return {std::move(name), std::move(document), {}, {}, std::move(message)};
}

std::string valueCase(const std::string& element, const std::string& markup) {
    return catalogue(scenarioXml(1, {{element, markup}}));
}

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

const std::string kHeader =
    "  <version>7</version>\n  <sign>c2lnbg==\n</sign>\n  <url_reg>http://127.0.0.1/r</url_reg>\n";

std::vector<DocumentCase> documentCases() {
    const TTovrAPIScenario one = sampleScenario(1);
    const TTovrAPIScenario two = sampleScenario(2);
    const TTovrAPIScenario three = sampleScenario(3);
    return {
        // What is read, and from where.
        reads("CompleteCatalogue", catalogue(kHeader + scenarioXml(1) + scenarioXml(2)),
              listOf("7", "c2lnbg==\n", "http://127.0.0.1/r", {one, two})),
        reads("EmptyRootGivesNothing", "<?xml version=\"1.0\"?><ROOT></ROOT>", listOf("", "", "", {})),
        reads("RootNameIsNotChecked", catalogue("  <version>3</version>\n" + scenarioXml(1), "something_else"),
              listOf("3", "", "", {one})),
        reads("TopLevelNamesIgnoreCase",
              catalogue("  <VERSION>8</VERSION>\n  <Sign>s</Sign>\n  <URL_Reg>u</URL_Reg>\n" +
                        scenarioXml(1, {}, {}, "Scenario") + scenarioXml(2, {}, {}, "SCENARIO")),
              listOf("8", "s", "u", {one, two})),
        reads("LastTopLevelValueWins",
              catalogue("  <version>1</version>\n  <sign>a</sign>\n  <url_reg>x</url_reg>\n"
                        "  <version>2</version>\n  <sign>b</sign>\n  <url_reg>y</url_reg>\n"),
              listOf("2", "b", "y", {})),
        reads("InterleavedScenariosKeepDocumentOrder",
              catalogue(scenarioXml(3) + "  <version>1</version>\n" + scenarioXml(1) + "  <sign>s</sign>\n" +
                        scenarioXml(2)),
              listOf("1", "s", "", {three, one, two})),
        reads("OtherTopLevelNodesAreSkipped",
              catalogue("  <!-- generated -->\n  <?producer tool?>\n  <notes>free <b>text</b></notes>\n"
                        "  <group>" +
                        scenarioXml(9) + "</group>\n" + scenarioXml(1)),
              listOf("", "", "", {one})),
        reads(
            "ChildOrderIsFreeAndOthersAreIgnored",
            catalogue(scenarioXml(1, {{"goto", ""}}, "    <goto>2</goto>\n    <unknown>x</unknown>\n    <!-- c -->\n")),
            listOf("", "", "", {one})),
        reads("FirstOccurrenceOfAChildCounts",
              catalogue(scenarioXml(1, {}, "    <scenario_name>first</scenario_name>\n    <goto>99</goto>\n")),
              listOf("", "", "",
                     {changed(one,
                              [](auto& s) {
                                  s.scenario_name = "first";
                                  s.sc_goto = 99;
                              })})),
        reads("NestedChildIsNotADirectOne",
              catalogue(scenarioXml(1, {}, "    <inner><scenario_id>5</scenario_id></inner>\n")),
              listOf("", "", "", {one})),
        reads("StoredResultIsNotRead", catalogue(scenarioXml(1, {}, "    <scenario_result>1</scenario_result>\n")),
              listOf("", "", "", {one})),
        reads("EmptyElementReadsEmpty", valueCase("req_error_note", "<req_error_note/>"),
              listOf("", "", "", {changed(one, [](auto& s) { s.req_error_note.clear(); })})),
        reads("WhitespaceOnlyTextIsNotKept", valueCase("req_error_note", "<req_error_note> \n\t </req_error_note>"),
              listOf("", "", "", {changed(one, [](auto& s) { s.req_error_note.clear(); })})),
        reads("SurroundingBlanksOfTextAreKept", valueCase("req_action", "<req_action> 0</req_action>"),
              listOf("", "", "", {changed(one, [](auto& s) { s.req_action = " 0"; })})),
        reads("CdataReadsAsItsText",
              valueCase("scenario_desc", "<scenario_desc><![CDATA[<b>bold</b> & &amp;]]></scenario_desc>"),
              listOf("", "", "", {changed(one, [](auto& s) { s.scenario_desc = "<b>bold</b> & &amp;"; })})),
        reads("ReferencesAreResolved",
              valueCase("scenario_name", "<scenario_name>a &lt;&amp;&gt; &#x41;&#66; &quot;&apos;</scenario_name>"),
              listOf("", "", "", {changed(one, [](auto& s) { s.scenario_name = "a <&> AB \"'"; })})),
        reads("CyrillicTextDespiteADeclaredCodePage",
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<tovra_api>\n" +
                  scenarioXml(1, {{"scenario_name", "<scenario_name>Оплата заказа</scenario_name>"}}) + "</tovra_api>",
              listOf("", "", "", {changed(one, [](auto& s) { s.scenario_name = "Оплата заказа"; })})),
        reads("IntegersAtTheLimitsAndSigned",
              catalogue(scenarioXml(1, {{"scenario_id", "<scenario_id>-2147483648</scenario_id>"},
                                        {"goto", "<goto>2147483647</goto>"}}) +
                        scenarioXml(2, {{"scenario_id", "<scenario_id>+5</scenario_id>"}, {"goto", "<goto>0</goto>"}})),
              listOf("", "", "",
                     {changed(one,
                              [](auto& s) {
                                  s.scenario_id = -2147483647 - 1;
                                  s.sc_goto = 2147483647;
                              }),
                      changed(two,
                              [](auto& s) {
                                  s.scenario_id = 5;
                                  s.sc_goto = 0;
                              })})),
        reads("EmptyScenarioEndsTheCatalogue",
              catalogue("  <version>4</version>\n" + scenarioXml(1) + "  <scenario/>\n" + scenarioXml(2) +
                        "  <sign>late</sign>\n  <version>5</version>\n"),
              listOf("4", "", "", {one})),
        reads("BlankScenarioCountsAsEmpty",
              catalogue(scenarioXml(1) + "  <scenario>\n   \n  </scenario>\n" + scenarioXml(2)),
              listOf("", "", "", {one})),
        reads("FirstScenarioEmpty", catalogue("  <version>4</version>\n  <scenario></scenario>\n" + scenarioXml(1)),
              listOf("4", "", "", {})),

        // Malformed scenarios: which one, which element, why.
        malformed("MissingElement", catalogue(kHeader + scenarioXml(1, {{"req_amount", ""}})),
                  "Scenario 1 (document position 4): element \"req_amount\" is missing"),
        malformed("ChildNameInOtherCase", catalogue(scenarioXml(1, {{"req_amount", "<Req_Amount>100</Req_Amount>"}})),
                  "Scenario 1 (document position 1): element \"req_amount\" is missing"),
        malformed("SecondScenarioCountsItsOwnPosition",
                  catalogue(scenarioXml(1) + "  <!-- next -->\n  <version>1</version>\n" +
                            scenarioXml(2, {{"goto", "<goto>99999999999</goto>"}})),
                  "Scenario 2 (document position 4): element \"goto\" is not a 32-bit integer: \"99999999999\""),
        malformed("FirstFaultInElementOrderIsReported",
                  catalogue(scenarioXml(1, {{"goto", "<goto>x</goto>"}, {"req_error", ""}})),
                  "Scenario 1 (document position 1): element \"req_error\" is missing"),
        malformed("EmptyGoto", valueCase("goto", "<goto></goto>"),
                  "Scenario 1 (document position 1): element \"goto\" is not a 32-bit integer: \"\""),
        malformed("EmptyScenarioId", valueCase("scenario_id", "<scenario_id/>"),
                  "Scenario 1 (document position 1): element \"scenario_id\" is not a 32-bit integer: \"\""),
        malformed("ScenarioIdBelowRange", valueCase("scenario_id", "<scenario_id>-2147483649</scenario_id>"),
                  "Scenario 1 (document position 1): element \"scenario_id\" is not a 32-bit integer: "
                  "\"-2147483649\""),
        malformed("ScenarioIdWithBlank", valueCase("scenario_id", "<scenario_id> 1</scenario_id>"),
                  "Scenario 1 (document position 1): element \"scenario_id\" is not a 32-bit integer: \" 1\""),
        malformed("GotoNotDecimal", valueCase("goto", "<goto>0x10</goto>"),
                  "Scenario 1 (document position 1): element \"goto\" is not a 32-bit integer: \"0x10\""),
        malformed("GotoFraction", valueCase("goto", "<goto>1.5</goto>"),
                  "Scenario 1 (document position 1): element \"goto\" is not a 32-bit integer: \"1.5\""),
        malformed("NestedElementInValue", valueCase("scenario_name", "<scenario_name>Pay <b>now</b></scenario_name>"),
                  "Scenario 1 (document position 1): element \"scenario_name\" holds more than plain text"),
        malformed("CommentBesideText", valueCase("req_error", "<req_error>0<!-- zero --></req_error>"),
                  "Scenario 1 (document position 1): element \"req_error\" holds more than plain text"),
        malformed("CommentAlone", valueCase("req_error", "<req_error><!-- zero --></req_error>"),
                  "Scenario 1 (document position 1): element \"req_error\" holds more than plain text"),
        malformed("ProcessingInstructionInValue", valueCase("rep_error", "<rep_error><?x 0?></rep_error>"),
                  "Scenario 1 (document position 1): element \"rep_error\" holds more than plain text"),
        malformed("TextAndCdata", valueCase("req_amount", "<req_amount>1<![CDATA[00]]></req_amount>"),
                  "Scenario 1 (document position 1): element \"req_amount\" holds more than plain text"),
        malformed("DeeplyNestedValue",
                  valueCase("req_amount",
                            "<req_amount>" + repeated("<n>", 100000) + repeated("</n>", 100000) + "</req_amount>"),
                  "Scenario 1 (document position 1): element \"req_amount\" holds more than plain text"),
        malformed("NestedElementInIntegerElement", valueCase("goto", "<goto><n>1</n></goto>"),
                  "Scenario 1 (document position 1): element \"goto\" holds more than plain text"),
        malformed("NestedElementInTopLevelValue", catalogue("  <version>1</version>\n  <Sign><part>a</part></Sign>\n"),
                  "Document position 2: element \"Sign\" holds more than plain text"),
        malformed("ScenarioHoldingOnlyAComment", catalogue("  <scenario><!-- to do --></scenario>\n"),
                  "Scenario 1 (document position 1): element \"scenario_id\" is missing"),

        // Not a well-formed document, or one that would need a DTD.
        refused("HtmlErrorPage", "<html><body><p>Internal error</body></html>", "Start-end tags mismatch"),
        refused("HtmlWithDoctype", "<!DOCTYPE html>\n<html><body>Bad gateway</body></html>", "DTD is prohibited"),
        refused("EntityDeclarations",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE tovra_api [\n  <!ENTITY a \"aaaaaaaaaa\">\n"
                "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<tovra_api><version>&b;</version></tovra_api>",
                "DTD is prohibited at line 2, column 1 (offset 22)"),
        refused("ExternalEntity",
                "<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><t><version>&x;"
                "</version></t>",
                "DTD is prohibited"),
        refused("TwoRootElements", "<tovra_api>\n</tovra_api>\n <tovra_api/>",
                "More than one root element, the second at line 3, column 2"),
        refused("PlainText", "Service temporarily unavailable", "No document element"),
        refused("UnclosedRoot", catalogue(scenarioXml(1)).substr(0, 200), "line "),
    };
}

class CatalogueDocumentReading : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CatalogueDocumentReading, GivesTheExpectedOutcome) {
    const DocumentCase& c = GetParam();
    TTovraScenarioList list;
    if (!c.malformed.empty()) {
        try {
            readCatalogueDocument(c.document, list);
            ADD_FAILURE() << "the catalogue was accepted";
        } catch (const CatalogueError& error) {
            EXPECT_EQ(error.what(), c.malformed);
        }
        return;
    }
    const std::optional<std::string> parseError = readCatalogueDocument(c.document, list);
    if (!c.parseError.empty()) {
        ASSERT_TRUE(parseError.has_value()) << "the document was accepted";
        EXPECT_THAT(*parseError, HasSubstr(c.parseError));
        EXPECT_THAT(*parseError, HasSubstr("line ")) << "the message says where";
        EXPECT_TRUE(list.items.empty());
        return;
    }
    ASSERT_FALSE(parseError.has_value()) << *parseError;
    EXPECT_EQ(list.version, c.expected.version);
    EXPECT_EQ(list.sign, c.expected.sign);
    EXPECT_EQ(list.url_reg, c.expected.url_reg);
    EXPECT_EQ(scenarioFields(list.items), scenarioFields(c.expected.items));
}

INSTANTIATE_TEST_SUITE_P(Documents, CatalogueDocumentReading, ::testing::ValuesIn(documentCases()), CaseName());

// What one reading gave, whichever way it ended.
struct ReadingOutcome {
    std::optional<std::string> parseError;
    std::string malformed;
    std::optional<std::size_t> malformedAt;
    TTovraScenarioList list;
};

template <typename Reader> ReadingOutcome readingOf(const std::string& document, Reader read) {
    ReadingOutcome outcome;
    try {
        outcome.parseError = read(document, outcome.list);
    } catch (const CatalogueError& error) {
        outcome.malformed = error.what();
        outcome.malformedAt = error.offset();
    }
    return outcome;
}

// The reader that parses a given-up text where it lies must give what the reader of an untouched text gives: the
// same records, and messages pointing at the same lines and columns although the parser has written into the text.
void expectTheSameReadingInPlace(const std::string& document) {
    const ReadingOutcome copied = readingOf(
        document, [](const std::string& text, TTovraScenarioList& list) { return readCatalogueDocument(text, list); });
    const ReadingOutcome inPlace = readingOf(document, [](const std::string& text, TTovraScenarioList& list) {
        return readOwnedCatalogueDocument(text, list);
    });
    EXPECT_EQ(inPlace.parseError, copied.parseError);
    EXPECT_EQ(inPlace.malformed, copied.malformed);
    EXPECT_EQ(inPlace.malformedAt, copied.malformedAt);
    EXPECT_EQ(inPlace.list.version, copied.list.version);
    EXPECT_EQ(inPlace.list.sign, copied.list.sign);
    EXPECT_EQ(inPlace.list.url_reg, copied.list.url_reg);
    EXPECT_EQ(scenarioFields(inPlace.list.items), scenarioFields(copied.list.items));
}

TEST_P(CatalogueDocumentReading, ReadsTheSameWhereTheTextLies) {
    expectTheSameReadingInPlace(GetParam().document);
}

// Documents whose parsing writes into the text before the place of an error: ends of names and values become zero
// bytes, escapes and CR LF pairs close up, a lone CR becomes a line feed, line feeds in attributes become spaces;
// errors of every kind after them, at places on both sides of 64-byte boundaries.
TEST(CatalogueDocumentInPlace, PointsWhereTheUntouchedTextWould) {
    const std::string written = "<?xml version=\"1.0\"?>\r\n<tovra_api\n  kind=\"a\nb\"\r\n>\r\n"
                                "  <version>1 &amp; 2\r\nthree\rfour</version>\r\n  <!-- a\r\nnote -->\n"
                                "  <url_reg><![CDATA[x\r\ny]]></url_reg>\n";
    const std::string scenario = scenarioXml(1);
    const std::vector<std::string> endings = {
        "  <scenario><scenario_id>x</scenario_id></scenario>\n</tovra_api>\n",
        "  <scenario>\n" + scenario.substr(scenario.find('\n') + 1) + "  <scenario><goto/></scenario>\n</tovra_api>",
        "  <sign><b/></sign>\n</tovra_api>\n",
        "  <version>unclosed\n</tovra_api>\n",
        "</tovra_api>\n<second/>\n",
        "  <a b=\"1\" b=\"2\"/>\n</tovra_api>",
        "",
    };
    for (std::size_t padding = 0; padding < 70; padding += 3) {
        for (const std::string& ending : endings) {
            const std::string document = written + std::string(padding, ' ') + "\n" + ending;
            SCOPED_TRACE(document);
            expectTheSameReadingInPlace(document);
        }
    }
    expectTheSameReadingInPlace("<!DOCTYPE t>\r\n<t/>");
    expectTheSameReadingInPlace("<?xml version=\"1.0\"?>\r\n<!-- \r\n -->\r\n<!DOCTYPE t [\r\n]>\r\n<t/>");
    expectTheSameReadingInPlace("");
}

// The caller's record: items start afresh, the three top-level values change only where the document sets them.
TEST(CatalogueDocumentRecord, KeepsTopLevelValuesTheDocumentDoesNotSet) {
    TTovraScenarioList list = listOf("old version", "old sign", "old url", {sampleScenario(5), sampleScenario(6)});

    ASSERT_FALSE(readCatalogueDocument(catalogue("  <sign>new</sign>\n" + scenarioXml(1)), list).has_value());

    EXPECT_EQ(list.version, "old version");
    EXPECT_EQ(list.sign, "new");
    EXPECT_EQ(list.url_reg, "old url");
    EXPECT_EQ(scenarioFields(list.items), scenarioFields(std::vector{sampleScenario(1)}));
}

TEST(CatalogueDocumentRecord, ParseErrorEmptiesItemsOnly) {
    TTovraScenarioList list = listOf("old version", "old sign", "old url", {sampleScenario(5)});

    ASSERT_TRUE(readCatalogueDocument("<tovra_api><version>1</version>", list).has_value());

    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.version, "old version");
    EXPECT_EQ(list.sign, "old sign");
}

// Where a malformed scenario's error points: the start of the element it is about, so that a caller can show
// the line and column in the user's file.
struct ErrorPlaceCase {
    const char* name;
    std::string document;
    std::string markup; // the first occurrence of this in the document is where the error points
    TextPosition position;
};

void PrintTo(const ErrorPlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class CatalogueErrorPlace : public ::testing::TestWithParam<ErrorPlaceCase> {};

TEST_P(CatalogueErrorPlace, PointsAtTheElementTheErrorIsAbout) {
    const ErrorPlaceCase& c = GetParam();
    TTovraScenarioList list;
    try {
        readCatalogueDocument(c.document, list);
        ADD_FAILURE() << "the catalogue was accepted";
    } catch (const CatalogueError& error) {
        ASSERT_TRUE(error.offset().has_value());
        EXPECT_EQ(*error.offset(), c.document.find(c.markup));
        EXPECT_EQ(textPosition(c.document, *error.offset()), c.position);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CatalogueErrorPlace,
    ::testing::Values(
        // The catalogue's first three lines are the declaration, the root and the header's version.
        ErrorPlaceCase{"MissingElementPointsAtItsScenario",
                       catalogue("  <version>1</version>\n" + scenarioXml(1) + scenarioXml(2, {{"req_amount", ""}})),
                       "<scenario>\n    <scenario_id>2<",
                       {25, 3}},
        ErrorPlaceCase{"BadIntegerPointsAtItsElement", valueCase("goto", "<goto>x</goto>"), "<goto>", {22, 5}},
        ErrorPlaceCase{"MarkupInValuePointsAtItsElement",
                       valueCase("scenario_desc", "<scenario_desc>a<b/></scenario_desc>"),
                       "<scenario_desc>",
                       {6, 5}},
        ErrorPlaceCase{"TopLevelValue", catalogue("  <version>1</version>\n  <sign><b/></sign>\n"), "<sign>", {4, 3}},
        ErrorPlaceCase{
            "AfterCyrillicColumnsCountBytes", catalogue("<version>ю</version><sign><b/></sign>\n"), "<sign>", {3, 22}}),
    CaseName());

struct PositionCase {
    const char* name;
    std::string text;
    std::size_t offset;
    TextPosition position;
};

void PrintTo(const PositionCase& c, std::ostream* out) {
    *out << c.name;
}

class TextPositionOfOffset : public ::testing::TestWithParam<PositionCase> {};

TEST_P(TextPositionOfOffset, CountsLinesAndBytes) {
    EXPECT_EQ(textPosition(GetParam().text, GetParam().offset), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Offsets, TextPositionOfOffset,
                         ::testing::Values(PositionCase{"EmptyText", "", 0, {1, 1}},
                                           PositionCase{"FirstByte", "ab\ncd", 0, {1, 1}},
                                           PositionCase{"LineFeedEndsItsOwnLine", "ab\ncd", 2, {1, 3}},
                                           PositionCase{"AfterLineFeed", "ab\ncd", 3, {2, 1}},
                                           PositionCase{"SecondLine", "ab\ncd", 4, {2, 2}},
                                           PositionCase{"EmptyLines", "\n\n\nx", 3, {4, 1}},
                                           PositionCase{"CarriageReturnIsAByte", "a\r\nb\r\n", 3, {2, 1}},
                                           PositionCase{"MultiByteCharacter", "\xD1\x8Ex", 2, {1, 3}},
                                           PositionCase{"PastTheEndIsTheEnd", "ab\nc", 99, {2, 2}}),
                         CaseName());

struct IntegrityCase {
    const char* name;
    TTovraScenarioList list;
    std::string text;
};

void PrintTo(const IntegrityCase& c, std::ostream* out) {
    *out << c.name;
}

TTovrAPIScenario integrityScenario(std::int32_t id, std::string rep_error, std::int32_t sc_goto) {
    TTovrAPIScenario s = sampleScenario(1);
    s.scenario_id = id;
    s.rep_error = std::move(rep_error);
    s.sc_goto = sc_goto;
    return s;
}

class CatalogueIntegrityText : public ::testing::TestWithParam<IntegrityCase> {};

TEST_P(CatalogueIntegrityText, CoversVersionCountErrorsAndSuccessors) {
    EXPECT_EQ(catalogueIntegrityText(GetParam().list), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, CatalogueIntegrityText,
    ::testing::Values(
        IntegrityCase{"TwoScenarios",
                      listOf("7", "sig", "http://r", {integrityScenario(1, "0", 2), integrityScenario(2, "-71", 0)}),
                      "7;2;1=0;2=-71;1=2;2=0;"},
        IntegrityCase{"NoScenarios", listOf("12", "", "", {}), "12;0;"},
        IntegrityCase{"EmptyVersionAndNegativeNumbers", listOf("", "", "", {integrityScenario(-3, "", -1)}),
                      ";1;-3=;-3=-1;"},
        IntegrityCase{"ExtremeIds", listOf("v", "", "", {integrityScenario(-2147483647 - 1, " 5", 2147483647)}),
                      "v;1;-2147483648= 5;-2147483648=2147483647;"}),
    CaseName());

} // namespace
} // namespace tovra::test
