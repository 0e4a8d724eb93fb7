#include "AccountInfo.h"
#include "HTTPResponseEvent.h"
#include "LoginPasswordHolder.h"
#include "LoginTestRig.h"
#include "OutsideXml.h"
#include "Properties.h"
#include "XMLLimits.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{
using zel::manager_sc::LOGIN_ERR_INVALID_CREDENTIALS;
using zel::manager_sc::LOGIN_ERR_SERVICE_UNAVAILABLE;

const std::string loginPath = "/KV-UK/LoginService";
const std::string kvesPath = "/KV-ES/provisioning/KComProfile";

const std::string fullAccount = SoapAnswer(
    "<StatusCode>0</StatusCode><StatusMessage>OK</StatusMessage><Results><LoginPCClientTO>"
    "<SIPIdentity>alice@sip.test</SIPIdentity><UserInfo><Name>Alice Ample</Name></UserInfo>"
    "<MonitoredQueues><PhoneNumber name=\"Sales\" threshold_1=\"4\" mandatory=\"true\">441000</PhoneNumber>"
    "</MonitoredQueues>"
    "<UserTerminals><Terminal type=\"FX\" FAC=\"*55*\">441111</Terminal>"
    "<Terminal type=\"MB\" FAC=\"*61*\">447001</Terminal><Terminal type=\"MB\" FAC=\"*62*\">447002</Terminal>"
    "</UserTerminals>"
    "<CorporateDirectory><Hostname>ldaps://dir.test:636</Hostname><Port>636</Port><IsSecure>true</IsSecure>"
    "<baseDn>dc=sip,dc=test</baseDn><Username>reader</Username><Password>pw</Password></CorporateDirectory>"
    "</LoginPCClientTO></Results>");

std::string Basic(const std::string& user, const std::string& password)
{
    return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

std::string SoapBody(const std::string& user, const std::string& password, const std::string& opCode)
{
    const std::string ns = "http://korvane.example/quillon/ws";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><AuthHeader xmlns=\"" +
           ns + "\"><Username>" + user + "</Username><Password>" + password +
           "</Password></AuthHeader></soap12:Header><soap12:Body><LoginPCClient xmlns=\"" + ns +
           "\"><opCode>" + opCode + "</opCode><username>" + user + "</username><password>" + password +
           "</password></LoginPCClient></soap12:Body></soap12:Envelope>";
}

std::vector<std::string> Clips(Quillon::AccountInfo& account)
{
    std::vector<std::string> clips;
    for (const Quillon::ClipInfo* clip : account.clips)
        clips.push_back(Str(clip->id) + "|" + Str(clip->number) + "|" + std::to_string(clip->type) + "|" +
                        Str(clip->aNumberFormat));
    return clips;
}

class LoginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.Run("KV-UK")); }
    void Answer(const std::string& path, int status, const std::string& body, int delayMs = 0)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        response.delayMs = delayMs;
        rig.server.SetResponse("POST", path, response);
    }
    Rig rig;
};

