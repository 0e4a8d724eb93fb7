#include "LdapContactsBackend.h"

#include "CLContactDetails.h"
#include "CLInteger.h"
#include "CLObjectHashMap.h"
#include "CLObjectStoreConnection.h"
#include "CLOpenLdapSession.h"
#include "CLTimer.h"
#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConfigurationManager.h"
#include "ContactEvents.h"
#include "DNSResolver.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "LDAPContactRepository.h"
#include "LdapCacheDatabase.h"
#include "LdapCacheDownload.h"
#include "LdapCacheReader.h"
#include "LdapFavoritesStore.h"
#include "LoggerFacade.h"
#include "LoginNameHolder.h"
#include "LoginPasswordHolder.h"
#include "Service.h"
#include "StorageManager.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include <atomic>

namespace
{

LoggerFacade logger(L"LdapContactsBackend");

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

CLString method(const char* pattern, const CLString& name)
{
    return CLString(QString::fromLatin1(pattern).arg(name.ToQString()));
}

CLString message(const QString& text)
{
    return CLString(text);
}

// After a failure the next run comes within ten minutes, also without automatic updates.
unsigned int retryMinutes(unsigned int minutes)
{
    return minutes >= 1 && minutes <= 10 ? minutes : 10;
}

} // namespace

// The three stored columns of a repository's row.
struct RepositoryInfo
{
    int id = -1;
    QString syncValue;
    QString cacheLocation;
};

class LdapContactsBackendImpl : public CLTimer::Task
{
public:
    LdapContactsBackendImpl(Communicator* owner, LDAPContactRepository* directory)
        : communicator(owner), repository(directory)
    {
    }
    ~LdapContactsBackendImpl() override { LdapCacheDatabase::close(cacheConnection); }

    void Run(CLTimer& timer) override;

    QString uri() const
    {
        return QStringLiteral("ts:ldap:") +
               (repository != nullptr ? repository->getRepositoryName().ToQString() : QString());
    }
    CLString name() const { return repository != nullptr ? repository->getRepositoryName() : CLString(); }

    CLStatusCode updateCache(RepositoryInfo& info);
    CLStatusCode readRepositoryInfo(const QString& repositoryUri, RepositoryInfo& info) const;
    CLStatusCode updateRepositoryInfo();
    void logFailure(zel::CommunicatorStatusCode_e failure);
    void schedule(CLTimer& timer, unsigned int minutes, bool initializing);
    CLStatusCode bind(CLOpenLdapSession& session);
    QString countryCode() const;
    // The favourite marks of the directory's contacts; none without storage.
    LdapFavorites favorites() const
    {
        LdapFavorites marks;
        if (communicator->Storage() != nullptr)
            LdapFavoritesStore(*communicator->Storage()).favorites(repositoryId, marks);
        return marks;
    }

    Communicator* communicator;
    CLObjectStoreConnection* cacheConnection = nullptr;
    mutable QReadWriteLock lock;
    std::atomic<bool> aborted{false};
    LDAPContactRepository* repository;
    int repositoryId = -1;
    QString syncValue;
    QString cacheLocation;
    std::atomic<bool> reportFailures{true};
};

CLStatusCode LdapContactsBackendImpl::readRepositoryInfo(const QString& repositoryUri,
                                                         RepositoryInfo& info) const
{
    StorageManager* storage = communicator->Storage();
    CLList<CLString> columns;
    for (const wchar_t* column : {L"id", L"sync_value", L"cache_location"})
        columns.Add(new CLString(column));
    CLObjectHashMap where(4, 0.75f);
    where.Put(CLString(L"repository_uid"), new CLString(repositoryUri));
    CLObjectHashMap row(4, 0.75f);
    if (storage == nullptr || !storage->Get(StorageManager::TABLE_SYNCHED_REPOSITORIES, columns, row, where))
        return code(zel::SC_UNKNOWN);
    const auto* id = dynamic_cast<const CLInteger*>(row.Get(CLString(L"id")));
    info.id = id != nullptr ? id->Value() : -1;
    if (const auto* value = dynamic_cast<const CLString*>(row.Get(CLString(L"sync_value"))))
        info.syncValue = value->ToQString();
    if (const auto* location = dynamic_cast<const CLString*>(row.Get(CLString(L"cache_location"))))
        info.cacheLocation = location->ToQStringExact();
    return CLStatusCode();
}

