// Call media while the registration runs through real dante: the offer's RTP port from 4000 on,
// one UDP association per stream from the RTP and the RTCP port, their end with the call's media,
// direct media from the first direct RTP port once SOCKS is off, a tone echoed back to us through the relay,
// and the forced end of every SIP transport.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CallTap.h"
#include "DanteServer.h"
#include "MediaTransport.h"
#include "PeerFiles.h"
#include "SoxAudio.h"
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

    // The RTP port of the first offer in |trace| (ours: sipp received it first); 0 when none.
    // Parallel tests may hold the first ports of a range: the slot then moves on by 2.
    static int OfferedPort(const std::string& trace)
    {
        std::smatch match;
        return std::regex_search(trace, match, std::regex("m=audio ([0-9]+) ")) ? std::stoi(match[1]) : 0;
    }

    // Initialises the API and registers alice over TCP through dante.
    void RegisterThroughDante()
    {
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
    }

    DanteServer dante_;
};

TEST_F(ZsuaSocksMediaTest, MediaThroughDanteThenDirectOnceOff)
{
    if (!dante_.Start(environment_.MakeDirectory("dante")))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_NO_FATAL_FAILURE(RegisterThroughDante());

    std::string trace = CallEchoingCallee("sipp-socks", 1);
    int port = OfferedPort(trace);
    EXPECT_GE(port, 4000) << trace;
    EXPECT_LT(port, 4200) << trace;
    std::string log = dante_.LogText();
    EXPECT_NE(log.find("udp/udpassociate"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1." + std::to_string(port)), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1." + std::to_string(port + 1)), std::string::npos) << log;

    // Unregistering turns SOCKS off: the next call's media is direct again.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, kWaitMs));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                          kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0,
                                          nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 3, kWaitMs));
    trace = CallEchoingCallee("sipp-direct", 2);
    port = OfferedPort(trace);
    EXPECT_GE(port, sipua::FirstDirectRtpPort()) << trace;
    EXPECT_LT(port, sipua::FirstDirectRtpPort() + 200) << trace;
}

// The call's RTP goes out through dante's relay to a callee that echoes it; the echo comes back
// through the relay: a 440 Hz tone played into the call is what the call receives.
TEST_F(ZsuaSocksMediaTest, ToneEchoedThroughDanteReturnsToTheCall)
{
    if (!dante_.Start(environment_.MakeDirectory("dante")))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_NO_FATAL_FAILURE(RegisterThroughDante());
    std::string tone = environment_.File("tone440.wav");
    ASSERT_TRUE(MakeToneWav(tone, 440, 10));
    SippProcess callee;
    callee.SetTimeoutSeconds(30);
    ASSERT_TRUE(
        callee.Start(PeerFile("uas.xml"), {"-m", "1", "-rtp_echo"}, environment_.MakeDirectory("sipp")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    ASSERT_TRUE(WaitUntil([&] { return Associations() == 2; }, 20000));
    CallTap tap;
    std::string recording = environment_.File("echo.wav");
    ASSERT_TRUE(tap.Attach(0, tone, recording));
    usleep(3000000);
    tap.Detach();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));

    auto heard = RoughFrequency(recording);
    ASSERT_TRUE(heard.has_value()) << dante_.LogText();
    EXPECT_NEAR(440.0, *heard, 30.0);
    // The media went through dante: two associations, and the relay's traffic in its log.
    std::string log = dante_.LogText();
    EXPECT_NE(log.find("udp/udpassociate"), std::string::npos) << log;
}

// Forced end of the SIP transports: the running call ends, the account's registration ends with
// it, and every entry of the transport table is empty.
TEST_F(ZsuaSocksMediaTest, DestroyingTheSipTransportsEndsCallsAndRegistration)
{
    if (!dante_.Start(environment_.MakeDirectory("dante")))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_NO_FATAL_FAILURE(RegisterThroughDante());
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        callee.Start(PeerFile("uas.xml"), {"-m", "1", "-rtp_echo"}, environment_.MakeDirectory("sipp")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        ASSERT_NE(nullptr, sipua::internal_data.socksManager);
        EXPECT_EQ(sipua::kSuccess, sipua::internal_data.socksManager->pjsua_socks_destroy_sip_transports());
        for (int id = 0; id < sipua::SipStack::kMaxTransports; ++id)
            EXPECT_FALSE(sipua::internal_data.stack->TransportExists(id)) << id;
    }
    EXPECT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, 15000));
    EXPECT_EQ(DEVICE_DISCONNECTED, ZsuaRecorder::Instance().Events("connection")[1].state);
    // The registration's end took SOCKS down.
    EXPECT_TRUE(WaitUntil(
        []
        {
            sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
            return !sipua::internal_data.socksActive;
        },
        5000));
}

} // namespace
