#include "HTTPRequest.h"
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "CLEvent.h"
#include "ConnectProxy.h"
#include "HTTPSession.h"
#include "HttpsServer.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
CLString Text(const std::string& text)
{
    return CLString(text.c_str(), CLFixedString::CONVERSION_LATIN1);
}

std::string Contents(const CLBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

// Records the callbacks of one request, with the thread each ran on.
class RecordingCallback : public HTTPRequest::Callback
{
public:
    virtual ~RecordingCallback() = default;
    void OnConnected() override { Note("connected"); }
    void OnRequestSent() override { Note("sent"); }
    void OnHeadersReceived(const HTTPRequest::Result& result) override
    {
        Note("headers " + std::to_string(result.GetStatusCode()));
    }
    void OnRequestFinished(const HTTPRequest::Result& result) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finishedKind = result.GetError();
            finishedStatus = result.GetStatusCode();
            finishedThread = std::this_thread::get_id();
            ++finishedCount;
        }
        Note("finished");
        finished.Notify();
    }
    CLInputStream* OnRequestRestart(const HTTPRequest::Result&) override
    {
        Note("restart");
        if (restartStream != nullptr)
            restartStream->Reset();
        return restartStream;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    bool WaitFinished(long milliseconds = 20000)
    {
        finished.Wait(milliseconds);
        return FinishedCount() > 0;
    }
    int FinishedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finishedCount;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    CLEvent finished;
    int finishedCount = 0;
    int finishedKind = -1;
    int finishedStatus = -1;
    std::thread::id finishedThread;
    CLBufferInputStream* restartStream = nullptr;

private:
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
};

// Signals the end of its transfer to the thread that frees the request, then reads the result
// again, as a caller does that posts the outcome and looks at it once more.
class SignallingCallback : public HTTPRequest::Callback
{
public:
    void OnRequestFinished(const HTTPRequest::Result& result) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            signalled = true;
        }
        condition.notify_one();
        // Leaves the freeing thread time to act before the result is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        statusAfterSignal = result.GetStatusCode();
    }
    void WaitSignalled()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return signalled; });
    }

    // Written by the callback after the signal: read only once the request is freed.
    int statusAfterSignal = -1;

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

// Frees its own request from the completion callback.
class SelfFreeingCallback : public HTTPRequest::Callback
{
public:
    void OnRequestFinished(const HTTPRequest::Result& result) override
    {
        status = result.GetStatusCode();
        delete request;
        done.Notify();
    }

    HTTPRequest* request = nullptr;
    int status = -1;
    CLEvent done;
};

// A sink that refuses every write.
class FailingOutputStream : public CLOutputStream
{
public:
    bool Write(const CLBuffer&) override { return false; }
    bool Write(const void*, unsigned long) override { return false; }
    bool Write(char) override { return false; }
    bool Flush() override { return true; }
    bool Close() override { return true; }
};

// A body source that breaks after its first bytes.
class BrokenInputStream : public CLInputStream
{
public:
    bool Read(CLBuffer& buffer, unsigned long) override
    {
        if (m_sent)
            return false;
        m_sent = true;
        return buffer.Write("partial", 7);
    }
    bool Read(char&) override { return false; }
    bool Skip(long) override { return false; }
    bool Finished() const override { return false; }
    bool Close() override { return true; }

private:
    bool m_sent = false;
};

class HTTPRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start(environment.MakeDirectory("https"))) << server.LogText();
    }
    void TearDown() override { server.Stop(); }

    CLString Url(const std::string& path) const { return Text(server.BaseUrl() + path); }
    CLString CaFile() const { return Text(server.CaCertPath()); }

    void Script(const std::string& method, const std::string& path, int status, const std::string& body = "",
                std::vector<std::pair<std::string, std::string>> headers = {}, int delayMs = 0)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        response.headers = std::move(headers);
        response.delayMs = delayMs;
        ASSERT_TRUE(server.SetResponse(method, path, response));
    }

    TempEnvironment environment;
    HttpsServer server;
};
} // namespace

