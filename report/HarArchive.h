#pragma once

#include "client/HttpExchange.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::report {

// One exchange of a run, and what it was for ("catalogue", "scenario 3 Prepare: неверная подпись", "report").
struct RecordedExchange {
    HttpExchange exchange;
    std::string purpose;
};

// The program that made an archive, as the archive names it.
struct HarCreator {
    std::string name = "tovra-run";
    std::string version;
};

// The bench's program of that name at this build's version.
HarCreator harCreator(std::string name);

// Writes exchanges as they happen into an HTTP Archive 1.2 document (see writeHar), one entry a line, so that a run
// keeps none of them: the document is whole once finish() has closed it.
class HarWriter {
public:
    // Writes the document's head. The comment, when not empty, is the log's.
    HarWriter(std::ostream& out, const HarCreator& creator, std::string_view comment = {});
    HarWriter(const HarWriter&) = delete;
    HarWriter& operator=(const HarWriter&) = delete;

    // An exchange without an address went nowhere and gets no entry.
    void add(const HttpExchange& exchange, std::string_view purpose);
    // Closes the document. Throws std::runtime_error when the stream failed.
    void finish();

private:
    std::ostream& fOut;
    bool fFirst = true;
    std::string fEntry; // kept, so that its room serves every entry
};

// Writes the exchanges, in order, as an HTTP Archive 1.2 document (JSON, UTF-8) that browsers' network panels
// import: for each, the request line, its headers and body (a form with its parameters decoded), the answer's
// status line, headers and body (as text when it is UTF-8, otherwise Base64), the phases' times the client
// measured, and the purpose as the entry's comment. An exchange that got no answer has status 0 and says why in
// "_error". Holds only what went over the wire, so never the merchant's secret key.
void writeHar(const std::vector<RecordedExchange>& exchanges, const HarCreator& creator, std::ostream& out);

// The same into a file, written atomically beside it (AtomicFile). Throws std::runtime_error naming the file when
// it cannot be written.
void writeHarFile(const std::vector<RecordedExchange>& exchanges, const HarCreator& creator,
                  const std::filesystem::path& file);

} // namespace tovra::report