TEST_F(LoginManagerTest, SoapLoginSendsEscapedCredentialsOverHttpsAndKeepsTheAccount)
{
    HttpsServer::Response response;
    response.body = fullAccount;
    response.authorization = Basic("brevon-test", "brevon-test-secret");
    rig.server.SetResponse("POST", loginPath, response);

    ASSERT_EQ(rig.Start("a&b", "p<\"x>"), CLStatusCode());

    const auto requests = rig.server.Requests();
    ASSERT_FALSE(requests.empty());
    const HttpsServer::Request& request = requests.back();
    EXPECT_EQ(request.body, SoapBody("a&amp;b", "p&lt;&quot;x&gt;", "KVUK"));
    EXPECT_EQ(request.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(request.Header("Authorization"), Basic("brevon-test", "brevon-test-secret"));

    LoginManager& login = rig.Login();
    EXPECT_EQ(Str(login.GetSipIdentity()), "alice@sip.test");
    EXPECT_EQ(Str(login.GetUserName()), "alice@sip.test");
    EXPECT_EQ(Str(login.GetLoginName()), "a&b") << "the per-user folders keep the name given at login";
    EXPECT_TRUE(login.GetSipPassword().IsEmpty());
    EXPECT_EQ(rig.Converted(), 0);
    Quillon::AccountInfo* account = login.GetAccountInfo();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(Str(account->displayName), "Alice Ample");
    EXPECT_EQ(Clips(*account), (std::vector<std::string>{"*55*|441111|1|#55#%s*", "*62*|447002|2|#62#%s*",
                                                         "*61*|447001|2|#61#%s*", "anonymous||5|*31"}));
    ASSERT_EQ(account->monitoredQueues.Count(), 1);
    EXPECT_EQ(Str(account->monitoredQueues.Get(0)->number), "+441000");
    EXPECT_EQ(account->monitoredQueues.Get(0)->flags, 1);
    EXPECT_EQ(account->monitoredQueues.Get(0)->threshold, 4);
    EXPECT_EQ(Str(account->ldapHost), "dir.test:636");
    EXPECT_EQ(account->ldapPort, 636);
    EXPECT_TRUE(account->ldapSecure);
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_USER_DISPLAY_NAME), "Alice Ample");

    ConnectivityManager& connectivity = *rig.base.communicator->Connectivity();
    EXPECT_EQ(connectivity.GetDigestRspCalculator(), static_cast<DigestResponseCalculator*>(&login));
    EXPECT_EQ(login.Start(), zel::manager_sc::makeCLStatusCode(LOGIN_ERR_INVALID_CREDENTIALS));
    EXPECT_EQ(login.Stop(), CLStatusCode());
    EXPECT_EQ(connectivity.GetDigestRspCalculator(), nullptr);
    EXPECT_EQ(login.GetAccountInfo(), nullptr);
    EXPECT_TRUE(login.GetUserName().IsEmpty());
    EXPECT_TRUE(login.GetLoginName().IsEmpty());
}

TEST_F(LoginManagerTest, DirectoriesReadTheLoginPasswordFromServiceSeven)
{
    const auto* holder = rig.base.communicator->ServiceAs<LoginPasswordHolder>(7);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(rig.Start("kiosk", "dir-secret"), CLStatusCode());
    EXPECT_EQ(Str(holder->GetLoginPassword()), "dir-secret");
    rig.Login().Stop();
    EXPECT_EQ(Str(holder->GetLoginPassword()), "");
}

TEST_F(LoginManagerTest, NonAsciiCredentialsAreSentAsUtf8Once)
{
    Answer(loginPath, 200, fullAccount);
    // Typed into a Qt field: the text reaches the service as a QString.
    rig.Login().SetUserCredentials(CLString(QString::fromUtf8("j\xc3\xb6rg")),
                                   CLString(QString::fromUtf8("p\xc3\xa4<")));
    ASSERT_EQ(rig.Finish(rig.Login().Start()), CLStatusCode());
    EXPECT_EQ(rig.server.Requests().back().body, SoapBody("j\xc3\xb6rg", "p\xc3\xa4&lt;", "KVUK"));
}

