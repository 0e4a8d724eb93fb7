#include "HTTPHelper.h"
#include "CLBuffer.h"
#include "Communicator.h"
#include "ConfigurationTestRig.h"
#include "ConnectProxy.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "HttpsServer.h"
#include "TempEnvironment.h"
#include "TextFormCases.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace
{
CLString Text(const std::string& text)
{
    return CLString(text.c_str(), CLFixedString::CONVERSION_LATIN1);
}

struct Seen
{
    int id;
    int status;
    bool hasBody;
    std::string body;
};

class ResponseListener : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (event.GetType() == HTTPProxyEvent::EventType)
        {
            ++proxyEvents;
            return;
        }
        HTTPResponseEvent response(event);
        const CLBuffer* body = response.GetResponse();
        seen.push_back({response.GetRequestID(), response.GetStatusCode(), body != nullptr,
                        body != nullptr
                            ? std::string(reinterpret_cast<const char*>(body->GetData()), body->GetPosition())
                            : std::string()});
    }
    std::vector<Seen> Seen_()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<Seen> seen;
    int proxyEvents = 0;
};

class HTTPHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start(environment.MakeDirectory("http"), false));
        communicator =
            std::make_unique<Communicator>(argc, argv, CLString(L"Korvane Brevon"), CLString(L"2.0.3"));
        communicator->Events().ConnectEvent(&listener, HTTPResponseEvent::EventType);
        communicator->Events().ConnectEvent(&listener, HTTPProxyEvent::EventType);
    }
    void TearDown() override
    {
        communicator->Events().DisconnectEvent(&listener, HTTPResponseEvent::EventType);
        communicator->Events().DisconnectEvent(&listener, HTTPProxyEvent::EventType);
        communicator.reset();
        server.Stop();
    }
    void Script(const std::string& path, int status, const std::string& body, int delayMs = 0,
                std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        response.delayMs = delayMs;
        response.headers = std::move(headers);
        ASSERT_TRUE(server.SetResponse("*", path, response));
    }
    CLString Url(const std::string& path) const { return Text(server.BaseUrl() + path); }

    TempEnvironment environment;
    HttpsServer server;
    int argc = 1;
    char name[8] = "brevon";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<Communicator> communicator;
    ResponseListener listener;
};
} // namespace

TEST_F(HTTPHelperTest, IdsFollowOneAnother)
{
    HTTPHelper first(communicator.get());
    HTTPHelper second(communicator.get());
    EXPECT_EQ(second.GetRequestID(), first.GetRequestID() + 1);
}

TEST_F(HTTPHelperTest, GetWithTheProgramsUserAgentIgnoresTheBody)
{
    Script("/ua", 200, "ok");
    HTTPSession session;
    HTTPHelper helper(communicator.get());
    helper.headers.Put(L"SOAPAction", new CLString(L"SubmitRequest"));
    helper.MakeRequest(session, Url("/ua"), CLString(), L"ignored body", 3);
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpsServer::Request request = server.Requests()[0];
    EXPECT_EQ(request.Header("User-Agent").rfind("KorvaneBrevon/2.0.3 (Linux ", 0), 0u)
        << request.Header("User-Agent");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.Header("SOAPAction"), "SubmitRequest");
}

TEST_F(HTTPHelperTest, PostSendsTheTextAsUtf8)
{
    Script("/post", 200, "answer");
    HTTPSession session;
    HTTPHelper helper(communicator.get());
    helper.MakeRequest(session, Url("/post"), L"text/xml; charset=utf-8",
                       CLString(QString::fromUtf8("<a>\xc3\xa9</a>")), 3);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(server.Requests()[0].body, "<a>\xc3\xa9</a>");
    // Text of code points is encoded once as well.
    HTTPHelper wide(communicator.get());
    wide.MakeRequest(session, Url("/post"), L"text/plain", L"\u00e9\u20ac", 3);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].body, "\xc3\xa9\xe2\x82\xac");
}