TEST(HTTPRequestResultTest, HeadersAreStoredTrimmedUnderLowerCaseNames)
{
    HTTPRequest::Result result;
    EXPECT_EQ(result.GetError(), HTTPRequest::Result::ERROR_NOT_RUN);
    result.PutHeader(L"content-type", L"text/plain");
    result.PutHeader(L"content-type", L"text/xml");
    EXPECT_TRUE(result.HasHeader(L"  Content-TYPE "));
    EXPECT_EQ(result.GetHeader(L"Content-Type"), L"text/xml");
    EXPECT_TRUE(result.GetHeader(L"missing").IsEmpty());
    HTTPRequest::Result copy(result);
    EXPECT_EQ(copy.GetHeader(L"content-type"), L"text/xml");
    EXPECT_EQ(copy.GetHeaderList().Count(), 1);
}

TEST_F(HTTPRequestTest, HttpsTrustedWithTheCa)
{
    Script("GET", "/hello", 200, "hello body", {{"X-Reply", "  padded value  "}});
    HTTPSession session;
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    CLBuffer body;
    CLBufferOutputStream output(body);
    RecordingCallback callback;
    request.SetCallback(&callback);
    const HTTPRequest::Result& result = request.DoGet(Url("/hello"), output);
    EXPECT_EQ(result.GetError(), HTTPRequest::Result::ERROR_NONE);
    EXPECT_EQ(result.GetStatusCode(), 200);
    EXPECT_EQ(Contents(body), "hello body");
    EXPECT_EQ(result.GetHeader(L"x-reply"), L"padded value");
    EXPECT_EQ(callback.Calls(), (std::vector<std::string>{"connected", "sent", "headers 200", "finished"}));
    EXPECT_EQ(callback.finishedThread, std::this_thread::get_id());
}

