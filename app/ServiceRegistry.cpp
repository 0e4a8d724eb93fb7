#include "ServiceRegistry.h"

#include "AudioDevicesManager.h"
#include "AutoUpdateManager.h"
#include "CallsManager.h"
#include "ConfigurationManager.h"
#include "ConnectivityManager.h"
#include "ContactManager.h"
#include "ContactRepositoryManager.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "LoggerManager.h"
#include "LoginManager.h"
#include "LyncLoginManager.h"
#include "MessagingManager.h"
#include "OperatorManager.h"
#include "PresenceManager.h"
#include "ServiceManager.h"
#include "SessionManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

namespace
{

// A service constructed with the Communicator, or with the service manager itself.
template <class T> void WithCommunicator(int id)
{
    ServiceManager::SetServiceCreator(
        id, [](ServiceManager& manager) -> Service* { return new T(manager.GetCommunicator()); });
}

template <class T> void WithManager(int id)
{
    ServiceManager::SetServiceCreator(id,
                                      [](ServiceManager& manager) -> Service* { return new T(&manager); });
}

} // namespace

void ServiceRegistry::InstallServices()
{
    WithCommunicator<StorageManager>(0);
    WithCommunicator<SettingsManager>(1);
    WithCommunicator<ConfigurationManager>(2);
    ServiceManager::SetServiceCreator(3,
                                      [](ServiceManager& manager) -> Service*
                                      {
                                          return new OperatorManager(manager.GetCommunicator(),
                                                                     manager.GetOperatorFilePath(),
                                                                     manager.GetOperatorId());
                                      });
    WithCommunicator<LoggerManager>(4);
    WithCommunicator<AutoUpdateManager>(5);
    WithManager<ConnectivityManager>(6);
    WithManager<LoginManager>(7);
    WithManager<SessionManager>(8);
    WithCommunicator<ContactRepositoryManager>(9);
    WithCommunicator<ContactManager>(10);
    WithManager<HistoryManager>(11);
    WithManager<AudioDevicesManager>(12);
    WithManager<CallsManager>(13);
    WithManager<ErrorLogManager>(14);
    WithManager<MessagingManager>(15);
    WithManager<PresenceManager>(16);
    WithCommunicator<LyncLoginManager>(17);
}