// A body goes out as the text's UTF-8, whichever form the text holds.
TEST_F(HTTPHelperTest, BothTextFormsAreSentByteForByte)
{
    Script("/post", 200, "answer");
    HTTPSession session;
    const std::vector<TextFormCase> cases = TextFormCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        HTTPHelper helper(communicator.get());
        helper.MakeRequest(session, Url("/post"), L"text/plain; charset=utf-8", cases[i].text, 3);
        ASSERT_EQ(server.Requests().size(), i + 1);
        EXPECT_EQ(server.Requests()[i].body, cases[i].utf8);
        EXPECT_EQ(QString::fromUtf8(server.Requests()[i].body.c_str()), cases[i].read);
        EXPECT_EQ(server.Requests()[i].Header("Content-Length"), std::to_string(cases[i].utf8.size()));
    }
}

TEST_F(HTTPHelperTest, CertificateFailureIsReportedAs404)
{
    HttpsServer secure;
    ASSERT_TRUE(secure.Start(environment.MakeDirectory("https")));
    HttpsServer::Response response;
    ASSERT_TRUE(secure.SetResponse("GET", "/x", response));
    HTTPSession session;
    HTTPHelper helper(communicator.get());
    helper.MakeRequest(session, Text(secure.BaseUrl() + "/x"), CLString(), CLString(), 3);
    ASSERT_EQ(listener.Seen_().size(), 1u);
    EXPECT_EQ(listener.Seen_()[0].status, 404);
    EXPECT_FALSE(listener.Seen_()[0].hasBody);
    EXPECT_TRUE(secure.Requests().empty());
    secure.Stop();
}

TEST_F(HTTPHelperTest, APinnedHostIsReachedAtItsAddressUnderItsOwnName)
{
    Script("/pinned", 200, "here");
    const std::string host = "gateway.invalid";
    const CLString url = Text("http://" + host + ":" + std::to_string(server.Port()) + "/pinned");
    HTTPSession session;
    HTTPHelper pinned(communicator.get());
    pinned.PinHostAddress(Text(host), server.Port(), L"127.0.0.1");
    pinned.MakeRequest(session, url, CLString(), CLString(), 0);
    const std::vector<Seen> seen = listener.Seen_();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].body, "here");
    const std::vector<HttpsServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Host"), host + ":" + std::to_string(server.Port()));
}

TEST_F(HTTPHelperTest, DestroyedWrapperAbortsItsRunningRequest)
{
    Script("/slow", 200, "late", 5000);
    HTTPSession session;
    auto helper = std::make_unique<HTTPHelper>(communicator.get());
    int id = -1;
    ASSERT_TRUE(helper->MakeAsyncRequest(session, Url("/slow"), CLString(), CLString(), id, 3));
    EXPECT_EQ(id, helper->GetRequestID());
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }, 10000));
    helper.reset();
    ASSERT_EQ(listener.Seen_().size(), 1u);
    EXPECT_EQ(listener.Seen_()[0].id, id);
    EXPECT_EQ(listener.Seen_()[0].status, 0);
}

TEST_F(HTTPHelperTest, StatusMappingOfTheResponseEvent)
{
    Script("/ok", 200, "body");
    Script("/empty", 204, "");
    Script("/same", 304, "");
    Script("/broken", 500, "server text");
    Script("/stall", 200, "part", 0, {{"Content-Length", "100"}});
    HTTPSession session;
    struct Case
    {
        const char* path;
        int status;
        bool hasBody;
        const char* body;
    } cases[] = {
        {"/ok", 200, true, "body"},
        {"/empty", 200, true, ""},
        {"/same", 304, false, ""},
        {"/broken", 500, false, ""},
        // Cut short after its status line: never a success.
        {"/stall", 0, false, ""},
    };
    for (const Case& c : cases)
    {
        HTTPHelper helper(communicator.get());
        helper.MakeRequest(session, Url(c.path), CLString(), CLString(), 3);
        ASSERT_FALSE(listener.Seen_().empty()) << c.path;
        const Seen last = listener.Seen_().back();
        EXPECT_EQ(last.id, helper.GetRequestID()) << c.path;
        EXPECT_EQ(last.status, c.status) << c.path;
        EXPECT_EQ(last.hasBody, c.hasBody) << c.path;
        EXPECT_EQ(last.body, c.body) << c.path;
    }
}

