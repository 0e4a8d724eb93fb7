// Download of a 10,000-entry directory from a local slapd into a new cache file (sync-value query,
// file creation and the whole download in one transaction), against `ldapsearch -LLL` of the same
// entries and attributes from the same server.
#include "CLObjectStoreConnection.h"
#include "CLOpenLdapSession.h"
#include "DirectoryBenchRig.h"
#include "LdapCacheDatabase.h"
#include "LdapCacheDownload.h"

#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

namespace
{

constexpr int ENTRIES = 10000;
constexpr int ROUNDS = 5;

void writePeople(QTextStream& out)
{
    for (int i = 0; i < ENTRIES; ++i)
        out << QStringLiteral(
                   "dn: uid=p%1,ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: p%1\n"
                   "cn: Person %1\ngivenName: Given%1\nsn: Surname%1\nmail: p%1@example.test\n"
                   "telephoneNumber: 020794%2\nmobile: 07700%2\ntitle: Engineer\n\n")
                   .arg(i)
                   .arg(i, 6, 10, QLatin1Char('0'));
}

} // namespace

int main()
{
    bench::DirectoryBenchRig rig;
    if (!rig.Start(writePeople))
        return 1;
    SlapdServer& slapd = rig.slapd;
    StorageTestEnvironment& environment = rig.environment;
    LDAPContactRepository& repository = *rig.repository;
    const QStringList attributes = {
        QStringLiteral("cn"),   QStringLiteral("givenName"),       QStringLiteral("sn"),
        QStringLiteral("mail"), QStringLiteral("telephoneNumber"), QStringLiteral("mobile"),
        QStringLiteral("title")};
    for (const QString& attribute : attributes)
        repository.addAttribute(CLString(attribute), ContactAttributeDef::ATTRIBUTE_STRING);

    for (int round = 0; round < ROUNDS; ++round)
    {
        QElapsedTimer own;
        own.start();
        CLOpenLdapSession session(CLLdapSession::url(QStringLiteral("127.0.0.1"),
                                                     static_cast<std::uint16_t>(slapd.LdapPort()), false));
        session.bind(QStringLiteral("cn=directory,dc=example,dc=test"), QStringLiteral("directorypw"));
        LdapCacheDownload download(&environment.Core(), repository);
        QString syncValue;
        download.querySyncValue(session, syncValue);
        const CLStatusCode status = download.download(session, QString(), nullptr);
        const qint64 ownMs = own.elapsed();
        CLObjectStoreConnection* cache = download.takeConnection();
        if (status.code() != 0 || cache == nullptr || download.entries() != ENTRIES)
        {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(status.getDescription()));
            return 1;
        }
        LdapCacheDatabase::discard(cache, download.path());

        QElapsedTimer peer;
        peer.start();
        QProcess search;
        search.setStandardOutputFile(QProcess::nullDevice());
        search.start(QStringLiteral("ldapsearch"),
                     QStringList{QStringLiteral("-x"), QStringLiteral("-LLL"), QStringLiteral("-H"),
                                 QString::fromStdString(slapd.LdapUrl()), QStringLiteral("-D"),
                                 QStringLiteral("cn=directory,dc=example,dc=test"), QStringLiteral("-w"),
                                 QStringLiteral("directorypw"), QStringLiteral("-b"),
                                 QStringLiteral("ou=people,dc=example,dc=test"),
                                 QStringLiteral("(objectClass=inetOrgPerson)")} +
                         attributes);
        search.waitForFinished(120000);
        const qint64 peerMs = peer.elapsed();
        std::printf(
            "round %d: cache download of %d entries %lld ms (goal <= 2000 ms); ldapsearch -LLL %lld ms; "
            "ratio %.2f\n",
            round + 1, ENTRIES, static_cast<long long>(ownMs), static_cast<long long>(peerMs),
            peerMs > 0 ? static_cast<double>(ownMs) / static_cast<double>(peerMs) : 0.0);
    }
    return 0;
}
