#pragma once

#include "Service.h"

class Communicator;
class ContactRepository;
class ContactRepositoryManagerImpl;

// Service 9, the directory repositories service. At every login, before the contacts service
// starts, it gives each directory repository of the current operator its final server settings,
// from the local configuration or from the account information of the login, and keeps the
// repositories in its registry (which does not own them).
class ContactRepositoryManager : public Service
{
public:
    explicit ContactRepositoryManager(Communicator* communicator);
    ~ContactRepositoryManager() override;
    ContactRepositoryManager(const ContactRepositoryManager&) = delete;
    ContactRepositoryManager& operator=(const ContactRepositoryManager&) = delete;

    CLStatusCode Setup(const ServiceConfig& config) override;
    // Always success, at once.
    CLStatusCode Start() override;
    // The registry keeps its entries.
    CLStatusCode Stop() override;

    // False when the name is registered already.
    bool registerContactRepository(ContactRepository* repository);
    // False when the name is not registered; the repository is deleted only when asked.
    bool unregisterContactRepository(const CLString& name, bool deleteRepository);
    bool unregisterContactRepository(ContactRepository* repository, bool deleteRepository);
    bool hasValidRepositories() const;
    bool isRegistered(const CLString& name) const;

private:
    ContactRepositoryManagerImpl* d;
};
