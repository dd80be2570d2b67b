#include "report/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <system_error>

namespace tovra::report {
namespace {

std::string reason(int error) {
    return std::generic_category().message(error);
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// A stream buffer over a file descriptor that keeps the first error of any write.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fFd(fd) { setp(fBuffer.data(), fBuffer.data() + fBuffer.size()); }

    // The errno of the first failed write, or 0.
    int error() const { return fError; }

    bool flushAll() { return drain() && fError == 0; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override {
        // A piece larger than the buffer goes out directly, without being copied into it first.
        if (count >= static_cast<std::streamsize>(fBuffer.size())) {
            if (!drain() || !writeAll(data, static_cast<std::size_t>(count))) {
                return 0;
            }
            return count;
        }
        return std::streambuf::xsputn(data, count);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        setp(fBuffer.data(), fBuffer.data() + fBuffer.size());
        return writeAll(fBuffer.data(), size);
    }

    bool writeAll(const char* data, std::size_t size) {
        if (fError != 0) {
            return false;
        }
        while (size > 0) {
            const ssize_t written = ::write(fFd, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fError = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    int fFd;
    int fError = 0;
    std::array<char, 64 * 1024> fBuffer{};
};

// Creates a new file with a name of its own beside path: ".<name>.<random>.tmp" in the same folder, so that the
// rename stays within one file system. O_EXCL refuses anything already there, a symbolic link included.
int createBeside(const std::filesystem::path& path, std::filesystem::path& created) {
    std::random_device seed;
    std::mt19937_64 random(static_cast<std::uint64_t>(seed()) << 32 | seed());
    const std::string name = path.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
        created = folderOf(path) / ("." + name + suffix);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

struct AtomicFile::Open {
    explicit Open(int descriptor) : fd(descriptor), buffer(descriptor), stream(&buffer) {}
    ~Open() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
    std::filesystem::path temporary;
    DescriptorBuffer buffer;
    std::ostream stream;
};

AtomicFile::AtomicFile(std::filesystem::path path) : fPath(std::move(path)) {
    if (fPath.filename().empty()) {
        throw std::runtime_error("cannot write " + fPath.string() + ": it names a folder");
    }
    std::filesystem::path temporary;
    const int fd = createBeside(fPath, temporary);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + fPath.string() + ": " + reason(errno));
    }
    fOpen = std::make_unique<Open>(fd);
    fOpen->temporary = std::move(temporary);
}

AtomicFile::~AtomicFile() {
    if (fOpen) {
        ::unlink(fOpen->temporary.c_str());
    }
}

std::ostream& AtomicFile::stream() {
    if (!fOpen) {
        throw std::logic_error("The file " + fPath.string() + " was committed already");
    }
    return fOpen->stream;
}

void AtomicFile::commit() {
    if (!fOpen) {
        throw std::logic_error("The file " + fPath.string() + " was committed already");
    }
    const auto fail = [this](int error) {
        throw std::runtime_error("cannot write " + fPath.string() + ": " + reason(error));
    };
    fOpen->stream.flush();
    if (!fOpen->buffer.flushAll()) {
        fail(fOpen->buffer.error() != 0 ? fOpen->buffer.error() : EIO);
    }
    // Synced before the rename: a crash right after it must not leave an empty file in the path's place.
    if (::fsync(fOpen->fd) != 0) {
        fail(errno);
    }
    const int fd = fOpen->fd;
    fOpen->fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    if (::rename(fOpen->temporary.c_str(), fPath.c_str()) != 0) {
        fail(errno);
    }
    fOpen.reset();
    // The folder's entry made durable too, where the file system allows; a failure here loses nothing that a
    // reader could see.
    const int folder = ::open(folderOf(fPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void writeFileAtomically(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write) {
    AtomicFile file(path);
    write(file.stream());
    file.commit();
}

std::optional<std::string> fileWriteProblem(const std::filesystem::path& path) {
    if (path.filename().empty()) {
        return "it names a folder";
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return "it is a folder";
        }
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            return "it is neither a file nor a symbolic link";
        }
    }
    const std::filesystem::path folder = folderOf(path);
    if (::stat(folder.c_str(), &status) != 0) {
        return "no folder " + folder.string() + " (" + reason(errno) + ")";
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder.string() + " is not a folder";
    }
    std::filesystem::path probe;
    const int fd = createBeside(path, probe);
    if (fd < 0) {
        return "no new file can be made in " + folder.string() + " (" + reason(errno) + ")";
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

} // namespace tovra::report
