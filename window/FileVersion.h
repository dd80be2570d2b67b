#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The program's version, carried in its own file. Linux executables have no version resource, so the window library
// embeds a marker "\0" tag "a.b.c.d" "\0" in an ELF section of its own, which the reader finds through the file's
// section headers without reading the rest of the file. Both halves of that format live in FileVersion.cpp.

// The four numbers of a file version: major, minor, release, build.
using FileVersionNumbers = std::array<int, 4>;

// The name of the section that holds the marker.
inline constexpr std::string_view fileVersionSection = ".tovra_version";

// This build's version, "a.b.c.d": the numbers its marker carries, for --version.
std::string programVersion();

// Scans a stream, chunkSize bytes at a time, for the first version marker followed by four dot-separated numbers
// from 0 to 65535 and a terminating zero byte. A marker that spans two chunks is found all the same.
std::optional<FileVersionNumbers> findFileVersion(std::istream& in, std::size_t chunkSize = 64 * 1024);

// The version of a program file: the marker in its version section when it is an ELF file that has one, otherwise
// the first marker found by scanning the whole file. Nothing when there is none or the file cannot be read.
std::optional<FileVersionNumbers> readFileVersion(const std::filesystem::path& file);

// Reads the version information embedded in a program file of this project. Leaves the four outputs as they are
// when the file carries none or cannot be read.
void GetFileVersion(const std::filesystem::path& file, int& major, int& minor, int& release, int& build);

} // namespace tovra
