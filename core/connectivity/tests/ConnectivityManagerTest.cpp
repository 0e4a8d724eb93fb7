#include "ConnectivityManager.h"

#include "CLBuffer.h"
#include "ConfigurationTestRig.h"
#include "DNSResolver.h"
#include "DigestResponseCalculator.h"
#include "DnsmasqServer.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "HttpsServer.h"
#include "Logger.h"
#include "NetworkUtils.h"
#include "SipCoordinator.h"
#include "WaitFor.h"
#include "zsua.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace ConfigurationTestRig;

namespace
{
const CLStatusCode OK;

std::string Str(const CLString& text)
{
    return text.ToQString().toStdString();
}

CLString Text(const std::string& text)
{
    return CLString(text.c_str(), CLFixedString::CONVERSION_LATIN1);
}

struct LogLine
{
    int level;
    std::string method;
    std::string message;
};

// The lines that the connectivity service logs, from any thread.
class ServiceLog : public LoggerInterface
{
public:
    const CLString& Classname() const override { return m_name; }
    void Error(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(LogLevel::Error, tag, method, message);
    }
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(LogLevel::Warning, tag, method, message);
    }
    void Info(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(LogLevel::Info, tag, method, message);
    }
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(LogLevel::Debug, tag, method, message);
    }
    void Trace(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(LogLevel::Trace, tag, method, message);
    }

    bool Has(int level, const std::string& method, const std::string& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const LogLine& line : m_lines)
            if (line.level == level && line.method == method && line.message == message)
                return true;
        return false;
    }
    int Count(int level)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int count = 0;
        for (const LogLine& line : m_lines)
            count += line.level == level ? 1 : 0;
        return count;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    void Add(int level, const CLString& tag, const CLString& method, const CLString& message)
    {
        if (tag.ToQString().trimmed() != QStringLiteral("ConnectivityManager"))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, Str(method), Str(message)});
    }

    CLString m_name{L"ConnectivityServiceTestLog"};
    std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

struct Response
{
    int id;
    int status;
};

class ResponseRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        const HTTPResponseEvent response(event);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back({response.GetRequestID(), response.GetStatusCode()});
    }
    std::vector<Response> Responses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses;
    }
    std::vector<int> StatusesOf(int id)
    {
        std::vector<int> statuses;
        for (const Response& response : Responses())
            if (response.id == id)
                statuses.push_back(response.status);
        return statuses;
    }

private:
    std::mutex m_mutex;
    std::vector<Response> m_responses;
};

class FixedDigest : public DigestResponseCalculator
{
public:
    bool CalculateDigestResponse(CLString& response, const CLString&, const CLString&, const CLString&,
                                 const CLString&, const CLString&, const CLString&, const CLString&,
                                 const CLString&) override
    {
        response = L"0123456789abcdef0123456789abcdef";
        return true;
    }
};

// A Communicator whose storage, settings, configuration and connectivity services are the real
// ones; set up by each test's SetUp, so the SIP coordinator exists while the test runs.
class ConnectivityManagerTest : public ::testing::Test
{
protected:
    ConnectivityManagerTest()
    {
        ServiceManager::SetServiceCreator(
            6, [](ServiceManager& manager) -> Service* { return new ConnectivityManager(&manager); });
    }
    void SetUp() override
    {
        ASSERT_TRUE(Logger::Instance()->AttachLogger(log));
        ASSERT_EQ(rig.Make(), OK);
    }
    void TearDown() override
    {
        rig.Drop();
        EXPECT_TRUE(Logger::Instance()->DetachLogger(log));
        delete log;
    }

    ConnectivityManager& Connectivity() { return *rig.communicator->Connectivity(); }
    void Set(Properties::Property id, const std::string& value)
    {
        ASSERT_EQ(rig.Configuration()->SetPropertyValue(id, Text(value), false),
                  ConfigurationManager::RESULT_OK);
    }
    void Unset(Properties::Property id) { rig.Configuration()->RemoveProperty(id, false); }
    std::string StoredSetting(Properties::Property id)
    {
        CLString value;
        if (!rig.Settings()->GetString(SettingsManager::SETTING_APPLICATION, *Properties::GetNameById(id),
                                       value))
            return "<none>";
        return Str(value);
    }

    Rig rig;
    ServiceLog* log = new ServiceLog();
};

