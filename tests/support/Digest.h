#pragma once

#include <string>

namespace tovra::test {

// MD5 of bytes as 32 lower-case hex digits, computed with OpenSSL on its own, so that the digests the program
// makes with its own md5 are checked against an independent one.
std::string md5Hex(const std::string& bytes);

} // namespace tovra::test