namespace
{
// The outcome events of a wrapper in the order they were sent.
class OrderedEvents : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (event.GetType() == HTTPProxyEvent::EventType)
            events.push_back("proxy " + std::to_string(HTTPProxyEvent(event).GetProxyEventType()));
        else
            events.push_back("response " + std::to_string(HTTPResponseEvent(event).GetStatusCode()));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The wrapper over the real configuration service, inside an application object (relative CA
// paths are taken from the program's folder), with an HTTPS server that the test CA signed.
class HTTPHelperConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig.Make(), CLStatusCode());
        ASSERT_TRUE(server.Start(rig.environment.MakeDirectory("https")));
        HttpsServer::Response response;
        response.body = "secret page";
        ASSERT_TRUE(server.SetResponse("GET", "/page", response));
        rig.communicator->Events().ConnectEvent(&events, HTTPResponseEvent::EventType);
        rig.communicator->Events().ConnectEvent(&events, HTTPProxyEvent::EventType);
    }
    void TearDown() override
    {
        rig.communicator->Events().DisconnectEvent(&events, HTTPResponseEvent::EventType);
        rig.communicator->Events().DisconnectEvent(&events, HTTPProxyEvent::EventType);
        server.Stop();
    }
    // nullptr removes the value.
    void Set(Properties::Property id, const char* value)
    {
        if (value == nullptr)
            rig.Configuration()->RemoveProperty(id, false);
        else
            ASSERT_EQ(rig.Configuration()->SetPropertyValue(id, Text(value), false),
                      ConfigurationManager::RESULT_OK);
    }
    void Set(Properties::Property id, const std::string& value) { Set(id, value.c_str()); }
    void UseProxy(const char* uiType, int port)
    {
        Set(Properties::CM_PROP_NETWORK_PROXY_TYPE_UI, uiType);
        Set(Properties::CM_PROP_NETWORK_PROXY_HOST, "127.0.0.1");
        Set(Properties::CM_PROP_NETWORK_PROXY_PORT, std::to_string(port));
    }
    // One GET of the page through a new wrapper; the events it caused.
    std::vector<std::string> Get(HTTPSession& session, unsigned int flags = 3)
    {
        HTTPHelper helper(rig.communicator.get());
        helper.MakeRequest(session, Text(server.BaseUrl() + "/page"), CLString(), CLString(), flags);
        return events.Take();
    }

    int argc = 1;
    char name[8] = "brevon";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    ConfigurationTestRig::Rig rig;
    HttpsServer server;
    OrderedEvents events;
};

const std::vector<std::string> OK_EVENTS{"response 200"};
const std::vector<std::string> REFUSED_EVENTS{"response 404"};
} // namespace

TEST_F(HTTPHelperConfigurationTest, ConfiguredCaFileIsTrustedAndAMissingOneFailsTheRequest)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const std::string relativeCa =
        QDir(programFolder).relativeFilePath(QString::fromStdString(server.CaCertPath())).toStdString();
    ASSERT_TRUE(QFileInfo(QString::fromStdString(relativeCa)).isRelative());
    const std::string missing = rig.environment.File("missing-ca.pem");
    const std::string relativeMissing =
        QDir(programFolder).relativeFilePath(QString::fromStdString(missing)).toStdString();
    const struct
    {
        std::string caFile;
        unsigned int flags;
        bool trusted;
    } cases[] = {
        {server.CaCertPath(), 3, true},
        {relativeCa, 3, true},
        {server.CaCertPath(), 1, true},
        // Without bit 1 the configured file is not used: the default store does not know the CA.
        {server.CaCertPath(), 2, false},
        {"", 3, false},
        // Never a silent fall-back to another trust store.
        {missing, 3, false},
        {relativeMissing, 3, false},
    };
    for (const auto& c : cases)
    {
        Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, c.caFile);
        const std::size_t before = server.Requests().size();
        HTTPSession session;
        EXPECT_EQ(Get(session, c.flags), c.trusted ? OK_EVENTS : REFUSED_EVENTS)
            << c.caFile << " " << c.flags;
        EXPECT_EQ(server.Requests().size(), before + (c.trusted ? 1 : 0)) << c.caFile << " " << c.flags;
    }
}

