#include "ServiceManager.h"
#include "CommunicatorService.h"
#include "ServiceResultEvent.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<int> Ids(const CLList<CLInteger>& list)
{
    std::vector<int> ids;
    for (const CLInteger* id : list)
        ids.push_back(id->Value());
    return ids;
}

// Builds an argument vector that outlives the manager.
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

const std::vector<int> startOrder = {4, 0, 1, 2, 3, 5, 6, 7, 8, 14, 11, 17, 9, 10, 13, 12, 15, 16};
const std::vector<int> stopOrder(startOrder.rbegin(), startOrder.rend());

class ServiceManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { ServiceManager::ClearServiceCreators(); }
    TempEnvironment m_environment;
};

TEST_F(ServiceManagerTest, CommandLineOptions)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string opCo;
        std::string config;
    } cases[] = {
        {{"brevon", "-opCo", "KV-UK"}, "KV-UK", ""},
        {{"brevon", "-OPCO", "VO-ZU", "-Config", "/tmp/op.xml"}, "VO-ZU", "/tmp/op.xml"},
        {{"brevon", "-config", "a.xml", "-config", "b.xml"}, "", "b.xml"},
        {{"brevon", "-x", "-opCo", "KV-ES"}, "KV-ES", ""},
        {{"brevon", "value", "-opCo"}, "", ""},
        {{"brevon", "-opCo", "-config", "c.xml"}, "-config", ""},
    };
    for (const Case& c : cases)
    {
        Arguments arguments(c.arguments);
        ServiceManager manager(arguments.count, arguments.pointers.data());
        EXPECT_EQ(manager.GetOperatorId().ToQString().toStdString(), c.opCo) << c.arguments.size();
        EXPECT_EQ(manager.GetOperatorFilePath().ToQString().toStdString(), c.config);
    }
}

TEST_F(ServiceManagerTest, StartAndStopOrders)
{
    Arguments arguments({"brevon"});
    ServiceManager manager(arguments.count, arguments.pointers.data());
    struct Case
    {
        int id;
        std::vector<int> start;
        std::vector<int> stop;
    } cases[] = {
        {-1, startOrder, stopOrder},
        {8, {14, 11, 17, 9, 10, 13, 12, 15, 16}, {7, 6, 5, 3, 2, 1, 0, 4}},
        {4, std::vector<int>(startOrder.begin() + 1, startOrder.end()), {}},
        {16, {}, std::vector<int>(stopOrder.begin() + 1, stopOrder.end())},
        {42, {}, stopOrder},
    };
    CLList<CLInteger> list;
    list.Add(new CLInteger(99));
    for (const Case& c : cases)
    {
        manager.GetStartOrder(list, CLInteger(c.id));
        EXPECT_EQ(Ids(list), c.start) << c.id;
        manager.GetStopOrder(list, CLInteger(c.id));
        EXPECT_EQ(Ids(list), c.stop) << c.id;
    }
}

TEST_F(ServiceManagerTest, DisplayNames)
{
    struct Named : Service
    {
        Named(int id, const wchar_t* name) : Service(CLInteger(id), CLString(name)) {}
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };
    EXPECT_EQ(Named(7, L"").GetName(), L"Login");
    EXPECT_EQ(Named(16, L"").GetName(), L"Presence (RFC 4235)");
    EXPECT_EQ(Named(25, L"").GetName(), L"25");
    EXPECT_EQ(Named(-3, L"").GetName(), L"-3");
    EXPECT_EQ(Named(7, L"Own").GetName(), L"Own");
}

// A service whose set-up is scripted; it notes its set-up and its deletion.
struct SetupService : Service
{
    enum Form
    {
        WITH_CONFIG,
        WITHOUT_CONFIG,
        NONE
    };
    SetupService(int id, Form form, bool succeed, std::vector<std::string>& journal)
        : Service(CLInteger(id), CLString()), form(form), succeed(succeed), journal(journal)
    {
    }
    ~SetupService() override { journal.push_back("delete " + std::to_string(GetId().Value())); }
    CLStatusCode Start() override { return CLStatusCode(); }
    CLStatusCode Stop() override { return CLStatusCode(); }
    CLStatusCode Setup(const ServiceConfig& config) override
    {
        if (form != WITH_CONFIG)
            return Service::Setup(config);
        journal.push_back("setup " + std::to_string(GetId().Value()));
        return succeed ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_TIMED_OUT);
    }
    bool Setup() override
    {
        if (form != WITHOUT_CONFIG)
            return Service::Setup();
        journal.push_back("setup " + std::to_string(GetId().Value()));
        return succeed;
    }
    Form form;
    bool succeed;
    std::vector<std::string>& journal;
};

