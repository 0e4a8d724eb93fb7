// Call media while the registration runs through real dante: the offer's RTP port, one UDP
// association per stream from the RTP and the RTCP port, their end with the call's media, and
// direct media from port 15350 once SOCKS is off.
#include <gtest/gtest.h>

#include <string>

#include "DanteServer.h"
#include "PeerFiles.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

class ZsuaSocksMediaTest : public ZsuaCallFixture
{
protected:
    std::size_t Associations()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::SocksManager* manager = sipua::internal_data.socksManager;
        return manager ? manager->MediaAssociationCount() : 0;
    }

    // Calls a sipp callee that echoes our RTP; the SDP our INVITE carried.
    std::string CallEchoingCallee(const std::string& folder, int nth)
    {
        SippProcess callee;
        callee.SetTimeoutSeconds(20);
        EXPECT_TRUE(
            callee.Start(PeerFile("uas.xml"), {"-m", "1", "-rtp_echo"}, environment_.MakeDirectory(folder)));
        EXPECT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
        EXPECT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        EXPECT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, nth)) << callee.ErrorTrace();
        if (sipua::internal_data.socksActive)
        {
            // Both associations answer while the call runs; its media stop ends them.
            EXPECT_TRUE(WaitUntil([&] { return Associations() == 2; }, 5000));
        }
        Settle();
        EXPECT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
        EXPECT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED, nth));
        EXPECT_TRUE(WaitUntil([&] { return Associations() == 0; }, 3000));
        return callee.MessageTrace();
    }

    DanteServer dante_;
};

TEST_F(ZsuaSocksMediaTest, MediaThroughDanteThenDirectOnceOff)
{
    if (!dante_.Start(environment_.MakeDirectory("dante")))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    std::wstring user(dante_.User().begin(), dante_.User().end());
    std::wstring password(dante_.Password().begin(), dante_.Password().end());
    ASSERT_EQ(ZSUA_SUCCESS,
              zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                            kamailio_.TcpPort(), 0, ZSUA_TRANSPORT_TCP, L"PCMU", 1, L"127.0.0.1",
                            static_cast<unsigned>(dante_.Port()), user.c_str(), password.c_str()));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
    ASSERT_EQ(DEVICE_CONNECTED, ZsuaRecorder::Instance().Events("connection")[0].state);

    std::string trace = CallEchoingCallee("sipp-socks", 1);
    EXPECT_NE(trace.find("m=audio 4000 "), std::string::npos) << trace;
    std::string log = dante_.LogText();
    EXPECT_NE(log.find("udp/udpassociate"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1.4000"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1.4001"), std::string::npos) << log;

    // Unregistering turns SOCKS off: the next call's media is direct again.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, kWaitMs));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                          kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0,
                                          nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 3, kWaitMs));
    trace = CallEchoingCallee("sipp-direct", 2);
    EXPECT_NE(trace.find("m=audio 15350 "), std::string::npos) << trace;
}

} // namespace
