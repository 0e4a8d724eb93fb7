#include "Communicator.h"
#include "CommunicatorService.h"
#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "CredentialsReceiver.h"
#include "EventDispatcher.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "TempEnvironment.h"
#include "UpdateOfferCanceller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

const std::vector<int> startOrder = {4, 0, 1, 2, 3, 5, 6, 7, 8, 14, 11, 17, 9, 10, 13, 12, 15, 16};

enum class Answer
{
    Done,
    Pending,
    Fail,
    Block, // waits for the test's release, then done
};

struct Call
{
    int id;
    bool start;
    bool onGuiThread;
    std::thread::id thread;
};

// What the test services do, and what was done to them, across all ids.
struct Script
{
    std::map<int, Answer> start;
    std::map<int, Answer> stop;
    CLStatusCode failure = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    int ownDiagnostic = 77;
    CommunicatorDiagnosticValue converted = zel::ERR_LOGIN_FAILED_CREDENTIALS;
    bool updateOffered = false;
    EventDispatcher* events = nullptr;
    QSemaphore release;

    std::mutex lock;
    std::vector<Call> calls;

    std::vector<int> Ids(bool start)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> ids;
        for (const Call& call : calls)
        {
            if (call.start == start)
                ids.push_back(call.id);
        }
        return ids;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
};

Script* script = nullptr;

class ScriptedService : public CommunicatorService, public CredentialsReceiver, public UpdateOfferCanceller
{
public:
    ScriptedService(int id, ServiceManager* manager) : CommunicatorService(CLInteger(id), manager, -1) {}

    CLStatusCode Setup(const ServiceConfig&) override { return CLStatusCode(); }
    CLStatusCode Start() override { return Answer_(true); }
    CLStatusCode Stop() override { return Answer_(false); }
    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override
    {
        if (static_cast<int>(diagnostic) != script->ownDiagnostic)
            return false;
        value = script->converted;
        return true;
    }
    bool SetUserCredentials(const CLString& userName, const CLString& password) override
    {
        return !userName.IsEmpty() && !password.IsEmpty();
    }
    bool CancelUpdate() override
    {
        if (GetId().Value() != 5 || !script->updateOffered)
            return false;
        script->updateOffered = false;
        script->events->SendEvent(
            ServiceResultEvent(GetId(), zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED), true));
        return true;
    }

private:
    CLStatusCode Answer_(bool start)
    {
        {
            std::lock_guard<std::mutex> guard(script->lock);
            script->calls.push_back({GetId().Value(), start, OnGuiThread(), std::this_thread::get_id()});
        }
        auto& answers = start ? script->start : script->stop;
        const auto found = answers.find(GetId().Value());
        const Answer answer = found == answers.end() ? Answer::Done : found->second;
        switch (answer)
        {
        case Answer::Pending:
            return zel::makeCLStatusCode(zel::SC_PENDING);
        case Answer::Fail:
            return DiagnosedResult(script->failure, static_cast<unsigned int>(script->ownDiagnostic));
        case Answer::Block:
            script->release.acquire();
            return CLStatusCode();
        case Answer::Done:
            break;
        }
        return CLStatusCode();
    }
};

class StateRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        states.push_back({CommunicatorStateChangedEvent::GetState(event),
                          CommunicatorStateChangedEvent::GetDiagnosticValue(event)});
        onGuiThread = onGuiThread && OnGuiThread();
    }
    std::vector<std::pair<int, int>> states;
    bool onGuiThread = true;
};

using States = std::vector<std::pair<int, int>>;

class CommunicatorWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scriptHolder = std::make_unique<Script>();
        m_recorder = StateRecorder();
        script = m_scriptHolder.get();
        for (int id = 0; id < 18; ++id)
        {
            ServiceManager::SetServiceCreator(
                id, [id](ServiceManager& manager) -> Service* { return new ScriptedService(id, &manager); });
        }
        Make({"brevon"});
    }

    void TearDown() override
    {
        Drop();
        ServiceManager::ClearServiceCreators();
        script = nullptr;
    }

    void Make(std::vector<std::string> arguments)
    {
        Drop();
        m_arguments = std::move(arguments);
        m_argv.clear();
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argc = static_cast<int>(m_argv.size());
        m_communicator = std::make_unique<Communicator>(m_argc, m_argv.data(), CLString(L"Korvane Brevon"),
                                                        CLString(L"2.0.3"));
        script->events = &m_communicator->Events();
    }

    // Initialises, installs the bridge and the state recorder, as the application does.
    void Initialize()
    {
        ASSERT_EQ(m_communicator->Initialize(), CLStatusCode());
        m_bridge = std::make_unique<QtCommunicatorEventListener>(m_communicator->Events());
        m_communicator->Events().SetMainListener(m_bridge.get());
        m_communicator->Events().ConnectEvent(&m_recorder, CommunicatorStateChangedEvent::EventType);
    }

    void Drop()
    {
        if (!m_communicator)
            return;
        m_communicator->Events().DisconnectEvent(&m_recorder, CommunicatorStateChangedEvent::EventType);
        m_communicator->Events().SetMainListener(nullptr);
        m_bridge.reset();
        m_communicator.reset();
    }

    bool WaitForState(int state)
    {
        return RunEventsUntil(
            [&]
            {
                return m_communicator->GetStatus().state == state && !m_recorder.states.empty() &&
                       m_recorder.states.back().first == state;
            });
    }

    bool WaitForCalls(size_t count)
    {
        return RunEventsUntil([&] { return script->Count() >= count; });
    }

    void SendResult(int id, const CLStatusCode& result, bool async = true)
    {
        std::thread sender(
            [&] { m_communicator->Events().SendEvent(ServiceResultEvent(CLInteger(id), result, async)); });
        sender.join();
    }

    static std::vector<int> Before(int id, bool including)
    {
        std::vector<int> ids;
        for (int next : startOrder)
        {
            if (next == id && !including)
                break;
            ids.push_back(next);
            if (next == id)
                break;
        }
        return ids;
    }
    static std::vector<int> Reversed(std::vector<int> ids)
    {
        return std::vector<int>(ids.rbegin(), ids.rend());
    }

    TempEnvironment m_environment;
    std::unique_ptr<Script> m_scriptHolder;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<Communicator> m_communicator;
    std::unique_ptr<QtCommunicatorEventListener> m_bridge;
    StateRecorder m_recorder;
};

TEST_F(CommunicatorWalkTest, LoginAndLogoutWalkEveryServiceInOrderOnOnePoolThread)
{
    Initialize();
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_TRUE(m_recorder.states.empty()) << "Initialize announces nothing";

    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    EXPECT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_EQ(m_recorder.states, (States{{1, 0}, {2, 0}}));
    EXPECT_TRUE(m_recorder.onGuiThread);
    auto calls = script->Calls();
    EXPECT_EQ(script->Ids(true), startOrder);
    for (const Call& call : calls)
    {
        EXPECT_FALSE(call.onGuiThread);
        EXPECT_EQ(call.thread, calls.front().thread);
    }

    ASSERT_TRUE(m_communicator->StopRegistration());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(m_recorder.states, (States{{1, 0}, {2, 0}, {3, 0}, {0, 0}}));
    EXPECT_EQ(script->Ids(false), Reversed(startOrder));
    EXPECT_EQ(m_communicator->getLastStatus(), CLStatusCode());
    EXPECT_TRUE(m_communicator->StopRegistration());
}

