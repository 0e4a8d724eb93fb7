#pragma once

#include "ChildProcess.h"

#include <string>

// OpenLDAP's slapd on 127.0.0.1 with an mdb database loaded from an LDIF fixture,
// listening for ldap:// and ldaps:// (with the test CA's server certificate).
class SlapdServer
{
public:
    struct Options
    {
        std::string suffix = "dc=example,dc=test";
        std::string rootDn = "cn=admin,dc=example,dc=test";
        std::string rootPassword = "adminpw";
        // Loaded with slapadd before the start; empty for PeerFile("people.ldif"), whose
        // bind account is cn=directory,dc=example,dc=test with password "directorypw".
        std::string ldifPath;
        // Without a bind, clients may only authenticate unless this is set.
        bool anonymousRead = false;
        // Folder of a TestCertificateAuthority (created when it holds none); empty for
        // WORKDIR/ca.
        std::string caDir;
    };

    // The LDIF entries a generated directory of the default suffix begins with: the suffix, the
    // bind account cn=directory (password "directorypw") and ou=people, each ended by a blank line.
    static const char* BaseEntries();

    SlapdServer() = default;
    ~SlapdServer() { Stop(); }
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    bool Start(const Options& options, const std::string& workDir);
    void Stop() { process_.Stop(); }

    int LdapPort() const { return ldapPort_; }
    int LdapsPort() const { return ldapsPort_; }
    std::string LdapUrl() const { return "ldap://127.0.0.1:" + std::to_string(ldapPort_); }
    std::string LdapsUrl() const { return "ldaps://127.0.0.1:" + std::to_string(ldapsPort_); }
    std::string CaCertPath() const { return caCertPath_; }
    pid_t Pid() const { return process_.Pid(); }
    std::string LogText() const { return process_.LogText(); }

private:
    ChildProcess process_;
    int ldapPort_ = 0;
    int ldapsPort_ = 0;
    std::string caCertPath_;
};
