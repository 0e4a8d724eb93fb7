#include "ChildProcess.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace
{
int Search(const TempEnvironment& env, const std::string& url, const std::string& password,
           const std::map<std::string, std::string>& extraEnv, std::string* output)
{
    ChildProcess search;
    if (!search.Start({"ldapsearch", "-x", "-LLL", "-H", url, "-D", "cn=directory,dc=example,dc=test", "-w",
                       password, "-b", "ou=people,dc=example,dc=test", "(sn=Smith)", "mail"},
                      env.File("ldapsearch.log"), extraEnv))
        return -1;
    int code = search.Wait(10000);
    *output = search.LogText();
    return code;
}
} // namespace

TEST(TestSupportSlapd, ServesFixtureOverLdapAndLdaps)
{
    TempEnvironment env;
    SlapdServer slapd;
    ASSERT_TRUE(slapd.Start({}, env.File("slapd"))) << slapd.LogText();

    std::string output;
    EXPECT_EQ(Search(env, slapd.LdapUrl(), "directorypw", {}, &output), 0) << output;
    EXPECT_NE(output.find("mail: bob.smith@example.test"), std::string::npos) << output;

    EXPECT_EQ(Search(env, slapd.LdapUrl(), "wrong", {}, &output), 49) << output;

    EXPECT_EQ(Search(env, slapd.LdapsUrl(), "directorypw", {{"LDAPTLS_CACERT", slapd.CaCertPath()}}, &output),
              0)
        << output;
    EXPECT_NE(output.find("mail: bob.smith@example.test"), std::string::npos) << output;

    // Trusting another CA only, the client refuses the server's certificate.
    auto stranger = TestCertificateAuthority::Create(env.File("stranger"));
    ASSERT_TRUE(stranger.has_value());
    EXPECT_NE(
        Search(env, slapd.LdapsUrl(), "directorypw", {{"LDAPTLS_CACERT", stranger->caCertPath}}, &output), 0)
        << output;
}
