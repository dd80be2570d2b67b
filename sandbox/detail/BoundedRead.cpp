#include "sandbox/detail/BoundedRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tovra::sandbox::detail {

std::string readUpTo(int fd, std::size_t limit) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string text;
    while (text.size() < limit) {
        const std::size_t at = text.size();
        text.resize(at + std::min(kChunk, limit - at));
        const ssize_t n = ::read(fd, text.data() + at, text.size() - at);
        if (n < 0) {
            text.resize(at);
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category());
        }
        text.resize(at + static_cast<std::size_t>(n));
        if (n == 0) {
            break;
        }
    }
    return text;
}

} // namespace tovra::sandbox::detail
