#include "client/uJSONRequester.h"

#include "client/Charset.h"
#include "client/FormEncoder.h"
#include "client/HttpClient.h"
#include "client/IntegerText.h"
#include "client/JsonText.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <map>
#include <stdexcept>

namespace tovra {
namespace {

constexpr std::uint8_t kActionPrepare = 0;
constexpr std::uint8_t kActionComplete = 1;
constexpr std::uint8_t kActionOwnUrl = 5;

// A failure the merchant's server answered with (4xx and 5xx), as opposed to one where no answer came.
struct ProtocolError {
    std::int32_t status;
    std::string message;
};

// What the payment system writes into error_msg for the statuses it has its own word for.
std::string protocolErrorText(std::int32_t status, const std::string& message) {
    static const std::map<std::int32_t, std::string> texts = {
        {400, "Exception"},
        {403, "Forbidden"},
        {404, "Доступ запрещен"},
        {405, "Permission Denied"},
        {406, "Not Acceptable Request"},
        {409, "Conflict"},
        {416, "Range not satisfied"},
        {418, "Tea Pot?"},
        {422, "Unprocessable Entity"},
    };
    const auto found = texts.find(status);
    return found == texts.end() ? message : found->second;
}

// Every failure where no HTTP answer came: the address, the connection, TLS, a time limit, the body cap.
void failWithoutAnswer(const std::string& message, TTovraJsonResponse& response) {
    response.success = false;
    response.status = 0;
    response.error_msg = message;
    response.body = "Response Exception: " + message;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

TTovraRequester::TTovraRequester(RequesterSettings settings)
    : fSettings(std::move(settings)), fIdHTTP(std::make_unique<HttpClient>(fSettings)) {}

TTovraRequester::~TTovraRequester() = default;

TTovraJsonAnswer TTovraRequester::GetRequest(TTovraAPIParams params) {
    const std::optional<std::int32_t> action = parseInt32(params.action);
    if (!action) {
        throw std::invalid_argument("'" + params.action + "' is not a valid integer value");
    }
    TTovraJsonAnswer answer;
    const std::vector<std::string> fields = {
        "tovra_trans_id=" + params.tovra_trans_id,
        "service_id=" + params.service_id,
        "merchant_trans_id=" + params.merchant_trans_id,
        "merchant_prepare_id=" + params.merchant_prepare_id,
        "amount=" + params.amount,
        "action=" + params.action,
        "error=" + params.error,
        "error_note=" + params.error_note,
        "sign_time=" + params.sign_time,
        "sign_string=" + params.sign_string,
        "tovra_paydoc_id=" + params.tovra_paydoc_id,
    };
    const TTovraJsonResponse response =
        PostForm(fields, static_cast<std::uint8_t>(static_cast<std::uint32_t>(*action) & 0xFFu));
    if (!response.success) {
        return answer;
    }

    answer.json = response.body;
    const std::optional<std::string> problem =
        readJsonFields(response.body, "The answer",
                       {
                           {"tovra_trans_id", &answer.tovra_trans_id},
                           {"merchant_trans_id", &answer.merchant_trans_id},
                           {"merchant_prepare_id", &answer.merchant_prepare_id},
                           // A null, object or array reads as empty here too, so that "merchant_confirm_id": null
                           // in a correct Prepare answer does not cut the reading short.
                           {"merchant_confirm_id", &answer.merchant_confirm_id},
                           {"error", &answer.error},
                           {"error_note", &answer.error_note},
                       });
    if (problem) {
        fLastMessage = *problem;
    }
    return answer;
}

TTovraJsonResponse TTovraRequester::PostForm(const std::vector<std::string>& fields, std::uint8_t action,
                                             std::string url) {
    TRequestOptions options;
    options.RORequestType = "POST";
    options.ROPostParams = &fields;
    options.ROAction = action;
    options.ROUrl = std::move(url);
    TTovraJsonResponse response;
    ExecuteRequest(options, response);
    return response;
}

std::string TTovraRequester::md5(std::string_view text) {
    // One byte per UTF-16 code unit: ASCII as itself, every other unit (two for a character beyond U+FFFF) as "?".
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t codePoint = nextCodePoint(text, pos);
        if (codePoint < 0x80) {
            bytes += static_cast<char>(codePoint);
        } else {
            bytes += codePoint != kInvalidUtf8 && codePoint > 0xFFFF ? "??" : "?";
        }
    }

    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 16) {
        throw std::runtime_error("The crypto library could not compute an MD5 digest");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    for (unsigned int i = 0; i < length; ++i) {
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 0x0F];
    }
    return result;
}

void TTovraRequester::WriteLog(std::string_view text) {
    // A log that cannot be written loses the entry; the exchange it describes goes on regardless, and so this never
    // throws (it also runs while a failure is being reported).
    try {
        // Two readings of the clock, as the entry's stamp and the file's day are taken apart: an entry written on
        // the stroke of midnight may carry the old day's stamp in the new day's file.
        std::string entry = logStamp(fSettings.clock());
        entry += '|';
        entry += text;
        entry += "\r\n";
        const std::filesystem::path file = fSettings.logDirectory / (dayStamp(fSettings.clock()) + ".log");
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    } catch (...) {
        return;
    }
}

void TTovraRequester::ExecuteRequest(const TRequestOptions& options, TTovraJsonResponse& response) {
    std::string address;
    switch (options.ROAction) {
    case kActionPrepare:
        address = fUrlPrepare;
        break;
    case kActionComplete:
        address = fUrlComplite;
        break;
    case kActionOwnUrl:
        address = options.ROUrl;
        break;
    default:
        break;
    }

    try {
        HttpResult result;
        if (options.RORequestType == "GET") {
            WriteLog("GET:" + address + options.ROParams);
        } else if (options.RORequestType == "POST") {
            std::string entry = "POST:" + address;
            if (options.ROPostParams != nullptr) {
                for (const std::string& line : *options.ROPostParams) {
                    entry += line;
                    entry += "\r\n";
                }
            } else {
                entry += options.ROParams;
            }
            WriteLog(entry);
        } else {
            throw std::runtime_error("The request type '" + options.RORequestType + "' is not supported");
        }
        if (address.empty()) {
            throw std::runtime_error("The request has no address");
        }

        if (options.RORequestType == "GET") {
            result = fIdHTTP->get(address);
        } else if (!options.ROParams.empty()) {
            result = fIdHTTP->post(address, options.ROParams, {});
        } else {
            static const std::vector<std::string> noFields;
            const std::vector<std::string>& fields = options.ROPostParams != nullptr ? *options.ROPostParams : noFields;
            result = fIdHTTP->post(address, formBody(fields), "application/x-www-form-urlencoded");
        }
        if (!result.answered) {
            throw std::runtime_error(result.message);
        }
        if (result.status >= 400) {
            throw ProtocolError{static_cast<std::int32_t>(result.status),
                                result.statusLine.empty() ? "HTTP status " + std::to_string(result.status)
                                                          : result.statusLine};
        }

        const std::string text = decodeBody(result.body, result.contentType);
        WriteLog("Response: " + text);
        response.body = text;
        response.status = static_cast<std::int32_t>(result.status);
        response.success = response.status == 200;
    } catch (const ProtocolError& error) {
        fLastMessage = error.message;
        response.status = error.status;
        response.success = false;
        response.error_msg = protocolErrorText(error.status, error.message);
        response.body = "Response EIdHTTPProtocolException: " + error.message;
        WriteLog(response.body);
    } catch (const std::exception& error) {
        fLastMessage = error.what();
        failWithoutAnswer(fLastMessage, response);
        WriteLog(response.body);
    } catch (...) {
        fLastMessage = "The exchange failed for an unknown reason";
        failWithoutAnswer(fLastMessage, response);
        WriteLog(response.body);
    }
}

} // namespace tovra
