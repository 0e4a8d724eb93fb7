#include "KamailioServer.h"
#include "PeerFiles.h"
#include "SippProcess.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

namespace
{
int Register(const TempEnvironment& env, const std::string& folder, int port, const std::string& password,
             const std::string& transport, std::string* trace)
{
    SippProcess sipp;
    sipp.SetTimeoutSeconds(10);
    if (!sipp.Start(PeerFile("register.xml"),
                    {"127.0.0.1:" + std::to_string(port), "-m", "1", "-s", "alice", "-au", "alice", "-ap",
                     password, "-t", transport},
                    env.File(folder)))
        return -1;
    int code = sipp.Wait(20000);
    *trace = sipp.MessageTrace();
    return code;
}
} // namespace

TEST(TestSupportKamailio, RegistrarAcceptsDigestAndRefusesWrongPassword)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "alice:pw"}, {"bob", "bobpw"}};
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();

    std::string trace;
    EXPECT_EQ(Register(env, "sipp-udp", kamailio.UdpPort(), "alice:pw", "u1", &trace), 0) << trace;
    EXPECT_NE(trace.find("SIP/2.0 200"), std::string::npos);
    EXPECT_EQ(Register(env, "sipp-tcp", kamailio.TcpPort(), "alice:pw", "t1", &trace), 0) << trace;

    EXPECT_EQ(Register(env, "sipp-wrong", kamailio.UdpPort(), "wrong", "u1", &trace), 1);
    EXPECT_EQ(trace.find("SIP/2.0 200"), std::string::npos) << trace;

    auto registers = kamailio.Requests("REGISTER");
    ASSERT_EQ(registers.size(), 6u) << kamailio.LogText();
    EXPECT_EQ(registers[0].transport, "udp");
    EXPECT_EQ(registers[0].fromUser, "alice");
    EXPECT_EQ(registers[0].expires, 60);
    EXPECT_EQ(registers[2].transport, "tcp");
    EXPECT_GT(registers[0].time, 1.6e9);
    EXPECT_LE(registers[0].time, registers[5].time);
}

TEST(TestSupportKamailio, Reply503AnswersServiceUnavailable)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.mode = KamailioServer::Options::Mode::Reply503;
    options.retryAfterSeconds = 7;
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();

    SippProcess sipp;
    sipp.SetTimeoutSeconds(10);
    ASSERT_TRUE(sipp.Start(PeerFile("options.xml"),
                           {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "alice"},
                           env.File("sipp")));
    EXPECT_EQ(sipp.Wait(20000), 0) << sipp.MessageTrace();
    EXPECT_NE(sipp.MessageTrace().find("Retry-After: 7"), std::string::npos);
    EXPECT_EQ(kamailio.Requests("OPTIONS").size(), 1u);
}

TEST(TestSupportKamailio, DropModeNeverAnswers)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.mode = KamailioServer::Options::Mode::Drop;
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();

    SippProcess sipp;
    sipp.SetTimeoutSeconds(1);
    ASSERT_TRUE(sipp.Start(PeerFile("options.xml"),
                           {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "alice"},
                           env.File("sipp")));
    EXPECT_NE(sipp.Wait(20000), 0);
    EXPECT_EQ(sipp.MessageTrace().find("SIP/2.0 "), std::string::npos) << sipp.MessageTrace();
    EXPECT_FALSE(kamailio.Requests("OPTIONS").empty());
}

TEST(TestSupportKamailio, TlsListenerPresentsTheTestCertificate)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.tls = true;
    options.caDir = env.File("ca");
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();
    EXPECT_EQ(kamailio.CaCertPath(), env.File("ca") + "/ca.crt");

    ChildProcess client;
    ASSERT_TRUE(
        client.Start({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(kamailio.TlsPort()),
                      "-servername", "sip.test", "-CAfile", kamailio.CaCertPath(), "-verify_hostname",
                      "sip.test", "-verify_return_error", "-brief"},
                     env.File("s_client.log")));
    EXPECT_EQ(client.Wait(10000), 0) << client.LogText();
}

TEST(TestSupportKamailio, RelaysAuthenticatedCallToRegisteredUser)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "alicepw"}, {"bob", "bobpw"}};
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.UdpPort());

    SippProcess callee;
    ASSERT_TRUE(callee.Start(PeerFile("uas.xml"), {"-m", "1"}, env.File("callee")));
    SippProcess registration;
    ASSERT_TRUE(registration.Start(PeerFile("register-contact.xml"),
                                   {proxy, "-m", "1", "-s", "bob", "-au", "bob", "-ap", "bobpw", "-key",
                                    "contact", "sip:bob@127.0.0.1:" + std::to_string(callee.Port())},
                                   env.File("register")));
    ASSERT_EQ(registration.Wait(20000), 0) << registration.MessageTrace();

    SippProcess caller;
    ASSERT_TRUE(caller.Start(
        PeerFile("uac-auth.xml"),
        {proxy, "-m", "1", "-s", "alice", "-au", "alice", "-ap", "alicepw", "-key", "callee", "bob"},
        env.File("caller")));
    EXPECT_EQ(caller.Wait(20000), 0) << caller.MessageTrace();
    EXPECT_EQ(callee.Wait(20000), 0) << callee.MessageTrace();
    EXPECT_NE(caller.MessageTrace().find("SIP/2.0 407"), std::string::npos);
    EXPECT_EQ(kamailio.Requests("INVITE").size(), 2u);
    EXPECT_EQ(kamailio.Requests("BYE").size(), 1u);
}