TEST_F(CommunicatorWalkTest, FailedStartUndoesTheServicesThatStarted)
{
    struct Case
    {
        int failing;
        CLStatusCode failure;
        CLStatusCode lastStatus;
    } cases[] = {
        {8, zel::makeCLStatusCode(zel::SC_UNKNOWN), zel::makeCLStatusCode(zel::ERR_LOGIN_FAILED_CREDENTIALS)},
        {4, zel::makeCLStatusCode(zel::SC_TIMED_OUT), zel::makeCLStatusCode(zel::SC_TIMED_OUT)},
        {16, zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED), zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        TearDown();
        SetUp();
        script->start[c.failing] = Answer::Fail;
        script->failure = c.failure;
        Initialize();
        ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
        ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));

        EXPECT_EQ(m_recorder.states, (States{{1, 0}, {0, zel::ERR_LOGIN_FAILED_CREDENTIALS}}));
        EXPECT_EQ(script->Ids(true), Before(c.failing, true));
        EXPECT_EQ(script->Ids(false), Reversed(Before(c.failing, false)));
        const Communicator::Status status = m_communicator->GetStatus();
        EXPECT_EQ(status.failure >> 32, static_cast<std::uint64_t>(c.failing));
        EXPECT_EQ(status.failure & 0xffffffffu, 77u);
        EXPECT_EQ(status.diagnostic, zel::ERR_LOGIN_FAILED_CREDENTIALS);
        EXPECT_EQ(m_communicator->getLastStatus(), c.lastStatus);
    }
}

TEST_F(CommunicatorWalkTest, PendingStartResumesOnTheGuiThreadAndIgnoresStrayResults)
{
    script->start[7] = Answer::Pending;
    Initialize();
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForCalls(Before(7, true).size()));
    RunEventsFor(100);
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STARTING);

    // Results the walk does not wait for: another service's, a stop's id, a synchronous one.
    SendResult(11, CLStatusCode());
    SendResult(6, CLStatusCode());
    SendResult(7, CLStatusCode(), false);
    RunEventsFor(150);
    EXPECT_EQ(script->Count(), Before(7, true).size());

    SendResult(7, CLStatusCode());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    EXPECT_EQ(m_recorder.states, (States{{1, 0}, {2, 0}}));
    EXPECT_EQ(script->Ids(true), startOrder);
    // Up to the pending service on the pool thread, after it on the GUI thread.
    const size_t pendingPosition = Before(7, false).size();
    const auto calls = script->Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].onGuiThread, i > pendingPosition) << calls[i].id;

    // A late copy of the result, once logged in, changes nothing.
    SendResult(7, CLStatusCode());
    RunEventsFor(100);
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STARTED);
}

TEST_F(CommunicatorWalkTest, PendingStopResumesTheLogoutWalk)
{
    script->stop[10] = Answer::Pending;
    script->stop[3] = Answer::Fail;
    script->failure = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    Initialize();
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STARTED));
    ASSERT_TRUE(m_communicator->StopRegistration());
    EXPECT_FALSE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(RunEventsUntil([&] { return script->Ids(false).size() == 5; }));
    RunEventsFor(100);
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STOPPING);

    SendResult(10, CLStatusCode());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(script->Ids(false), Reversed(startOrder)) << "a stop error does not halt the walk";
    EXPECT_EQ(m_recorder.states.back(),
              std::make_pair(0, static_cast<int>(zel::ERR_LOGIN_FAILED_CREDENTIALS)));
    EXPECT_EQ(m_communicator->GetStatus().failure >> 32, 3u);
}

TEST_F(CommunicatorWalkTest, AbortDuringAPendingStartStopsOnlyWhatHadBegun)
{
    script->start[7] = Answer::Pending;
    Initialize();
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForCalls(Before(7, true).size()));
    RunEventsFor(100);

    ASSERT_TRUE(m_communicator->StopRegistration());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(script->Ids(false), Reversed(Before(7, true)));
    EXPECT_EQ(m_communicator->getLastStatus(), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(m_communicator->GetStatus().failure >> 32, 6u) << "the last service that started";
    EXPECT_EQ(m_recorder.states, (States{{1, 0}, {0, -1}}));

    // The late start result is dropped.
    SendResult(7, CLStatusCode());
    RunEventsFor(100);
    EXPECT_EQ(script->Ids(true), Before(7, true));
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
}

TEST_F(CommunicatorWalkTest, AbortOfAnOfferedUpdateEndsWithItsResult)
{
    script->start[5] = Answer::Pending;
    script->updateOffered = true;
    Initialize();
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForCalls(Before(5, true).size()));
    RunEventsFor(100);

    ASSERT_TRUE(m_communicator->StopRegistration());
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    EXPECT_EQ(script->Ids(false), Reversed(Before(5, false))) << "the update service did not start";
    EXPECT_EQ(m_communicator->getLastStatus(), zel::makeCLStatusCode(zel::SC_ABORTED));
}