CLStatusCode LdapContactsBackendImpl::updateRepositoryInfo()
{
    CLObjectHashMap row(4, 0.75f);
    row.Put(CLString(L"id"), new CLInteger(repositoryId));
    row.Put(CLString(L"sync_value"), new CLString(syncValue));
    row.Put(CLString(L"cache_location"), new CLString(cacheLocation));
    StorageManager* storage = communicator->Storage();
    return storage != nullptr &&
                   storage->Update(StorageManager::TABLE_SYNCHED_REPOSITORIES, CLString(L"id"), row)
               ? CLStatusCode()
               : code(zel::SC_UNKNOWN);
}

void LdapContactsBackendImpl::logFailure(zel::CommunicatorStatusCode_e failure)
{
    if (!reportFailures.load())
        return;
    if (ErrorLogManager* errors = communicator->ErrorLog())
        errors->LogError(ErrorLogEntry::ACTION_ACCESS_DIRECTORY, static_cast<long long>(failure), name());
}

void LdapContactsBackendImpl::schedule(CLTimer& timer, unsigned int minutes, bool initializing)
{
    const CLString where = method(initializing ? "Initialize {'%1'}" : "SyncTask {'%1'}", name());
    if (minutes == 0)
    {
        if (initializing)
            logger.Info(where, L"Auto-update not enabled");
        else
            logger.Debug(where, L"Auto-update not enabled");
        return;
    }
    logger.Debug(where, message(QStringLiteral("Scheduling next update in %1 minutes").arg(minutes)));
    timer.Schedule(this, static_cast<long long>(minutes) * 60000);
}

QString LdapContactsBackendImpl::countryCode() const
{
    CLString value;
    ConfigurationManager* configuration = communicator->Configuration();
    if (configuration == nullptr)
        return QString();
    configuration->GetPropertyValue(Properties::CM_PROP_SIP_CONFIG_COUNTRYCODE, value);
    return value.ToQString();
}

// The login password is only ever sent inside TLS: over ldap:// StartTLS runs first, and its
// failure fails the bind without sending anything.
CLStatusCode LdapContactsBackendImpl::bind(CLOpenLdapSession& session)
{
    const CLString where = method("UpdateCache {'%1'}", name());
    QString dn = repository->getUserDN().ToQString();
    QString password = repository->getPasswd().ToQString();
    bool loginPassword = false;
    if (dn == QLatin1String("${USERNAME}"))
    {
        const auto* login = communicator->ServiceAs<LoginNameHolder>(7);
        dn = login != nullptr ? login->GetLoginName().ToQString() : QString();
    }
    if (password == QLatin1String("${PASSWORD}"))
    {
        const auto* login = communicator->ServiceAs<LoginPasswordHolder>(7);
        password = login != nullptr ? login->GetLoginPassword().ToQString() : QString();
        loginPassword = true;
    }
    if (loginPassword && !static_cast<bool>(static_cast<const LDAPConfig&>(*repository).isSecure()))
    {
        const CLStatusCode tls = session.startTls();
        if (tls.code() != 0)
        {
            logger.Error(where, message(QStringLiteral("StartTLS failed, the login password is not sent: %1")
                                            .arg(tls.getDescription())));
            return tls;
        }
    }
    return session.bind(dn, password);
}

