#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryFilter.h"
#include "HistoryManager.h"
#include "OperatorManager.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <vector>

namespace
{

// The states announced by the Communicator, heard on the GUI thread.
struct States : EventListener
{
    void OnEvent(const CommunicatorEvent& event) override
    {
        seen.push_back(CommunicatorStateChangedEvent::GetState(event));
    }
    std::vector<int> seen;
};

// The value of a boxed id.
qint64 Plain(const CLInt64& id)
{
    qint64 value = 0;
    id.GetValue(value);
    return value;
}

std::vector<qint64> Matching(HistoryManager& history, const QString& text)
{
    CLList<CLInt64> ids;
    TextHistoryFilter filter{CLString(text)};
    history.GetEntries(ids, filter);
    std::vector<qint64> values;
    for (const CLInt64* id : ids)
        values.push_back(Plain(*id));
    return values;
}

// A history written in one login is loaded, filtered and trimmed by the age limit in the next,
// with every service of the program on the real login and logout walks.
TEST(HistoryAcrossLoginsTest, TheNextLoginLoadsFiltersAndTrimsTheHistory)
{
    TempEnvironment environment;
    ServiceRegistry::InstallServices();
    char program[] = "brevon";
    char* arguments[] = {program};
    int count = 1;
    {
        Communicator communicator(count, arguments, CLString(L"Korvane Brevon"), CLString(L"2.0.3"));
        ASSERT_EQ(communicator.Initialize(), CLStatusCode());
        // A login needs a current operating company, which the first-run wizard chooses.
        if (!communicator.Operators()->IsOperatorDefined())
        {
            ASSERT_TRUE(communicator.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        }
        QtCommunicatorEventListener bridge(communicator.Events());
        communicator.Events().SetMainListener(&bridge);
        States states;
        communicator.Events().ConnectEvent(&states, CommunicatorStateChangedEvent::EventType);
        HistoryManager& history = *communicator.History();

        // The demo account logs in without any provisioning or settings server.
        ASSERT_TRUE(communicator.StartRegistration(CLString(L"kiosk"), CLString(L"secret")));
        ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 2; }));
        ASSERT_EQ(states.seen.back(), Communicator::COMMUNICATOR_STARTED);
        const long long now = CLDateTime::CurrentTimeSeconds();
        auto* recent = new HistoryEntry(CLString(QStringLiteral("+4930111")),
                                        CLString(QString::fromUtf8("Zoë")), HistoryEntry::TYPE_CALL, true);
        recent->SetTime(CLDateTime((now - 3600) * 1000));
        auto* old = new HistoryEntry(CLString(QStringLiteral("+4930222")), CLString(QString::fromUtf8("Zoé")),
                                     HistoryEntry::TYPE_CALL, true);
        old->SetTime(CLDateTime((now - 400 * 86400LL) * 1000));
        CLInt64 recentId, oldId;
        ASSERT_TRUE(history.AddEntry(recent, recentId));
        ASSERT_TRUE(history.AddEntry(old, oldId));
        EXPECT_EQ(Matching(history, QStringLiteral("zoe")),
                  (std::vector<qint64>{Plain(recentId), Plain(oldId)}));

        ASSERT_TRUE(communicator.StopRegistration());
        ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 4; }));
        EXPECT_EQ(history.GetEntry(recentId), nullptr);

        ASSERT_TRUE(communicator.StartRegistration(CLString(L"kiosk"), CLString(L"secret")));
        ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 6; }));
        ASSERT_EQ(states.seen.back(), Communicator::COMMUNICATOR_STARTED);
        EXPECT_EQ(Matching(history, QStringLiteral("zoe")), (std::vector<qint64>{Plain(recentId)}));
        EXPECT_EQ(history.GetEntry(oldId), nullptr);
        ASSERT_NE(history.GetEntry(recentId), nullptr);
        EXPECT_EQ(history.GetEntry(recentId)->GetFromName().ToQStringFromUtf8(), QString::fromUtf8("Zoë"));

        ASSERT_TRUE(communicator.StopRegistration());
        ASSERT_TRUE(RunEventsUntil([&] { return states.seen.size() == 8; }));
        communicator.Events().DisconnectEvent(&states, CommunicatorStateChangedEvent::EventType);
        communicator.Events().SetMainListener(nullptr);
    }
    ServiceManager::ClearServiceCreators();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