// The address of the machine's primary interface as the platform reports it; empty when it has
// none (the reader's own tests cover that case with fixture folders).
std::string MachineMac()
{
    CLString mac;
    return NetworkUtils::GetPrimaryMACAddress(mac) ? Str(mac) : std::string();
}

std::string MachineGateway()
{
    CLString gateway;
    return NetworkUtils::GetPrimaryDefaultGateway(gateway) ? Str(gateway) : std::string();
}
} // namespace

TEST(ConnectivityStatusCategoryTest, NamesTextsAndErrors)
{
    const CLStatusCategory& category = connectivityManagerCLStatusCategory();
    EXPECT_STREQ(category.name(), "connectivity_mngr");
    const struct
    {
        zel::manager_sc::ConnectivityStatusCode_e code;
        const char* text;
    } cases[] = {
        {zel::manager_sc::ERR_DNS_CONFIGURATION, "Failed DNS server configuration (ERR_DNS_CONFIGURATION)"},
        {zel::manager_sc::ERR_NO_DEFAULT_GATEWAY,
         "Could not obtain default IP gateway (ERR_NO_DEFAULT_GATEWAY)"},
        {zel::manager_sc::ERR_NO_PRIMARY_MAC_ADDRESS,
         "Could not obtain primary MAC address (ERR_NO_PRIMARY_MAC_ADDRESS)"},
    };
    for (const auto& c : cases)
    {
        const CLStatusCode status = zel::manager_sc::makeCLStatusCode(c.code);
        EXPECT_EQ(&status.category(), &category) << c.text;
        EXPECT_FALSE(status.isNonError()) << c.text;
        bool generic = true;
        EXPECT_STREQ(category.errorDescription(c.code, &generic), c.text);
        EXPECT_FALSE(generic) << c.text;
    }
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::SC_OK), OK);
    EXPECT_TRUE(category.isNonError(4));
    bool generic = false;
    category.errorDescription(-4, &generic);
    EXPECT_TRUE(generic);
}

TEST_F(ConnectivityManagerTest, SetupRecordsTheMacAddressAndBringsUpTheSipCoordinator)
{
    const std::string mac = MachineMac();
    if (mac.empty())
    {
        EXPECT_EQ(rig.Value(Properties::CM_PROP_MAC_ADDRESS), "000000000000");
        EXPECT_TRUE(log->Has(LogLevel::Error, "Setup", "Could not obtain primary MAC Address"));
    }
    else
    {
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_EQ(rig.Value(Properties::CM_PROP_MAC_ADDRESS), mac);
        EXPECT_EQ(StoredSetting(Properties::CM_PROP_MAC_ADDRESS), mac);
        EXPECT_TRUE(log->Has(LogLevel::Info, "Setup", "MAC Address is " + mac));
    }
    SipCoordinator* coordinator = SipCoordinator::Instance(false);
    ASSERT_NE(coordinator, nullptr);
    // A second set-up of the SIP layer is refused: the coordinator's one is live.
    EXPECT_EQ(zsua_initialize(nullptr), ZSUA_ERR_ALREADY_INITIALIZED);

    // Destroying the service takes the coordinator and the SIP layer down.
    rig.Drop();
    EXPECT_EQ(SipCoordinator::Instance(false), nullptr);
    ASSERT_EQ(zsua_initialize(nullptr), ZSUA_SUCCESS);
    EXPECT_EQ(zsua_disconnect(), ZSUA_SUCCESS);
}

TEST_F(ConnectivityManagerTest, SetupKeepsACoordinatorThatAlreadyExists)
{
    rig.Drop();
    SipCoordinator* existing = SipCoordinator::Instance(true);
    ASSERT_NE(existing, nullptr);
    ASSERT_EQ(rig.Make(), OK);
    EXPECT_EQ(SipCoordinator::Instance(false), existing);
}

