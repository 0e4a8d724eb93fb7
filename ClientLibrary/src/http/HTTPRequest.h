#pragma once

#include "CLHashMap.h"
#include "CLString.h"

#include <cstdint>

class CLInputStream;
class CLOutputStream;
class HTTPSession;
class HTTPRequestImplementation;

// One HTTP(S) transfer at a time over libcurl: synchronous on the caller's thread (Do...) or
// asynchronous on the session's worker thread (Start...). Progress reaches an optional Callback;
// the outcome is left in a Result. HTTPS always checks the server's certificate and host name.
class HTTPRequest
{
public:
    enum SSLVerifyHost
    {
        SSL_VERIFY_HOST_NONE = 0,
        SSL_VERIFY_HOST_CHECK = 2,
    };

    // The outcome of a transfer: error kind, the last status the server (or the proxy's answer to
    // the tunnel request) gave, and the response headers by lower-cased name.
    class Result
    {
    public:
        enum ErrorType
        {
            ERROR_NONE = 0,
            ERROR_FAILED = 1,
            ERROR_CONNECTION = 2,
            ERROR_ABORTED = 3,
            ERROR_TIMED_OUT = 4,
            ERROR_NOT_RESOLVED = 5,
            ERROR_NO_MEMORY = 6,
            ERROR_NOT_RUN = 7,
        };

        Result() = default;
        Result(const Result& other);
        Result& operator=(const Result& other);

        ErrorType GetError() const { return m_error; }
        int GetStatusCode() const { return m_statusCode; }
        bool IsSuccess() const { return m_error == ERROR_NONE; }
        // The header names, in the map's key order; valid until the headers change.
        const CLList<CLString>& GetHeaderList() const { return m_headers.GetKeys(); }
        // By name, trimmed and lower-cased before the lookup.
        bool HasHeader(const CLString& name) const;
        // The shared empty text when absent.
        const CLString& GetHeader(const CLString& name) const;

        // Kind 7, no headers (the status is kept).
        void Clear();
        void PutHeader(const CLString& name, const CLString& value);
        void SetError(ErrorType error) { m_error = error; }
        void SetStatusCode(int code) { m_statusCode = code; }

    private:
        static CLString Key(const CLString& name);

        ErrorType m_error = ERROR_NOT_RUN;
        int m_statusCode = 0;
        CLHashMap<CLString> m_headers;
    };

    // Progress of a transfer. Asynchronous transfers call these on the thread driving the session
    // with the session's lock held: they must not start, abort, pause or resume a request of the
    // same session, nor wait for a thread that does.
    class Callback
    {
    public:
        virtual void OnConnected() {}
        virtual void OnRequestSent() {}
        virtual void OnHeadersReceived(const Result&) {}
        virtual void OnRequestFinished(const Result&) {}
        // The body must be sent again: the stream to read it from, or null to fail.
        virtual CLInputStream* OnRequestRestart(const Result&) { return nullptr; }

    protected:
        ~Callback() = default;
    };

    explicit HTTPRequest(HTTPSession& session);
    // A running asynchronous transfer is taken out of the session without any callback; a
    // callback running on another thread is waited for. OnRequestFinished may free its own request.
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // Adds or replaces an extra request header.
    void PutHeader(const CLString& name, const CLString& value);
    // Takes the session's lock: never from inside a callback of the same session.
    void SetCallback(Callback* callback);
    void SetRequestTimeout(std::uint64_t milliseconds);
    void SetInactivityTimeout(std::uint64_t milliseconds);
    // The CA file to trust for HTTPS (empty: the system's trust store). A file that cannot be
    // read fails the transfer. Peer verification itself always stays on.
    void SetSSLVerifyPeer(bool verify, const CLString& caFile);
    // Host-name verification always stays on; the value is kept for the caller's reference.
    void SetSSLVerifyHost(SSLVerifyHost verify);
    // Connects to `address` for host:port of the url while the url keeps its host name, so the
    // certificate is still checked against the name. Kept across transfers.
    void PinHostAddress(const CLString& host, int port, const CLString& address);

    const Result& DoGet(const CLString& url, CLOutputStream& output);
    const Result& DoDelete(const CLString& url, CLOutputStream& output);
    const Result& DoPost(const CLString& url, CLOutputStream& output, CLInputStream& input,
                         const CLString& contentType, std::int64_t length);
    const Result& DoPut(const CLString& url, CLOutputStream& output, CLInputStream& input,
                        const CLString& contentType, std::int64_t length);

    bool StartGet(const CLString& url, CLOutputStream& output);
    bool StartDelete(const CLString& url, CLOutputStream& output);
    bool StartPost(const CLString& url, CLOutputStream& output, CLInputStream& input,
                   const CLString& contentType, std::int64_t length);
    bool StartPut(const CLString& url, CLOutputStream& output, CLInputStream& input,
                  const CLString& contentType, std::int64_t length);

    // Asynchronous transfers only. Abort completes a running one with kind 3 on this thread and
    // answers true, also when nothing runs.
    bool Abort();
    bool Pause();
    bool Resume();

    // The libcurl code of the last option that could not be set; 0 none.
    int GetError() const;

    HTTPRequestImplementation* GetImplementation() const { return m_impl; }

private:
    HTTPRequestImplementation* m_impl;
};
