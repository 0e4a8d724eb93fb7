#include "ChildProcess.h"
#include "TempEnvironment.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace
{
int Verify(const TempEnvironment& env, const std::string& ca, const std::string& cert,
           const std::string& host)
{
    ChildProcess openssl;
    if (!openssl.Start({"openssl", "verify", "-CAfile", ca, "-verify_hostname", host, cert},
                       env.File("verify.log")))
        return -1;
    return openssl.Wait(10000);
}
} // namespace

TEST(TestSupportCertificateAuthority, ServerCertificateVerifiesForItsNamesOnly)
{
    TempEnvironment env;
    auto ca = TestCertificateAuthority::Create(env.File("ca"));
    ASSERT_TRUE(ca.has_value());
    EXPECT_EQ(Verify(env, ca->caCertPath, ca->serverCertPath, "sip.test"), 0);
    EXPECT_EQ(Verify(env, ca->caCertPath, ca->serverCertPath, "localhost"), 0);
    EXPECT_NE(Verify(env, ca->caCertPath, ca->serverCertPath, "other.test"), 0);

    std::string otherCert, otherKey;
    ASSERT_TRUE(ca->MakeServerCertificate(env.File("ca"), "other", "DNS:other.test", &otherCert, &otherKey));
    EXPECT_EQ(Verify(env, ca->caCertPath, otherCert, "other.test"), 0);
    EXPECT_NE(Verify(env, ca->caCertPath, otherCert, "sip.test"), 0);

    // A second CA does not vouch for the first one's server.
    auto stranger = TestCertificateAuthority::Create(env.File("stranger"));
    ASSERT_TRUE(stranger.has_value());
    EXPECT_NE(Verify(env, stranger->caCertPath, ca->serverCertPath, "sip.test"), 0);
}
