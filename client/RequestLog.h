#pragma once

#include "client/LocalTime.h"

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovra {

// The daily request log: one file a local day, named "yyyymmdd.log", in a folder. Each entry is the local time as
// "yyyy.mm.dd hh:mm:ss", "|", the text (which may span several lines) and CR LF, in UTF-8.
//
// The file is opened and closed for each entry, so that a new day's entries go to a new file and a file that was
// moved or removed between entries is started anew. The clock is read once an entry, for its stamp and its file's
// day alike, so that an entry written on the stroke of midnight lands in the file of the day its stamp names.
class RequestLog {
public:
    // An empty folder is the current working directory.
    RequestLog(std::filesystem::path folder, Clock clock);

    // Appends one entry. A log that cannot be written (or a clock that fails) loses the entry; this never throws,
    // as it also runs while a failure is being reported.
    void write(std::string_view text) noexcept { write({text}); }
    // The same for a text given in pieces, written one after another without anything between them.
    void write(std::initializer_list<std::string_view> pieces) noexcept;

private:
    // The renderings of one clock reading, kept for the second it stands for, as most entries come in runs within
    // one second.
    struct Rendered {
        std::time_t second = -1;
        std::string stamp;
        std::string file; // the day's file: the folder, "yyyymmdd" and ".log"
    };

    void append(const std::string& file, std::string_view stamp, std::initializer_list<std::string_view> pieces);

    std::string fFolder; // empty, or the folder followed by a separator
    Clock fClock;
    Rendered fRendered;
};

} // namespace tovra
