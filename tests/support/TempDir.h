#pragma once

#include <filesystem>
#include <string>

namespace tovra::test {

// A fresh directory under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return fPath; }
    // Writes a file below the directory and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;
    // Reads a whole file as bytes; empty when it does not exist.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path fPath;
};

} // namespace tovra::test
