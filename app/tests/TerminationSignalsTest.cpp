// A desktop's logout or shutdown (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) end a
// logged-in program as its Quit does: the call under way (baresip calling it) is ended and goes to
// the history, the registration is taken back, the single-instance objects go, and the exit code
// is 0. The program itself runs, logged in through the lab operator file at kamailio.
#include "BaresipPeer.h"
#include "ChildProcess.h"
#include "ConfigurationManager.h"
#include "HttpsServer.h"
#include "KamailioServer.h"
#include "LoginTestRig.h"
#include "OperatorFile.h"
#include "OperatorTestRig.h"
#include "PeerFiles.h"
#include "StorageTestEnvironment.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

namespace
{

struct SignalCase
{
    int number;
    const char* name;
};

class TerminationSignalsTest : public ::testing::TestWithParam<SignalCase>
{
protected:
    void SetUp() override
    {
        TempEnvironment& environment = m_rig.environment;
        KamailioServer::Options registrar;
        registrar.users = {{"alice", "sip-pw"}, {"bob", "bobpw"}};
        ASSERT_TRUE(m_registrar.Start(registrar, environment.MakeDirectory("registrar")))
            << m_registrar.LogText();
        BaresipPeer::Options bob;
        bob.proxyPort = m_registrar.UdpPort();
        ASSERT_TRUE(m_bob.Start(bob, environment.MakeDirectory("baresip"))) << m_bob.LogText();
        ASSERT_TRUE(m_server.Start(environment.MakeDirectory("server")));
        HttpsServer::Response login;
        login.body = LoginTestRig::SoapAnswer(
            "<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
            "</SIPIdentity><SIPPassword>sip-pw</SIPPassword></LoginPCClientTO></Results>");
        m_server.SetResponse("POST", "/KV-UK/LoginService", login);
        OperatorFile::LabValues values;
        values.httpsPort = m_server.Port();
        values.caCertPath = m_server.CaCertPath();
        values.sipPort = m_registrar.UdpPort();
        auto file = OperatorFile::Lab(environment.MakeDirectory("lab"), values);
        ASSERT_TRUE(file);
        m_arguments = {"-config", file->Path(), "-opCo", "KV-UK"};

        // As an earlier run leaves it: the first-run answers, and alice's credentials kept with
        // the automatic login on.
        environment.MakeDirectory("home/.config/zel-software");
        ASSERT_TRUE(
            WriteTextFile(environment.File("home/.config/zel-software/KorvaneBrevon.conf"),
                          "[General]\nInstallOperator=1\nInstallLanguage=en_GB\nAcceptedEulaVersion=1\n"));
        ASSERT_EQ(m_rig.Run(m_arguments), CLStatusCode());
        ConfigurationManager& configuration = *m_rig.Configuration();
        ASSERT_EQ(configuration.AddLoginHistoryEntry(L"alice", L"web-pw"), ConfigurationManager::RESULT_OK);
        configuration.SetPropertyValue(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
        m_rig.Drop();
    }

    std::string LogText() const
    {
        return ReadTextFile(m_rig.environment.File("home/.local/share/Korvane Brevon/brevon.log"));
    }
    // Starts the program; it lasts until it ends or the test stops it.
    bool StartProgram(ChildProcess& program, const std::vector<std::string>& extra, const std::string& log)
    {
        std::vector<std::string> argv = {BREVON_PROGRAM};
        argv.insert(argv.end(), m_arguments.begin(), m_arguments.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        return program.Start(argv, m_rig.environment.File(log), {{"QT_QPA_PLATFORM", "offscreen"}});
    }
    std::vector<KamailioServer::Request> AliceRegisters() const
    {
        std::vector<KamailioServer::Request> registers;
        for (const KamailioServer::Request& request : m_registrar.Requests())
            if (request.method == "REGISTER" && request.fromUser == "alice")
                registers.push_back(request);
        return registers;
    }
    // The calls of the history, read from alice's database behind the program's back.
    long long HistoryRows() const
    {
        const std::string data = m_rig.environment.File("home/.local/share/Korvane Brevon");
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data, ignored))
            if (entry.path().filename() == "user_SNAPSHOT_2.db3")
            {
                SqliteFile database(entry.path().string());
                return database.Number("SELECT COUNT(*) FROM HISTORY");
            }
        return -1;
    }

    OperatorTestRig::Rig m_rig;
    KamailioServer m_registrar;
    BaresipPeer m_bob;
    HttpsServer m_server;
    std::vector<std::string> m_arguments;
};

TEST_P(TerminationSignalsTest, LogsOutEndsTheCallAndLeavesNoSingleInstanceObject)
{
    ChildProcess program;
    ASSERT_TRUE(StartProgram(program, {}, "program.log"));
    ASSERT_TRUE(WaitUntil(
        [&] { return LogText().find("state changed to STATE_STARTED") != std::string::npos; }, 60000))
        << program.LogText() << LogText();

    // bob calls; the program rings.
    ASSERT_TRUE(m_bob.Dial("sip:alice@sip.test")) << m_bob.LogText();
    ASSERT_TRUE(m_bob.WaitForEvent("CALL_RINGING", 20000)) << m_bob.LogText() << LogText();

    // The single-instance guard's names, in the user's runtime folder.
    const std::string runtime = m_rig.environment.File("runtime");
    const std::string uid = std::to_string(::getuid());
    const std::string keyFile = runtime + "/7F0A8A7A-5578-4BFE-A3E7-B749C1253DB1-" + uid;
    const std::string socket = runtime + "/C44D1ABF-8A9A-4D33-ABBD-CCCE1FECC0A1-" + uid;
    const key_t key = ::ftok(keyFile.c_str(), 'Q');
    // Checked by its id afterwards: once the key file is gone, its key (made of a part of the
    // file's inode number) may be another program's whose key file took the inode.
    const int segment = ::shmget(key, 0, 0);
    ASSERT_GE(segment, 0);
    const size_t registersBefore = AliceRegisters().size();

    ASSERT_EQ(::kill(program.Pid(), GetParam().number), 0);
    EXPECT_EQ(program.Wait(60000), 0) << LogText();
    EXPECT_NE(LogText().find(std::string("Signal ") + std::to_string(GetParam().number)), std::string::npos);

    EXPECT_TRUE(m_bob.WaitForEvent("CALL_CLOSED", 10000)) << m_bob.LogText();
    const std::vector<KamailioServer::Request> registers = AliceRegisters();
    ASSERT_GT(registers.size(), registersBefore);
    const KamailioServer::Request& last = registers.back();
    EXPECT_TRUE(last.expires == 0 || last.contactExpires == 0)
        << "the last REGISTER takes the registration back";
    EXPECT_EQ(HistoryRows(), 1) << LogText();

    shmid_ds status{};
    EXPECT_LT(::shmctl(segment, IPC_STAT, &status), 0) << "the segment is gone";
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    EXPECT_FALSE(std::filesystem::exists(socket));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

} // namespace

int main(int argc, char** argv)
{
    // The program inherits what this process ignores: a test started in the background of a
    // shell would hand it an ignored SIGINT.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
