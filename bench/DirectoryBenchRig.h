// What the directory benchmarks share: a core whose storage runs for the login "grace", and a
// local slapd serving a directory the benchmark writes, with its repository "Corp" under
// ou=people read through the bind account.
#pragma once

#include "StorageTestEnvironment.h"
#include "LDAPConfig.h"
#include "LDAPContactRepository.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>

namespace bench
{

class DirectoryBenchRig
{
public:
    // `entries` writes the people below ou=people after the base entries; false when a step fails.
    bool Start(const std::function<void(QTextStream&)>& entries)
    {
        if (environment.Initialize().code() != 0)
            return false;
        environment.SetLogin("grace");
        if (environment.Storage().Start().code() != 0)
            return false;
        const QString ldif =
            QString::fromStdString(temp.MakeDirectory("ldif")) + QStringLiteral("/people.ldif");
        QFile file(ldif);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        {
            QTextStream out(&file);
            out << SlapdServer::BaseEntries();
            entries(out);
        }
        file.close();
        SlapdServer::Options options;
        options.ldifPath = ldif.toStdString();
        // The server's folder must not hold blanks (its configuration names it unquoted).
        if (!slapd.Start(options, temp.MakeDirectory("slapd")))
        {
            std::fprintf(stderr, "slapd did not start\n");
            return false;
        }
        LDAPConfig config;
        config.setHostname(CLString(L"127.0.0.1"));
        config.setPort(CLInteger(slapd.LdapPort()));
        config.setUserDN(CLString(L"cn=directory,dc=example,dc=test"));
        config.setPasswd(CLString(L"directorypw"));
        repository = std::make_unique<LDAPContactRepository>(config, &environment.Core());
        repository->setRepositoryName(CLString(L"Corp"));
        repository->setBaseDN(CLString(L"ou=people,dc=example,dc=test"));
        repository->setSearchFilter(CLString(L"(objectClass=inetOrgPerson)"));
        repository->setUpdateAttributeName(CLString(L"modifyTimestamp"));
        return true;
    }

    TempEnvironment temp;
    StorageTestEnvironment environment;
    SlapdServer slapd;
    std::unique_ptr<LDAPContactRepository> repository;
};

} // namespace bench
