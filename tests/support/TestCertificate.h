#pragma once

#include "tests/support/TempDir.h"

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovra::test {

// A certificate authority made at test time, and a server certificate it signs for the given DNS names and IP
// addresses, written as PEM files into a TempDir. Each instance has its own authority, so a second instance's
// caFile is an authority that does not trust the first one's server.
class TestCertificate {
public:
    // name distinguishes the files of several instances in one directory.
    TestCertificate(const TempDir& dir, const std::vector<std::string>& dnsNames,
                    const std::vector<std::string>& ipAddresses, const std::string& name = "server");

    const std::filesystem::path& caFile() const { return fCaFile; }
    const std::filesystem::path& certificateFile() const { return fCertificateFile; }
    const std::filesystem::path& keyFile() const { return fKeyFile; }

    // A TLS server that presents this certificate; hand it to LoopbackServer.
    std::unique_ptr<httplib::Server> makeServer() const;

private:
    std::filesystem::path fCaFile;
    std::filesystem::path fCertificateFile;
    std::filesystem::path fKeyFile;
};

} // namespace tovra::test
