#include "window/FileVersion.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <variant>
#include <vector>

#ifndef TOVRA_VERSION_MAJOR
#define TOVRA_VERSION_MAJOR 0
#endif
#ifndef TOVRA_VERSION_MINOR
#define TOVRA_VERSION_MINOR 0
#endif
#ifndef TOVRA_VERSION_PATCH
#define TOVRA_VERSION_PATCH 0
#endif
#ifndef TOVRA_VERSION_TWEAK
#define TOVRA_VERSION_TWEAK 0
#endif

namespace tovra {
namespace {

constexpr std::string_view versionTag{"\0TOVRA-FILE-VERSION=", 20};

// ---------------------------------------------------------------------------------------------------------------
// Writing: the marker of this build, in its own section. A component the build leaves empty (a three-part project
// version has no tweak) counts as 0.
// ---------------------------------------------------------------------------------------------------------------

constexpr FileVersionNumbers buildVersion{TOVRA_VERSION_MAJOR + 0, TOVRA_VERSION_MINOR + 0, TOVRA_VERSION_PATCH + 0,
                                          TOVRA_VERSION_TWEAK + 0};

static_assert(std::all_of(buildVersion.begin(), buildVersion.end(),
                          [](int part) { return part >= 0 && part <= 65535; }),
              "every part of the file version must fit in 16 bits");

using MarkerBytes = std::array<char, 48>;

constexpr MarkerBytes makeVersionMarker() {
    MarkerBytes marker{}; // zero-filled: the trailing zero byte comes for free
    std::size_t pos = 0;
    for (const char c : versionTag) {
        marker[pos++] = c;
    }
    for (std::size_t part = 0; part < buildVersion.size(); ++part) {
        if (part > 0) {
            marker[pos++] = '.';
        }
        const int value = buildVersion[part];
        int divisor = 1;
        while (value / divisor >= 10) {
            divisor *= 10;
        }
        for (; divisor > 0; divisor /= 10) {
            marker[pos++] = static_cast<char>('0' + value / divisor % 10);
        }
    }
    return marker;
}

// Kept in the binary although nothing reads it in memory: readFileVersion reads it from the file. Being allocated,
// the section survives strip.
[[gnu::used, gnu::section(".tovra_version")]] constexpr MarkerBytes fileVersionMarker = makeVersionMarker();

// ---------------------------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------------------------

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

// The first whole marker in a buffer that holds everything there is to see.
std::optional<FileVersionNumbers> firstMarker(std::string_view text) {
    for (std::size_t at = text.find(versionTag); at != std::string_view::npos; at = text.find(versionTag, at + 1)) {
        FileVersionNumbers numbers{};
        if (parseNumbers(text.substr(at + versionTag.size()), numbers) == Parse::Found) {
            return numbers;
        }
    }
    return std::nullopt;
}

// Sections larger than these are not what this project writes: the reader gives up rather than read them.
constexpr std::uint64_t maxSectionNames = 1 << 20;
constexpr std::uint64_t maxVersionSection = 4096;
constexpr std::uint64_t maxSections = 1 << 16;

bool readAt(std::istream& in, std::uint64_t offset, void* into, std::size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

enum class Elf { NotElf, NoSection };

struct Elf64 {
    using Header = Elf64_Ehdr;
    using Section = Elf64_Shdr;
};
struct Elf32 {
    using Header = Elf32_Ehdr;
    using Section = Elf32_Shdr;
};

// The version section's bytes, found through the section headers: NotElf when the file is no readable ELF file of
// this machine's byte order, NoSection when it is one without the section.
template <typename Format> std::variant<std::string, Elf> versionSectionOf(std::istream& in) {
    typename Format::Header header{};
    if (!readAt(in, 0, &header, sizeof header) || header.e_shoff == 0 ||
        header.e_shentsize != sizeof(typename Format::Section)) {
        return Elf::NotElf;
    }
    const auto sectionHeader = [&](std::uint64_t index, typename Format::Section& section) {
        return readAt(in, header.e_shoff + index * sizeof section, &section, sizeof section);
    };
    // Past 0xff00 sections the count and the names' index live in the first section header.
    typename Format::Section first{};
    if (!sectionHeader(0, first)) {
        return Elf::NotElf;
    }
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const std::uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    typename Format::Section names{};
    if (count > maxSections || namesIndex >= count || !sectionHeader(namesIndex, names) ||
        names.sh_size > maxSectionNames) {
        return Elf::NotElf;
    }
    std::string nameTable(names.sh_size, '\0');
    if (!readAt(in, names.sh_offset, nameTable.data(), nameTable.size())) {
        return Elf::NotElf;
    }
    for (std::uint64_t index = 1; index < count; ++index) {
        typename Format::Section section{};
        if (!sectionHeader(index, section)) {
            return Elf::NotElf;
        }
        if (section.sh_name >= nameTable.size() ||
            std::string_view(nameTable.c_str() + section.sh_name) != fileVersionSection) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_size > maxVersionSection) {
            return Elf::NoSection;
        }
        std::string content(section.sh_size, '\0');
        if (!readAt(in, section.sh_offset, content.data(), content.size())) {
            return Elf::NotElf;
        }
        return content;
    }
    return Elf::NoSection;
}

std::variant<std::string, Elf> versionSectionOf(std::istream& in) {
    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(in, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return Elf::NotElf;
    }
    const unsigned char nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != nativeOrder) {
        return Elf::NotElf;
    }
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return versionSectionOf<Elf64>(in);
    case ELFCLASS32:
        return versionSectionOf<Elf32>(in);
    default:
        return Elf::NotElf;
    }
}

} // namespace

std::string programVersion() {
    std::string text;
    for (const int part : buildVersion) {
        text += (text.empty() ? "" : ".") + std::to_string(part);
    }
    return text;
}

std::optional<FileVersionNumbers> findFileVersion(std::istream& in, std::size_t chunkSize) {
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
        std::size_t keep = window.size() > versionTag.size() ? window.size() - (versionTag.size() - 1) : 0;
        for (std::size_t at = window.find(versionTag); at != std::string::npos; at = window.find(versionTag, at + 1)) {
            FileVersionNumbers numbers{};
            const Parse outcome = parseNumbers(std::string_view(window).substr(at + versionTag.size()), numbers);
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

std::optional<FileVersionNumbers> readFileVersion(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::variant<std::string, Elf> section = versionSectionOf(in);
    if (const auto* content = std::get_if<std::string>(&section)) {
        return firstMarker(*content);
    }
    if (std::get<Elf>(section) == Elf::NoSection) {
        return std::nullopt;
    }
    in.clear();
    in.seekg(0);
    return findFileVersion(in);
}

void GetFileVersion(const std::filesystem::path& file, int& major, int& minor, int& release, int& build) {
    const std::optional<FileVersionNumbers> found = readFileVersion(file);
    if (!found) {
        return;
    }
    major = (*found)[0];
    minor = (*found)[1];
    release = (*found)[2];
    build = (*found)[3];
}

} // namespace tovra
