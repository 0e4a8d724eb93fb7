// Process exit without zsua_disconnect: an application that initialises (and registers) and
// then returns from main ends at once; the library's threads never hold the exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "KamailioServer.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

const char* const kModeVariable = "BREVON_ZSUA_EXIT_MODE";
const char* const kPortVariable = "BREVON_ZSUA_EXIT_REGISTRAR_PORT";
const char* const kHostsVariable = "BREVON_ZSUA_EXIT_HOSTS";
const char* const kReturning = "child: returning from main";

std::string OwnProgram()
{
    char path[4096] = {};
    ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The child's body, run only inside the child process (started by the test below): it leaves
// the API open and returns, so that gtest's main returns with the library still running.
TEST(ZsuaExitChild, DISABLED_InitialisesAndReturnsWithoutDisconnect)
{
    std::string mode = Variable(kModeVariable);
    ASSERT_FALSE(mode.empty()) << "run by ZsuaExitTest only";
    sipua::StackSettings settings;
    settings.dnsHostsFile = Variable(kHostsVariable);
    settings.timerT1Ms = 100;
    sipua::SetStackSettings(settings);
    zsua_callbacks table = ZsuaRecorder::Table();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    if (mode == "registered")
    {
        unsigned port = static_cast<unsigned>(std::stoi(Variable(kPortVariable)));
        ASSERT_EQ(ZSUA_SUCCESS,
                  zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", port, 0,
                                ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 0, nullptr, 0, nullptr, nullptr));
        ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, 8000));
        ASSERT_EQ(DEVICE_CONNECTED, ZsuaRecorder::Instance().Events("connection")[0].state);
    }
    std::printf("%s\n", kReturning);
    std::fflush(stdout);
}

TEST(ZsuaExitTest, ProcessThatReturnsFromMainWithoutDisconnectEndsWithinASecond)
{
    TempEnvironment environment;
    std::string hosts = environment.File("hosts");
    std::ofstream(hosts) << "127.0.0.1 sip.test\n";
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "alicepw"}};
    ASSERT_TRUE(kamailio.Start(options, environment.MakeDirectory("kamailio"))) << kamailio.LogText();

    for (const std::string mode : {"initialised", "registered"})
    {
        SCOPED_TRACE(mode);
        ChildProcess child;
        ASSERT_TRUE(
            child.Start({OwnProgram(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=ZsuaExitChild.DISABLED_InitialisesAndReturnsWithoutDisconnect"},
                        environment.File("child-" + mode + ".log"),
                        {{kModeVariable, mode},
                         {kPortVariable, std::to_string(kamailio.UdpPort())},
                         {kHostsVariable, hosts}}));
        ASSERT_TRUE(WaitForLogLine(child, kReturning, 15000)) << child.LogText();
        EXPECT_EQ(0, child.Wait(1000)) << child.LogText();
    }
}

} // namespace