TEST_F(ConnectivityManagerTest, SipLayerThatFailsToStartFailsTheSetup)
{
    rig.Drop();
    // The SIP layer already in use elsewhere: the coordinator cannot initialise it.
    ASSERT_EQ(zsua_initialize(nullptr), ZSUA_SUCCESS);
    EXPECT_EQ(rig.Make(), zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_EQ(SipCoordinator::Instance(false), nullptr);
    rig.Drop();
    EXPECT_EQ(zsua_disconnect(), ZSUA_SUCCESS);
}

TEST_F(ConnectivityManagerTest, StartRecordsTheMacAddressAgain)
{
    const std::string mac = MachineMac();
    Set(Properties::CM_PROP_DNS_METHOD, "1");
    Set(Properties::CM_PROP_MAC_ADDRESS, "AABBCCDDEEFF");
    log->Clear();
    if (mac.empty())
    {
        EXPECT_EQ(Connectivity().Start(),
                  zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_NO_PRIMARY_MAC_ADDRESS));
        EXPECT_TRUE(log->Has(LogLevel::Error, "Start", "Could not obtain primary MAC Address"));
        return;
    }
    EXPECT_EQ(Connectivity().Start(), OK);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_MAC_ADDRESS), mac);
    EXPECT_EQ(StoredSetting(Properties::CM_PROP_MAC_ADDRESS), mac);
    EXPECT_TRUE(log->Has(LogLevel::Info, "Start", "Using MAC Address: " + mac));
}

TEST_F(ConnectivityManagerTest, ConfiguredServersInTheirOrder)
{
    TempEnvironment folders;
    DnsmasqServer primary;
    DnsmasqServer secondary;
    ASSERT_TRUE(
        primary.Start({"--address=/one.test/127.0.0.5", "--local=/test/"}, folders.MakeDirectory("a")));
    ASSERT_TRUE(
        secondary.Start({"--address=/two.test/127.0.0.6", "--address=/one.test/127.0.0.9", "--local=/test/"},
                        folders.MakeDirectory("b")));
    Set(Properties::CM_PROP_DNS_METHOD, "2");
    Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
    Set(Properties::CM_PROP_DNS_PRIMARY_PORT, std::to_string(primary.Port()));
    Set(Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "127.0.0.1");
    Set(Properties::CM_PROP_DNS_SECONDARY_PORT, std::to_string(secondary.Port()));
    ASSERT_EQ(Connectivity().Start(), OK);
    EXPECT_EQ(DNSResolver::getMethod(), DNSResolver::METHOD_CONFIGURED);

    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.lookup(L"one.test", address), OK);
    EXPECT_EQ(Str(address), "127.0.0.5");
    // Known to the secondary only: the resolver moves on to the second entry.
    EXPECT_EQ(resolver.lookup(L"two.test", address), OK);
    EXPECT_EQ(Str(address), "127.0.0.6");
    EXPECT_EQ(resolver.lookup(L"one.test", address), OK);
    EXPECT_EQ(Str(address), "127.0.0.9");

    // Every login chooses again: the first entry answers first once more.
    ASSERT_EQ(Connectivity().Start(), OK);
    EXPECT_EQ(resolver.lookup(L"one.test", address), OK);
    EXPECT_EQ(Str(address), "127.0.0.5");
}

TEST_F(ConnectivityManagerTest, EmptyPrimaryAddressStillGivesTwoEntries)
{
    TempEnvironment folders;
    DnsmasqServer secondary;
    ASSERT_TRUE(
        secondary.Start({"--address=/two.test/127.0.0.6", "--local=/test/"}, folders.MakeDirectory("b")));
    Set(Properties::CM_PROP_DNS_METHOD, "2");
    Set(Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "127.0.0.1");
    Set(Properties::CM_PROP_DNS_SECONDARY_PORT, std::to_string(secondary.Port()));
    ASSERT_EQ(Connectivity().configureNameservers(), OK);
    // The empty first entry gives the SIP layer no server; the second entry is the configured one.
    EXPECT_FALSE(DNSResolver::isNameServerSet());
    ASSERT_TRUE(DNSResolver::rotateNameServer());
    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.lookup(L"two.test", address), OK);
    EXPECT_EQ(Str(address), "127.0.0.6");
}

TEST_F(ConnectivityManagerTest, RefusedServersFailTheStart)
{
    Set(Properties::CM_PROP_DNS_METHOD, "2");
    Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "dns.invalid");
    Set(Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "127.0.0.1");
    log->Clear();
    // At login (which needs a MAC address) or on its own.
    const CLStatusCode status =
        MachineMac().empty() ? Connectivity().configureNameservers() : Connectivity().Start();
    EXPECT_EQ(status, zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DNS_CONFIGURATION));
    EXPECT_TRUE(log->Has(LogLevel::Warning, "configureNameservers", "Unable to setup DNS servers!"));
    EXPECT_FALSE(DNSResolver::isNameServerSet());
}

