#include "sandbox/detail/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tovra::sandbox::detail {

namespace {

[[noreturn]] void cannotWrite(const std::filesystem::path& target, int cause) {
    throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(cause));
}

} // namespace

// The temporary file gets a name nobody can guess and is created exclusively: the target may lie in a folder that
// others write to (a public key handed to /tmp), where a link planted under a predictable name would redirect the
// write.
bool writeAtomically(const std::filesystem::path& target, const std::string& text, mode_t mode, Existing existing) {
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600 until the fchmod below
    if (fd < 0) {
        cannotWrite(target, errno);
    }
    const auto abandon = [&](int cause) {
        ::close(fd);
        ::unlink(temporary.c_str());
        cannotWrite(target, cause);
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            abandon(n < 0 ? errno : EIO);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        abandon(errno);
    }
    if (::close(fd) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        cannotWrite(target, cause);
    }
    if (existing == Existing::Replace) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int cause = errno;
            ::unlink(temporary.c_str());
            cannotWrite(target, cause);
        }
        return true;
    }
    // link() never replaces: of two first starts at once, only one may make the key, or the public key that the
    // other one hands out would stop matching.
    const bool linked = ::link(temporary.c_str(), target.c_str()) == 0;
    const int cause = errno;
    ::unlink(temporary.c_str());
    if (!linked && cause != EEXIST) {
        cannotWrite(target, cause);
    }
    return linked;
}

} // namespace tovra::sandbox::detail
