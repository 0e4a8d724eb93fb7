#include "ContactRepositoryManager.h"

#include "AccountInfo.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "LDAPContactRepository.h"
#include "LoggerFacade.h"
#include "LoginOperations.h"
#include "Operator.h"
#include "OperatorManager.h"

#include <QHash>

namespace
{

LoggerFacade logger(L"ContactRepositoryManager");

CLString message(const char* pattern, const CLString& name)
{
    return CLString(QString::fromLatin1(pattern).arg(name.ToQString()));
}

} // namespace

class ContactRepositoryManagerImpl
{
public:
    explicit ContactRepositoryManagerImpl(Communicator* owner) : communicator(owner) {}

    // The local configuration may override the operator's server settings.
    void applyLocalSettings(LDAPContactRepository& repository) const
    {
        ConfigurationManager* configuration = communicator->Configuration();
        if (configuration == nullptr)
            return;
        const QString address = configuration->getString(Properties::CM_PROP_LDAP_SERVER_ADDRESS, nullptr);
        if (!address.isEmpty())
            repository.setHostname(CLString(address));
        const int port = configuration->getInt(Properties::CM_PROP_LDAP_SERVER_PORT, -1, nullptr);
        if (port > 0)
            repository.setPort(CLInteger(port));
        bool secure = false;
        if (configuration->GetPropertyValue(Properties::CM_PROP_LDAP_SERVER_SECURE, secure) ==
            ConfigurationManager::RESULT_OK)
            repository.setSecure(CLBoolean(secure));
    }

    // The corporate directory of the login's account information; the host name is kept as
    // received, so that certificate checks see the name; the backend resolves it when it connects.
    bool applyRemoteSettings(LDAPContactRepository& repository) const
    {
        auto* login = dynamic_cast<LoginOperations*>(communicator->GetService(7));
        const Quillon::AccountInfo* account = login != nullptr ? login->GetAccountInfo() : nullptr;
        if (account == nullptr || account->ldapHost.IsEmpty() || account->ldapPort == 0)
            return false;
        logger.Debug("Start",
                     message("Setting remote config for %1 repository...", repository.getRepositoryName()));
        repository.setHostname(account->ldapHost);
        repository.setPort(CLInteger(account->ldapPort));
        repository.setSecure(CLBoolean(account->ldapSecure));
        repository.setBaseDN(account->ldapBaseDn);
        repository.setUserDN(account->ldapUser);
        repository.setPasswd(account->ldapPassword);
        return true;
    }

    Communicator* communicator;
    QHash<QString, ContactRepository*> registry;
};

ContactRepositoryManager::ContactRepositoryManager(Communicator* communicator)
    : Service(CLInteger(9), CLString()), d(new ContactRepositoryManagerImpl(communicator))
{
}

ContactRepositoryManager::~ContactRepositoryManager()
{
    delete d;
}

CLStatusCode ContactRepositoryManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode ContactRepositoryManager::Start()
{
    logger.Debug("Start", CLString(L"Registering Repositorires..."));
    OperatorManager* operators = d->communicator->Operators();
    const Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    if (current != nullptr)
        for (ContactRepository* repository : current->GetRepositories())
        {
            if (repository == nullptr)
            {
                logger.Warning("Start", CLString(L"Null repository found"));
                continue;
            }
            auto* directory = dynamic_cast<LDAPContactRepository*>(repository);
            if (directory == nullptr)
            {
                logger.Warning("Start", CLString(L"Non-LDAP repository found"));
                continue;
            }
            const CLString& name = directory->getRepositoryName();
            bool local = true;
            directory->isLocalCfg().GetValue(local);
            if (local)
            {
                d->applyLocalSettings(*directory);
                logger.Debug("Start", message("Registering LDAP Repository '%1' with local cfg...", name));
                registerContactRepository(directory);
                continue;
            }
            logger.Debug("Start", CLString(L"Processing remote configs..."));
            if (d->applyRemoteSettings(*directory))
            {
                logger.Debug("Start", message("Registering LDAP Repository %1 with remote cfg...", name));
                registerContactRepository(directory);
                continue;
            }
            logger.Warning("Start",
                           message("Invalid remote config for %1 repository, unregistering...", name));
            if (d->registry.value(name.ToQString(), nullptr) == directory)
                unregisterContactRepository(name, false);
        }
    if (d->registry.isEmpty())
        logger.Warning("Start", CLString(L"No valid repositories found!"));
    return CLStatusCode();
}

CLStatusCode ContactRepositoryManager::Stop()
{
    return CLStatusCode();
}

bool ContactRepositoryManager::registerContactRepository(ContactRepository* repository)
{
    if (repository == nullptr)
        return false;
    const QString name = repository->getRepositoryName().ToQString();
    if (d->registry.value(name, nullptr) != nullptr)
        return false;
    logger.Debug("registerContactRepository",
                 message("Registering repository %1...", repository->getRepositoryName()));
    d->registry.insert(name, repository);
    return true;
}

bool ContactRepositoryManager::unregisterContactRepository(const CLString& name, bool deleteRepository)
{
    const auto found = d->registry.find(name.ToQString());
    if (found == d->registry.end())
        return false;
    ContactRepository* repository = found.value();
    d->registry.erase(found);
    logger.Debug("unregisterContactRepository", message("Unregistering repository %1...", name));
    if (deleteRepository)
        delete repository;
    return true;
}

bool ContactRepositoryManager::unregisterContactRepository(ContactRepository* repository,
                                                           bool deleteRepository)
{
    return repository != nullptr &&
           unregisterContactRepository(repository->getRepositoryName(), deleteRepository);
}

bool ContactRepositoryManager::hasValidRepositories() const
{
    return !d->registry.isEmpty();
}

bool ContactRepositoryManager::isRegistered(const CLString& name) const
{
    return d->registry.contains(name.ToQString());
}
