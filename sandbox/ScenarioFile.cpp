#include "sandbox/ScenarioFile.h"

#include "client/CatalogueDocument.h"
#include "client/Charset.h"
#include "client/IntegerText.h"
#include "client/PrepareIdFormat.h"
#include "sandbox/detail/BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

namespace tovra::sandbox {

namespace {

// Far above any catalogue written by hand, and what the bench itself takes at most.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// A merchant_prepare_id as a merchant issues it, for judging what a template makes of one.
constexpr std::string_view kSamplePrepareId = "12345";

// A text from the file as one line on a terminal: every control character (a line feed, an escape) as "\xHH", and
// so every byte that starts no well-formed UTF-8 sequence. The file's text is UTF-8 by then, but the XML reader
// writes a character reference past U+10FFFF (&#x888888888;) as bytes that are none.
std::string oneLine(std::string_view text) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        std::array<char, 5> escaped{};
        std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
        shown += escaped.data();
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t codePoint = nextCodePoint(text, pos);
        if (codePoint == kInvalidUtf8 || codePoint < 0x20 || codePoint == 0x7F) {
            escape(static_cast<unsigned char>(text[start]));
        } else {
            shown.append(text, start, pos - start);
        }
    }
    return shown;
}

std::string scenarioLabel(const TTovrAPIScenario& scenario) {
    return "Scenario " + std::to_string(scenario.scenario_id) + " \"" + scenario.scenario_name + "\"";
}

// What a path names when it is no regular file, for the message that refuses it.
std::string kindOf(mode_t mode) {
    return S_ISDIR(mode)    ? "a folder"
           : S_ISFIFO(mode) ? "a named pipe"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "no regular file";
}

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// The whole file, if it is a regular file within the limit. Opened without blocking, so that a named pipe with no
// writer cannot hold the server's thread; it is refused with every other file that is not regular (/dev/zero would
// never end). Read up to one byte past the limit at most, so that a file that grows meanwhile costs no more.
std::string readWholeFile(const std::filesystem::path& path) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        throw ScenarioFileError(path.string() + ": cannot be read: " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        throw ScenarioFileError(path.string() + ": cannot be read: " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw ScenarioFileError(path.string() + ": cannot be read: it is " + kindOf(status.st_mode) +
                                ", not a regular file");
    }
    std::string text;
    try {
        text = detail::readUpTo(file.fd, kMaxFileBytes + 1);
    } catch (const std::system_error& error) {
        throw ScenarioFileError(path.string() + ": cannot be read: " + error.code().message());
    }
    if (text.size() > kMaxFileBytes) {
        throw ScenarioFileError(path.string() + ": is larger than 16 MiB, which no scenario file needs");
    }
    return text;
}

// A column wide enough for its widest entry, counted in characters.
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t length = utf8CharacterCount(text);
    return text + std::string(width > length ? width - length : 0, ' ');
}

std::string actionName(const std::string& action) {
    return action == "0" ? "Prepare" : action == "1" ? "Complete" : "action " + action;
}

} // namespace

ScenarioFile readScenarioText(std::string_view raw, const std::string& where) {
    // Decoded as the bench decodes the downloaded catalogue, so that an encoding named in the XML declaration
    // means the same here.
    const std::string text = decodeBody(raw, "text/xml");
    ScenarioFile file;
    std::vector<std::size_t> offsets;
    try {
        if (const auto notXml = readCatalogueDocument(text, file.list, offsets)) {
            throw ScenarioFileError(where + ": " + oneLine(*notXml));
        }
    } catch (const CatalogueError& error) {
        std::string message = where + ": " + oneLine(error.what());
        if (const auto offset = error.offset()) {
            const TextPosition position = textPosition(text, *offset);
            message += " at line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
        }
        throw ScenarioFileError(message);
    }
    file.list.sign.clear();
    file.list.url_reg.clear();
    for (const std::size_t offset : offsets) {
        file.lines.push_back(textPosition(text, offset).line);
    }
    file.warnings = scenarioWarnings(file.list, file.lines);
    return file;
}

ScenarioFile readScenarioFile(const std::filesystem::path& path) {
    return readScenarioText(readWholeFile(path), path.string());
}

