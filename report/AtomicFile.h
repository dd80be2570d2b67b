#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace tovra::report {

// A file written for others to read (a report a CI server picks up). The text goes to a new file beside the path,
// which takes the path's place only once commit() has written it whole and synced it to the disk: a reader sees
// the old file or the new one, never part of one, whenever the program is stopped. A symbolic link at the path is
// replaced, never followed, so a link planted in a shared folder cannot steer the write elsewhere. The new file
// gets the usual permissions (0666 less the umask), as a file the program created in place would.
//
// Destroyed without commit(), it removes the new file and leaves the path as it was.
class AtomicFile {
public:
    // Throws std::runtime_error naming the path when the new file cannot be made beside it.
    explicit AtomicFile(std::filesystem::path path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where the text goes; buffered.
    std::ostream& stream();
    // Flushes, syncs and puts the new file in the path's place. Throws std::runtime_error naming the path and the
    // system's reason when a write failed or the file cannot take the path's place; the path is then as it was.
    void commit();

private:
    struct Open;
    std::filesystem::path fPath;
    std::unique_ptr<Open> fOpen;
};

// Writes a file through AtomicFile: write fills the stream, then the file is committed.
void writeFileAtomically(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write);

// Why a file could not be written at path, or none when it can: the folder is missing or not writable, or the path
// is a folder, a device or anything else that is neither a file nor a symbolic link. For the checks before a run,
// so that a report that cannot be written is a usage error before anything is sent. Tries a new file in the folder
// (and removes it), as the write itself will.
std::optional<std::string> fileWriteProblem(const std::filesystem::path& path);

} // namespace tovra::report
