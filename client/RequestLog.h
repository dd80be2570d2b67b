#pragma once

#include "client/LocalTime.h"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// An entry of the request log that could not be written whole: the day's file and the system's reason.
struct RequestLogFailure {
    std::string file;
    std::string reason;
};
// Told of each such entry, on the thread that wrote it. It must not throw.
using RequestLogFailureHandler = std::function<void(const RequestLogFailure&)>;

// Why no request log could be written into the folder (empty for the current working directory), or none when it
// can: it is missing, no folder, or takes no new file (read-only, no permission, /proc). Tries a new file there
// and removes it again, so that a program can refuse a folder before it sends anything.
std::optional<std::string> requestLogFolderProblem(const std::filesystem::path& folder);

// The daily request log: one file a local day, named "yyyymmdd.log", in a folder. Each entry is the local time as
// "yyyy.mm.dd hh:mm:ss", "|", the text (which may span several lines) and CR LF, in UTF-8.
//
// The file is opened and closed for each entry, so that a new day's entries go to a new file and a file that was
// moved or removed between entries is started anew. The clock is read once an entry, for its stamp and its file's
// day alike, so that an entry written on the stroke of midnight lands in the file of the day its stamp names.
class RequestLog {
public:
    // An empty folder is the current working directory. onFailure (may be empty) is told of every entry lost.
    RequestLog(std::filesystem::path folder, Clock clock, RequestLogFailureHandler onFailure = {});

    // Appends one entry. A log that cannot be written (or a clock that fails) loses the entry, which is counted
    // and told to the failure handler: the log is the record of what was sent, and a lost entry must not pass
    // unnoticed. This never throws, as it also runs while a failure is being reported.
    void write(std::string_view text) noexcept { write({text}); }
    // The same for a text given in pieces, written one after another without anything between them.
    void write(std::initializer_list<std::string_view> pieces) noexcept;

    // The entries lost so far.
    std::size_t lostEntries() const { return fLost; }

private:
    // The stamps of the last clock reading, and the day's file they name: the folder, "yyyymmdd" and ".log".
    SecondStamps fStamps;
    std::string fFile;

    // The errno of a failed open, write or close, or 0 when the whole entry was written.
    int append(const std::string& file, std::string_view stamp, std::initializer_list<std::string_view> pieces);
    void lost(const std::string& file, std::string reason) noexcept;

    std::string fFolder; // empty, or the folder followed by a separator
    Clock fClock;
    RequestLogFailureHandler fOnFailure;
    std::size_t fLost = 0;
};

} // namespace tovra
