#pragma once

#include "CLString.h"
#include "Communicator.h"
#include "CommunicatorEvent.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "Logger.h"
#include "LoggerInterface.h"
#include "LoggerManager.h"
#include "Operator.h"
#include "OperatorEvent.h"
#include "OperatorManager.h"
#include "Service.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"
#include "TempEnvironment.h"

#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A Communicator with the real logger, storage, settings, configuration and operator services over
// databases in a fresh temporary HOME; every other service does nothing. Run() may be called again
// for a later program run over the same databases, with other command-line arguments.
namespace OperatorTestRig
{
class QuietService : public Service
{
public:
    explicit QuietService(int id) : Service(CLInteger(id), CLString()) {}
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
    bool Setup() override { return true; }
};

// Records the OperatorEvents (sent at once on the sender's thread: no main listener is set).
class OperatorEventRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        events.push_back(OperatorEvent::GetEvent(event));
    }
    std::vector<int> events;
};

template <class T> void Install(int id)
{
    ServiceManager::SetServiceCreator(
        id, [](ServiceManager& manager) -> Service* { return new T(manager.GetCommunicator()); });
}

inline CLString Text(const std::string& text)
{
    return CLString(QString::fromStdString(text).toStdWString().c_str());
}

inline std::string Utf8(const CLFixedString* text)
{
    return text == nullptr ? std::string("<null>") : text->ToQString().toStdString();
}

class Rig
{
public:
    Rig()
    {
        for (int id = 0; id < ServiceManager::ServiceCount; ++id)
            ServiceManager::SetServiceCreator(
                id, [id](ServiceManager&) -> Service* { return new QuietService(id); });
        Install<StorageManager>(0);
        Install<SettingsManager>(1);
        Install<ConfigurationManager>(2);
        Install<LoggerManager>(4);
        ServiceManager::SetServiceCreator(3,
                                          [](ServiceManager& manager) -> Service*
                                          {
                                              return new OperatorManager(manager.GetCommunicator(),
                                                                         manager.GetOperatorFilePath(),
                                                                         manager.GetOperatorId());
                                          });
    }
    ~Rig()
    {
        Drop();
        ServiceManager::ClearServiceCreators();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A program run with these arguments after the program name; the OperatorEvents of its
    // set-up are in recorder.events.
    CLStatusCode Run(const std::vector<std::string>& arguments)
    {
        Drop();
        texts = {"brevon"};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        pointers.clear();
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        argc = static_cast<int>(texts.size());
        recorder.events.clear();
        communicator =
            std::make_unique<Communicator>(argc, pointers.data(), CLString(L"Korvane Brevon"), Text(version));
        // The recorder listens from the start, so that set-up's event is seen.
        communicator->Events().ConnectEvent(&recorder, OperatorEvent::EventType);
        return communicator->Initialize();
    }

    void Drop()
    {
        if (communicator)
            communicator->Events().DisconnectEvent(&recorder, OperatorEvent::EventType);
        communicator.reset();
    }

    OperatorManager* Operators() { return communicator->Operators(); }
    ConfigurationManager* Configuration() { return communicator->Configuration(); }

    std::string Value(Properties::Property id)
    {
        CLString value;
        if (Configuration() == nullptr ||
            Configuration()->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
            return "<none>";
        return value.ToQString().toStdString();
    }

    // CM_PROP_CURRENT_OPERATOR as stored in global.db3.
    std::string StoredOperator()
    {
        CLString stored;
        if (!communicator->Settings()->GetString(SettingsManager::SETTING_APPLICATION,
                                                 CLString(L"CM_PROP_CURRENT_OPERATOR"), stored))
            return "<none>";
        return stored.ToQString().toStdString();
    }

    TempEnvironment environment;
    // The program version of the next Run.
    std::string version = "2.0.3";
    OperatorEventRecorder recorder;
    std::unique_ptr<Communicator> communicator;

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int argc = 0;
};
} // namespace OperatorTestRig

namespace OperatorTestRig
{
// Collects the records of one tag while attached to the logger.
class LogCapture : public LoggerInterface
{
public:
    explicit LogCapture(const wchar_t* tag) : m_tag(tag) { Logger::Instance()->AttachLogger(this); }
    ~LogCapture() override { Logger::Instance()->DetachLogger(this); }

    const CLString& Classname() const override { return m_classname; }
    void Error(const CLString& tag, const CLString&, const CLString& message) override
    {
        Add("E ", tag, message);
    }
    void Warning(const CLString& tag, const CLString&, const CLString& message) override
    {
        Add("W ", tag, message);
    }
    void Info(const CLString& tag, const CLString&, const CLString& message) override
    {
        Add("I ", tag, message);
    }
    void Debug(const CLString& tag, const CLString&, const CLString& message) override
    {
        Add("D ", tag, message);
    }
    void Trace(const CLString& tag, const CLString&, const CLString& message) override
    {
        Add("T ", tag, message);
    }

    // Whether some record is the level letter, a blank and the message.
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& seen : m_lines)
        {
            if (seen == line)
                return true;
        }
        return false;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    void Add(const char* level, const CLString& tag, const CLString& message)
    {
        // The logger hands the tag padded to its column width.
        CLString trimmed = tag;
        if (!(trimmed.Trim() == m_tag))
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(level + message.ToQString().toStdString());
    }

    CLString m_tag;
    CLString m_classname{L"OperatorTestRig::LogCapture"};
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
} // namespace OperatorTestRig
