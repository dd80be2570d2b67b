#include "doctor/PastedCall.h"

#include "client/FormText.h"
#include "client/Signature.h"

#include <algorithm>

namespace tovra::doctor {
namespace {

// A request-log entry's stamp and separator: "yyyy.mm.dd hh:mm:ss|", digits where the pattern has d.
constexpr std::string_view kStampPattern = "dddd.dd.dd dd:dd:dd|";

bool startsWithStamp(std::string_view line) {
    if (line.size() < kStampPattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kStampPattern.size(); ++i) {
        const char c = line[i];
        if (kStampPattern[i] == 'd' ? (c < '0' || c > '9') : c != kStampPattern[i]) {
            return false;
        }
    }
    return true;
}

// One line of the pasted text and the line end that closed it ("\r\n", "\n", or nothing at the text's end).
struct Line {
    std::string_view text;
    std::string_view end;
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back({text.substr(start), {}});
            break;
        }
        std::string_view line = text.substr(start, feed - start);
        std::string_view end = "\n";
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            end = "\r\n";
        }
        lines.push_back({line, end});
        start = feed + 1;
    }
    return lines;
}

bool isFieldName(std::string_view name) {
    const auto& names = paymentFieldNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Adds a field, or gives why not: a field given twice.
std::optional<std::string> add(PastedCall& call, PastedField field) {
    if (call.field(field.name) != nullptr) {
        return "the field " + field.name + " is given twice (a merchant refuses such a call)";
    }
    call.fields.push_back(std::move(field));
    return std::nullopt;
}

PastedCalls failed(std::string why) {
    return {{}, std::move(why)};
}

// One entry of the log: the call, or why it is none.
struct LogEntry {
    std::optional<PastedCall> call;
    std::string error;
};

// The entry whose first line is lines[first], with its stamp (possibly empty) and its text after the stamp,
// `entry` ("POST:..."). `next` becomes the line after the entry.
LogEntry readLogEntry(const std::vector<Line>& lines, std::size_t first, std::string_view stamp, std::string_view entry,
                      std::size_t& next) {
    // The entry's field lines: up to an empty line or the next entry.
    next = first + 1;
    while (next < lines.size() && !lines[next].text.empty() && !startsWithStamp(lines[next].text)) {
        ++next;
    }
    const std::string_view rest = entry.substr(std::string_view("POST:").size());
    const std::size_t firstField = rest.find("tovra_trans_id=");
    if (firstField == std::string_view::npos) {
        return {std::nullopt, "the request-log entry is no payment call: its first line holds no \"tovra_trans_id=\""};
    }
    PastedCall call;
    call.kind = PastedCall::Kind::RequestLogEntry;
    call.stamp = std::string(stamp);
    call.address = std::string(rest.substr(0, firstField));
    std::string_view previousEnd;
    // The first line's field, then one a line.
    std::vector<std::string_view> texts = {rest.substr(firstField)};
    for (std::size_t i = first + 1; i < next; ++i) {
        texts.push_back(lines[i].text);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view text = texts[i];
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && isFieldName(text.substr(0, equals))) {
            if (!call.fields.empty()) {
                PastedField& last = call.fields.back();
                last.wire = formEncodedValue(last.value);
            }
            if (auto problem =
                    add(call, {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)), {}})) {
                return {std::nullopt, std::move(*problem)};
            }
        } else {
            // A value that spans lines: the line break was the value's own.
            call.fields.back().value.append(previousEnd).append(text);
        }
        previousEnd = lines[first + i].end;
    }
    PastedField& last = call.fields.back();
    last.wire = formEncodedValue(last.value);
    return {std::move(call), {}};
}

PastedCalls readFormBody(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.starts_with('?')) {
        text.remove_prefix(1);
    }
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return failed("a form body is one line, and this text has several: paste one request's body, or a whole "
                      "request-log entry with its time stamp");
    }
    PastedCall call;
    call.kind = PastedCall::Kind::FormBody;
    for (FormPair& pair : readForm(text)) {
        if (!isFieldName(pair.name)) {
            call.ignored.push_back(std::move(pair.name));
            continue;
        }
        if (auto problem = add(call, {std::move(pair.name), std::move(pair.value), std::move(pair.rawValue)})) {
            return failed(std::move(*problem));
        }
    }
    if (call.fields.empty()) {
        return failed("the text is neither a request-log entry (a line \"yyyy.mm.dd hh:mm:ss|POST:...\") nor a form "
                      "body with a payment call's fields (\"tovra_trans_id=...&service_id=...\")");
    }
    PastedCalls read;
    read.calls.push_back(std::move(call));
    return read;
}

} // namespace

const std::vector<std::string_view>& paymentFieldNames() {
    static const std::vector<std::string_view> names = {
        "tovra_trans_id", "service_id", "merchant_trans_id", "merchant_prepare_id", "amount",          "action",
        "error",          "error_note", "sign_time",         "sign_string",         "tovra_paydoc_id",
    };
    return names;
}

const PastedField* PastedCall::field(std::string_view name) const {
    const auto found =
        std::find_if(fields.begin(), fields.end(), [name](const PastedField& field) { return field.name == name; });
    return found == fields.end() ? nullptr : &*found;
}

PastedCalls readPastedCalls(std::string_view text) {
    if (text.size() > maxPastedBytes) {
        return failed("the text is larger than " + std::to_string(maxPastedBytes / (1024 * 1024)) +
                      " MiB: paste the request log's entries of the call, or its form body");
    }
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return failed("the text is empty: paste a request-log entry or a form body");
    }
    const std::vector<Line> lines = linesOf(text);
    bool logEntries = false;
    PastedCalls read;
    std::string firstProblem;
    for (std::size_t i = 0; i < lines.size();) {
        std::string_view entry = lines[i].text;
        std::string_view stamp;
        if (startsWithStamp(entry)) {
            logEntries = true;
            stamp = entry.substr(0, kStampPattern.size() - 1);
            entry.remove_prefix(kStampPattern.size());
        }
        if (!entry.starts_with("POST:")) {
            ++i;
            continue;
        }
        logEntries = true;
        LogEntry logged = readLogEntry(lines, i, stamp, entry, i);
        if (logged.call) {
            read.calls.push_back(std::move(*logged.call));
        } else if (firstProblem.empty()) {
            firstProblem = std::move(logged.error);
        }
    }
    if (!read.calls.empty()) {
        return read;
    }
    if (!firstProblem.empty()) {
        return failed(std::move(firstProblem));
    }
    if (logEntries) {
        return failed("the request-log text holds no POST entry: paste the entry of the call's request "
                      "(\"yyyy.mm.dd hh:mm:ss|POST:<address>tovra_trans_id=...\") with the lines that follow it");
    }
    return readFormBody(text);
}

} // namespace tovra::doctor
