#include "tests/support/WindowServers.h"

#include "crypto/RSAOpenSSL.h"
#include "tests/support/Digest.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tovra::test {

std::string RecordedCall::field(const std::string& name) const {
    const auto found = form.find(name);
    if (found == form.end()) {
        throw std::out_of_range("The merchant received no field " + name);
    }
    return found->second;
}

MerchantServer::MerchantServer() {
    // The body is read through a content reader, which takes a form of any size: httplib's own form reading stops
    // at 8 KiB, and the probes send longer ones.
    const auto handle = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
        std::string body;
        reader([&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        RecordedCall call;
        call.path = request.path;
        for (std::size_t start = 0; start <= body.size();) {
            std::size_t end = body.find('&', start);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string pair = body.substr(start, end - start);
            call.fieldNames.push_back(pair.substr(0, pair.find('=')));
            start = end + 1;
        }
        httplib::Params params;
        httplib::detail::parse_query_text(body, params);
        for (const auto& [name, value] : params) {
            call.form.emplace(name, value);
        }
        std::function<MerchantAnswer(const RecordedCall&)> answer;
        {
            const std::lock_guard lock(fMutex);
            const auto value = [&call](const char* name) {
                const auto found = call.form.find(name);
                return found == call.form.end() ? std::string() : found->second;
            };
            call.signatureMatches =
                value("sign_string") ==
                md5Hex(value("tovra_trans_id") + value("service_id") + fSecretKey + value("merchant_trans_id") +
                       value("merchant_prepare_id") + value("amount") + value("action") + value("sign_time"));
            fCalls.push_back(call);
            answer = fAnswer;
        }
        const MerchantAnswer reply = answer(call);
        response.status = reply.status;
        response.set_content(reply.body, "application/json; charset=utf-8");
    };
    fServer.server().Post("/prepare", handle);
    fServer.server().Post("/complete", handle);
    fServer.start();
}

void MerchantServer::setSecretKey(std::string key) {
    const std::lock_guard lock(fMutex);
    fSecretKey = std::move(key);
}

void MerchantServer::setAnswer(std::function<MerchantAnswer(const RecordedCall&)> answer) {
    const std::lock_guard lock(fMutex);
    fAnswer = std::move(answer);
}

std::vector<RecordedCall> MerchantServer::calls() const {
    const std::lock_guard lock(fMutex);
    return fCalls;
}

MerchantAnswer MerchantServer::echo(const RecordedCall& call) {
    nlohmann::json body{
        {"tovra_trans_id", call.form.count("tovra_trans_id") ? call.field("tovra_trans_id") : ""},
        {"merchant_trans_id", call.form.count("merchant_trans_id") ? call.field("merchant_trans_id") : ""},
        {"error", 0},
        {"error_note", "Success"}};
    if (call.path == "/prepare") {
        body["merchant_prepare_id"] = 17;
    } else {
        body["merchant_prepare_id"] = call.form.count("merchant_prepare_id") ? call.field("merchant_prepare_id") : "";
        body["merchant_confirm_id"] = 99;
    }
    return {200, body.dump()};
}

TTovrAPIScenario makeScenario(int id, const std::string& action, const std::string& repError, int successor) {
    TTovrAPIScenario scenario;
    const std::string n = std::to_string(id);
    scenario.scenario_id = id;
    scenario.scenario_name = "Сценарий " + n;
    scenario.scenario_desc = "Описание сценария " + n;
    scenario.req_tovra_trans_id = "T" + n;
    scenario.req_amount = "5000" + n;
    scenario.req_merchant_trans_id = "A" + n;
    scenario.req_merchant_prepare_id = "%s";
    scenario.req_action = action;
    scenario.req_error = "0";
    scenario.req_error_note = "Note " + n;
    scenario.req_tovra_paydoc_id = "D" + n;
    scenario.rep_tovra_trans_id = "T" + n;
    scenario.rep_merchant_trans_id = "A" + n;
    scenario.rep_merchant_prepare_id = "17";
    scenario.rep_merchant_confirm_id = "99";
    scenario.rep_error = repError;
    scenario.rep_error_note = "Success";
    scenario.sc_goto = successor;
    return scenario;
}

namespace {

std::string::size_type signStart(const std::string& document) {
    const auto at = document.find("<sign>");
    if (at == std::string::npos) {
        throw std::runtime_error("The catalogue document has no sign element");
    }
    return at;
}

std::string signElement(const std::string& document) {
    const auto start = signStart(document);
    const auto end = document.find("</sign>", start);
    return document.substr(start, end + 7 - start);
}

} // namespace

std::string catalogueWithSignatureOf(const TTovraScenarioList& list, const TTovraScenarioList& signedList,
                                     const std::filesystem::path& privateKeyFile) {
    std::string document = sandbox::writeSignedCatalogue(list, privateKeyFile);
    const std::string wanted = signElement(sandbox::writeSignedCatalogue(signedList, privateKeyFile));
    const std::string present = signElement(document);
    document.replace(signStart(document), present.size(), wanted);
    return document;
}

std::string catalogueSigningText(const TTovraScenarioList& list, const std::string& signedText,
                                 const std::filesystem::path& privateKeyFile) {
    TRSAData data;
    data.DecryptedData = signedText;
    TRSAOpenSSL("", privateKeyFile.string()).PrivateEncrypt(data);
    if (data.ErrorResult != 0) {
        throw std::runtime_error("Could not sign the text: " + data.ErrorMessage);
    }
    std::string document = sandbox::writeSignedCatalogue(list, privateKeyFile);
    const std::string present = signElement(document);
    document.replace(signStart(document), present.size(), "<sign>" + data.CryptedData + "</sign>");
    return document;
}

ServerWindowFixture::ServerWindowFixture() : keys(writeKeyFiles(dir)) {
    toolkit.fillSettings(merchant.prepareUrl(), merchant.completeUrl(), "77", "U1", "secret", "M");
}

std::size_t ServerWindowFixture::start(TTovraScenarioList list) {
    return start(std::move(list), settings());
}

std::size_t ServerWindowFixture::start(TTovraScenarioList list, WindowSettings windowSettings) {
    catalogue = std::move(list);
    sandbox::PaymentSystemSettings paymentSettings;
    paymentSettings.privateKeyFile = keys.privateKey;
    paymentSettings.catalogue = catalogue;
    payments = std::make_unique<sandbox::PaymentSystem>(std::move(paymentSettings));
    payments->start();
    catalogueUrl = payments->catalogueUrl();
    // The catalogue's address is known only now that the payment system listens.
    windowSettings.requester.catalogueUrl = catalogueUrl;
    create(std::move(windowSettings));
    return toolkit.log.size();
}

TTovraScenarioList chainCatalogue() {
    TTovraScenarioList list;
    list.version = "7";
    list.items = {makeScenario(1, "0", "0", 2), makeScenario(2, "1", "0"), makeScenario(3, "0", "-71")};
    return list;
}

} // namespace tovra::test
