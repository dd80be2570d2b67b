#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <optional>
#include <string>

namespace tovra {

// The four numbers of a file version: major, minor, release, build.
using FileVersionNumbers = std::array<int, 4>;

// The tag that starts the version marker this project's programs carry in their own file:
// "\0" tag "1.2.3.4" "\0". Assembled at run time, so that the code searching for it holds no copy of it.
std::string fileVersionTag();

// Scans a stream, chunkSize bytes at a time, for the first version marker followed by four dot-separated numbers
// from 0 to 65535 and a terminating zero byte. A marker that spans two chunks is found all the same.
std::optional<FileVersionNumbers> findFileVersion(std::istream& in, std::size_t chunkSize = 64 * 1024);

} // namespace tovra
