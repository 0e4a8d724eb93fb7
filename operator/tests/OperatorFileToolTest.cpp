#include "OperatorFile.h"
#include "OperatorTestRig.h"
#include "PeerFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

using namespace OperatorTestRig;

namespace
{

TEST(OperatorFileToolTest, TheShippedFileIsTheEncryptionOfItsSource)
{
    TempEnvironment environment;
    const std::string encrypted = environment.File("operators.cfg");
    const std::string decrypted = environment.File("operators.xml");
    ASSERT_TRUE(OperatorFile::Run("encrypt", OperatorFile::ShippedSource(), encrypted));
    const std::string shipped = ReadTextFile(OperatorFile::ShippedFile());
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(ReadTextFile(encrypted) == shipped)
        << "the built operators.cfg is not the encryption of resources/operators.xml";
    EXPECT_EQ(shipped.size() % 16, 0u);

    ASSERT_TRUE(OperatorFile::Run("decrypt", OperatorFile::ShippedFile(), decrypted));
    EXPECT_EQ(ReadTextFile(decrypted), ReadTextFile(OperatorFile::ShippedSource()));
}

TEST(OperatorFileToolTest, KeysAndBadArguments)
{
    TempEnvironment environment;
    ASSERT_TRUE(WriteTextFile(environment.File("plain.xml"), "<operators/>"));
    ASSERT_TRUE(OperatorFile::Run("encrypt", environment.File("plain.xml"), environment.File("a.cfg"),
                                  "0123456789abcdef"));
    ASSERT_TRUE(OperatorFile::Run("encrypt", environment.File("plain.xml"), environment.File("b.cfg")));
    EXPECT_EQ(ReadTextFile(environment.File("a.cfg")).size(), 16u) << "blank padding to a whole block";
    EXPECT_NE(ReadTextFile(environment.File("a.cfg")), ReadTextFile(environment.File("b.cfg")));
    ASSERT_TRUE(OperatorFile::Run("decrypt", environment.File("a.cfg"), environment.File("a.xml"),
                                  "0123456789abcdef"));
    EXPECT_EQ(ReadTextFile(environment.File("a.xml")), "<operators/>");

    EXPECT_FALSE(
        OperatorFile::Run("encrypt", environment.File("plain.xml"), environment.File("c.cfg"), "short"));
    EXPECT_FALSE(OperatorFile::Run("scramble", environment.File("plain.xml"), environment.File("c.cfg")));
    EXPECT_FALSE(OperatorFile::Run("encrypt", environment.File("missing.xml"), environment.File("c.cfg")));
    EXPECT_FALSE(OperatorFile::Run("decrypt", environment.File("plain.xml"), environment.File("c.xml")))
        << "not a whole number of blocks";
}

TEST(OperatorFileToolTest, TheLabFilePointsEveryCompanyAtTheLoopback)
{
    Rig rig;
    OperatorFile::LabValues values;
    values.httpsPort = 44321;
    values.caCertPath = rig.environment.File("ca.crt");
    values.sipPort = 5099;
    values.ldapPort = 1389;
    const auto lab = OperatorFile::Lab(rig.environment.MakeDirectory("lab"), values);
    ASSERT_TRUE(lab);
    for (const char* id : {"ZO-RU", "KV-UK", "KV-ES", "VO-ZU"})
    {
        ASSERT_EQ(rig.Run({"-config", lab->Path(), "-opCo", id}), CLStatusCode()) << id;
        EXPECT_EQ(rig.Operators()->GetNumberOfAvailableOperators(), 4);
        EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "sip.test");
        EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_ROUTE), "127.0.0.1");
        EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5099");
        EXPECT_EQ(rig.Value(Properties::CM_PROP_NETWORK_CURL_CAINFO), values.caCertPath);
        EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES), "true");
        EXPECT_EQ(rig.Value(Properties::CM_PROP_REMOTE_SETTINGS_URL),
                  "https://127.0.0.1:44321/" + std::string(id) + "/settings/");
    }
    EXPECT_EQ(
        Utf8(rig.Operators()->GetOperator(OperatorManager::OPERATOR_KV_ES)->GetRemoteConfigurationURL()),
        "https://127.0.0.1:44321/KV-ES/provisioning/KComProfile");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
