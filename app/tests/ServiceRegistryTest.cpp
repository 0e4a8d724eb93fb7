#include "ServiceRegistry.h"
#include "AutoUpdateManager.h"
#include "CallsManager.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConsoleLogger.h"
#include "EventDispatcher.h"
#include "Logger.h"
#include "LoginManager.h"
#include "LyncLoginManager.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"
#include "StorageManager.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace
{

struct Arguments
{
    explicit Arguments(std::vector<std::string> values) : texts(std::move(values))
    {
        for (std::string& text : texts)
            pointers.push_back(text.data());
        count = static_cast<int>(pointers.size());
    }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int count;
};

class ServiceRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ServiceRegistry::InstallServices(); }
    void TearDown() override { ServiceManager::ClearServiceCreators(); }
    TempEnvironment m_environment;
};

TEST_F(ServiceRegistryTest, TheEighteenServicesLogInAndOut)
{
    const auto lab = OperatorFile::Lab(m_environment.MakeDirectory("lab"), OperatorFile::LabValues{});
    ASSERT_TRUE(lab);
    Arguments arguments({"brevon", "-OpCo", "KV-UK", "-config", lab->Path()});
    Communicator communicator(arguments.count, arguments.pointers.data(), CLString(L"Korvane Brevon"),
                              CLString(L"2.0.3"));
    EXPECT_EQ(communicator.Login(), nullptr) << "no service before Initialize";
    ASSERT_EQ(communicator.Initialize(), CLStatusCode());

    for (int id = 0; id < 18; ++id)
        ASSERT_NE(communicator.GetService(id), nullptr) << id;
    ASSERT_NE(communicator.Operators(), nullptr);
    EXPECT_EQ(communicator.Operators()->GetOperatorId(), L"KV-UK");
    EXPECT_EQ(communicator.Operators()->GetOperatorFilePath().ToQString().toStdString(), lab->Path());
    EXPECT_TRUE(communicator.Operators()->IsCurrentOperator(OperatorManager::OPERATOR_KV_UK));
    EXPECT_EQ(communicator.Login()->GetName(), L"Login");
    EXPECT_EQ(communicator.Storage(), communicator.ServiceAs<StorageManager>(0));
    EXPECT_NE(communicator.Storage(), nullptr);
    EXPECT_NE(communicator.Settings(), nullptr);
    EXPECT_NE(communicator.Configuration(), nullptr);
    EXPECT_NE(communicator.Logger(), nullptr);
    EXPECT_NE(communicator.AutoUpdate(), nullptr);
    EXPECT_NE(communicator.Connectivity(), nullptr);
    EXPECT_NE(communicator.Session(), nullptr);
    EXPECT_NE(communicator.History(), nullptr);
    EXPECT_NE(communicator.AudioDevices(), nullptr);
    EXPECT_NE(communicator.ErrorLog(), nullptr);
    EXPECT_NE(communicator.ShortMessages(), nullptr);
    EXPECT_NE(communicator.Presence(), nullptr);
    ASSERT_NE(communicator.Lync(), nullptr);
    EXPECT_TRUE(communicator.Lync()->IsLyncReady());
    EXPECT_FALSE(communicator.AutoUpdate()->CancelUpdate());

    QtCommunicatorEventListener bridge(communicator.Events());
    communicator.Events().SetMainListener(&bridge);
    struct States : EventListener
    {
        void OnEvent(const CommunicatorEvent& event) override
        {
            seen.push_back(CommunicatorStateChangedEvent::GetState(event));
        }
        std::vector<int> seen;
    } states;
    communicator.Events().ConnectEvent(&states, CommunicatorStateChangedEvent::EventType);

    EXPECT_FALSE(communicator.StartRegistration(CLString(), CLString(L"secret")));
    // The demo account logs in without any provisioning or settings server.
    ASSERT_TRUE(communicator.StartRegistration(CLString(L"kiosk"), CLString(L"secret")));
    EXPECT_EQ(communicator.Login()->GetUserName(), L"kiosk");
    ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 2; }));
    ASSERT_TRUE(communicator.StopRegistration());
    ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 4; }));
    EXPECT_EQ(states.seen, (std::vector<int>{1, 2, 3, 0}));

    communicator.Events().DisconnectEvent(&states, CommunicatorStateChangedEvent::EventType);
    communicator.Events().SetMainListener(nullptr);
}

TEST_F(ServiceRegistryTest, WriteLogOptionAttachesTheConsoleSink)
{
    ConsoleLogger probe;
    struct Case
    {
        std::vector<std::string> arguments;
        bool attached;
    } cases[] = {
        {{"brevon", "-write-log", "0"}, false},
        {{"brevon", "-write-log"}, false},
        {{"brevon", "write-log", "1"}, false},
        {{"brevon", "-x", "-WRITE-LOG", "1"}, true},
    };
    for (const Case& c : cases)
    {
        Arguments arguments(c.arguments);
        Communicator communicator(arguments.count, arguments.pointers.data(), CLString(L"Korvane Brevon"),
                                  CLString(L"2.0.3"));
        EXPECT_EQ(Logger::Instance()->LoggerTypeExists(&probe), c.attached) << c.arguments.size();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
