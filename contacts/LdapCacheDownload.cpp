#include "LdapCacheDownload.h"

#include "AttributesHandler.h"
#include "CLLdapResultHandler.h"
#include "CLLdapSearchParams.h"
#include "CLLdapSession.h"
#include "CLObjectStoreConnection.h"
#include "LDAPContactRepository.h"
#include "LdapCLStatusCategory.h"
#include "LdapCacheDatabase.h"
#include "LoggerFacade.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace
{

LoggerFacade logger(L"LdapContactsBackend");

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

// Keeps the greatest value of the one requested attribute.
class SyncValueParser : public CLLdapResultHandler
{
public:
    explicit SyncValueParser(QString* value) : m_value(value) { m_value->clear(); }
    CLStatusCode searchFinished() override { return CLStatusCode(); }
    bool entryStarted(const QString&) override { return true; }
    void attributeValue(const QString&, const QByteArray& bytes) override
    {
        // The bytes may be the session's own buffer: the kept value is a copy.
        const int end = bytes.indexOf('\0');
        const QByteArray value(bytes.constData(), end < 0 ? bytes.size() : end);
        if (QString::fromLatin1(value) > QString::fromLatin1(m_latin1))
        {
            m_latin1 = value;
            *m_value = QString::fromUtf8(value);
        }
    }
    bool entryFinished(const QString&) override { return true; }

private:
    QString* m_value;
    QByteArray m_latin1;
};

CLLdapSearchParams searchParams(const LDAPContactRepository& repository)
{
    CLLdapSearchParams params;
    params.base = repository.getBaseDN().ToQString();
    params.scope = 2;
    params.sizeLimit = static_cast<int>(repository.getSearchLimit());
    return params;
}

} // namespace

LdapCacheDownload::LdapCacheDownload(Communicator* communicator, const LDAPContactRepository& repository)
    : m_communicator(communicator), m_repository(repository)
{
}

LdapCacheDownload::~LdapCacheDownload()
{
    if (m_connection != nullptr)
        LdapCacheDatabase::discard(m_connection, m_path);
}

CLStatusCode LdapCacheDownload::querySyncValue(const CLLdapSession& session, QString& value) const
{
    CLLdapSearchParams params = searchParams(m_repository);
    params.attributes = QStringList(m_repository.getUpdateAttributeName().ToQString());
    params.filter = m_repository.getUpdateQueryFilter().IsEmpty()
                        ? m_repository.getSearchFilter().ToQString()
                        : m_repository.getUpdateQueryFilter().ToQString();
    SyncValueParser parser(&value);
    const CLStatusCode status = session.search(params, &parser);
    if (!succeeded(status))
        logger.Error(
            "UpdateCache",
            CLString(QStringLiteral("Failed to obtain sync value: %1").arg(status.getDescription())));
    return status;
}

CLStatusCode LdapCacheDownload::download(const CLLdapSession& session, const QString& countryCode,
                                         const std::atomic<bool>* stop)
{
    if (m_connection != nullptr)
        LdapCacheDatabase::discard(m_connection, m_path);
    m_connection = nullptr;
    m_entries = 0;
    m_path = LdapCacheDatabase::cacheFilePath(m_communicator, m_repository.getRepositoryName().ToQString(),
                                              QDateTime::currentMSecsSinceEpoch());
    CLObjectStoreConnection* connection = m_path.IsEmpty() ? nullptr : LdapCacheDatabase::create(m_path);
    if (connection == nullptr)
    {
        logger.Error("UpdateCache", L"Could not create temporary cache");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    CLLdapSearchParams params = searchParams(m_repository);
    params.attributes = AttributesHandler::requestedAttributes(m_repository);
    params.filter = m_repository.getSearchFilter().ToQString();
    logger.Trace(
        "UpdateCache",
        CLString(
            QStringLiteral("Searching attributes: %1").arg(params.attributes.join(QStringLiteral(", ")))));

    QElapsedTimer stopwatch;
    stopwatch.start();
    CLStatusCode status;
    {
        AttributesHandler handler(*connection);
        handler.setCatalogue(m_repository);
        handler.setCountryCode(countryCode);
        handler.setStopFlag(stop);
        if (!connection->StartTransaction())
            status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
        else
        {
            status = session.search(params, &handler);
            m_entries = handler.entries();
            if (succeeded(status) && m_repository.getSearchLimit() != 0 &&
                m_entries > m_repository.getSearchLimit())
                status = zel::makeCLStatusCode(static_cast<zel::LdapResult_e>(4));
            if (succeeded(status))
            {
                const CLStatusCode indexed = LdapCacheDatabase::addSearchIndexes(*connection);
                if (indexed.code() != 0)
                    status = indexed;
            }
            if (succeeded(status))
            {
                if (!connection->CommitTransaction())
                    status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
            }
            else
                connection->RollbackTransaction();
        }
    }
    m_elapsed = stopwatch.elapsed();
    if (!succeeded(status))
    {
        logger.Error("UpdateCache", CLString(QStringLiteral("Download of %1 entries failed: %2")
                                                 .arg(m_entries)
                                                 .arg(status.getDescription())));
        LdapCacheDatabase::discard(connection, m_path);
        return status;
    }
    m_connection = connection;
    return status;
}

CLObjectStoreConnection* LdapCacheDownload::takeConnection()
{
    CLObjectStoreConnection* connection = m_connection;
    m_connection = nullptr;
    return connection;
}
