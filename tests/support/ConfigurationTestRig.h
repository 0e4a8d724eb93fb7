#pragma once

#include "Communicator.h"
#include "CommunicatorEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LoginNameHolder.h"
#include "Service.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A Communicator with the real storage, settings and configuration services (and the logger
// service) over databases in a fresh temporary environment; every other service does nothing.
namespace ConfigurationTestRig
{
class QuietService : public Service
{
public:
    explicit QuietService(int id) : Service(CLInteger(id), CLString()) {}
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
    bool Setup() override { return true; }
};

// The login service as far as the storage manager needs it.
class LoginNameService : public QuietService, public LoginNameHolder
{
public:
    LoginNameService() : QuietService(7) {}
    CLString GetLoginName() const override { return CLString(L"alice"); }
};

struct RecordedEvent
{
    int kind;
    int id;
    bool hasRecord;
    bool hadOldValue;
    std::string oldValue;
    std::string newValue;
};

class EventRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        RecordedEvent recorded{ConfigurationManagerEvent::GetEvent(event),
                               ConfigurationManagerEvent::GetPropertyId(event),
                               false,
                               false,
                               "",
                               ""};
        std::unique_ptr<ConfigurationManagerEvent::UpdateRecord> record(
            ConfigurationManagerEvent::GetUpdateRecord(event));
        if (record)
        {
            recorded.hasRecord = true;
            recorded.hadOldValue = record->hadOldValue;
            recorded.oldValue = record->oldValue.ToQString().toStdString();
            recorded.newValue = record->newValue.ToQString().toStdString();
        }
        events.push_back(recorded);
    }
    std::vector<RecordedEvent> events;
};

template <class T> void Install(int id)
{
    ServiceManager::SetServiceCreator(
        id, [](ServiceManager& manager) -> Service* { return new T(manager.GetCommunicator()); });
}

// Owns the environment, the Communicator and the event recorder; Make() may run again for a
// second program run over the same databases.
class Rig
{
public:
    Rig()
    {
        for (int id = 0; id < ServiceManager::ServiceCount; ++id)
            ServiceManager::SetServiceCreator(
                id, [id](ServiceManager&) -> Service* { return new QuietService(id); });
        ServiceManager::SetServiceCreator(7,
                                          [](ServiceManager&) -> Service* { return new LoginNameService; });
        Install<StorageManager>(0);
        Install<SettingsManager>(1);
        Install<ConfigurationManager>(2);
    }
    ~Rig()
    {
        Drop();
        ServiceManager::ClearServiceCreators();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    CLStatusCode Make()
    {
        Drop();
        communicator =
            std::make_unique<Communicator>(argc, argv, CLString(L"Korvane Brevon"), CLString(L"2.0.3"));
        const CLStatusCode status = communicator->Initialize();
        if (status == CLStatusCode())
            communicator->Events().ConnectEvent(&recorder, ConfigurationManagerEvent::EventType);
        recorder.events.clear();
        return status;
    }

    void Drop()
    {
        if (communicator)
            communicator->Events().DisconnectEvent(&recorder, ConfigurationManagerEvent::EventType);
        communicator.reset();
    }

    // Log-in and log-out of the services that hold user data, in walk order.
    void LogIn()
    {
        ASSERT_EQ(communicator->Storage()->Start(), CLStatusCode());
        ASSERT_EQ(Configuration()->Start(), CLStatusCode());
    }
    void LogOut()
    {
        ASSERT_EQ(Configuration()->Stop(), CLStatusCode());
        ASSERT_EQ(communicator->Storage()->Stop(), CLStatusCode());
    }

    ConfigurationManager* Configuration() { return communicator->Configuration(); }
    SettingsManager* Settings() { return communicator->Settings(); }

    std::string Value(Properties::Property id)
    {
        CLString value;
        if (Configuration()->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
            return "<none>";
        return value.ToQString().toStdString();
    }

    TempEnvironment environment;
    EventRecorder recorder;
    std::unique_ptr<Communicator> communicator;

private:
    char programName[7] = "brevon";
    char* argv[2] = {programName, nullptr};
    int argc = 1;
};
} // namespace ConfigurationTestRig
