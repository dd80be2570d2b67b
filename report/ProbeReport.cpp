#include "report/ProbeReport.h"

#include "client/Charset.h"
#include "client/CurlCommand.h"

#include <cstdio>

namespace tovra::report {
namespace {

using Verdict = ProbeResult::Verdict;

// How much of a field's value and of an answer's body a diagnosis shows; the request log has them whole.
constexpr std::size_t kShownValue = 120;
constexpr std::size_t kShownBody = 400;

// The text cut at a character's start at most `bytes` in, with how long it was when cut.
std::string shortened(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t cut = bytes;
    while (cut > 0 && isUtf8ContinuationByte(text[cut])) {
        --cut;
    }
    return text.substr(0, cut) + "… (" + std::to_string(text.size()) + " bytes in all)";
}

// A text on one line: line breaks and tabs as blanks.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return text;
}

std::string optionalMs(const std::optional<double>& time) {
    return time ? millisecondsText(*time) : std::string("-");
}

// "name=value" with a long value shortened.
std::string fieldLine(const std::string& field) {
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) {
        return shortened(field, kShownValue);
    }
    return field.substr(0, equals + 1) + shortened(field.substr(equals + 1), kShownValue);
}

void appendSent(std::vector<std::string>& lines, const ProbeStep& step, const std::string& indent) {
    lines.push_back(indent + "sent: POST " + step.call.url +
                    (step.call.contentType.empty() ? " (no Content-Type)" : std::string()));
    if (step.call.logLines.empty()) {
        lines.push_back(indent + "  body: " +
                        (step.call.body.empty() ? std::string("(empty)")
                                                : "\"" + oneLine(shortened(step.call.body, kShownBody)) + "\""));
    }
    for (const std::string& field : step.call.logLines) {
        lines.push_back(indent + "  " + oneLine(fieldLine(field)));
    }
    if (!step.signedText.empty()) {
        lines.push_back(indent + "signed text: " + oneLine(shortened(step.signedText, kShownBody)) +
                        " (sign_string " + step.signature + ")");
    }
}

// What came back for one exchange, in one line.
std::string cameBack(const ProbeExchange& exchange) {
    if (exchange.timedOut) {
        return "no answer: the bench gave up at its deadline after " + optionalMs(exchange.timeline.answered) +
               " ms";
    }
    if (!exchange.answered()) {
        return "no answer: " + oneLine(exchange.response.error_msg);
    }
    std::string line = exchange.statusLine.empty() ? "HTTP " + std::to_string(exchange.response.status)
                                                   : exchange.statusLine;
    line += " after " + optionalMs(exchange.timeline.answered) + " ms: ";
    const std::string& body = exchange.answer.json;
    line += body.empty() ? std::string("(empty body)") : oneLine(shortened(body, kShownBody));
    return line;
}

void appendStep(std::vector<std::string>& lines, std::size_t number, const ProbeStep& step) {
    lines.push_back("  " + std::to_string(number) + ". " + step.title.english + ": " +
                    (step.met ? "as required" : "NOT as required"));
    appendSent(lines, step, "     ");
    lines.push_back("     required: " + step.expected.english);
    lines.push_back("     came back: " + cameBack(step.exchange));
    // A call that did not get what the probe required, as a command that sends it again.
    if (const std::string command = step.met ? std::string() : curlCommand(step.call); !command.empty()) {
        lines.push_back("     curl: " + command);
    }
}

// The race's copies: one call sent `count` times together, with a row of the timeline for each.
void appendTogether(std::vector<std::string>& lines, std::size_t first, const std::vector<ProbeStep>& copies) {
    std::size_t met = 0;
    for (const ProbeStep& copy : copies) {
        met += copy.met ? 1 : 0;
    }
    const ProbeStep& model = copies.front();
    lines.push_back("  " + std::to_string(first) + "-" + std::to_string(first + copies.size() - 1) + ". " +
                    std::to_string(copies.size()) + " identical Completes released together: " +
                    std::to_string(met) + " as required, " + std::to_string(copies.size() - met) + " not");
    appendSent(lines, model, "     ");
    lines.push_back("     required: " + model.expected.english);
    lines.push_back("     timeline in ms from the release (last byte sent, first answer byte, answer complete):");
    lines.push_back("         #      sent  first byte  answered  answer");
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const ProbeStep& copy = copies[i];
        const ExchangeTimeline& timeline = copy.exchange.timeline;
        char head[96];
        std::snprintf(head, sizeof head, "     %5zu  %8s  %10s  %8s  ", i + 1, optionalMs(timeline.sent).c_str(),
                      optionalMs(timeline.firstByte).c_str(), optionalMs(timeline.answered).c_str());
        lines.push_back(head + answerSummary(copy.exchange).english + (copy.met ? "" : "  NOT as required"));
    }
}

} // namespace

const char* probeVerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "FAILED";
    case Verdict::NotApplicable:
        break;
    }
    return "not applicable";
}

std::string probeTitle(const ProbeResult& result) {
    return "probe " + std::string(probeName(result.kind));
}

std::string latencyFiguresText(const LatencyFigures& figures) {
    const std::string unanswered =
        figures.unanswered == 0 ? std::string() : " (" + std::to_string(figures.unanswered) + " failed or given up)";
    if (figures.answers == 0) {
        return "no answers" + unanswered;
    }
    return "median " + millisecondsText(figures.medianMs) + " ms, 95th percentile " +
           millisecondsText(figures.p95Ms) + " ms, max " + millisecondsText(figures.maxMs) + " ms over " +
           std::to_string(figures.answers) + (figures.answers == 1 ? " answer" : " answers") + unanswered;
}

const ProbeResult* latencyResult(const RunReport& report) {
    for (const ProbeResult& result : report.probes) {
        if (result.kind == ProbeKind::Latency) {
            return &result;
        }
    }
    return nullptr;
}

std::vector<std::string> probeDiagnosis(const ProbeResult& result) {
    std::vector<std::string> lines;
    const std::string name(probeName(result.kind));
    lines.push_back(name + ": " + probeVerdictWord(result.verdict) +
                    (result.reason.empty() ? std::string() : ": " + result.reason.english));
    if (!result.tovraTransId.empty()) {
        lines.push_back("  order: merchant_trans_id " + result.order.merchantTransId + ", amount " +
                        result.order.amount + "; the probe's tovra_trans_id " + result.tovraTransId);
    }
    for (const ProbeText& advisory : result.advisories) {
        lines.push_back("  remark: " + advisory.english);
    }
    for (const LatencyFigures& figures : result.latency) {
        lines.push_back("  " + figures.url + ": " + latencyFiguresText(figures) +
                        (figures.slow ? "; SLOW: more than half the client's time limit" : ""));
    }
    std::size_t number = 1;
    for (std::size_t i = 0; i < result.steps.size();) {
        // The race's copies are the steps after its Prepare: one call, sent together.
        if (result.kind == ProbeKind::Race && i > 0) {
            const std::vector<ProbeStep> copies(result.steps.begin() + static_cast<std::ptrdiff_t>(i),
                                                result.steps.end());
            appendTogether(lines, number, copies);
            break;
        }
        appendStep(lines, number++, result.steps[i]);
        ++i;
    }
    return lines;
}

} // namespace tovra::report