std::vector<std::string> scenarioWarnings(const TTovraScenarioList& list, const std::vector<std::size_t>& lines) {
    std::vector<std::string> warnings;
    if (list.items.empty()) {
        warnings.push_back("The file holds no scenario: the bench has nothing to run and no report to send");
    }
    std::map<std::int32_t, std::size_t> uses;
    for (const TTovrAPIScenario& scenario : list.items) {
        ++uses[scenario.scenario_id];
    }
    std::map<std::int32_t, bool> saidTwice;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const TTovrAPIScenario& scenario = list.items[i];
        const std::string label = scenarioLabel(scenario);
        const std::string line = i < lines.size() ? " (line " + std::to_string(lines[i]) + ")" : "";
        const auto warn = [&](const std::string& what) { warnings.push_back(oneLine(label + ": " + what + line)); };
        if (uses[scenario.scenario_id] > 1 && !saidTwice[scenario.scenario_id]) {
            saidTwice[scenario.scenario_id] = true;
            warn("its id is used by " + std::to_string(uses[scenario.scenario_id]) +
                 " scenarios; a goto to it always reaches the first of them");
        }
        if (scenario.sc_goto != 0 && uses.count(scenario.sc_goto) == 0) {
            warn("goto " + std::to_string(scenario.sc_goto) +
                 " names no scenario in the file, so its chain ends there");
        }
        // The bench's own reading of the action: as the call's address is chosen, by its low eight bits.
        if (const auto action = parseInt32(scenario.req_action); !action) {
            warn("its req_action \"" + scenario.req_action +
                 "\" is no integer, so the bench stops with an error before sending its call");
        } else if (const int address = *action & 0xFF; address != 0 && address != 1) {
            warn("its req_action " + scenario.req_action +
                 " chooses neither the Prepare nor the Complete URL (its low eight bits do), so its call is never "
                 "sent");
        }
        // The bench formats the template for every call, a Prepare's too, before it empties a Prepare's id.
        try {
            const std::string formatted = formatPrepareId(scenario.req_merchant_prepare_id, kSamplePrepareId);
            if (scenario.req_action == "1" && formatted.empty()) {
                warn("its req_merchant_prepare_id \"" + scenario.req_merchant_prepare_id +
                     "\" formats to nothing, so the Complete sends no merchant_prepare_id");
            }
        } catch (const std::invalid_argument& error) {
            warn("its req_merchant_prepare_id cannot be formatted: " + std::string(error.what()) +
                 "; the bench stops with an error before sending its call");
        }
    }
    return warnings;
}

std::string scenarioTable(const TTovraScenarioList& list) {
    const std::vector<std::string> header = {"id", "name", "action", "expected error", "successor"};
    std::vector<std::vector<std::string>> rows = {header};
    for (const TTovrAPIScenario& scenario : list.items) {
        rows.push_back({std::to_string(scenario.scenario_id), oneLine(scenario.scenario_name),
                        oneLine(actionName(scenario.req_action)), oneLine(scenario.rep_error),
                        scenario.sc_goto == 0 ? "-" : std::to_string(scenario.sc_goto)});
    }
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], utf8CharacterCount(row[column]));
        }
    }
    std::ostringstream out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += column + 1 == row.size() ? row[column] : padded(row[column], widths[column]) + "  ";
        }
        out << line << "\n";
    }
    return out.str();
}

ScenarioFileSource::ScenarioFileSource(std::filesystem::path path, std::ostream& log)
    : fPath(std::move(path)), fLog(log) {
    fGoodText = readWholeFile(fPath);
    ScenarioFile file = readScenarioText(fGoodText, fPath.string());
    fGood = std::move(file.list);
    fFirstWarnings = std::move(file.warnings);
}

TTovraScenarioList ScenarioFileSource::current() {
    const std::lock_guard lock(fMutex);
    std::string text;
    try {
        text = readWholeFile(fPath);
        if (text == fGoodText) {
            return fGood;
        }
        ScenarioFile file = readScenarioText(text, fPath.string());
        fGood = std::move(file.list);
        fGoodText = std::move(text);
        fRefused.reset();
        fLog << "tovra-sandbox: " << fPath.string() << " changed: serving its " << fGood.items.size() << " scenarios\n";
        for (const std::string& warning : file.warnings) {
            fLog << "tovra-sandbox: warning: " << warning << "\n";
        }
    } catch (const ScenarioFileError& error) {
        // A file being saved, or one the user is still editing: said once for each refusal, not per download. A
        // file that cannot be read has no content, so the reason tells one such refusal from the next.
        const std::string refusal = std::string(error.what()) + '\0' + text;
        if (fRefused != refusal) {
            fRefused = refusal;
            fLog << "tovra-sandbox: " << error.what() << "; the last good catalogue is served\n";
        }
    }
    fLog.flush();
    return fGood;
}

} // namespace tovra::sandbox
