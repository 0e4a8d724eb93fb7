#include "TestCertificateAuthority.h"

#include "PeerFiles.h"

#include <filesystem>
#include <random>

namespace
{
const char* const kCaConfig = R"([req]
distinguished_name = dn
prompt = no
x509_extensions = ca_extensions

[dn]
CN = Brevon Test CA

[ca_extensions]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
)";

const char* const kServerConfig = R"([req]
distinguished_name = dn
prompt = no

[dn]
CN = @CN@

[server_extensions]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyAgreement
extendedKeyUsage = serverAuth,clientAuth
subjectAltName = @SAN@
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
)";

bool MakeKey(const std::string& keyPath, const std::string& logPath)
{
    return RunToCompletion(
        {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", keyPath},
        logPath);
}

std::string RandomSerial()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> distribution(1ULL << 32, (1ULL << 62));
    return std::to_string(distribution(device));
}

// The first DNS name of a subjectAltName value, used as the subject's CN.
std::string CommonName(const std::string& subjectAltName)
{
    auto at = subjectAltName.find("DNS:");
    if (at == std::string::npos)
        return "Brevon Test Server";
    auto end = subjectAltName.find(',', at);
    return subjectAltName.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}
} // namespace

std::optional<TestCertificateAuthority> TestCertificateAuthority::Create(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    TestCertificateAuthority ca;
    ca.caCertPath = dir + "/ca.crt";
    ca.caKeyPath = dir + "/ca.key";
    const std::string config = dir + "/ca.cnf";
    const std::string log = dir + "/openssl-ca.log";
    if (!WriteTextFile(config, kCaConfig) || !MakeKey(ca.caKeyPath, log))
        return std::nullopt;
    if (!RunToCompletion({"openssl", "req", "-x509", "-new", "-config", config, "-key", ca.caKeyPath,
                          "-sha256", "-days", "3650", "-set_serial", RandomSerial(), "-out", ca.caCertPath},
                         log))
        return std::nullopt;
    if (!ca.MakeServerCertificate(dir, "server", "DNS:sip.test,DNS:localhost,IP:127.0.0.1",
                                  &ca.serverCertPath, &ca.serverKeyPath))
        return std::nullopt;
    ca.serverChainPath = dir + "/server-chain.crt";
    if (!WriteTextFile(ca.serverChainPath, ReadTextFile(ca.serverCertPath) + ReadTextFile(ca.caCertPath)))
        return std::nullopt;
    return ca;
}

std::optional<TestCertificateAuthority> TestCertificateAuthority::Load(const std::string& dir)
{
    TestCertificateAuthority ca;
    ca.caCertPath = dir + "/ca.crt";
    ca.caKeyPath = dir + "/ca.key";
    ca.serverCertPath = dir + "/server.crt";
    ca.serverKeyPath = dir + "/server.key";
    ca.serverChainPath = dir + "/server-chain.crt";
    for (const auto* path :
         {&ca.caCertPath, &ca.caKeyPath, &ca.serverCertPath, &ca.serverKeyPath, &ca.serverChainPath})
    {
        if (!std::filesystem::is_regular_file(*path))
            return std::nullopt;
    }
    return ca;
}

bool TestCertificateAuthority::MakeServerCertificate(const std::string& dir, const std::string& name,
                                                     const std::string& subjectAltName, std::string* certPath,
                                                     std::string* keyPath) const
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string cert = dir + "/" + name + ".crt";
    const std::string key = dir + "/" + name + ".key";
    const std::string request = dir + "/" + name + ".csr";
    const std::string config = dir + "/" + name + ".cnf";
    const std::string log = dir + "/openssl-" + name + ".log";
    if (!WriteTextFile(config, FillTemplate(kServerConfig,
                                            {{"CN", CommonName(subjectAltName)}, {"SAN", subjectAltName}})))
        return false;
    if (!MakeKey(key, log))
        return false;
    if (!RunToCompletion({"openssl", "req", "-new", "-config", config, "-key", key, "-out", request}, log))
        return false;
    if (!RunToCompletion(
            {"openssl",  "x509",    "-req",     "-in",         request,        "-CA",
             caCertPath, "-CAkey",  caKeyPath,  "-set_serial", RandomSerial(), "-days",
             "825",      "-sha256", "-extfile", config,        "-extensions",  "server_extensions",
             "-out",     cert},
            log))
        return false;
    if (certPath != nullptr)
        *certPath = cert;
    if (keyPath != nullptr)
        *keyPath = key;
    return true;
}