TEST_F(LoginManagerTest, SoapErrorsGiveTheirStatusAndDiagnostic)
{
    struct Case
    {
        const char* name;
        int httpStatus;
        std::string body;
        CLStatusCode expected;
        int converted;
    };
    const CLStatusCode badXml = Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_XML);
    const std::string results =
        "<Results><LoginPCClientTO><SIPIdentity>a</SIPIdentity></LoginPCClientTO></Results>";
    const std::vector<Case> cases = {
        {"http 500", 500, "", zel::manager_sc::makeCLStatusCode(LOGIN_ERR_SERVICE_UNAVAILABLE), -7},
        {"code 101", 200, SoapAnswer("<StatusCode>101</StatusCode><StatusMessage>Bad login</StatusMessage>"),
         Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_USER_OR_PASS), -7},
        {"malformed", 200, "<soap:Envelope><soap:Body><Root>", badXml, -7},
        {"code not a number", 200, SoapAnswer("<StatusCode>x1</StatusCode>" + results), badXml, -7},
        {"no code", 200, SoapAnswer(results), badXml, -7},
        {"code after results", 200, SoapAnswer(results + "<StatusCode>0</StatusCode>"), badXml, -7},
        {"code 00", 200, SoapAnswer("<StatusCode>00</StatusCode>" + results), badXml, -7},
        {"lower-case envelope", 200,
         "<envelope><Body><Root><StatusCode>0</StatusCode>" + results + "</Root></Body></envelope>", badXml,
         -7},
        {"no record", 200, SoapAnswer("<StatusCode>0</StatusCode><Results/>"), badXml, -7},
        {"30,000 levels", 200,
         SoapAnswer("<StatusCode>0</StatusCode><Results>" + OutsideXml::Nested(OutsideXml::kDeepLevels) +
                    "</Results>"),
         badXml, -7},
        {"1 MiB", 200,
         SoapAnswer("<StatusCode>0</StatusCode>" +
                    OutsideXml::Padded(OutsideXml::kLargeBytes, "<Results>", "</Results>")),
         badXml, -7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Answer(loginPath, c.httpStatus, c.body);
        EXPECT_EQ(rig.Start("bob", "secret"), c.expected);
        EXPECT_EQ(rig.Converted(), c.converted);
        EXPECT_EQ(rig.Login().GetAccountInfo(), nullptr);
        rig.Login().Stop();
    }
    EXPECT_EQ(Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_USER_OR_PASS).getDescription().toStdString(),
              "Bad user or password (RAVQ_SC_BAD_USER_OR_PASS)");
}

TEST_F(LoginManagerTest, WebServiceErrorIsLogged)
{
    OperatorTestRig::LogCapture log(L"LoginParser");
    Answer(loginPath, 200,
           SoapAnswer("<StatusCode>101</StatusCode><StatusMessage>Bad login</StatusMessage>"));
    rig.Start("bob", "secret");
    EXPECT_TRUE(log.Has("E WS returned error (101 - Bad login)"));
}

// Each reader of the login services' answers refuses a document past the bounds of outside XML as
// bad XML and logs why.
TEST(LoginAnswerReadersTest, AnswersPastTheXmlBoundsAreBadXml)
{
    using Reader = bool (*)(const CLBuffer*, CLStatusCode&);
    const struct
    {
        const char* reader;
        Reader read;
        std::string before;
        std::string after;
    } readers[] = {
        {"account",
         [](const CLBuffer* body, CLStatusCode& status)
         { return Quillon::parseAccountInfo(body, status) != nullptr; },
         "<soap:Envelope><soap:Body><Root><StatusCode>0</StatusCode><Results><LoginPCClientTO>",
         "</LoginPCClientTO></Results></Root></soap:Body></soap:Envelope>"},
        {"KV-ES profile",
         [](const CLBuffer* body, CLStatusCode& status)
         { return Quillon::parseKVESAccountInfo(body, status) != nullptr; },
         "<KComProfileResponse><Connection>", "</Connection></KComProfileResponse>"},
        {"digest",
         [](const CLBuffer* body, CLStatusCode& status)
         { return !Quillon::parseDigestPasswordResponse(body, status).isEmpty(); },
         "<soap:Envelope><soap:Body><Root><StatusCode>0</StatusCode><Results><Response>",
         "</Response></Results></Root></soap:Body></soap:Envelope>"},
    };
    for (const auto& reader : readers)
    {
        const struct
        {
            std::string document;
            const char* reason;
        } documents[] = {
            {reader.before + OutsideXml::Nested(OutsideXml::kDeepLevels) + reader.after, XMLLimits::kTooDeep},
            {OutsideXml::Padded(OutsideXml::kLargeBytes, reader.before, reader.after), XMLLimits::kTooLarge},
        };
        for (const auto& d : documents)
        {
            SCOPED_TRACE(std::string(reader.reader) + ": " + d.reason);
            OperatorTestRig::LogCapture log(L"LoginParser");
            const CLBuffer body(d.document.data(), d.document.size());
            CLStatusCode status;
            EXPECT_FALSE(reader.read(&body, status));
            EXPECT_EQ(status, Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_XML));
            EXPECT_TRUE(log.Has(std::string("E ") + d.reason));
        }
    }
}

