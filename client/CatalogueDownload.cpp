#include "client/uJSONRequester.h"

#include "client/CatalogueDocument.h"
#include "client/QuotedText.h"

#include <exception>
#include <string>
#include <utility>

namespace tovra {

namespace {

// A 200 answer without a body reads as a catalogue without scenarios.
constexpr std::string_view kEmptyCatalogue = "<?xml version=\"1.0\"?><ROOT></ROOT>";

} // namespace

std::string catalogueAddress() {
    return "http://" TOVRA_CATALOGUE_HOST "/xml/tovra_api_scenario2.xml";
}

CatalogueLoad TTovraRequester::LoadScenario(TTovraScenarioList& list) {
    list.items.clear();
    // The executor takes the Prepare address for action 0; the test run puts the merchant's back before each call.
    fUrlPrepare = fSettings.catalogueUrl;

    TRequestOptions options;
    options.RORequestType = "GET";
    options.ROAction = 0;
    TTovraJsonResponse response;
    ExecuteRequest(options, response);
    ExchangeDone();
    CatalogueLoad load;
    // A catalogue can be several megabytes: the list keeps what it says, the outcome not its bytes once more. They
    // are set aside while the rest is copied.
    std::string responseBody;
    responseBody.swap(fLastExchange.responseBody);
    load.exchange = fLastExchange;
    responseBody.swap(fLastExchange.responseBody);
    if (!response.success) {
        load.outcome = CatalogueLoad::Outcome::DownloadFailed;
        load.message = fLastExchange.failureMessage;
        return load;
    }

    // The body is read where it lies: a catalogue can be several megabytes.
    std::string body = response.body.empty() ? std::string(kEmptyCatalogue) : std::move(response.body);
    // A body that is no XML is told by how it begins too: the parser's words alone ("DTD is prohibited") do not say
    // that the address gave a shop's HTML page.
    const auto notXml = [beginning = inQuotes(body, 60)](const std::string& parserWords) {
        return "not XML: " + parserWords + "; it begins " + beginning;
    };
    std::optional<std::string> parseError;
    try {
        parseError = readOwnedCatalogueDocument(std::move(body), list);
    } catch (const CatalogueError&) {
        // A malformed scenario is an error in the payment system's data: the caller shows it. The scenarios read
        // before it go too, so that no caller can take half a catalogue for a whole one.
        list.items.clear();
        throw;
    } catch (const std::exception& failure) {
        fLastMessage = failure.what();
        WriteLog("Response Exception: " + fLastMessage);
        list.items.clear();
        load.outcome = CatalogueLoad::Outcome::NotXml;
        load.message = notXml(fLastMessage);
        return load;
    }
    if (parseError) {
        fLastMessage = *parseError;
        WriteLog("Response EDOMParseError: " + fLastMessage);
        list.items.clear();
        load.outcome = CatalogueLoad::Outcome::NotXml;
        load.message = notXml(fLastMessage);
    }
    return load;
}

} // namespace tovra
