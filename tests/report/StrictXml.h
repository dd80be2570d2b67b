#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::test {

// Why a document is not well-formed XML 1.0, as libxml2 (the parser behind xmllint) reads it, strictly: no
// recovery, no network, no entity expansion from outside. None when it is. Used by the tests and the fuzz targets
// alike, so it needs nothing of GoogleTest.
std::optional<std::string> xmlProblem(std::string_view document);

} // namespace tovra::test