TEST_F(LoginManagerTest, RefusedConnectionIsServiceUnavailable)
{
    rig.server.Stop();
    EXPECT_EQ(rig.Start("bob", "secret"), zel::manager_sc::makeCLStatusCode(LOGIN_ERR_SERVICE_UNAVAILABLE));
    EXPECT_EQ(rig.Converted(), -7);
}

TEST_F(LoginManagerTest, AnswerOfAnotherRequestIsIgnored)
{
    Answer(loginPath, 200, fullAccount, 300);
    rig.Login().SetUserCredentials(Text("bob"), Text("secret"));
    ASSERT_EQ(rig.Login().Start(), zel::makeCLStatusCode(zel::SC_PENDING));
    HTTPResponseEvent other;
    other.SetRequestID(-42);
    other.SetStatusCode(500);
    rig.base.communicator->Events().SendEvent(other);
    RunEventsFor(100);
    EXPECT_TRUE(rig.recorder.results.empty());
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.results.empty(); }));
    EXPECT_EQ(rig.recorder.results.back(), CLStatusCode());
}

TEST_F(LoginManagerTest, LoginsWithoutAnyRequest)
{
    LoginManager& login = rig.Login();
    EXPECT_EQ(rig.Start("KIOSK", "x"), CLStatusCode());
    EXPECT_EQ(Str(login.GetSipIdentity()), "kiosk");
    EXPECT_EQ(Str(login.GetSipPassword()), "kiosk");
    EXPECT_EQ(login.GetAccountInfo(), nullptr);
    login.Stop();

    EXPECT_EQ(rig.Start("kiosk", "fable"), zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_EQ(login.GetDiagnostic(), 25859);
    EXPECT_EQ(rig.Converted(), -4);
    login.Stop();

    EXPECT_EQ(rig.Start("bob", ""), zel::manager_sc::makeCLStatusCode(LOGIN_ERR_INVALID_CREDENTIALS));

    ASSERT_TRUE(rig.base.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_EQ(rig.Start("carol", "pw"), CLStatusCode());
    EXPECT_EQ(Str(login.GetSipIdentity()), "carol");
    EXPECT_EQ(Str(login.GetSipPassword()), "pw");
    EXPECT_EQ(login.GetAccountInfo(), nullptr);
    EXPECT_EQ(login.Start(), zel::manager_sc::makeCLStatusCode(LOGIN_ERR_INVALID_CREDENTIALS));
    EXPECT_TRUE(rig.server.Requests().empty());
}

TEST(LoginManagerKvesTest, KvesFormLogin)
{
    Rig rig;
    ASSERT_TRUE(rig.Run("KV-ES", true, "2.0.3-rc1"));
    auto Answer = [&](const std::string& path, int status, const std::string& body)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        rig.server.SetResponse("POST", path, response);
    };
    rig.Set(Properties::CM_PROP_SIP_CONFIG_USE_TCP, "true");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "old.test");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, "5070");
    Answer(
        kvesPath, 200,
        "<kcomprofileresponse><connection><useragent><impuvalue>sip:+34911@sip.test</impuvalue>"
        "<impivalue>sip:34911@ims.test</impivalue></useragent><sip><sbg1>sbg1.test</sbg1></sip></connection>"
        "<media><voice><codec>PCMA</codec><codec>G729</codec></voice></media></kcomprofileresponse>");

    ASSERT_EQ(rig.Start("u@x", "p&w"), CLStatusCode());
    const HttpsServer::Request request = rig.server.Requests().back();
    EXPECT_EQ(request.body, "Login=u%40x&Pwd=p%26w&VerId=2.0.3&ConnectType=0&Transport=1");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    LoginManager& login = rig.Login();
    EXPECT_EQ(Str(login.GetUserName()), "+34911@sip.test");
    EXPECT_EQ(Str(login.GetLoginName()), "u@x");
    EXPECT_EQ(Str(login.GetSipIdentity()), "34911@ims.test");
    EXPECT_EQ(Str(login.GetSipPassword()), "p&w");
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_SIP_CONFIG_ROUTE), "old.test");
    CLList<CLString> codecs;
    rig.base.Operators()->GetCurrentOperatorAudioCodecList(codecs);
    ASSERT_EQ(codecs.Count(), 2);
    EXPECT_EQ(Str(*codecs.Get(1)), "G729");
    login.Stop();

    Answer(
        kvesPath, 200,
        "<KComProfileResponse><Connection><UserAgent><impuValue>sip:a@sip.test</impuValue>"
        "<impiValue>a@ims.test</impiValue></UserAgent><SIP><SBG1>sbg1.test:5080</SBG1><SBG2>sbg2.test</SBG2>"
        "</SIP></Connection></KComProfileResponse>");
    ASSERT_EQ(rig.Start("u\xc3\xa9", "p\xc3\xa4"), CLStatusCode());
    EXPECT_EQ(rig.server.Requests().back().body,
              "Login=u%C3%A9&Pwd=p%C3%A4&VerId=2.0.3&ConnectType=0&Transport=1");
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_SIP_CONFIG_ROUTE), "sbg1.test");
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5080");
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_SIP_CONFIG_ALTROUTE), "sbg2.test");
    EXPECT_EQ(rig.base.Value(Properties::CM_PROP_SIP_CONFIG_ALTPORT), "");
    codecs.Clear();
    rig.base.Operators()->GetCurrentOperatorAudioCodecList(codecs);
    EXPECT_EQ(codecs.Count(), 0);
    login.Stop();

    Answer(kvesPath, 200,
           "<KComProfileResponse><Connection><UserAgent><impiValue>a</impiValue></UserAgent>"
           "</Connection></KComProfileResponse>");
    EXPECT_EQ(rig.Start("u", "p"), Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_XML));
    EXPECT_EQ(rig.Converted(), -7);
    login.Stop();
}

