#pragma once

// What the bare baselines of a payment call share, with nothing of the project's: the request log written by hand
// and a form field encoded as the requester encodes it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::bench {

// The User-Agent the requester sends.
inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0";

// The request log: the stamp made once a second, the file opened and closed for each entry.
class BareLog {
public:
    explicit BareLog(std::string folder) : fFolder(std::move(folder)) {}
    void write(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        const std::time_t now = std::time(nullptr);
        if (now != fSecond) {
            std::tm local{};
            localtime_r(&now, &local);
            char text[32];
            fStamp.assign(text, std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S|", &local));
            char day[16];
            fFile = fFolder + "/" + std::string(day, std::strftime(day, sizeof day, "%Y%m%d", &local)) + ".log";
            fSecond = now;
        }
        fEntry = fStamp;
        fEntry.append(a).append(b).append(c).append("\r\n");
        const int fd = ::open(fFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, fEntry.data(), fEntry.size());
            ::close(fd);
        }
    }

private:
    std::string fFolder;
    std::time_t fSecond = -1;
    std::string fStamp;
    std::string fFile;
    std::string fEntry;
};

// Appends "name=value" to a form body, '&' before all but the first: letters, digits and "*-._" as they are, a
// blank as '+', every other byte as %XX.
inline void formField(std::string& body, std::string_view name, std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (!body.empty()) {
        body += '&';
    }
    body.append(name).append("=");
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            body += c;
        } else if (byte == ' ') {
            body += '+';
        } else {
            body += '%';
            body += hex[byte >> 4];
            body += hex[byte & 0x0F];
        }
    }
}

// UTF-8 as RFC 3629 has it, eight ASCII bytes at a time.
inline bool validUtf8(std::string_view text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = at + text.size();
    while (at < end) {
        if (end - at >= 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, at, 8);
            if ((eight & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - at) < length || at[1] < low || at[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if ((at[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

} // namespace tovra::bench
