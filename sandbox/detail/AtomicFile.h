#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tovra::sandbox::detail {

// What writeAtomically does where the target exists already.
enum class Existing { Replace, Keep };

// Writes the whole text to a new file with the given mode, then puts it in target's place: over an existing
// target, or only where there is none (false when there was one). A reader sees no file or the whole of it, and a
// link planted at the target is replaced rather than followed. Throws std::runtime_error "Cannot write <target>:
// <cause>".
bool writeAtomically(const std::filesystem::path& target, const std::string& text, mode_t mode, Existing existing);

} // namespace tovra::sandbox::detail
