// Test fixture of the subscription tests: kamailio with the user alice, whose centrex and
// feature-event requests go to a sipp application server running a scenario of tests/data; the
// user agent initialised with the recording callback table (or another) and registered as alice.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "KamailioServer.h"
#include "SippProcess.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

inline constexpr int kWaitMs = 8000;

inline std::string DataFile(const std::string& name)
{
    return std::string(BREVON_TEST_DATA_DIR) + "/" + name;
}

// kamailio with alice, whose centrex and feature-event requests go to a sipp application server.
class ZsuaSubscriptionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        std::string hosts = environment_.File("hosts");
        std::ofstream(hosts) << "127.0.0.1 sip.test\n";
        settings_.dnsHostsFile = hosts;
        settings_.timerT1Ms = 100;
    }

    void TearDown() override
    {
        zsua_disconnect();
        WaitUntil(ApiClosed, 10000);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // Starts the application server with |scenario| and kamailio in front of it, then registers
    // alice with |table| (the recorder's when null).
    void Start(const std::string& scenario, const zsua_callbacks* table = nullptr)
    {
        server_.SetTimeoutSeconds(30);
        ASSERT_TRUE(server_.Start(DataFile(scenario), {"-m", "1"}, environment_.MakeDirectory("as")));
        KamailioServer::Options options;
        options.users = {{"alice", "alicepw"}};
        options.applicationServer = "127.0.0.1:" + std::to_string(server_.Port());
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
        sipua::SetStackSettings(settings_);
        zsua_callbacks recorder = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(table ? table : &recorder));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test",
                                              L"127.0.0.1", kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP,
                                              L"PCMU\tPCMA", 0, nullptr, 0, nullptr, nullptr));
        ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
        ASSERT_EQ(DEVICE_CONNECTED, ZsuaRecorder::Instance().Events("connection")[0].state);
    }

    // The messages of the trace that begin with |start|, each up to the next message.
    std::vector<std::string> Messages(const std::string& start) const
    {
        std::string trace = server_.MessageTrace();
        std::vector<std::string> found;
        for (std::size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1))
        {
            std::size_t end = trace.find("-----------------------------------------------", at);
            found.push_back(trace.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
        return found;
    }

    // The API's log lines so far, for failure messages.
    static std::string Logs()
    {
        std::string text;
        for (const auto& line : ZsuaRecorder::Instance().Logs())
            text +=
                std::to_string(line.first) + " " + std::string(line.second.begin(), line.second.end()) + "\n";
        return text;
    }

    TempEnvironment environment_;
    SippProcess server_;
    KamailioServer kamailio_;
    sipua::StackSettings settings_;
};