CLStatusCode LdapContactsBackendImpl::updateCache(RepositoryInfo& info)
{
    const CLString where = method("UpdateCache {'%1'}", name());
    const LDAPConfig& server = *repository;
    const CLString host = server.getHostname();
    DNSResolver resolver;
    CLString address;
    CLStatusCode status = resolver.lookup(host, address);
    if (!succeeded(status))
    {
        logFailure(zel::ERR_LDAP_HOST_NOT_RESOLVED);
        logger.Error(where, message(QStringLiteral("Could not resolve host '%1': %2")
                                        .arg(host.ToQString(), status.getDescription())));
        return status;
    }
    // The URL keeps the host name for the certificate check; the session connects to the address.
    const QUrl url =
        CLLdapSession::url(host.ToQString(), static_cast<std::uint16_t>(server.getPort().Value()),
                           static_cast<bool>(server.isSecure()));
    if (!url.isValid())
    {
        logger.Error(where, L"Could not create LDAP URI");
        return code(zel::SC_INVALID_ARGUMENT);
    }
    logger.Trace(where, message(QStringLiteral("LDAP URI: %1").arg(url.toString())));
    CLOpenLdapSession session(url, address.ToQString());
    if (!repository->getUserDN().IsEmpty())
    {
        status = bind(session);
        if (!succeeded(status))
        {
            logFailure(zel::ERR_LDAP_SERVER_FAILED);
            logger.Error(where,
                         message(QStringLiteral("Failed to bind account: %1").arg(status.getDescription())));
            return status;
        }
    }

    LdapCacheDownload download(communicator, *repository);
    if (repository->getUpdateAttributeName().IsEmpty())
    {
        logger.Warning(where, L"No update attribute set");
        info.syncValue.clear();
    }
    else
    {
        QString found;
        status = download.querySyncValue(session, found);
        if (!succeeded(status))
            return status;
        if (!info.syncValue.isEmpty() && info.syncValue == found)
            return code(zel::SC_ALREADY_EXISTS);
        logger.Debug(
            where, message(QStringLiteral("Ldap syncValue: '%1' (cached='%2')").arg(found, info.syncValue)));
        info.syncValue = found;
    }

    status = download.download(session, countryCode(), &aborted);
    if (!succeeded(status))
    {
        logFailure(zel::ERR_LDAP_SERVER_FAILED);
        if (cacheConnection != nullptr)
            logger.Debug(where, L"Contacts cache left intact");
        return status;
    }
    CLObjectStoreConnection* old = nullptr;
    QString oldPath;
    {
        QWriteLocker exchange(&lock);
        old = cacheConnection;
        oldPath = cacheLocation;
        cacheConnection = download.takeConnection();
        info.cacheLocation = download.path().ToQStringExact();
        repositoryId = info.id;
        syncValue = info.syncValue;
        cacheLocation = info.cacheLocation;
        updateRepositoryInfo();
        logger.Debug(where,
                     message(QStringLiteral("Contacts cache updated in %1 ms").arg(download.elapsedMs())));
    }
    if (!oldPath.isEmpty())
        LdapCacheDatabase::discard(old, CLString(oldPath));
    else
        LdapCacheDatabase::close(old);
    return status;
}

void LdapContactsBackendImpl::Run(CLTimer& timer)
{
    const CLString where = method("SyncTask {'%1'}", name());
    RepositoryInfo stored;
    if (readRepositoryInfo(uri(), stored).code() != 0)
    {
        logger.Error(where, L"Failed to find repository to update");
        return;
    }
    logger.Debug(where, L"Checking updates...");
    unsigned int minutes = repository->getUpdateInterval();
    RepositoryInfo info;
    {
        QReadLocker reading(&lock);
        info.id = repositoryId;
        info.cacheLocation = cacheLocation;
    }
    info.syncValue = stored.syncValue;
    const CLStatusCode result = updateCache(info);
    if (result == code(zel::SC_ALREADY_EXISTS))
        logger.Debug(where, L"No updates found");
    else if (!succeeded(result))
    {
        logger.Error(where,
                     message(QStringLiteral("Failed to check updates: %1").arg(result.getDescription())));
        minutes = retryMinutes(minutes);
    }
    else
    {
        logger.Info(where, L"Cache updated!");
        communicator->Events().SendEvent(ContactListResetEvent(uri()));
    }
    schedule(timer, minutes, false);
    reportFailures = false;
}

LdapContactsBackend::LdapContactsBackend(Communicator* communicator, LDAPContactRepository* repository)
    : d(new LdapContactsBackendImpl(communicator, repository))
{
}

LdapContactsBackend::~LdapContactsBackend()
{
    delete d;
}

