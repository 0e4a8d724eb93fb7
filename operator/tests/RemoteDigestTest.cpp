#include "AccountInfo.h"
#include "LoginTestRig.h"
#include "Properties.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace LoginTestRig;

namespace
{
const std::string servicePath = "/KV-UK/LoginService";
const std::string ns = "http://korvane.example/quillon/ws";
const std::string hex32 = "0123456789abcdef0123456789ABCDEF";

const std::string accountWithoutPassword =
    SoapAnswer("<StatusCode>0</StatusCode><StatusMessage>OK</StatusMessage><Results><LoginPCClientTO>"
               "<SIPIdentity>alice@sip.test</SIPIdentity><UserInfo><Name>Alice</Name></UserInfo></"
               "LoginPCClientTO></Results>");

std::string DigestAnswer(const std::string& statusCode, const std::string& results)
{
    return "<?xml version=\"1.0\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
           "<GetDigestPasswordResponse><GetDigestPasswordResult><Root><StatusCode>" +
           statusCode + "</StatusCode><StatusMessage>m</StatusMessage>" + results +
           "</Root></GetDigestPasswordResult></GetDigestPasswordResponse></soap:Body></soap:Envelope>";
}

struct Challenge
{
    std::string user = "alice@sip.test";
    std::string nonce = "n<1";
    std::string nc = "00000001";
    std::string cnonce = "c1";
    std::string qop = "auth";
    std::string uri = "sip:sip.test";
    std::string realm = "sip.test";
    std::string method = "REGISTER";
};

class RemoteDigestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Run("KV-UK"));
        Answer(200, accountWithoutPassword);
        ASSERT_EQ(rig.Start("alice", "s3cret-pass"), CLStatusCode());
        ASSERT_TRUE(rig.Login().GetSipPassword().IsEmpty());
    }
    void Answer(int status, const std::string& body, int delayMs = 0)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        response.delayMs = delayMs;
        rig.server.SetResponse("POST", servicePath, response);
    }
    // Asked on a thread of its own, as the SIP stack does; the response starts as "untouched".
    bool Ask(const Challenge& c, std::string& response)
    {
        CLString out(L"untouched");
        bool answered = false;
        std::thread sipThread(
            [&]
            {
                answered = rig.Login().CalculateDigestResponse(out, Text(c.user), Text(c.nonce), Text(c.nc),
                                                               Text(c.cnonce), Text(c.qop), Text(c.uri),
                                                               Text(c.realm), Text(c.method));
            });
        sipThread.join();
        response = Str(out);
        return answered;
    }
    size_t Requests() { return rig.server.Requests().size(); }
    // The server records a request when it has read it; a slow answer is recorded before it is sent.
    bool WaitUntilRequests(size_t count)
    {
        return RunEventsUntil([&] { return Requests() >= count; }, 10000);
    }
    Rig rig;
};

TEST_F(RemoteDigestTest, RequestBodyHoldsTheEscapedChallengeInOrderAndTheTrimmedAnswerIsTaken)
{
    Answer(200, DigestAnswer("0", "<Results><Response> " + hex32 + " </Response></Results>"));
    std::string response;
    ASSERT_TRUE(Ask(Challenge(), response));
    EXPECT_EQ(response, hex32);
    const HttpsServer::Request request = rig.server.Requests().back();
    EXPECT_EQ(
        request.body,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><AuthHeader xmlns=\"" +
            ns +
            "\"><Username>alice@sip.test</Username><Password>s3cret-pass</Password></AuthHeader>"
            "</soap12:Header><soap12:Body><GetDigestPassword xmlns=\"" +
            ns +
            "\"><opCode>KVUK</opCode><SIPIdentity>alice</SIPIdentity><realm>sip.test</realm>"
            "<httpMethod>REGISTER</httpMethod><uri>sip:sip.test</uri><qop>auth</qop><nonce>n&lt;1</nonce>"
            "<nc>00000001</nc><cnonce>c1</cnonce></GetDigestPassword></soap12:Body></soap12:Envelope>");
    EXPECT_EQ(request.Header("Content-Type"), "application/soap+xml; charset=utf-8");
}