TEST_F(HTTPRequestTest, HttpsCertificateChecksCannotBeSwitchedOff)
{
    Script("GET", "/hello", 200, "hello");
    HTTPSession session;
    const struct
    {
        const char* name;
        bool verifyPeer;
        std::string caFile;
    } cases[] = {
        {"system store only", true, ""},
        {"peer check switched off", false, ""},
        {"missing CA file", true, environment.File("missing-ca.pem")},
    };
    for (const auto& c : cases)
    {
        HTTPRequest request(session);
        request.SetSSLVerifyPeer(c.verifyPeer, Text(c.caFile));
        request.SetSSLVerifyHost(HTTPRequest::SSL_VERIFY_HOST_NONE);
        CLBuffer body;
        CLBufferOutputStream output(body);
        const HTTPRequest::Result& result = request.DoGet(Url("/hello"), output);
        EXPECT_EQ(result.GetError(), HTTPRequest::Result::ERROR_FAILED) << c.name;
        EXPECT_EQ(result.GetStatusCode(), 0) << c.name;
        EXPECT_EQ(Contents(body), "") << c.name;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HTTPRequestTest, HostNameIsCheckedAgainstTheUrlWhenTheAddressIsPinned)
{
    Script("GET", "/hello", 200, "hello");
    HTTPSession session;
    const std::string port = std::to_string(server.Port());
    const struct
    {
        const char* host;
        HTTPRequest::Result::ErrorType expected;
    } cases[] = {{"sip.test", HTTPRequest::Result::ERROR_NONE},
                 {"wrong.test", HTTPRequest::Result::ERROR_FAILED}};
    for (const auto& c : cases)
    {
        HTTPRequest request(session);
        request.SetSSLVerifyPeer(true, CaFile());
        request.SetSSLVerifyHost(HTTPRequest::SSL_VERIFY_HOST_NONE);
        request.PinHostAddress(Text(c.host), server.Port(), L"127.0.0.1");
        CLBuffer body;
        CLBufferOutputStream output(body);
        const HTTPRequest::Result& result =
            request.DoGet(Text(std::string("https://") + c.host + ":" + port + "/hello"), output);
        EXPECT_EQ(result.GetError(), c.expected) << c.host;
    }
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Host"), "sip.test:" + port);
}

TEST_F(HTTPRequestTest, PostSendsExactlyTheExpectedHeadersAndBody)
{
    Script("POST", "/submit", 200, "ok");
    HTTPSession session;
    session.SetUserAgent(L"KorvaneBrevon/2.0.3 (Linux 6.1)");
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    request.PutHeader(L"SOAPAction", L"SubmitRequest");
    request.PutHeader(L"accept", L"text/xml");
    CLBuffer sent("<a>\xc3\xa9</a>", 9);
    CLBufferInputStream input(sent);
    CLBuffer body;
    CLBufferOutputStream output(body);
    RecordingCallback callback;
    request.SetCallback(&callback);
    const HTTPRequest::Result& result =
        request.DoPost(Url("/submit"), output, input, L"text/xml; charset=utf-8", sent.GetPosition());
    EXPECT_EQ(result.GetStatusCode(), 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpsServer::Request recorded = server.Requests()[0];
    EXPECT_EQ(recorded.Header("User-Agent"), "KorvaneBrevon/2.0.3 (Linux 6.1)");
    EXPECT_EQ(recorded.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(recorded.Header("SOAPAction"), "SubmitRequest");
    EXPECT_EQ(recorded.Header("Content-Length"), "9");
    EXPECT_EQ(recorded.body, "<a>\xc3\xa9</a>");
    // A name that differs from "Accept" in letter case does not replace the default line.
    int acceptLines = 0;
    for (const auto& header : recorded.headers)
        acceptLines += header.first == "Accept" || header.first == "accept";
    EXPECT_EQ(acceptLines, 2);
    EXPECT_EQ(callback.Calls(), (std::vector<std::string>{"connected", "sent", "headers 200", "finished"}));
}

TEST_F(HTTPRequestTest, UserAgentHeaderOfTheCallerReplacesTheSessions)
{
    Script("GET", "/ua", 200, "");
    HTTPSession session;
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    request.PutHeader(L"User-Agent", L"Downloader/1");
    CLBuffer body;
    CLBufferOutputStream output(body);
    request.DoGet(Url("/ua"), output);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Downloader/1");
    EXPECT_EQ(server.Requests()[0].Header("Accept"), "*/*");
    EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "");
}

TEST_F(HTTPRequestTest, StatusCodesAndKinds)
{
    Script("GET", "/empty", 204);
    Script("GET", "/moved", 302, "", {{"Location", "/elsewhere"}});
    Script("GET", "/missing", 404, "not here");
    Script("GET", "/broken", 500, "server trouble");
    HTTPSession session;
    const struct
    {
        const char* path;
        int status;
        HTTPRequest::Result::ErrorType kind;
        const char* body;
    } cases[] = {
        {"/empty", 204, HTTPRequest::Result::ERROR_NONE, ""},
        {"/moved", 302, HTTPRequest::Result::ERROR_NONE, ""},
        {"/missing", 404, HTTPRequest::Result::ERROR_FAILED, "not here"},
        {"/broken", 500, HTTPRequest::Result::ERROR_FAILED, "server trouble"},
    };
    for (const auto& c : cases)
    {
        HTTPRequest request(session);
        request.SetSSLVerifyPeer(true, CaFile());
        CLBuffer body;
        CLBufferOutputStream output(body);
        const HTTPRequest::Result& result = request.DoGet(Url(c.path), output);
        EXPECT_EQ(result.GetStatusCode(), c.status) << c.path;
        EXPECT_EQ(result.GetError(), c.kind) << c.path;
        EXPECT_EQ(Contents(body), c.body) << c.path;
    }
    // Redirects are not followed.
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(HTTPRequestTest, StalledBodyTimesOutWithTheStatusAlreadyReceived)
{
    Script("GET", "/stall", 200, "first part", {{"Content-Length", "1000"}});
    HTTPSession session;
    session.SetInactivityTimeout(1000);
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    CLBuffer body;
    CLBufferOutputStream output(body);
    const HTTPRequest::Result& result = request.DoGet(Url("/stall"), output);
    EXPECT_EQ(result.GetError(), HTTPRequest::Result::ERROR_TIMED_OUT);
    EXPECT_EQ(result.GetStatusCode(), 200);
}

TEST_F(HTTPRequestTest, WriteFailureOfTheResponseStreamFailsTheTransfer)
{
    Script("GET", "/hello", 200, "hello");
    HTTPSession session;
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    FailingOutputStream output;
    EXPECT_EQ(request.DoGet(Url("/hello"), output).GetError(), HTTPRequest::Result::ERROR_FAILED);
}

TEST_F(HTTPRequestTest, FailedBodyReadAbortsTheTransfer)
{
    Script("POST", "/upload", 200, "stored");
    HTTPSession session;
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    BrokenInputStream input;
    CLBuffer body;
    CLBufferOutputStream output(body);
    const HTTPRequest::Result& result =
        request.DoPost(Url("/upload"), output, input, L"application/octet-stream", -1);
    EXPECT_EQ(result.GetError(), HTTPRequest::Result::ERROR_ABORTED);
    EXPECT_EQ(Contents(body), "");
}

TEST_F(HTTPRequestTest, AsynchronousGetReportsOnTheWorker)
{
    Script("GET", "/hello", 200, "async body");
    HTTPSession session;
    // Declared before the request: its destructor waits for a callback still running.
    RecordingCallback callback;
    CLBuffer body;
    CLBufferOutputStream output(body);
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    request.SetCallback(&callback);
    ASSERT_TRUE(request.StartGet(Url("/hello"), output));
    ASSERT_TRUE(callback.WaitFinished());
    EXPECT_EQ(callback.finishedKind, HTTPRequest::Result::ERROR_NONE);
    EXPECT_EQ(callback.finishedStatus, 200);
    EXPECT_NE(callback.finishedThread, std::this_thread::get_id());
    EXPECT_EQ(callback.Calls(), (std::vector<std::string>{"connected", "sent", "headers 200", "finished"}));
    EXPECT_EQ(Contents(body), "async body");
}

TEST_F(HTTPRequestTest, ManyAsynchronousTransfersShareOneWorker)
{
    Script("GET", "/n", 200, "n", {}, 200);
    HTTPSession session;
    const int count = 12;
    std::vector<std::unique_ptr<RecordingCallback>> callbacks;
    std::vector<std::unique_ptr<CLBuffer>> bodies;
    std::vector<std::unique_ptr<CLBufferOutputStream>> outputs;
    // Freed first: each waits for its callback, which may still be running.
    std::vector<std::unique_ptr<HTTPRequest>> requests;
    for (int i = 0; i < count; ++i)
    {
        requests.push_back(std::make_unique<HTTPRequest>(session));
        callbacks.push_back(std::make_unique<RecordingCallback>());
        bodies.push_back(std::make_unique<CLBuffer>());
        outputs.push_back(std::make_unique<CLBufferOutputStream>(*bodies.back()));
        requests.back()->SetSSLVerifyPeer(true, CaFile());
        requests.back()->SetCallback(callbacks.back().get());
        ASSERT_TRUE(requests.back()->StartGet(Url("/n"), *outputs.back()));
    }
    for (int i = 0; i < count; ++i)
    {
        ASSERT_TRUE(callbacks[i]->WaitFinished()) << i;
        EXPECT_EQ(callbacks[i]->finishedStatus, 200);
        EXPECT_EQ(Contents(*bodies[i]), "n");
    }
    // The worker ends with the last transfer and starts again with the next one.
    EXPECT_EQ(requests[0]->DoGet(Url("/n"), *outputs[0]).GetStatusCode(), 200);
    callbacks[1]->finished.Reset();
    ASSERT_TRUE(requests[1]->StartGet(Url("/n"), *outputs[1]));
    callbacks[1]->finished.Wait(20000);
    EXPECT_EQ(callbacks[1]->FinishedCount(), 2);
}

TEST_F(HTTPRequestTest, RequestFreedOnAnotherThreadWhenItsCallbackSignalsWaitsForTheCallback)
{
    Script("GET", "/n", 200, "n");
    HTTPSession session;
    struct Transfer
    {
        SignallingCallback callback;
        CLBuffer body;
        CLBufferOutputStream output{body};
        std::unique_ptr<HTTPRequest> request;
    };
    const int count = 32;
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (int i = 0; i < count; ++i)
    {
        transfers.push_back(std::make_unique<Transfer>());
        Transfer& transfer = *transfers.back();
        transfer.request = std::make_unique<HTTPRequest>(session);
        transfer.request->SetSSLVerifyPeer(true, CaFile());
        transfer.request->SetCallback(&transfer.callback);
        ASSERT_TRUE(transfer.request->StartGet(Url("/n"), transfer.output)) << i;
    }
    std::vector<std::thread> freers;
    for (auto& transfer : transfers)
        freers.emplace_back(
            [&transfer]
            {
                transfer->callback.WaitSignalled();
                transfer->request.reset();
            });
    for (std::thread& freer : freers)
        freer.join();
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(transfers[i]->callback.statusAfterSignal, 200) << i;
        EXPECT_EQ(Contents(transfers[i]->body), "n") << i;
    }
}

TEST_F(HTTPRequestTest, RequestFreedFromItsOwnCallbackLeavesTheSessionWorking)
{
    Script("GET", "/n", 200, "n");
    HTTPSession session;
    const int count = 4;
    SelfFreeingCallback callbacks[count];
    CLBuffer bodies[count];
    std::vector<std::unique_ptr<CLBufferOutputStream>> outputs;
    for (int i = 0; i < count; ++i)
    {
        auto* request = new HTTPRequest(session);
        request->SetSSLVerifyPeer(true, CaFile());
        callbacks[i].request = request;
        request->SetCallback(&callbacks[i]);
        outputs.push_back(std::make_unique<CLBufferOutputStream>(bodies[i]));
        ASSERT_TRUE(request->StartGet(Url("/n"), *outputs.back())) << i;
    }
    for (int i = 0; i < count; ++i)
    {
        callbacks[i].done.Wait(20000);
        EXPECT_EQ(callbacks[i].status, 200) << i;
    }
    RecordingCallback callback;
    CLBuffer body;
    CLBufferOutputStream output(body);
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    request.SetCallback(&callback);
    ASSERT_TRUE(request.StartGet(Url("/n"), output));
    ASSERT_TRUE(callback.WaitFinished());
    EXPECT_EQ(Contents(body), "n");
}

TEST_F(HTTPRequestTest, AbortOfARunningRequestFinishesItOnTheAbortingThread)
{
    Script("GET", "/slow", 200, "late", {}, 8000);
    HTTPSession session;
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    RecordingCallback callback;
    request.SetCallback(&callback);
    EXPECT_TRUE(request.Abort());
    EXPECT_TRUE(callback.Calls().empty());

    CLBuffer body;
    CLBufferOutputStream output(body);
    ASSERT_TRUE(request.StartGet(Url("/slow"), output));
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }, 10000));
    EXPECT_TRUE(request.Abort());
    EXPECT_EQ(callback.finishedCount, 1);
    EXPECT_EQ(callback.finishedKind, HTTPRequest::Result::ERROR_ABORTED);
    EXPECT_EQ(callback.finishedThread, std::this_thread::get_id());
    EXPECT_TRUE(request.Abort());
    EXPECT_EQ(callback.finishedCount, 1);
}

