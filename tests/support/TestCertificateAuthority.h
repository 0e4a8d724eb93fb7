#pragma once

#include <optional>
#include <string>

// A throw-away certificate authority made with the openssl command line (EC P-256
// keys), and a server certificate signed by it for sip.test, localhost and 127.0.0.1.
// Clients that trust caCertPath accept the server; clients that do not must refuse it.
struct TestCertificateAuthority
{
    // Writes the CA and the default server certificate into dir (created if needed).
    static std::optional<TestCertificateAuthority> Create(const std::string& dir);
    // The CA that Create() wrote into dir earlier; nullopt when its files are missing.
    static std::optional<TestCertificateAuthority> Load(const std::string& dir);

    // Another server certificate signed by the same CA, e.g. for a wrong host name:
    // subjectAltName in openssl syntax ("DNS:other.test,IP:127.0.0.1"). Files are
    // dir/name.crt and dir/name.key.
    bool MakeServerCertificate(const std::string& dir, const std::string& name,
                               const std::string& subjectAltName, std::string* certPath,
                               std::string* keyPath) const;

    std::string caCertPath;
    std::string caKeyPath;
    std::string serverCertPath;
    std::string serverKeyPath;
    // The server certificate followed by the CA certificate.
    std::string serverChainPath;
};