TEST_F(RemoteDigestTest, UnusableAnswersAndForeignRealmsAnswerFalseAndLeaveTheResponse)
{
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        int delayMs;
    };
    const std::vector<Case> cases = {
        {"31 digits", 200,
         DigestAnswer("0", "<Results><Response>" + hex32.substr(1) + "</Response></Results>"), 0},
        {"not hex", 200,
         DigestAnswer("0", "<Results><Response>" + hex32.substr(1) + "g</Response></Results>"), 0},
        {"code 106", 200, DigestAnswer("106", "<Results><Response>" + hex32 + "</Response></Results>"), 0},
        {"no Response", 200, DigestAnswer("0", "<Results/>"), 0},
        {"http 500", 500, "", 0},
        {"slow server", 200, DigestAnswer("0", "<Results><Response>" + hex32 + "</Response></Results>"),
         8000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Answer(c.status, c.body, c.delayMs);
        const size_t before = Requests();
        std::string response;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(Ask(Challenge(), response));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
        EXPECT_EQ(response, "untouched");
        EXPECT_TRUE(WaitUntilRequests(before + 1));
    }

    Answer(200, DigestAnswer("0", "<Results><Response>" + hex32 + "</Response></Results>"));
    const size_t before = Requests();
    Challenge foreign;
    foreign.realm = "evil.test";
    std::string response;
    EXPECT_FALSE(Ask(foreign, response));
    EXPECT_EQ(response, "untouched");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "other.test");
    EXPECT_FALSE(Ask(Challenge(), response));
    EXPECT_EQ(Requests(), before);
}

TEST_F(RemoteDigestTest, EachChallengeAsksTheComputingServiceAndStopEndsIt)
{
    HttpsServer::Response computing;
    computing.digestPassword = "sip-pw";
    rig.server.SetResponse("POST", servicePath, computing);
    auto md5 = [](const std::string& text)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    };
    const size_t before = Requests();
    for (const char* nonce : {"abc", "def"})
    {
        Challenge c;
        c.nonce = nonce;
        std::string response;
        ASSERT_TRUE(Ask(c, response));
        const std::string ha1 = md5("alice:sip.test:sip-pw");
        const std::string ha2 = md5("REGISTER:sip:sip.test");
        EXPECT_EQ(response, md5(ha1 + ":" + nonce + ":00000001:c1:auth:" + ha2));
    }
    EXPECT_EQ(Requests(), before + 2);

    rig.Login().Stop();
    std::string response;
    EXPECT_FALSE(Ask(Challenge(), response));
    EXPECT_EQ(Requests(), before + 2);
}

TEST_F(RemoteDigestTest, StopWaitsForARunningCalculation)
{
    Answer(200, DigestAnswer("0", "<Results><Response>" + hex32 + "</Response></Results>"), 1500);
    CLString out;
    bool answered = false;
    std::thread sipThread(
        [&]
        {
            answered = rig.Login().CalculateDigestResponse(out, Text("alice@sip.test"), Text("n"), Text("1"),
                                                           Text("c"), Text("auth"), Text("sip:sip.test"),
                                                           Text("sip.test"), Text("REGISTER"));
        });
    const size_t before = Requests();
    ASSERT_TRUE(WaitUntilRequests(before + 1));
    EXPECT_EQ(rig.Login().Stop(), CLStatusCode());
    // Stop returned only after the calculation, which still read the credentials it began with.
    EXPECT_EQ(Str(out), hex32);
    sipThread.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(rig.base.communicator->Connectivity()->GetDigestRspCalculator(), nullptr);
}

TEST_F(RemoteDigestTest, TheLogHoldsNoPasswordAndNoResponse)
{
    Answer(200, DigestAnswer("0", "<Results><Response>" + hex32 + "</Response></Results>"));
    std::string response;
    ASSERT_TRUE(Ask(Challenge(), response));
    rig.Login().Stop();
    const QString folder = rig.base.communicator->GetAppDataPath().ToQStringFromUtf8();
    rig.Drop();
    QDirIterator files(folder, {QStringLiteral("brevon.log*")}, QDir::Files | QDir::Hidden);
    int seen = 0;
    while (files.hasNext())
    {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        ++seen;
        EXPECT_FALSE(text.contains("s3cret-pass"));
        EXPECT_FALSE(text.contains("brevon-test-secret"));
        EXPECT_FALSE(text.contains(QByteArray::fromStdString(hex32)));
        EXPECT_TRUE(text.contains("alice"));
    }
    EXPECT_GT(seen, 0);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