TEST_F(HTTPRequestTest, DestroyedRequestGetsNoCallback)
{
    Script("GET", "/slow", 200, "late", {}, 1500);
    HTTPSession session;
    RecordingCallback callback;
    CLBuffer body;
    CLBufferOutputStream output(body);
    {
        HTTPRequest request(session);
        request.SetSSLVerifyPeer(true, CaFile());
        request.SetCallback(&callback);
        ASSERT_TRUE(request.StartGet(Url("/slow"), output));
    }
    // Another transfer keeps the worker busy past the moment the first answer would come.
    Script("GET", "/later", 200, "x", {}, 2500);
    RecordingCallback otherCallback;
    CLBuffer otherBody;
    CLBufferOutputStream otherOutput(otherBody);
    HTTPRequest other(session);
    other.SetSSLVerifyPeer(true, CaFile());
    other.SetCallback(&otherCallback);
    ASSERT_TRUE(other.StartGet(Url("/later"), otherOutput));
    ASSERT_TRUE(otherCallback.WaitFinished());
    EXPECT_EQ(callback.FinishedCount(), 0);
    EXPECT_EQ(Contents(body), "");
}

TEST_F(HTTPRequestTest, DestroyedSessionAbortsItsPendingTransfers)
{
    Script("GET", "/slow", 200, "late", {}, 8000);
    RecordingCallback callback;
    CLBuffer body;
    CLBufferOutputStream output(body);
    auto session = std::make_unique<HTTPSession>();
    auto request = std::make_unique<HTTPRequest>(*session);
    request->SetSSLVerifyPeer(true, CaFile());
    request->SetCallback(&callback);
    ASSERT_TRUE(request->StartGet(Url("/slow"), output));
    session.reset();
    EXPECT_EQ(callback.finishedCount, 1);
    EXPECT_EQ(callback.finishedKind, HTTPRequest::Result::ERROR_ABORTED);
}

