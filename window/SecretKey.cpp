#include "window/SecretKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tovra {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string reason(int error) {
    return std::generic_category().message(error);
}

} // namespace

std::optional<std::string> secretKeyFromText(std::string_view contents) {
    std::string_view line = contents.substr(0, contents.find('\n'));
    while (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return std::string(line);
}

SecretKeyFile readSecretKeyFile(const std::filesystem::path& file) {
    SecretKeyFile result;
    const std::string name = file.string();
    // Opened without waiting: a FIFO opens at once this way (and is then refused) instead of waiting for a writer.
    const Descriptor opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (opened.fd < 0) {
        result.error = "cannot read " + name + ": " + reason(errno);
        return result;
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) {
        result.error = "cannot read " + name + ": " + reason(errno);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.error = name + " is not a regular file";
        return result;
    }
    if (static_cast<unsigned long long>(status.st_size) > maxSecretKeyFileBytes) {
        result.error = name + " is larger than " + std::to_string(maxSecretKeyFileBytes / 1024) +
                       " KiB: a key file holds the key on its first line";
        return result;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        result.warning = "permissions " + std::string(mode) + " for " + name +
                         " are too open: other users may read or replace the secret key (chmod 600 " + name + ")";
    }
    // At most one byte past the limit, whatever the size said: the file may grow while it is read.
    std::string contents(maxSecretKeyFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < contents.size()) {
        const ssize_t read = ::read(opened.fd, contents.data() + got, contents.size() - got);
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = "cannot read " + name + ": " + reason(errno);
            return result;
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    if (got > maxSecretKeyFileBytes) {
        result.error = name + " is larger than " + std::to_string(maxSecretKeyFileBytes / 1024) +
                       " KiB: a key file holds the key on its first line";
        return result;
    }
    contents.resize(got);
    result.key = secretKeyFromText(contents);
    if (!result.key) {
        result.error = "the first line of " + name + " is empty";
    }
    // The file's whole text is wiped before its memory goes back: it may hold the key on further lines too.
    ::explicit_bzero(contents.data(), contents.size());
    return result;
}

} // namespace tovra