TEST_F(ConnectivityManagerTest, SystemResolverMethods)
{
    const struct
    {
        const char* stored;
        bool warned;
    } cases[] = {{"1", false}, {"7", true}, {"-1", true}};
    for (const auto& c : cases)
    {
        // A configured server first, so that a change of method shows.
        Set(Properties::CM_PROP_DNS_METHOD, "2");
        Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
        Set(Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "127.0.0.1");
        ASSERT_EQ(Connectivity().configureNameservers(), OK);
        Set(Properties::CM_PROP_DNS_METHOD, c.stored);
        log->Clear();
        EXPECT_EQ(Connectivity().configureNameservers(), OK) << c.stored;
        EXPECT_EQ(DNSResolver::getMethod(), DNSResolver::METHOD_SYSTEM) << c.stored;
        EXPECT_EQ(log->Has(LogLevel::Warning, "configureNameservers",
                           "Unknown DNS resolver type. Defaulting to System DNS!"),
                  c.warned)
            << c.stored;
        EXPECT_EQ(
            log->Has(LogLevel::Debug, "configureNameservers", "Setting Default System DNS as resolver!"),
            !c.warned)
            << c.stored;
        // The system method hands names on unresolved, to the system's own resolver.
        DNSResolver resolver;
        CLString address;
        EXPECT_EQ(resolver.lookup(L"anything.test", address), OK) << c.stored;
        EXPECT_EQ(Str(address), "anything.test") << c.stored;
    }
}

TEST_F(ConnectivityManagerTest, DefaultGatewayMethod)
{
    const std::string gateway = MachineGateway();
    // No stored method, and a text that is not a number, both read as 0.
    const struct
    {
        const char* stored;
    } cases[] = {{nullptr}, {"gateway"}};
    for (const auto& c : cases)
    {
        Set(Properties::CM_PROP_DNS_METHOD, "1");
        ASSERT_EQ(Connectivity().configureNameservers(), OK);
        if (c.stored != nullptr)
            Set(Properties::CM_PROP_DNS_METHOD, c.stored);
        else
            Unset(Properties::CM_PROP_DNS_METHOD);
        log->Clear();
        const CLStatusCode status = Connectivity().configureNameservers();
        EXPECT_EQ(DNSResolver::getMethod(), DNSResolver::METHOD_DEFAULT_GATEWAY);
        if (gateway.empty())
        {
            EXPECT_EQ(status, zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_NO_DEFAULT_GATEWAY));
            EXPECT_TRUE(
                log->Has(LogLevel::Error, "configureNameservers",
                         "An error has occurred while retrieving the systems default gateway address!"));
            continue;
        }
        // The gateway becomes the name server; no query is sent to it here.
        EXPECT_EQ(status, OK);
        EXPECT_TRUE(DNSResolver::isNameServerSet());
        EXPECT_TRUE(log->Has(LogLevel::Debug, "configureNameservers",
                             "Setting Default System Gateway '" + gateway + "' as resolver!"));
    }
}

