#include "window/DiagnosisText.h"

#include "client/CurlCommand.h"
#include "client/QuotedText.h"

#include <cstdio>

namespace tovra {
namespace {

// Every phrase of the renderings, once per language.
struct Words {
    const char* passed;
    const char* failed;
    const char* error;
    const char* scenario;
    const char* reason;
    const char* endedByError;
    const char* expected;
    const char* got;
    const char* nothing;
    const char* aValue;
    const char* theIdSent;
    const char* signatureRefused;
    const char* noAnswer;
    const char* badAnswer;
    const char* matched;
    const char* mismatched;
    const char* comparisons;
    const char* exchange;
    const char* notSent;
    const char* requestFields;
    const char* signedText;
    const char* text;
    const char* signTime;
    const char* digestSent;
    const char* repeat;
    const char* repeatNote;
    const char* hint;
    const char* sent;
    const char* answer;
    const char* in;
    const char* after;
    const char* signedBrief;
    const char* repeatBrief;
};

constexpr Words english{
    "passed",
    "failed",
    "error",
    "Scenario",
    "Reason",
    "run ended by an error: ",
    "expected",
    "got",
    "nothing",
    "a value",
    " (the value sent)",
    " (the merchant refused the signature)",
    "no answer: ",
    "bad answer: ",
    "ok",
    "MISMATCH",
    "Comparisons:",
    "Exchange:",
    "nothing was sent",
    "Request fields as sent:",
    "Signed text (sign_string is its MD5), piece by piece:",
    "signed text",
    "sign_time",
    "sign_string sent",
    "To repeat the call from a shell:",
    "A merchant that checks sign_time may refuse a repeated call as too old.",
    "The merchant refused the signature, although the call was signed with the secret key given. The usual "
    "causes: the amount re-formatted before signing (15000 signed as 15000.00 or 15000,00), values signed as they "
    "stand in the form instead of decoded from it, another secret key (or one with a trailing space or line "
    "feed), the fields signed in another order. tovra-sign-doctor names which: give it the call's request-log entry "
    "(--input FILE; from a whole day's log, --tovra-trans-id ID --action N choose the call, else it takes the last "
    "that --theirs fits) and the digest the merchant computed (--theirs HEX).",
    "Sent",
    "answer",
    "in",
    "after",
    "Signed",
    "Repeat",
};

constexpr Words russian{
    "пройден",
    "не пройден",
    "ошибка",
    "Сценарий",
    "Причина",
    "выполнение прервано ошибкой: ",
    "ожидалось",
    "получено",
    "ничего",
    "непустое значение",
    " (отправленное значение)",
    " (мерчант отклонил подпись)",
    "нет ответа: ",
    "неверный ответ: ",
    "совпало",
    "НЕ СОВПАЛО",
    "Сравнения:",
    "Обмен:",
    "ничего не отправлено",
    "Поля запроса, как они отправлены:",
    "Подписанный текст (sign_string — его MD5), по частям:",
    "подписанный текст",
    "sign_time",
    "отправленный sign_string",
    "Повторить запрос из командной строки:",
    "Мерчант, проверяющий sign_time, может отклонить повторный запрос как устаревший.",
    "Мерчант отклонил подпись, хотя запрос подписан указанным секретным ключом. Обычные причины: сумма "
    "переформатирована перед подписью (15000 подписано как 15000.00 или 15000,00), подписаны значения в том виде, "
    "в каком они стоят в форме, а не декодированные из неё, другой секретный ключ (или ключ с пробелом или "
    "переводом строки в конце), поля подписаны в другом порядке. Программа tovra-sign-doctor называет, какая из "
    "причин: дайте ей запись журнала запросов об этом запросе (--input ФАЙЛ; из журнала за весь день запрос "
    "выбирают --tovra-trans-id ID --action N, иначе берётся последний, к которому подходит --theirs) и подпись, "
    "вычисленную мерчантом "
    "(--theirs HEX).",
    "Отправлено",
    "ответ",
    "за",
    "через",
    "Подписано",
    "Повторить",
};

const Words& wordsFor(Language language) {
    return language == Language::Russian ? russian : english;
}

bool plainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+';
}

// A value as a line shows it: a plain token as it stands, anything else quoted and escaped.
std::string shown(std::string_view value) {
    bool plain = !value.empty();
    for (const char c : value) {
        plain = plain && plainCharacter(c);
    }
    return plain ? std::string(value) : inQuotes(value);
}

std::string expectedText(const Comparison& comparison, const Words& words) {
    switch (comparison.rule) {
    case Comparison::Rule::NotEmpty:
        return words.aValue;
    case Comparison::Rule::EqualToSent:
        return (comparison.expected.empty() ? std::string(words.nothing) : shown(comparison.expected)) +
               words.theIdSent;
    case Comparison::Rule::Equal:
        break;
    }
    return comparison.expected.empty() ? std::string(words.nothing) : shown(comparison.expected);
}

// "error: expected 0, got -103 \"Signature check failed\"".
std::string comparisonText(const Comparison& comparison, const Diagnosis& diagnosis, const Words& words) {
    std::string text = comparison.field + ": " + words.expected + " " + expectedText(comparison, words) + ", " +
                       words.got + " " + (comparison.received.empty() ? words.nothing : shown(comparison.received));
    if (comparison.field == "error" && !comparison.matched && !diagnosis.answerErrorNote.empty()) {
        text += " " + inQuotes(diagnosis.answerErrorNote, 120);
    }
    return text;
}

std::string milliseconds(std::chrono::microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// The exchange's failure in the language asked for. English has the client's own words; Russian is made from
// the failure's parts.
std::string failureText(const HttpExchange& exchange, Language language) {
    if (language == Language::English) {
        return exchange.failureMessage;
    }
    const std::string peer = " (" + exchange.peer + ")";
    const StatusParts status = statusParts(exchange.statusLine, exchange.status);
    const std::string code =
        std::to_string(status.code) + (status.phrase.empty() ? std::string() : " " + inQuotes(status.phrase, 80));
    switch (exchange.failure) {
    case ExchangeFailure::None:
        return {};
    case ExchangeFailure::NotSent:
        return "запрос не отправлен: " + exchange.clientMessage;
    case ExchangeFailure::BadAddress:
        return "непригодный адрес: " + exchange.clientMessage;
    case ExchangeFailure::NameNotResolved:
        return "имя хоста не найдено" + peer;
    case ExchangeFailure::Refused:
        return "соединение отклонено" + peer;
    case ExchangeFailure::TimedOut: {
        const long long limit = exchange.timeLimit.count();
        const std::string length =
            limit % 1000 == 0 ? std::to_string(limit / 1000) + " с" : std::to_string(limit) + " мс";
        return (exchange.timings.connected.count() == 0 ? "соединение не установлено за " : "истекло время ожидания ") +
               length + peer;
    }
    case ExchangeFailure::Tls:
        return "ошибка TLS" + peer + ": " + exchange.clientMessage;
    case ExchangeFailure::TooLarge:
        return "ответ больше допустимого размера" + peer;
    case ExchangeFailure::Broken:
        return "соединение прервано" + peer + ": " + exchange.clientMessage;
    case ExchangeFailure::Transport:
        return exchange.clientMessage;
    case ExchangeFailure::Redirect:
        return "перенаправление " + code + " на " + inQuotes(exchange.location);
    case ExchangeFailure::HttpStatus:
        return "HTTP-статус " + code + (status.code >= 200 && status.code < 300 ? ", а не 200" : "");
    case ExchangeFailure::NotJson:
        return exchange.responseBody.empty() ? "не JSON: тело ответа пусто"
                                             : "не JSON: начинается с " + inQuotes(exchange.responseBody, 60);
    }
    return exchange.clientMessage;
}

void line(std::string& out, std::string_view indent, std::string_view text) {
    out += indent;
    out += text;
    out += '\n';
}

} // namespace

std::string signatureRefusedHint(Language language) {
    return wordsFor(language).hint;
}

std::string diagnosisReason(const Diagnosis& diagnosis, Language language) {
    const Words& words = wordsFor(language);
    switch (diagnosis.verdict) {
    case Diagnosis::Verdict::Passed:
        return words.passed;
    case Diagnosis::Verdict::Error:
        return words.endedByError + diagnosis.error;
    case Diagnosis::Verdict::Failed:
        break;
    }
    if (diagnosis.exchangeFailed()) {
        return (noAnswer(diagnosis.exchange->failure) ? words.noAnswer : words.badAnswer) +
               failureText(*diagnosis.exchange, language);
    }
    // A wrong error code comes first and alone: the ids after it are missing from an error answer as a rule, and
    // naming them too would hide the cause.
    for (const Comparison& comparison : diagnosis.comparisons) {
        if (comparison.field == "error" && !comparison.matched) {
            return comparisonText(comparison, diagnosis, words) +
                   (diagnosis.signatureRefused ? words.signatureRefused : "");
        }
    }
    std::string reason;
    for (const Comparison& comparison : diagnosis.comparisons) {
        if (comparison.matched) {
            continue;
        }
        if (!reason.empty()) {
            reason += "; ";
        }
        reason += comparisonText(comparison, diagnosis, words);
    }
    return reason.empty() ? words.failed : reason;
}

std::string diagnosisSummary(const Diagnosis& diagnosis, std::string_view indent, Language language) {
    const Words& words = wordsFor(language);
    std::string out;
    line(out, indent, std::string(words.reason) + ": " + diagnosisReason(diagnosis, language));
    if (diagnosis.signatureRefused) {
        line(out, indent, words.hint);
    }
    if (diagnosis.exchange) {
        const HttpExchange& exchange = *diagnosis.exchange;
        std::string sent = std::string(words.sent) + ": " + exchange.method + " " + shown(exchange.url) + " " +
                           exchange.httpVersion + "; ";
        if (exchange.answered()) {
            sent += std::string(words.answer) + " " + inQuotes(exchange.statusLine, 120) + " " + words.in + " " +
                    milliseconds(exchange.timings.total);
        } else {
            sent += (noAnswer(exchange.failure) ? words.noAnswer : words.badAnswer) + failureText(exchange, language) +
                    " " + words.after + " " + milliseconds(exchange.timings.total);
        }
        line(out, indent, sent);
    }
    if (diagnosis.signature) {
        const SignatureDiagnosis& signature = *diagnosis.signature;
        line(out, indent,
             std::string(words.signedBrief) + ": " + inQuotes(signature.maskedText(), 400) + " -> sign_string " +
                 shown(signature.digest) + " (sign_time " + shown(signature.signTime) + ")");
    }
    if (diagnosis.exchange && diagnosis.exchange->method == "POST") {
        if (const std::string command = curlCommand(*diagnosis.exchange); !command.empty()) {
            line(out, indent, std::string(words.repeatBrief) + ": " + command);
            if (diagnosis.signature) {
                line(out, indent, words.repeatNote);
            }
        }
    }
    return out;
}

std::string diagnosisText(const Diagnosis& diagnosis, Language language) {
    const Words& words = wordsFor(language);
    const char* verdict = diagnosis.verdict == Diagnosis::Verdict::Passed   ? words.passed
                          : diagnosis.verdict == Diagnosis::Verdict::Failed ? words.failed
                                                                            : words.error;
    std::string out;
    std::string heading = words.scenario;
    if (!diagnosis.title.empty()) {
        heading += " " + diagnosis.title;
    }
    if (!diagnosis.action.empty()) {
        heading += " (" + diagnosis.action + ")";
    }
    line(out, "", heading + ": " + verdict);
    if (diagnosis.verdict != Diagnosis::Verdict::Passed) {
        line(out, "", std::string(words.reason) + ": " + diagnosisReason(diagnosis, language));
    }
    if (diagnosis.signatureRefused) {
        line(out, "", words.hint);
    }

    if (!diagnosis.comparisons.empty()) {
        line(out, "", words.comparisons);
        for (const Comparison& comparison : diagnosis.comparisons) {
            line(out, "  ",
                 comparisonText(comparison, diagnosis, words) + "  " +
                     (comparison.matched ? words.matched : words.mismatched));
        }
    }

    if (!diagnosis.request.empty() || diagnosis.exchange) {
        line(out, "", words.exchange);
        if (diagnosis.exchange) {
            const HttpExchange& exchange = *diagnosis.exchange;
            line(out, "  ", exchange.method + " " + shown(exchange.url) + " " + exchange.httpVersion);
            if (exchange.answered()) {
                line(out, "  ", inQuotes(exchange.statusLine, 120) + ", " + milliseconds(exchange.timings.total));
            }
            if (exchange.failure != ExchangeFailure::None) {
                line(out, "  ",
                     (noAnswer(exchange.failure) ? words.noAnswer : words.badAnswer) + failureText(exchange, language) +
                         (exchange.answered() ? std::string() : ", " + milliseconds(exchange.timings.total)));
            }
        } else {
            line(out, "  ", words.notSent);
        }
    }

    if (!diagnosis.request.empty()) {
        line(out, "", words.requestFields);
        for (const NamedValue& field : diagnosis.request) {
            line(out, "  ", field.name + "=" + shown(field.value));
        }
    }

    if (diagnosis.signature) {
        const SignatureDiagnosis& signature = *diagnosis.signature;
        line(out, "", words.signedText);
        int number = 0;
        for (const NamedValue& piece : signature.pieces) {
            const bool masked = piece.name == "secret_key";
            line(out, "  ",
                 std::to_string(++number) + ". " + piece.name + " " +
                     (masked ? piece.value : (piece.value.empty() ? std::string("\"\"") : inQuotes(piece.value))));
        }
        line(out, "  ", std::string(words.text) + ": " + inQuotes(signature.maskedText(), 400));
        line(out, "  ", std::string(words.signTime) + ": " + shown(signature.signTime));
        line(out, "  ", std::string(words.digestSent) + ": " + shown(signature.digest));
    }

    if (diagnosis.exchange && diagnosis.exchange->method == "POST") {
        const std::string command = curlCommand(*diagnosis.exchange);
        if (!command.empty()) {
            line(out, "", words.repeat);
            line(out, "  ", command);
            if (diagnosis.signature) {
                line(out, "  ", words.repeatNote);
            }
        }
    }
    return out;
}

} // namespace tovra
