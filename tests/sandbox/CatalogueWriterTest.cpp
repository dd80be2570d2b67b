#include "sandbox/CatalogueWriter.h"

#include "client/CatalogueDocument.h"
#include "client/uJSONRequester.h"
#include "tests/support/CaseName.h"
#include "tests/support/CatalogueRecords.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Values that a careless writer would lose or break: markup characters, a CDATA terminator, text that is only
// blanks or starts with one, carriage returns, Cyrillic, empty texts and extreme numbers.
TTovraScenarioList awkwardCatalogue() {
    TTovrAPIScenario first = sampleScenario(1);
    first.scenario_name = "Оплата <заказа> & \"возврат\" 'ok'";
    first.scenario_desc = "ends the section ]]> here";
    first.req_error_note = "   ";
    first.req_action = " 0";
    first.rep_error_note = "";
    first.req_secret_key = "line one\nline two\r\nline three\r";
    first.req_error = "\r\n";
    TTovrAPIScenario second = sampleScenario(2);
    second.scenario_id = -2147483647 - 1;
    second.sc_goto = 2147483647;
    second.rep_error = "-71";
    second.scenario_result = 0;
    return TTovraScenarioList{"2.1 beta", "ignored", "http://127.0.0.1:9/api/register?a=1&b=2", {first, second}};
}

TEST(CatalogueWriter, DocumentReadsBackToTheSameRecords) {
    const TempDir dir;
    const KeyFiles keys = writeKeyFiles(dir);
    const TTovraScenarioList written = awkwardCatalogue();

    const std::string document = sandbox::writeSignedCatalogue(written, keys.privateKey);

    EXPECT_THAT(document, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    TTovraScenarioList read;
    const auto parseError = readCatalogueDocument(document, read);
    ASSERT_FALSE(parseError.has_value()) << *parseError;
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.url_reg, written.url_reg);
    EXPECT_EQ(scenarioFields(read.items), scenarioFields(written.items));
}

TEST(CatalogueWriter, SignIsTheDigestOfTheIntegrityTextUnderThePrivateKey) {
    const TempDir dir;
    const KeyFiles keys = writeKeyFiles(dir);
    const TTovraScenarioList written = awkwardCatalogue();

    TTovraScenarioList read;
    ASSERT_FALSE(readCatalogueDocument(sandbox::writeSignedCatalogue(written, keys.privateKey), read).has_value());

    EXPECT_NE(read.sign, written.sign) << "the list's own sign is not what gets written";
    EXPECT_EQ(publicDecrypt(keys.publicKey, read.sign), TTovraRequester::md5(catalogueIntegrityText(written)));
    EXPECT_EQ(TTovraRequester::md5(catalogueIntegrityText(written)).size(), 32u);
}

struct BadKeyCase {
    std::string name;
    std::string fileName; // below the test's folder; empty: the pair's public key file
    std::string content;  // written unless fileName is empty or the file is meant to be missing
    bool create;
};

void PrintTo(const BadKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class CatalogueWriterKey : public ::testing::TestWithParam<BadKeyCase> {};

TEST_P(CatalogueWriterKey, UnusableKeyFailsWithTheCiphersMessage) {
    const BadKeyCase& c = GetParam();
    const TempDir dir;
    const KeyFiles keys = writeKeyFiles(dir);
    std::filesystem::path keyFile = c.fileName.empty() ? keys.publicKey : dir.path() / c.fileName;
    if (c.create) {
        keyFile = dir.write(c.fileName, c.content);
    }

    try {
        sandbox::writeSignedCatalogue(awkwardCatalogue(), keyFile);
        ADD_FAILURE() << "a catalogue was signed";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("could not be signed"));
        EXPECT_THAT(error.what(), HasSubstr(keyFile.string()));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CatalogueWriterKey,
                         ::testing::Values(BadKeyCase{"Missing", "absent.pem", "", false},
                                           BadKeyCase{"Empty", "empty.pem", "", true},
                                           BadKeyCase{"NotPem", "junk.pem", "not a key\n", true},
                                           BadKeyCase{"PublicKeyInstead", "", "", false}),
                         CaseName());

} // namespace
} // namespace tovra::test