TEST_F(HTTPHelperConfigurationTest, ProxyRulesByOperatorAndProxyType)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.Start(rig.environment.MakeDirectory("proxy")));
    Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, server.CaCertPath());
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.Port());
    const struct
    {
        const char* operatorId;
        const char* uiType;
        const char* proxyType;
        int port;
        bool tunnelled;
    } cases[] = {
        {nullptr, "2", nullptr, proxy.Port(), true},
        {"KV-UK", "2", "1", proxy.Port(), true},
        {"KV-UK", "2", nullptr, 0, false},
        {"KV-UK", "0", nullptr, proxy.Port(), false},
        {"KV-UK", "1", nullptr, proxy.Port(), false},
        {"KV-UK", nullptr, "1", proxy.Port(), false},
        {"KV-UK", "5", nullptr, proxy.Port(), false},
        // The operating company "VO-ZU" ignores the user's choice.
        {"VO-ZU", "2", nullptr, proxy.Port(), false},
        {"VO-ZU", "2", "1", proxy.Port(), false},
        // The operator file may spell the company's id in any letter case.
        {"vo-zu", "2", nullptr, proxy.Port(), false},
    };
    for (const auto& c : cases)
    {
        const std::string label = std::string(c.operatorId != nullptr ? c.operatorId : "none") + " ui " +
                                  (c.uiType != nullptr ? c.uiType : "none") + " port " +
                                  std::to_string(c.port);
        Set(Properties::CM_PROP_CURRENT_OPERATOR, c.operatorId);
        Set(Properties::CM_PROP_NETWORK_PROXY_TYPE, c.proxyType);
        UseProxy(c.uiType, c.port);
        const int before = Occurrences(proxy.Requests(), tunnel);
        HTTPSession session;
        EXPECT_EQ(Get(session), OK_EVENTS) << label;
        EXPECT_EQ(Occurrences(proxy.Requests(), tunnel), before + (c.tunnelled ? 1 : 0)) << label;
    }
    proxy.Stop();
}

TEST_F(HTTPHelperConfigurationTest, ProxyChoiceStaysOnTheSessionUntilChanged)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.Start(rig.environment.MakeDirectory("proxy")));
    Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, server.CaCertPath());
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.Port());
    HTTPSession session;
    const struct
    {
        const char* uiType;
        int tunnels;
    } steps[] = {{"2", 1}, {"1", 2}, {"0", 2}, {"1", 2}};
    for (const auto& step : steps)
    {
        UseProxy(step.uiType, proxy.Port());
        EXPECT_EQ(Get(session), OK_EVENTS) << step.uiType;
        EXPECT_EQ(Occurrences(proxy.Requests(), tunnel), step.tunnels) << step.uiType;
    }
    proxy.Stop();
}

TEST_F(HTTPHelperConfigurationTest, ProxyAskingForCredentialsGives407ThenTheProxyEvent)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.Start(rig.environment.MakeDirectory("proxy"), "bob:proxypw"));
    Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, server.CaCertPath());
    UseProxy("2", proxy.Port());
    const std::vector<std::string> refused{"response 407", "proxy 0"};
    {
        HTTPSession session;
        EXPECT_EQ(Get(session), refused);
    }
    // With credentials too: a proxy reached in clear text never receives them.
    Set(Properties::CM_PROP_NETWORK_PROXY_USERNAME, "bob");
    Set(Properties::CM_PROP_NETWORK_PROXY_PASSWORD, "proxypw");
    {
        HTTPSession session;
        EXPECT_EQ(Get(session), refused);
    }
    EXPECT_EQ(Occurrences(proxy.Requests(), "CONNECT 127.0.0.1:"), 2);
    EXPECT_EQ(proxy.Requests().find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(proxy.Requests().find("proxypw"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
    proxy.Stop();
}
