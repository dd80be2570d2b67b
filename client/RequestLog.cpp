#include "client/RequestLog.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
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

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

RequestLog::RequestLog(std::filesystem::path folder, Clock clock)
    : fFolder(folder.empty() ? std::string() : (folder / "").native()), fClock(std::move(clock)) {}

void RequestLog::write(std::initializer_list<std::string_view> pieces) noexcept {
    try {
        const system_clock::time_point now = fClock();
        const std::time_t second = system_clock::to_time_t(now);
        // The file's whole name is kept with the second it was rendered for, not the day alone: no entry then
        // builds it anew.
        if (second != fRendered.second) {
            std::string stamp = logStamp(now);
            std::string file = fFolder + dayStamp(now) + ".log";
            fRendered = {second, std::move(stamp), std::move(file)};
        }
        append(fRendered.file, fRendered.stamp, pieces);
    } catch (...) {
        // A failed rendering leaves the kept one unchanged, so the next entry tries afresh.
        return;
    }
}

void RequestLog::append(const std::string& file, std::string_view stamp,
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
        return;
    }
    const Descriptor closing{fd};
    writeAll(fd, parts, count);
}

} // namespace tovra
