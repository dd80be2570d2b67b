// The key file's contents as tovra-run reads them (--secret-key-file): the key is the first line without its line
// end, never empty, and the same whether the text is read as a text or from a file; a file over the limit is
// refused; nothing else goes wrong.
#include "window/SecretKey.h"

#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using tovra::fuzz::broken;

const std::filesystem::path& keyFile() {
    static const std::filesystem::path file = tovra::fuzz::scratchFolder("fuzz-secret-key") / "key";
    return file;
}

void write(const std::filesystem::path& file, std::string_view contents) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        std::abort();
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view contents = tovra::fuzz::asText(data, size);
    const std::optional<std::string> key = tovra::secretKeyFromText(contents);

    const std::string_view line = contents.substr(0, contents.find('\n'));
    if (key) {
        if (key->empty() || key->find('\n') != std::string::npos || key->back() == '\r') {
            broken("the key is empty or holds a line end", *key);
        }
        // The key and then only carriage returns up to the line's end.
        if (line.substr(0, key->size()) != *key ||
            line.substr(key->size()).find_first_not_of('\r') != std::string_view::npos) {
            broken("the key is not the first line without its line end", contents);
        }
    } else if (line.find_first_not_of('\r') != std::string_view::npos) {
        broken("no key from a first line with text", contents);
    }

    write(keyFile(), contents);
    const tovra::SecretKeyFile read = tovra::readSecretKeyFile(keyFile());
    if (size > tovra::maxSecretKeyFileBytes) {
        if (read.key || read.error.find("is larger than") == std::string::npos) {
            broken("a file over the limit was not refused as too large", read.error);
        }
    } else if (read.key != key || read.key.has_value() == !read.error.empty() || !read.warning.empty()) {
        broken("the file read differs from its text read", contents);
    }
    return 0;
}