TEST_F(HTTPRequestTest, ServerCredentialsAreNeverSentInClearOverPlainHttp)
{
    HttpsServer plain;
    ASSERT_TRUE(plain.Start(environment.MakeDirectory("plain"), false));
    for (HttpsServer* target : {&plain, &server})
    {
        HttpsServer::Response challenge;
        challenge.status = 401;
        challenge.headers = {{"WWW-Authenticate", "Basic realm=\"test\""}};
        ASSERT_TRUE(target->SetResponse("GET", "/private", challenge));
    }
    HTTPSession session;
    session.SetWWWAuthentication(L"alice", L"secret");
    for (HttpsServer* target : {&plain, &server})
    {
        HTTPRequest request(session);
        request.SetSSLVerifyPeer(true, CaFile());
        CLBuffer body;
        CLBufferOutputStream output(body);
        EXPECT_EQ(request.DoGet(Text(target->BaseUrl() + "/private"), output).GetStatusCode(), 401);
    }
    for (const auto& recorded : plain.Requests())
        EXPECT_EQ(recorded.Header("Authorization"), "");
    bool sentOverTls = false;
    for (const auto& recorded : server.Requests())
        sentOverTls = sentOverTls || recorded.Header("Authorization") == "Basic YWxpY2U6c2VjcmV0";
    EXPECT_TRUE(sentOverTls);
    plain.Stop();
}