TEST_F(LoginManagerTest, StopDuringTheFormRequestSendsNoResult)
{
    ASSERT_TRUE(rig.base.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_ES));
    Answer(kvesPath, 200, "<KComProfileResponse/>", 1000);
    rig.Login().SetUserCredentials(Text("u"), Text("p"));
    ASSERT_EQ(rig.Login().Start(), zel::makeCLStatusCode(zel::SC_PENDING));
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.server.Requests().empty(); }));
    EXPECT_EQ(rig.Login().Stop(), CLStatusCode());
    RunEventsFor(1500);
    EXPECT_TRUE(rig.recorder.results.empty());
}

TEST(LoginManagerPlainHttpTest, NoBasicAuthenticationOverPlainHttp)
{
    Rig rig;
    ASSERT_TRUE(rig.Run("KV-UK", false));
    rig.Set(Properties::CM_PROP_CENTREX_WS_URL, rig.server.BaseUrl() + loginPath);
    HttpsServer::Response response;
    response.body = fullAccount;
    response.authorization = Basic("brevon-test", "brevon-test-secret");
    rig.server.SetResponse("POST", loginPath, response);
    EXPECT_EQ(rig.Start("bob", "secret"), zel::manager_sc::makeCLStatusCode(LOGIN_ERR_SERVICE_UNAVAILABLE));
    for (const HttpsServer::Request& request : rig.server.Requests())
        EXPECT_EQ(request.Header("Authorization"), "");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