CLStatusCode LdapContactsBackend::initialize(CLTimer* timer)
{
    if (d->repository == nullptr || timer == nullptr)
        return code(zel::SC_BUG);
    const CLString where = method("Initialize {'%1'}", d->name());
    RepositoryInfo stored;
    if (d->readRepositoryInfo(backendUri(), stored).code() != 0)
    {
        CLObjectHashMap row(4, 0.75f);
        row.Put(CLString(L"repository_uid"), new CLString(backendUri()));
        row.Put(CLString(L"schema_version"), new CLString(L"1"));
        row.Put(CLString(L"type"), new CLInteger(0));
        CLInteger id;
        StorageManager* storage = d->communicator->Storage();
        if (storage == nullptr || !storage->Add(StorageManager::TABLE_SYNCHED_REPOSITORIES, row, id))
        {
            logger.Error(where, L"Could not create repository (DB error)");
            return code(zel::SC_UNKNOWN);
        }
        logger.Info(where, message(QStringLiteral("New repository created (id=%1)").arg(id.Value())));
        stored = RepositoryInfo();
        stored.id = id.Value();
    }
    RepositoryInfo info = stored;
    {
        QWriteLocker setting(&d->lock);
        d->repositoryId = stored.id;
        d->syncValue = stored.syncValue;
        d->cacheLocation = stored.cacheLocation;
        if (!stored.cacheLocation.isEmpty())
        {
            LdapCacheDatabase::close(d->cacheConnection);
            d->cacheConnection = LdapCacheDatabase::open(CLString(stored.cacheLocation));
            if (d->cacheConnection == nullptr)
            {
                logger.Warning(where, L"Could not read previous cache");
                info.syncValue.clear();
            }
            else if (info.syncValue.isEmpty())
                logger.Info(where, L"Cache has no valid sync value");
        }
    }
    unsigned int minutes = d->repository->getUpdateInterval();
    const CLStatusCode result = d->updateCache(info);
    if (result == code(zel::SC_ALREADY_EXISTS))
        logger.Debug(where, L"No updates found");
    else if (succeeded(result))
        logger.Info(where, L"Cache updated!");
    else
    {
        QReadLocker reading(&d->lock);
        logger.Error(where,
                     message(QString::fromLatin1(d->cacheConnection != nullptr ? "Failed to update cache: %1"
                                                                               : "Failed to create cache: %1")
                                 .arg(result.getDescription())));
        minutes = retryMinutes(minutes);
    }
    d->schedule(*timer, minutes, true);
    d->reportFailures = false;
    return CLStatusCode();
}

CLStatusCode LdapContactsBackend::synchronizeContacts(CLTimer* timer)
{
    if (timer == nullptr)
        return code(zel::SC_INVALID_ARGUMENT);
    const CLString where = method("synchronizeContacts {'%1'}", d->name());
    const bool cancelled = timer->CancelTask(d);
    d->reportFailures = true;
    if (timer->Schedule(d, 1000))
    {
        logger.Debug(where, L"Manual update scheduled");
        return code(zel::SC_PENDING);
    }
    if (cancelled)
        logger.Error(where, L"Failed to schedule manual update after canceling automatic updates");
    else
        logger.Warning(where, L"Failed to schedule manual update");
    return code(zel::SC_UNKNOWN);
}

void LdapContactsBackend::shutdown()
{
    d->aborted = true;
}

QString LdapContactsBackend::backendUri() const
{
    return d->uri();
}

CLContact LdapContactsBackend::getContact(const CLContactId& id, CLStatusCode* status) const
{
    QReadLocker reading(&d->lock);
    CLStatusCode result = code(zel::SC_NOT_FOUND);
    CLContact contact;
    if (d->cacheConnection != nullptr)
    {
        LdapCacheReader reader(*d->cacheConnection, backendUri(), *d->repository, d->aborted);
        QString uid;
        contact = reader.getContact(id, uid, result);
        LdapFavoritesStore::Row favorite;
        if (result.code() == 0 && d->communicator->Storage() != nullptr &&
            LdapFavoritesStore(*d->communicator->Storage()).row(d->repositoryId, uid, favorite))
        {
            if (favorite.hasFlag)
            {
                CLContactDetail mark(CLContactFavorite::DefinitionName);
                mark.setValue(CLContactFavorite::FieldFavorite, favorite.favorite);
                contact.saveDetail(&mark);
            }
            LdapCacheReader::applyPreferences(contact, favorite.preferredNumber, favorite.preferredBlf);
        }
    }
    if (status != nullptr)
        *status = result;
    return contact;
}