TEST_F(HTTPRequestTest, ProxyRefusingTheTunnelGives407WithoutCleartextCredentials)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.Start(environment.MakeDirectory("proxy"), "bob:proxypw"));
    Script("GET", "/hello", 200, "hello");
    HTTPSession session;
    session.SetProxy(Text("127.0.0.1:" + std::to_string(proxy.Port())));
    session.SetProxyAuthentication(L"bob", L"proxypw");
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    CLBuffer body;
    CLBufferOutputStream output(body);
    const HTTPRequest::Result& result = request.DoGet(Url("/hello"), output);
    EXPECT_EQ(result.GetStatusCode(), 407);
    EXPECT_NE(result.GetError(), HTTPRequest::Result::ERROR_NONE);
    EXPECT_NE(proxy.Requests().find("CONNECT 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(proxy.Requests().find("Proxy-Authorization"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
    proxy.Stop();
}

TEST_F(HTTPRequestTest, TransferThroughATunnellingProxy)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.Start(environment.MakeDirectory("proxy")));
    Script("GET", "/hello", 200, "via proxy");
    HTTPSession session;
    session.SetProxy(Text("127.0.0.1:" + std::to_string(proxy.Port())));
    HTTPRequest request(session);
    request.SetSSLVerifyPeer(true, CaFile());
    CLBuffer body;
    CLBufferOutputStream output(body);
    EXPECT_EQ(request.DoGet(Url("/hello"), output).GetStatusCode(), 200);
    EXPECT_EQ(Contents(body), "via proxy");
    EXPECT_NE(proxy.Requests().find("CONNECT 127.0.0.1:" + std::to_string(server.Port())), std::string::npos);
    // The automatic mode finds no proxy and goes direct.
    session.SetAutoProxy(true);
    EXPECT_EQ(request.DoGet(Url("/hello"), output).GetStatusCode(), 200);
    EXPECT_EQ(server.Requests().size(), 2u);
    proxy.Stop();
}

TEST_F(HTTPRequestTest, RefusedConnectionAndUnknownHost)
{
    HTTPSession session;
    HTTPRequest request(session);
    CLBuffer body;
    CLBufferOutputStream output(body);
    const int closedPort = FreePort();
    EXPECT_EQ(request.DoGet(Text("http://127.0.0.1:" + std::to_string(closedPort) + "/"), output).GetError(),
              HTTPRequest::Result::ERROR_CONNECTION);
    request.PinHostAddress(L"unknown.invalid", 80, L"127.0.0.1");
    EXPECT_EQ(request.DoGet(L"http://other.invalid./", output).GetError(),
              HTTPRequest::Result::ERROR_NOT_RESOLVED);
}
