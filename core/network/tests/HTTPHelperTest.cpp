#include "HTTPHelper.h"
#include "CLBuffer.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "HttpsServer.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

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
                       CLString(QString::fromUtf8("<a>\xc3\xa9</a>")).ToUnicode(), 3);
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
