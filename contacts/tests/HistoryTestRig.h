#pragma once

#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryEvents.h"
#include "HistoryManager.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceResultEvent.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The history service with the real storage, settings and configuration services over a user
// database in a fresh temporary home, its events carried by the application's bridge to the
// test's QCoreApplication loop. The test's main pins TZ.
class HistoryTestRig
{
public:
    class TestClock : public HistoryManager::Clock
    {
    public:
        long long CurrentTimeSeconds() const override { return seconds; }
        std::atomic<long long> seconds{0};
    };

    // Keeps the type and the id or filter of every history event and each history start result.
    class Recorder : public EventListener
    {
    public:
        struct Heard
        {
            CommunicatorEventType type;
            qint64 value;
        };
        void OnEvent(const CommunicatorEvent& event) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (event.GetType() == ServiceResultEvent::EventType)
            {
                if (ServiceResultEvent::GetServiceID(event) == CLInteger(11))
                    results.push_back(ServiceResultEvent::GetServiceResult(event));
                return;
            }
            const qint64 value = event.GetType() == DeleteHistoryGroupEvent::EventType
                                     ? DeleteHistoryGroupEvent::GetFilter(event)
                                     : Plain(HistoryEvent::GetHistoryId(event));
            heard.push_back({event.GetType(), value});
        }
        size_t Count(const CommunicatorEventType& type)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            size_t count = 0;
            for (const Heard& one : heard)
                count += one.type == type ? 1 : 0;
            return count;
        }
        std::vector<qint64> Values(const CommunicatorEventType& type)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::vector<qint64> values;
            for (const Heard& one : heard)
            {
                if (one.type == type)
                    values.push_back(one.value);
            }
            return values;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            heard.clear();
            results.clear();
        }
        std::vector<CLStatusCode> Results()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return results;
        }

    private:
        std::mutex m_lock;
        std::vector<Heard> heard;
        std::vector<CLStatusCode> results;
    };

    HistoryTestRig()
    {
        ServiceManager::SetServiceCreator(2, [](ServiceManager& manager)
                                          { return new ConfigurationManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(11, [](ServiceManager& manager)
                                          { return new HistoryManager(&manager); });
        m_ready = m_environment.Initialize() == CLStatusCode();
        if (!m_ready)
            return;
        m_environment.SetLogin("zoe");
        m_bridge = std::make_unique<QtCommunicatorEventListener>(Events());
        Events().SetMainListener(m_bridge.get());
        for (const CommunicatorEventType* type :
             {&AddHistoryEvent::EventType, &DeleteHistoryEvent::EventType, &UpdateHistoryEvent::EventType,
              &DeleteHistoryGroupEvent::EventType, &ServiceResultEvent::EventType})
            Events().ConnectEvent(&recorder, *type);
        History().SetClock(&clock);
        clock.seconds = QDateTime::currentSecsSinceEpoch();
    }
    ~HistoryTestRig()
    {
        if (!m_ready)
            return;
        if (m_started)
            LogOut();
        for (const CommunicatorEventType* type :
             {&AddHistoryEvent::EventType, &DeleteHistoryEvent::EventType, &UpdateHistoryEvent::EventType,
              &DeleteHistoryGroupEvent::EventType, &ServiceResultEvent::EventType})
            Events().DisconnectEvent(&recorder, *type);
        Events().SetMainListener(nullptr);
        m_bridge.reset();
    }
    HistoryTestRig(const HistoryTestRig&) = delete;
    HistoryTestRig& operator=(const HistoryTestRig&) = delete;

    bool Ready() const { return m_ready; }
    EventDispatcher& Events() { return m_environment.Core().Events(); }
    HistoryManager& History() { return *m_environment.Core().History(); }
    ConfigurationManager& Configuration() { return *m_environment.Core().Configuration(); }
    StorageManager& Storage() { return m_environment.Storage(); }
    std::string DatabasePath() { return m_environment.UserPath("zoe"); }

    // Opens the user database and the user's settings, as the walk does before the history.
    void OpenUser()
    {
        ASSERT_EQ(Storage().Start(), CLStatusCode());
        ASSERT_EQ(Configuration().Start(), CLStatusCode());
        m_userOpen = true;
    }
    // The history's start, run until its result arrives on the loop; the result.
    CLStatusCode StartHistory()
    {
        const size_t before = recorder.Results().size();
        const CLStatusCode started = History().Start();
        m_started = true;
        if (started != zel::makeCLStatusCode(Service::RESULT_PENDING))
            return started;
        if (!RunEventsUntil([&] { return recorder.Results().size() > before; }))
            return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
        return recorder.Results().back();
    }
    void LogIn()
    {
        if (!m_userOpen)
            OpenUser();
        ASSERT_EQ(StartHistory(), CLStatusCode());
    }
    void StopHistory()
    {
        ASSERT_EQ(History().Stop(), CLStatusCode());
        m_started = false;
    }
    void LogOut()
    {
        if (m_started)
            StopHistory();
        if (m_userOpen)
        {
            Configuration().Stop();
            Storage().Stop();
            m_userOpen = false;
        }
    }
    // Runs the loop until every event sent so far has been dispatched.
    void Deliver() { RunEventsFor(30); }

    // Sets a property for this run and waits until the change has been dispatched.
    void SetProperty(Properties::Property id, int value)
    {
        Configuration().SetPropertyValue(id, value, false);
        Deliver();
    }

    // An incoming call entry at the given second with one destination of the same name and number.
    static HistoryEntry* Call(const QString& number, const QString& name, int type, long long seconds)
    {
        auto* entry = new HistoryEntry(CLString(number), CLString(name), type, true);
        entry->SetTime(CLDateTime(seconds * 1000));
        entry->AddDestination(new HistoryEntry::Destination(CLString(name), CLString(number)));
        return entry;
    }
    CLInt64 Add(HistoryEntry* entry)
    {
        CLInt64 id(-1);
        EXPECT_TRUE(History().AddEntry(entry, id));
        return id;
    }
    std::vector<qint64> Visible()
    {
        CLList<CLInt64> ids;
        History().GetEntries(ids);
        std::vector<qint64> values;
        for (const CLInt64* id : ids)
            values.push_back(Plain(*id));
        return values;
    }
    // The value of a boxed id.
    static qint64 Plain(const CLInt64& id)
    {
        qint64 value = 0;
        id.GetValue(value);
        return value;
    }
    long long Rows(const std::string& table)
    {
        return SqliteFile(DatabasePath()).Number("SELECT COUNT(*) FROM " + table);
    }

    static long long LocalSeconds(const char* text)
    {
        return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
            .toSecsSinceEpoch();
    }

    TestClock clock;
    Recorder recorder;

private:
    StorageTestEnvironment m_environment;
    std::unique_ptr<QtCommunicatorEventListener> m_bridge;
    bool m_ready = false;
    bool m_userOpen = false;
    bool m_started = false;
};

// The main of every history test: a real QCoreApplication and a pinned time zone.
#define HISTORY_TEST_MAIN                                                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        setenv("TZ", "Europe/Berlin", 1);                                                                    \
        tzset();                                                                                             \
        QCoreApplication application(argc, argv);                                                            \
        ::testing::InitGoogleTest(&argc, argv);                                                              \
        return RUN_ALL_TESTS();                                                                              \
    }
