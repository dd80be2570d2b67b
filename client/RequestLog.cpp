#include "client/RequestLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

namespace tovra {
namespace {

using std::chrono::system_clock;

// Writes every byte of the pieces, as few system calls as the kernel allows. False when the file refused them.
bool writeAll(int fd, iovec* pieces, std::size_t size) {
    std::size_t first = 0;
    while (first < size) {
        const int count = static_cast<int>(std::min<std::size_t>(size - first, IOV_MAX));
        const ssize_t written = ::writev(fd, pieces + first, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        while (first < size && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> requestLogFolderProblem(const std::filesystem::path& folder) {
    const std::filesystem::path shown = folder.empty() ? std::filesystem::path(".") : folder;
    struct stat status {};
    if (::stat(shown.c_str(), &status) != 0) {
        return "no folder " + shown.string() + " (" + std::generic_category().message(errno) + ")";
    }
    if (!S_ISDIR(status.st_mode)) {
        return shown.string() + " is not a folder";
    }
    // A name of this process's own: two programs checking the same folder at once do not meet.
    const std::filesystem::path probe =
        shown / (".tovra-request-log-check-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "no file can be written in " + shown.string() + " (" + std::generic_category().message(errno) + ")";
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

RequestLog::RequestLog(std::filesystem::path folder, Clock clock, RequestLogFailureHandler onFailure)
    : fFolder(folder.empty() ? std::string() : (folder / "").native()), fClock(std::move(clock)),
      fOnFailure(std::move(onFailure)) {}

void RequestLog::lost(const std::string& file, std::string reason) noexcept {
    ++fLost;
    if (!fOnFailure) {
        return;
    }
    try {
        fOnFailure(RequestLogFailure{file, std::move(reason)});
    } catch (...) {
        // The handler must not throw; an entry is lost all the same.
    }
}

void RequestLog::write(std::initializer_list<std::string_view> pieces) noexcept {
    try {
        const system_clock::time_point now = fClock();
        // The file's whole name is kept with the second its stamps were rendered for: no entry then builds it
        // anew. Emptied first, so that a name that could not be built is built again by the next entry.
        if (fStamps.render(now) || fFile.empty()) {
            fFile.clear();
            fFile = fFolder + fStamps.day() + ".log";
        }
        if (const int error = append(fFile, fStamps.log(), pieces); error != 0) {
            lost(fFile, std::generic_category().message(error));
        }
    } catch (...) {
        // A failed rendering leaves the kept one unchanged, so the next entry tries afresh.
        lost(fFolder + "yyyymmdd.log", "the entry's time could not be rendered");
    }
}

int RequestLog::append(const std::string& file, std::string_view stamp,
                       std::initializer_list<std::string_view> pieces) {
    // The whole entry goes out in one call where the kernel takes it whole, so that two programs appending to the
    // same day's file do not interleave their entries.
    // An entry has a handful of pieces: they are listed on the stack, and only a longer list takes the heap.
    constexpr std::size_t kOnStack = 16;
    std::array<iovec, kOnStack> stackParts;
    std::vector<iovec> heapParts;
    iovec* parts = stackParts.data();
    if (pieces.size() + 3 > kOnStack) {
        heapParts.resize(pieces.size() + 3);
        parts = heapParts.data();
    }
    std::size_t count = 0;
    const auto add = [parts, &count](std::string_view text) {
        if (!text.empty()) {
            parts[count++] = {const_cast<char*>(text.data()), text.size()};
        }
    };
    add(stamp);
    add("|");
    for (const std::string_view piece : pieces) {
        add(piece);
    }
    add("\r\n");

    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = writeAll(fd, parts, count) ? 0 : errno;
    // A file system may report a failed write only when the file is closed (a full disk over NFS).
    if (::close(fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    return error;
}

} // namespace tovra
