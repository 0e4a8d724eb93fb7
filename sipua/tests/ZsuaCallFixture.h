// Test fixture of the call tests: a kamailio registrar with the users alice and bob on
// 127.0.0.1, the user agent initialised with the recording callback table and registered as
// alice, and sipp peers with the scenarios of tests/data.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "FreePort.h"
#include "KamailioServer.h"
#include "SippProcess.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

inline std::string CallDataFile(const std::string& name)
{
    return std::string(BREVON_TEST_DATA_DIR) + "/" + name;
}

class ZsuaCallFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 8000;

    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        std::string hosts = environment_.File("hosts");
        std::ofstream(hosts) << "127.0.0.1 sip.test\n";
        settings_.dnsHostsFile = hosts;
        settings_.timerT1Ms = 100;
        KamailioServer::Options options;
        options.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}, {"dave", "davepw"}};
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
    }

    void TearDown() override
    {
        zsua_disconnect();
        WaitUntil(ApiClosed, 10000);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // Initialises the API with |table| (the recorder's by default) and registers alice with the
    // codec list |codecs|.
    void RegisterAlice(const zsua_callbacks* table = nullptr, const wchar_t* codecs = L"PCMU\tPCMA")
    {
        sipua::SetStackSettings(settings_);
        zsua_callbacks recorder = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(table ? table : &recorder));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test",
                                              L"127.0.0.1", kamailio_.UdpPort(), dtmfMode_,
                                              ZSUA_TRANSPORT_UDP, codecs, 0, nullptr, 0, nullptr, nullptr));
        ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
        ASSERT_EQ(DEVICE_CONNECTED, ZsuaRecorder::Instance().Events("connection")[0].state);
    }

    // baresip as bob at the proxy, answering at once, in the folder "baresip"; his microphone a
    // 1 kHz tone of |toneSeconds|.
    bool StartBob(BaresipPeer& bob, int toneSeconds)
    {
        BaresipPeer::Options options;
        options.proxyPort = kamailio_.UdpPort();
        options.toneSeconds = toneSeconds;
        return bob.Start(options, environment_.MakeDirectory("baresip"));
    }

    // A sipp callee with a scenario of tests/data, answering |calls| calls.
    void StartCallee(SippProcess& sipp, const std::string& scenario, int calls = 1,
                     const std::string& folder = "sipp-callee")
    {
        sipp.SetTimeoutSeconds(20);
        ASSERT_TRUE(sipp.Start(CallDataFile(scenario), {"-m", std::to_string(calls)},
                               environment_.MakeDirectory(folder)));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(sipp.Port()); }, 5000)) << sipp.LogText();
    }

    std::wstring CalleeUri(const SippProcess& sipp) const
    {
        return L"sip:bob@127.0.0.1:" + std::to_wstring(sipp.Port());
    }

    // A sipp caller |callerName| that calls alice through the proxy with the header line |answerMode|.
    void StartCaller(SippProcess& sipp, const std::string& answerMode,
                     const std::string& callerName = "carol", const std::string& folder = "sipp-caller")
    {
        sipp.SetTimeoutSeconds(20);
        ASSERT_TRUE(sipp.Start(CallDataFile("uac-to-agent.xml"),
                               {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s",
                                callerName, "-key", "callee", "alice", "-key", "answer_mode", answerMode},
                               environment_.MakeDirectory(folder)));
    }

    // The proxy relays with several workers: requests sent in quick succession may overtake
    // each other, so a test leaves the peer a moment between the steps of a call.
    static void Settle() { usleep(300000); }

    static bool WaitState(int line, int state, int nth = 1)
    {
        return ZsuaRecorder::Instance().WaitForCallState(line, state, kWaitMs, nth);
    }

    TempEnvironment environment_;
    KamailioServer kamailio_;
    int dtmfMode_ = 0; // the DTMF mode RegisterAlice registers with
    sipua::StackSettings settings_;
};