TEST_F(ServiceManagerTest, SetupForms)
{
    std::vector<std::string> journal;
    struct Case
    {
        SetupService::Form form;
        bool succeed;
        CLStatusCode expected;
    } cases[] = {
        {SetupService::WITH_CONFIG, true, CLStatusCode()},
        {SetupService::WITH_CONFIG, false, zel::makeCLStatusCode(zel::SC_TIMED_OUT)},
        {SetupService::WITHOUT_CONFIG, true, CLStatusCode()},
        {SetupService::WITHOUT_CONFIG, false, zel::makeCLStatusCode(zel::SC_UNKNOWN)},
        {SetupService::NONE, true, zel::makeCLStatusCode(zel::SC_UNKNOWN)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetupService(1, c.form, c.succeed, journal).Initialize(), c.expected);
}

TEST_F(ServiceManagerTest, InitializeCreatesAllThenSetsUpInStartOrderAndDeletesInStopOrder)
{
    std::vector<std::string> journal;
    for (int id = 0; id < 18; ++id)
    {
        ServiceManager::SetServiceCreator(id,
                                          [id, &journal](ServiceManager&) -> Service*
                                          {
                                              journal.push_back("create " + std::to_string(id));
                                              return new SetupService(id, SetupService::WITH_CONFIG, true,
                                                                      journal);
                                          });
    }
    Arguments arguments({"brevon"});
    auto* communicator = reinterpret_cast<Communicator*>(&journal);
    {
        ServiceManager manager(arguments.count, arguments.pointers.data());
        EXPECT_EQ(manager.Initialize(nullptr), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
        EXPECT_EQ(manager.Initialize(communicator), CLStatusCode());
        EXPECT_EQ(manager.GetCommunicator(), communicator);
        EXPECT_EQ(manager.Initialize(communicator), CLStatusCode());
        EXPECT_EQ(journal.size(), 36u) << "a second Initialize creates nothing";
        std::vector<std::string> expected;
        for (int id : startOrder)
            expected.push_back("create " + std::to_string(id));
        for (int id : startOrder)
            expected.push_back("setup " + std::to_string(id));
        EXPECT_EQ(journal, expected);
        journal.clear();
    }
    std::vector<std::string> deletions;
    for (int id : stopOrder)
        deletions.push_back("delete " + std::to_string(id));
    EXPECT_EQ(journal, deletions);
}

TEST_F(ServiceManagerTest, FailuresEndInitialize)
{
    std::vector<std::string> journal;
    for (int id = 0; id < 18; ++id)
    {
        ServiceManager::SetServiceCreator(
            id,
            [id, &journal](ServiceManager&) -> Service*
            { return new SetupService(id, SetupService::WITH_CONFIG, id != 2, journal); });
    }
    Arguments arguments({"brevon"});
    auto* communicator = reinterpret_cast<Communicator*>(&journal);
    {
        ServiceManager manager(arguments.count, arguments.pointers.data());
        EXPECT_EQ(manager.Initialize(communicator), zel::makeCLStatusCode(zel::SC_TIMED_OUT));
        EXPECT_EQ(journal, (std::vector<std::string>{"setup 4", "setup 0", "setup 1", "setup 2"}));
        EXPECT_NE(manager.GetService(CLInteger(16)), nullptr) << "created services stay";
    }

    ServiceManager::SetServiceCreator(9, nullptr);
    ServiceManager manager(arguments.count, arguments.pointers.data());
    CLStatusCode status;
    EXPECT_EQ(manager.NewService(CLInteger(18), &status), nullptr);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
    EXPECT_EQ(manager.Initialize(communicator), zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED));
    EXPECT_EQ(manager.GetService(CLInteger(9)), nullptr);
}

TEST_F(ServiceManagerTest, ServiceResultEventPayload)
{
    const ServiceResultEvent full(CLInteger(8), zel::makeCLStatusCode(zel::SC_TIMED_OUT), false);
    EXPECT_EQ(full.GetServiceID().Value(), 8);
    EXPECT_EQ(full.GetServiceResult(), zel::makeCLStatusCode(zel::SC_TIMED_OUT));
    EXPECT_FALSE(full.isAsyncResult());
    EXPECT_EQ(full.GetDiagnosticValue(), 0);

    struct Diagnosed : CommunicatorService
    {
        Diagnosed() : CommunicatorService(CLInteger(13), nullptr, -1) {}
        CLStatusCode Start() override { return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN), 42); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    } service;
    const ServiceResultEvent fromService(&service, service.Start());
    EXPECT_EQ(fromService.GetServiceID().Value(), 13);
    EXPECT_EQ(fromService.GetDiagnosticValue(), 42);
    EXPECT_TRUE(fromService.isAsyncResult());
    EXPECT_EQ(ServiceResultEvent::GetServiceResult(CommunicatorEvent(fromService)),
              zel::makeCLStatusCode(zel::SC_UNKNOWN));

    const ServiceResultEvent empty(nullptr, CLStatusCode());
    EXPECT_EQ(empty.GetServiceID().Value(), -1);
    EXPECT_EQ(empty.GetServiceResult(), zel::makeCLStatusCode(zel::SC_BUG));
    EXPECT_TRUE(empty.isAsyncResult());
}

TEST_F(ServiceManagerTest, ResultKinds)
{
    EXPECT_EQ(zel::makeCLStatusCode(Service::RESULT_DONE), CLStatusCode());
    EXPECT_EQ(zel::makeCLStatusCode(Service::RESULT_PENDING), zel::makeCLStatusCode(zel::SC_PENDING));
    EXPECT_EQ(zel::makeCLStatusCode(static_cast<Service::Result_e>(7)),
              zel::makeCLStatusCode(zel::SC_UNKNOWN));
}

} // namespace