CLStatusCode LdapContactsBackend::listContactIds(QList<CLContactId>& ids) const
{
    QReadLocker reading(&d->lock);
    if (d->cacheConnection == nullptr)
        return CLStatusCode();
    return LdapCacheReader(*d->cacheConnection, backendUri(), *d->repository, d->aborted).listContactIds(ids);
}

CLStatusCode LdapContactsBackend::listContacts(QList<CLContact>& contacts) const
{
    QReadLocker reading(&d->lock);
    if (d->cacheConnection == nullptr)
        return CLStatusCode();
    return LdapCacheReader(*d->cacheConnection, backendUri(), *d->repository, d->aborted)
        .listContacts(contacts, d->favorites());
}

CLStatusCode LdapContactsBackend::listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const
{
    QReadLocker reading(&d->lock);
    if (d->cacheConnection == nullptr)
        return CLStatusCode();
    return LdapCacheReader(*d->cacheConnection, backendUri(), *d->repository, d->aborted)
        .search(contacts, filter, d->favorites());
}

CLStatusCode LdapContactsBackend::saveContact(CLContact& contact)
{
    if (!contact.id().isValid() || contact.id().managerUri() != backendUri())
        return code(zel::SC_INVALID_ARGUMENT);
    {
        QReadLocker reading(&d->lock);
        if (d->cacheConnection == nullptr)
            return code(zel::SC_NOT_FOUND);
        QString uid;
        if (!LdapCacheReader(*d->cacheConnection, backendUri(), *d->repository, d->aborted)
                 .assignedUid(contact.id().localId(), uid))
            return code(zel::SC_NOT_FOUND);
        const QString number =
            contact.preferredDetail(QStringLiteral("voiceCall")).value(CLContactPhoneNumber::FieldNumber);
        const QString blf =
            contact.preferredDetail(QStringLiteral("busyLamp")).value(CLContactPhoneNumber::FieldNumber);
        if ((!number.isEmpty() || !blf.isEmpty()) &&
            (d->communicator->Storage() == nullptr || !LdapFavoritesStore(*d->communicator->Storage())
                                                           .setPreferred(d->repositoryId, uid, number, blf)))
            return code(zel::SC_UNKNOWN);
    }
    d->communicator->Events().SendEvent(ContactsUpdatedEvent({contact.id()}));
    return CLStatusCode();
}

bool LdapContactsBackend::saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses)
{
    if (statuses != nullptr)
        for (int i = 0; i < contacts.size(); ++i)
            statuses->append(code(zel::SC_NOT_SUPPORTED));
    return false;
}

CLStatusCode LdapContactsBackend::saveContacts(SaveContactsHelper&)
{
    return code(zel::SC_NOT_SUPPORTED);
}

CLStatusCode LdapContactsBackend::setFavoriteContact(const CLContactId& id, bool favorite)
{
    {
        QReadLocker reading(&d->lock);
        if (d->cacheConnection == nullptr)
            return code(zel::SC_NOT_FOUND);
        QString uid;
        if (!LdapCacheReader(*d->cacheConnection, backendUri(), *d->repository, d->aborted)
                 .assignedUid(id.localId(), uid))
            return code(zel::SC_NOT_FOUND);
        if (d->communicator->Storage() == nullptr ||
            !LdapFavoritesStore(*d->communicator->Storage()).setFavorite(d->repositoryId, uid, favorite))
            return code(zel::SC_UNKNOWN);
    }
    d->communicator->Events().SendEvent(ContactsUpdatedEvent({id}));
    return CLStatusCode();
}

int LdapContactsBackend::countFavorites(CLStatusCode* status) const
{
    if (status != nullptr)
        *status = code(zel::SC_NOT_IMPLEMENTED);
    return 0;
}

bool LdapContactsBackend::removeContacts(const QList<CLContactId>&, QList<CLStatusCode>*)
{
    return false;
}

CLStatusCode LdapContactsBackend::removeContacts(const QString&)
{
    return code(zel::SC_NOT_SUPPORTED);
}
