// An account without a SIP password registers with kamailio: the SIP layer's digest challenge is
// answered by the operator's digest service, and only for the account's own realm.
#include "KamailioServer.h"
#include "LoginTestRig.h"
#include "Properties.h"
#include "SipCoordinator.h"
#include "WaitFor.h"
#include "zsua.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace LoginTestRig;

namespace
{
const std::string servicePath = "/KV-UK/LoginService";

class ConnectionRecorder : public Connection::StateCallback
{
public:
    void OnConnectionState(zsua_connection_state state, int lastStatus, const void*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.emplace_back(state, lastStatus);
    }
    std::vector<std::pair<int, int>> States()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
    std::mutex lock;
    std::vector<std::pair<int, int>> states;
};

class RemoteDigestRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Run("KV-UK"));
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")));
        HttpsServer::Response login;
        login.body =
            SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
                       "</SIPIdentity></LoginPCClientTO></Results>");
        rig.server.SetResponse("POST", servicePath, login);
        ASSERT_EQ(rig.Start("alice", "web-pw"), CLStatusCode());
        HttpsServer::Response computing;
        computing.digestPassword = "sip-pw";
        rig.server.SetResponse("POST", servicePath, computing);
        coordinator = SipCoordinator::Instance();
        ASSERT_NE(coordinator, nullptr);
        coordinator->m_connectionCallback = &recorder;
    }
    void TearDown() override
    {
        zsua_unregister();
        if (coordinator != nullptr)
            coordinator->m_connectionCallback = nullptr;
    }
    zsua_error Register()
    {
        return zsua_register(L"alice", L"alice@sip.test", L"", L"sip.test", L"127.0.0.1",
                             static_cast<unsigned>(kamailio.UdpPort()), 0, ZSUA_TRANSPORT_UDP, L"PCMU PCMA",
                             0, nullptr, 0, nullptr, nullptr);
    }
    size_t Requests() { return rig.server.Requests().size(); }

    Rig rig;
    KamailioServer kamailio;
    ConnectionRecorder recorder;
    SipCoordinator* coordinator = nullptr;
};

// One SIP layer per process run: both registrations share it.
TEST_F(RemoteDigestRegistrationTest, TheComputingServiceAnswersOnlyTheAccountsRealm)
{
    size_t before = Requests();
    ASSERT_EQ(Register(), ZSUA_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return !recorder.States().empty(); }, 15000));
    EXPECT_EQ(recorder.States().front(), std::make_pair(static_cast<int>(DEVICE_CONNECTED), 200));
    EXPECT_GE(Requests(), before + 1);

    zsua_unregister();
    ASSERT_TRUE(WaitUntil([&] { return recorder.States().size() >= 2; }, 15000));
    rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "other.test");
    const size_t seen = recorder.States().size();
    before = Requests();
    ASSERT_EQ(Register(), ZSUA_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return recorder.States().size() > seen; }, 15000));
    EXPECT_EQ(recorder.States()[seen], std::make_pair(static_cast<int>(DEVICE_DISCONNECTED), 401));
    EXPECT_EQ(Requests(), before);
}

// A SIP identity with its domain: the client puts the whole identity into the Authorization header
// and sends the service only its user part, so the service must compute with the account's own
// digest user name. A response computed over the user part alone is refused by the registrar.
TEST_F(RemoteDigestRegistrationTest, AnIdentityWithItsDomainIsAnsweredForTheWholeUserName)
{
    const struct
    {
        const char* digestUser;
        int status;
    } cases[] = {{"alice@sip.test", 200}, {"", 401}};
    for (const auto& c : cases)
    {
        HttpsServer::Response computing;
        computing.digestPassword = "sip-pw";
        computing.digestUser = c.digestUser;
        rig.server.SetResponse("POST", servicePath, computing);
        const size_t seen = recorder.States().size();
        const size_t before = Requests();
        ASSERT_EQ(zsua_register(L"alice@sip.test", L"alice@sip.test", L"", L"sip.test", L"127.0.0.1",
                                static_cast<unsigned>(kamailio.UdpPort()), 0, ZSUA_TRANSPORT_UDP,
                                L"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr),
                  ZSUA_SUCCESS);
        ASSERT_TRUE(WaitUntil([&] { return recorder.States().size() > seen; }, 15000)) << c.digestUser;
        EXPECT_EQ(recorder.States()[seen].second, c.status) << c.digestUser;
        ASSERT_GT(Requests(), before);
        const std::string body = rig.server.Requests().back().body;
        EXPECT_NE(body.find("<SIPIdentity>alice</SIPIdentity>"), std::string::npos) << body;
        EXPECT_NE(body.find("<realm>sip.test</realm>"), std::string::npos) << body;
        EXPECT_NE(body.find("<uri>sip:sip.test</uri>"), std::string::npos) << body;
        const auto registers = kamailio.Requests("REGISTER");
        ASSERT_FALSE(registers.empty());
        if (recorder.States()[seen].first == DEVICE_CONNECTED)
        {
            const size_t connected = recorder.States().size();
            zsua_unregister();
            ASSERT_TRUE(WaitUntil([&] { return recorder.States().size() > connected; }, 15000));
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
