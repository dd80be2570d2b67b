#include "tests/support/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tovra::test {
namespace {

// The handles of the objects made here; the program's own are crypto's business and stay inside it.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("Test certificate: ") + what + " failed");
    }
}

KeyPtr makeKey() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    check(extension != nullptr, "building an extension");
    check(X509_add_ext(certificate, extension.get(), -1) == 1, "adding an extension");
}

// A certificate for key, named commonName, issued by issuer (by itself when issuer is null); not yet signed.
Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* raw = certificate.get();
    check(X509_set_version(raw, X509_VERSION_3) == 1, "setting the version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(raw), serial) == 1, "setting the serial number");
    check(X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr, "setting the start of validity");
    check(X509_gmtime_adj(X509_getm_notAfter(raw), 24L * 3600) != nullptr, "setting the end of validity");
    check(X509_set_pubkey(raw, key) == 1, "setting the public key");
    X509_NAME* subject = X509_get_subject_name(raw);
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "naming the subject");
    check(X509_set_issuer_name(raw, issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1,
          "naming the issuer");
    X509* signer = issuer != nullptr ? issuer : raw;
    addExtension(raw, signer, NID_subject_key_identifier, "hash");
    addExtension(raw, signer, NID_authority_key_identifier, "keyid:always");
    return certificate;
}

void writePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
    const BioPtr bio(BIO_new_file(file.c_str(), "w"));
    check(bio != nullptr, "opening a PEM file");
    if (certificate != nullptr) {
        check(PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
    }
    if (key != nullptr) {
        check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
    }
}

} // namespace

TestCertificate::TestCertificate(const TempDir& dir, const std::vector<std::string>& dnsNames,
                                 const std::vector<std::string>& ipAddresses, const std::string& name)
    : fCaFile(dir.path() / (name + "-ca.pem")), fCertificateFile(dir.path() / (name + ".pem")),
      fKeyFile(dir.path() / (name + "-key.pem")) {
    const KeyPtr caKey = makeKey();
    const Certificate ca = makeCertificate(caKey.get(), "Loopback test authority " + name, nullptr, 1);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the authority");

    const KeyPtr serverKey = makeKey();
    const Certificate server = makeCertificate(serverKey.get(), "Loopback test server", ca.get(), 2);
    std::string altNames;
    for (const std::string& dns : dnsNames) {
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const std::string& ip : ipAddresses) {
        altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    }
    check(!altNames.empty(), "a certificate without names");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames);
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    writePem(fCaFile, ca.get(), nullptr);
    writePem(fCertificateFile, server.get(), nullptr);
    writePem(fKeyFile, nullptr, serverKey.get());
}

std::unique_ptr<httplib::Server> TestCertificate::makeServer() const {
    return std::make_unique<httplib::SSLServer>(fCertificateFile.c_str(), fKeyFile.c_str());
}

} // namespace tovra::test
