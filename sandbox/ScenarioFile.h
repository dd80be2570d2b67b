#pragma once

#include "client/ApiRecords.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::sandbox {

// A scenario file that the bench's catalogue reader refuses, or that cannot be read at all. The message starts
// with the file's path and gives the reader's own words with the line and column in the file.
class ScenarioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A catalogue as the user wrote it, read with the bench's own reader: its scenarios, and the warnings about those
// that read but could never pass, each naming its scenario.
struct ScenarioFile {
    TTovraScenarioList list;
    std::vector<std::string> warnings;
    std::vector<std::size_t> lines; // the line of each scenario's element in the file, counted from 1
};

// Reads a scenario document (UTF-8) as the bench would read the downloaded catalogue; where names the file in
// messages. The list's sign and url_reg are cleared: the sandbox signs what it serves and sets its own report
// address. Throws ScenarioFileError.
ScenarioFile readScenarioText(std::string_view text, const std::string& where);
// The same for a file.
ScenarioFile readScenarioFile(const std::filesystem::path& path);

// The warnings for a catalogue that reads: a goto to an id that no scenario has, two scenarios with one id, a
// req_action that is no integer or reaches neither URL, a merchant_prepare_id template that the bench cannot
// format, and a Complete's that formats to nothing. Each names its scenario and, where lines holds the line of
// each scenario, ends with it: " (line N)".
std::vector<std::string> scenarioWarnings(const TTovraScenarioList& list, const std::vector<std::size_t>& lines = {});

// The scenarios as a table for a terminal: id, name, action, expected error and successor, one line each.
std::string scenarioTable(const TTovraScenarioList& list);

// The catalogue of a scenario file for every download: the file is read again whenever its content has changed,
// and one that no longer reads leaves the last good catalogue in place. What happens is said on log (a reload,
// its warnings, or why the file was not taken), once for each new content. Thread-safe.
class ScenarioFileSource {
public:
    // Reads the file once; throws ScenarioFileError as readScenarioFile does.
    ScenarioFileSource(std::filesystem::path path, std::ostream& log);

    const std::vector<std::string>& firstWarnings() const { return fFirstWarnings; }
    // The catalogue to serve now.
    TTovraScenarioList current();

private:
    std::filesystem::path fPath;
    std::ostream& fLog;
    std::vector<std::string> fFirstWarnings;
    std::mutex fMutex; // guards the three below
    TTovraScenarioList fGood;
    std::string fGoodText;
    std::optional<std::string> fRefused; // the reason and the content last refused, said once
};

} // namespace tovra::sandbox
