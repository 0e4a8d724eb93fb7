// A new published address of the registered account's transports and media: the REGISTER
// refresh and the next call carry it in their Contact and SDP, as kamailio and sipp see them,
// and the call still works through it.
#include "PeerFiles.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

class ZsuaAddressRefreshTest : public ZsuaCallFixture
{
protected:
    // The REGISTER requests kamailio has seen so far.
    std::vector<KamailioServer::Request> Registers() const { return kamailio_.Requests("REGISTER"); }
};

TEST_F(ZsuaAddressRefreshTest, PublishedAddressReachesContactAndSdp)
{
    EXPECT_EQ(sipua::kInvalidOperation, sipua::zel_pjsua_transport_publish_address("127.0.0.2"));
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    zsua_set_reg_timeout(10, 1); // refreshed after 5 s
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                          kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 0,
                                          nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
    std::vector<KamailioServer::Request> registers = Registers();
    ASSERT_FALSE(registers.empty());
    std::string port = std::to_string(registers.back().sourcePort);
    EXPECT_NE(std::string::npos, registers.back().contact.find("127.0.0.1:" + port))
        << registers.back().contact;

    ASSERT_EQ(sipua::kSuccess, sipua::zel_pjsua_transport_publish_address("127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return Registers().size() > registers.size(); }, kWaitMs));
    std::string refreshed = Registers().back().contact;
    EXPECT_NE(std::string::npos, refreshed.find("127.0.0.2:" + port)) << refreshed;

    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(callee.Start(PeerFile("uas.xml"), {"-m", "1"}, environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.MessageTrace();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();

    std::vector<KamailioServer::Request> invites = kamailio_.Requests("INVITE");
    ASSERT_FALSE(invites.empty());
    EXPECT_NE(std::string::npos, invites[0].contact.find("127.0.0.2:" + port)) << invites[0].contact;
    std::string trace = callee.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find("c=IN IP4 127.0.0.2")) << trace;
}

} // namespace
