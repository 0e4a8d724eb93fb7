#include "BaresipPeer.h"
#include "KamailioServer.h"
#include "PeerFiles.h"
#include "SippProcess.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

TEST(TestSupportBaresip, RegistersAndAcceptsCallThroughRegistrar)
{
    TempEnvironment env;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "alicepw"}, {"bob", "bobpw"}};
    ASSERT_TRUE(kamailio.Start(options, env.File("kamailio"))) << kamailio.LogText();

    BaresipPeer bob;
    BaresipPeer::Options peer;
    peer.proxyPort = kamailio.UdpPort();
    peer.toneSeconds = 10;
    peer.answerMode = "manual";
    ASSERT_TRUE(bob.Start(peer, env.File("baresip"))) << bob.LogText();
    EXPECT_FALSE(kamailio.Requests("REGISTER").empty());

    SippProcess caller;
    ASSERT_TRUE(caller.Start(PeerFile("uac-auth.xml"),
                             {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "alice",
                              "-au", "alice", "-ap", "alicepw", "-key", "callee", "bob"},
                             env.File("caller")));
    ASSERT_TRUE(bob.WaitForEvent("CALL_INCOMING", 10000)) << bob.LogText();
    EXPECT_TRUE(bob.Accept());
    EXPECT_TRUE(bob.WaitForEvent("CALL_ESTABLISHED", 10000));
    EXPECT_EQ(caller.Wait(20000), 0) << caller.MessageTrace();
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", 10000));
    EXPECT_NE(caller.MessageTrace().find("PCMU/8000"), std::string::npos);
}