TEST_F(CommunicatorWalkTest, AbortWhileTheFirstSegmentRunsStartsNothingFurther)
{
    script->start[2] = Answer::Block;
    Initialize();
    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    ASSERT_TRUE(WaitForCalls(Before(2, true).size()));
    ASSERT_TRUE(m_communicator->StopRegistration());
    script->release.release();
    ASSERT_TRUE(WaitForState(Communicator::COMMUNICATOR_STOPPED));
    RunEventsFor(100);
    EXPECT_EQ(script->Ids(true), Before(2, true));
    EXPECT_EQ(script->Ids(false), Reversed(Before(2, true)));
    EXPECT_EQ(m_recorder.states, (States{{1, 0}, {0, static_cast<int>(zel::ERR_UNKNOWN)}}));
    EXPECT_EQ(m_communicator->getLastStatus(), zel::makeCLStatusCode(zel::SC_ABORTED));
}

TEST_F(CommunicatorWalkTest, LogoutBeforeTheFirstSegmentRunsCancelsIt)
{
    Initialize();
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });

    ASSERT_TRUE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_START_PENDING);
    EXPECT_TRUE(m_communicator->StopRegistration());
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
    gate.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    RunEventsFor(100);
    EXPECT_TRUE(m_recorder.states.empty());
    EXPECT_EQ(script->Count(), 0u);
}

TEST_F(CommunicatorWalkTest, StateTablesOfTheEntryPoints)
{
    EXPECT_FALSE(m_communicator->StartRegistration(CLString(L"alice"), CLString(L"secret")));
    EXPECT_FALSE(m_communicator->StopRegistration());
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_UNINITIALIZED);
    Initialize();
    EXPECT_FALSE(m_communicator->StartRegistration(CLString(L"alice"), CLString()));
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_TRUE(m_communicator->StopRegistration());
    RunEventsFor(50);
    EXPECT_TRUE(m_recorder.states.empty());
}

TEST_F(CommunicatorWalkTest, FixedTextsFoldersAndTheConsoleLogOption)
{
    EXPECT_EQ(m_communicator->GetUserAgentId(), L"KorvaneBrevon/2.0.3");
    EXPECT_EQ(m_communicator->GetApplicationName(), L"Korvane Brevon");
    EXPECT_TRUE(m_communicator->GetMyDocumentsPath().IsEmpty());
    const std::string expected = m_environment.Path() + "/home/.local/share/Korvane Brevon";
    EXPECT_EQ(m_communicator->GetAppDataPath().ToQString().toStdString(), expected);
    EXPECT_EQ(QFileInfo(QString::fromStdString(expected)).permissions() & 0x7777, 0x7700)
        << "private to the user";
}

TEST_F(CommunicatorWalkTest, InitializeFailsWithoutAnApplicationDataFolder)
{
    // A plain file where the folder's parent should be.
    const std::string blocker = m_environment.File("blocker");
    QFile file(QString::fromStdString(blocker));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(blocker + "/data"));
    Make({"brevon"});
    EXPECT_FALSE(m_communicator->Initialize().isNonError());
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_UNINITIALIZED);
}

TEST_F(CommunicatorWalkTest, FailingSetupKeepsTheCommunicatorUninitialised)
{
    struct Unready : ScriptedService
    {
        using ScriptedService::ScriptedService;
        CLStatusCode Setup(const ServiceConfig&) override { return zel::makeCLStatusCode(zel::SC_FORBIDDEN); }
    };
    ServiceManager::SetServiceCreator(
        2, [](ServiceManager& manager) -> Service* { return new Unready(2, &manager); });
    Make({"brevon"});
    EXPECT_EQ(m_communicator->Initialize(), zel::makeCLStatusCode(zel::SC_FORBIDDEN));
    EXPECT_EQ(m_communicator->GetStatus().state, Communicator::COMMUNICATOR_UNINITIALIZED);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
