#include "window/FileVersion.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tovra {
namespace {

enum class Parse { Found, NoMatch, NeedMore };

// Reads "a.b.c.d\0" at the start of text.
Parse parseNumbers(std::string_view text, FileVersionNumbers& numbers) {
    std::size_t pos = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        std::size_t digits = 0;
        long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++digits > 5) {
                return Parse::NoMatch;
            }
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        if (pos >= text.size()) {
            return Parse::NeedMore;
        }
        if (digits == 0 || value > 65535) {
            return Parse::NoMatch;
        }
        numbers[part] = static_cast<int>(value);
        const char expected = part + 1 < numbers.size() ? '.' : '\0';
        if (text[pos] != expected) {
            return Parse::NoMatch;
        }
        ++pos;
    }
    return Parse::Found;
}

} // namespace

std::string fileVersionTag() {
    // Spelled backwards in the source so that no copy of the tag lies in the program next to the real marker.
    std::string tag = "=NOISREV-ELIF-ARVOT";
    std::reverse(tag.begin(), tag.end());
    tag.insert(tag.begin(), '\0');
    return tag;
}

std::optional<FileVersionNumbers> findFileVersion(std::istream& in, std::size_t chunkSize) {
    const std::string tag = fileVersionTag();
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    std::string window;
    std::vector<char> chunk(chunkSize);
    bool atEnd = false;
    while (!atEnd) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        atEnd = got < chunk.size();
        window.append(chunk.data(), got);

        // Everything from keep on is carried over to the next round, where a tag or its numbers may complete.
        std::size_t keep = window.size() > tag.size() ? window.size() - (tag.size() - 1) : 0;
        for (std::size_t at = window.find(tag); at != std::string::npos; at = window.find(tag, at + 1)) {
            FileVersionNumbers numbers{};
            const Parse outcome = parseNumbers(std::string_view(window).substr(at + tag.size()), numbers);
            if (outcome == Parse::Found) {
                return numbers;
            }
            if (outcome == Parse::NeedMore && !atEnd) {
                keep = std::min(keep, at);
                break;
            }
        }
        window.erase(0, std::min(keep, window.size()));
    }
    return std::nullopt;
}

} // namespace tovra
