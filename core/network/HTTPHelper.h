#pragma once

#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "CLHashMap.h"
#include "HTTPRequest.h"

#include <atomic>

class Communicator;
class HTTPSession;

// The one way the core's web services send a request: the program's user agent, a 20-second
// inactivity time-out, the TLS checks and CA file and the proxy from the configuration, the
// caller's extra headers; a GET, or a POST of a text body; the outcome announced as an
// HTTPResponseEvent (and an HTTPProxyEvent when a proxy asks for authentication).
//
// A wrapper carries one request in its life. Its fields are used by the caller's thread until the
// Make call returns, then by the transfer's thread until completion.
class HTTPHelper : public HTTPRequest::Callback
{
public:
    // Told when a wrapper is destroyed (the connectivity service's tracking).
    class DestructionHandler
    {
    public:
        virtual void OnHelperDestroyed(HTTPHelper* helper) = 0;

    protected:
        ~DestructionHandler() = default;
    };

    enum TlsFlags
    {
        // Verify the peer with the configured CA file.
        TLS_VERIFY_PEER = 1,
        // Verify the host name.
        TLS_VERIFY_HOST = 2,
    };

    explicit HTTPHelper(Communicator* communicator);
    // Tells the destruction handler, then aborts a running request (its response event is sent
    // from here) and frees it.
    virtual ~HTTPHelper();
    HTTPHelper(const HTTPHelper&) = delete;
    HTTPHelper& operator=(const HTTPHelper&) = delete;

    void SetDestructionHandler(DestructionHandler* handler) { m_destructionHandler = handler; }
    int GetRequestID() const { return m_requestId; }

    // Synchronous: the request runs on the calling thread; its event is sent too.
    const HTTPRequest::Result& MakeRequest(HTTPSession& session, const CLString& url,
                                           const CLString& contentType, const CLString& body,
                                           unsigned int tlsFlags);
    // Asynchronous: the wrapper's request id is written before the request starts; the answer
    // arrives as an HTTPResponseEvent with that id. False when the request could not be prepared.
    bool MakeAsyncRequest(HTTPSession& session, const CLString& url, const CLString& contentType,
                          const CLString& body, int& requestId, unsigned int tlsFlags);
    // False when the wrapper has no request.
    bool AbortRequest();
    // Before the Make call: connect to `address` for host:port of the URL while the URL keeps the
    // host name, so TLS still checks the certificate against the name.
    void PinHostAddress(const CLString& host, int port, const CLString& address);
    // Before the Make call: the longest the whole request may take; 0 no limit.
    void SetRequestTimeout(std::uint64_t milliseconds) { m_requestTimeoutMs = milliseconds; }
    // The body received by a finished request.
    const CLBuffer& GetResponse() const { return m_response; }

    // The user agent: the communicator's text followed by the platform, e.g.
    // "KorvaneBrevon/2.0.3 (Linux 6.1.0-18-amd64)".
    static CLString UserAgent(const CLString& userAgentId);
    // The CA file of the configuration (CM_PROP_NETWORK_CURL_CAINFO) as a path for the transfer: a
    // relative path is taken from the program's folder; empty text for the system's trust store.
    static CLString CaFile(Communicator* communicator);

    // The extra request headers, filled by the caller before the Make call.
    CLHashMap<CLString> headers;

    // Transfer thread, with the session lock held for asynchronous requests.
    void OnRequestFinished(const HTTPRequest::Result& result) override;
    CLInputStream* OnRequestRestart(const HTTPRequest::Result& result) override;

protected:
    void CreateRequest(HTTPSession& session, unsigned int flags);
    bool SetProxyAuth(HTTPSession& session);
    bool SetProxyAddress(HTTPSession& session);

private:
    // Prepares the request and the body; answers whether it is a POST.
    bool Prepare(HTTPSession& session, const CLString& contentType, const CLString& body, unsigned int flags);

    static std::atomic<int> idGenerator;

    Communicator* m_communicator;
    DestructionHandler* m_destructionHandler = nullptr;
    int m_requestId;
    HTTPRequest* m_request = nullptr;
    CLString m_pinnedHost;
    int m_pinnedPort = 0;
    CLString m_pinnedAddress;
    CLBuffer m_body;
    CLBuffer m_response;
    CLBufferInputStream m_bodyStream;
    CLBufferOutputStream m_responseStream;
    std::uint64_t m_requestTimeoutMs = 0;
};
