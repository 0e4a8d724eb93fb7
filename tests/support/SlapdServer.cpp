#include "SlapdServer.h"

#include "FreePort.h"
#include "PeerFiles.h"
#include "TestCertificateAuthority.h"
#include "WaitFor.h"

#include <filesystem>

const char* SlapdServer::BaseEntries()
{
    return "dn: dc=example,dc=test\nobjectClass: top\nobjectClass: dcObject\nobjectClass: organization\n"
           "o: Example Test\ndc: example\n\n"
           "dn: cn=directory,dc=example,dc=test\nobjectClass: organizationalRole\n"
           "objectClass: simpleSecurityObject\ncn: directory\nuserPassword: directorypw\n\n"
           "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n";
}

bool SlapdServer::Start(const Options& options, const std::string& workDir)
{
    Stop();
    std::error_code error;
    std::filesystem::create_directories(workDir + "/data", error);

    const std::string caDir = options.caDir.empty() ? workDir + "/ca" : options.caDir;
    auto ca = TestCertificateAuthority::Load(caDir);
    if (!ca)
        ca = TestCertificateAuthority::Create(caDir);
    if (!ca)
        return false;
    caCertPath_ = ca->caCertPath;

    const std::string config = workDir + "/slapd.conf";
    const std::string text = FillTemplate(ReadTextFile(PeerFile("slapd.conf")),
                                          {{"DIR", workDir},
                                           {"TLS_CA", ca->caCertPath},
                                           {"TLS_CERT", ca->serverChainPath},
                                           {"TLS_KEY", ca->serverKeyPath},
                                           {"SUFFIX", options.suffix},
                                           {"ROOT_DN", options.rootDn},
                                           {"ROOT_PASSWORD", options.rootPassword},
                                           {"ANONYMOUS_ACCESS", options.anonymousRead ? "read" : "auth"}});
    if (text.empty() || !WriteTextFile(config, text))
        return false;

    const std::string ldif = options.ldifPath.empty() ? PeerFile("people.ldif") : options.ldifPath;
    if (!RunToCompletion({"slapadd", "-q", "-f", config, "-l", ldif}, workDir + "/slapadd.log"))
        return false;

    return StartOnFreePorts(
        [&]
        {
            ldapPort_ = FreePort();
            ldapsPort_ = FreePort();
            if (!process_.Start(
                    {"slapd", "-f", config, "-h", LdapUrl() + "/ " + LdapsUrl() + "/", "-d", "256"},
                    workDir + "/slapd.log"))
                return false;
            bool ready = WaitUntil(
                [this] {
                    return process_.HasExited() ||
                           (WaitForTcpPort(ldapPort_, 0) && WaitForTcpPort(ldapsPort_, 0));
                },
                10000);
            if (!ready || process_.HasExited())
            {
                process_.Stop();
                return false;
            }
            return true;
        });
}