TEST_F(ConnectivityManagerTest, LogoutAbortsTheTrackedRequestsOnly)
{
    ResponseRecorder responses;
    rig.communicator->Events().ConnectEvent(&responses, HTTPResponseEvent::EventType);
    EXPECT_EQ(Connectivity().abortActiveRequests(), zel::makeCLStatusCode(zel::SC_NOT_FOUND));

    TempEnvironment folders;
    HttpsServer server;
    ASSERT_TRUE(server.Start(folders.MakeDirectory("https")));
    HttpsServer::Response stalled;
    stalled.body = "late";
    stalled.delayMs = 60000;
    ASSERT_TRUE(server.SetResponse("GET", "/stall", stalled));
    HttpsServer::Response quick;
    quick.body = "done";
    ASSERT_TRUE(server.SetResponse("GET", "/quick", quick));
    Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, server.CaCertPath());
    const CLString stallUrl = Text(server.BaseUrl() + "/stall");

    HTTPSession session;
    std::unique_ptr<HTTPHelper> running(Connectivity().CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> finished(Connectivity().CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> untracked(Connectivity().CreateHTTPHelper(false));
    int id = 0;
    ASSERT_TRUE(running->MakeAsyncRequest(session, stallUrl, CLString(), CLString(), id, 3));
    ASSERT_TRUE(untracked->MakeAsyncRequest(session, stallUrl, CLString(), CLString(), id, 3));
    finished->MakeRequest(session, Text(server.BaseUrl() + "/quick"), CLString(), CLString(), 3);
    ASSERT_EQ(responses.StatusesOf(finished->GetRequestID()), std::vector<int>{200});
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 3; }, 20000));

    log->Clear();
    EXPECT_EQ(Connectivity().abortActiveRequests(), OK);
    EXPECT_TRUE(log->Has(LogLevel::Debug, "abortActiveRequests", "Aborted 2 HttpHelper(s) successfully!"));
    EXPECT_EQ(responses.StatusesOf(running->GetRequestID()), std::vector<int>{0});
    EXPECT_EQ(responses.StatusesOf(finished->GetRequestID()), std::vector<int>{200});
    EXPECT_TRUE(responses.StatusesOf(untracked->GetRequestID()).empty());

    // Aborted wrappers stay tracked until their owners delete them.
    EXPECT_EQ(Connectivity().abortActiveRequests(), OK);
    EXPECT_EQ(Connectivity().Stop(), OK);
    EXPECT_TRUE(log->Has(LogLevel::Warning, "Stop", "Not all HTTP helpers were destroyed"));
    EXPECT_EQ(Connectivity().abortActiveRequests(), zel::makeCLStatusCode(zel::SC_NOT_FOUND));

    const int untrackedId = untracked->GetRequestID();
    untracked.reset();
    EXPECT_EQ(responses.StatusesOf(untrackedId), std::vector<int>{0});
    running.reset();
    finished.reset();
    rig.communicator->Events().DisconnectEvent(&responses, HTTPResponseEvent::EventType);
}

TEST_F(ConnectivityManagerTest, DeletedWrappersLeaveTheTrackedSet)
{
    std::unique_ptr<HTTPHelper> first(Connectivity().CreateHTTPHelper(true));
    std::unique_ptr<HTTPHelper> untracked(Connectivity().CreateHTTPHelper(false));
    // A wrapper without a request answers false: nothing is counted as aborted.
    log->Clear();
    EXPECT_EQ(Connectivity().abortActiveRequests(), OK);
    EXPECT_EQ(log->Count(LogLevel::Debug), 0);
    first.reset();
    EXPECT_EQ(Connectivity().abortActiveRequests(), zel::makeCLStatusCode(zel::SC_NOT_FOUND));
    EXPECT_EQ(Connectivity().Stop(), OK);
    EXPECT_EQ(log->Count(LogLevel::Warning), 0);
}

TEST_F(ConnectivityManagerTest, DigestCalculatorLivesInTheCoordinatorsSlot)
{
    FixedDigest calculator;
    SipCoordinator* coordinator = SipCoordinator::Instance(false);
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(Connectivity().GetDigestRspCalculator(), nullptr);
    Connectivity().SetDigestRspCalculator(&calculator);
    EXPECT_EQ(Connectivity().GetDigestRspCalculator(), &calculator);
    EXPECT_EQ(coordinator->m_digestCalculator.load(), &calculator);
    Connectivity().SetDigestRspCalculator(nullptr);
    EXPECT_EQ(coordinator->m_digestCalculator.load(), nullptr);

    // Without a coordinator there is no slot: nothing is stored or returned.
    ASSERT_TRUE(SipCoordinator::DeleteInstance());
    Connectivity().SetDigestRspCalculator(&calculator);
    EXPECT_EQ(Connectivity().GetDigestRspCalculator(), nullptr);
    ASSERT_NE(SipCoordinator::Instance(true), nullptr);
    EXPECT_EQ(Connectivity().GetDigestRspCalculator(), nullptr);
}

TEST_F(ConnectivityManagerTest, TrackedWrapperMayOutliveTheService)
{
    std::unique_ptr<HTTPHelper> afterStop(Connectivity().CreateHTTPHelper(true));
    EXPECT_EQ(Connectivity().Stop(), OK);
    std::unique_ptr<HTTPHelper> afterDestruction(Connectivity().CreateHTTPHelper(true));
    // The service goes with the Communicator; deleting its wrappers afterwards touches nothing of it.
    rig.Drop();
    afterStop.reset();
    afterDestruction.reset();
}
