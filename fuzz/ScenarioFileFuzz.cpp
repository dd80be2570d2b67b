// A scenario file as the sandbox reads it for --scenarios and --check: any bytes give a ScenarioFileError whose
// message is one line naming the file, or a file whose check holds its contract. The list is as the bench's reader
// gives it, less the sign and report address the sandbox sets itself; there is a line for each scenario, in
// document order within the text; the table has a header and one line per scenario, each starting with its id,
// valid UTF-8 with no control character; each warning is one such line, and one about a scenario names it and ends
// with its line. And what the bench could never run is never let through without a warning: an action that its
// integer reading refuses or whose low eight bits choose no URL, a prepare-id template that its formatter refuses.
#include "sandbox/ScenarioFile.h"

#include "client/CatalogueDocument.h"
#include "client/Charset.h"
#include "client/IntegerText.h"
#include "client/PrepareIdFormat.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tovra::fuzz::broken;
using namespace tovra;
using namespace tovra::sandbox;

constexpr const char* kWhere = "fuzz.xml";

bool isOneShownLine(std::string_view text) {
    return fuzz::isValidUtf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

std::vector<std::string> tableLines(const std::string& table) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            broken("the table's last line has no line feed", table);
        }
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The warnings about scenario i: those that start with its label's beginning and end with its line.
bool hasWarning(const ScenarioFile& file, std::size_t i, std::string_view about) {
    const std::string start = "Scenario " + std::to_string(file.list.items[i].scenario_id) + " \"";
    const std::string end = " (line " + std::to_string(file.lines[i]) + ")";
    return std::any_of(file.warnings.begin(), file.warnings.end(), [&](const std::string& warning) {
        return warning.starts_with(start) && warning.ends_with(end) && warning.find(about) != std::string::npos;
    });
}

void checkFile(const ScenarioFile& file, std::string_view input) {
    const std::string detail(input);
    if (!file.list.sign.empty() || !file.list.url_reg.empty()) {
        broken("the sign or the report address is kept", detail);
    }
    const auto& items = file.list.items;
    if (file.lines.size() != items.size()) {
        broken("not one line for each scenario", detail);
    }
    const std::string text = decodeBody(input, "text/xml");
    const std::size_t lastLine = textPosition(text, text.size()).line;
    if (!std::is_sorted(file.lines.begin(), file.lines.end()) ||
        std::any_of(file.lines.begin(), file.lines.end(),
                    [lastLine](std::size_t line) { return line < 1 || line > lastLine; })) {
        broken("a scenario's line is out of order or outside the text", detail);
    }

    const std::vector<std::string> lines = tableLines(scenarioTable(file.list));
    if (lines.size() != items.size() + 1 || !lines.front().starts_with("id")) {
        broken("the table is not a header and one line per scenario", detail);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isOneShownLine(lines[i]) ||
            (i > 0 && !lines[i].starts_with(std::to_string(items[i - 1].scenario_id) + " "))) {
            broken("a table line is no single line starting with its id: " + lines[i], detail);
        }
    }

    for (const std::string& warning : file.warnings) {
        if (!isOneShownLine(warning)) {
            broken("a warning is no single line: " + warning, detail);
        }
        const bool aboutAScenario = warning.starts_with("Scenario ");
        if (aboutAScenario != !warning.starts_with("The file holds no scenario") ||
            (aboutAScenario && !warning.ends_with(")"))) {
            broken("a warning names no scenario and its line: " + warning, detail);
        }
    }
    if (scenarioWarnings(file.list, file.lines) != file.warnings) {
        broken("the warnings differ from those of the same list", detail);
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto action = parseInt32(items[i].req_action);
        if (!action && !hasWarning(file, i, "is no integer")) {
            broken("an action the bench stops on has no warning: " + items[i].req_action, detail);
        }
        if (action && (*action & 0xFF) > 1 && !hasWarning(file, i, "chooses neither")) {
            broken("an action that reaches no URL has no warning: " + items[i].req_action, detail);
        }
        try {
            formatPrepareId(items[i].req_merchant_prepare_id, "12345");
        } catch (const std::invalid_argument&) {
            if (!hasWarning(file, i, "cannot be formatted")) {
                broken("a template the bench stops on has no warning: " + items[i].req_merchant_prepare_id, detail);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    try {
        checkFile(readScenarioText(input, kWhere), input);
    } catch (const ScenarioFileError& error) {
        const std::string_view message = error.what();
        if (!message.starts_with(std::string(kWhere) + ": ") || !isOneShownLine(message)) {
            broken("a refusal that is no single line naming the file: " + std::string(message), input);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        broken(std::string("an exception that is no ScenarioFileError: ") + error.what(), input);
    }
    return 0;
}
