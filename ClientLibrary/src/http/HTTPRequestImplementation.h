#pragma once

#include "CLHashMap.h"
#include "CLString.h"
#include "HTTPRequest.h"

#include <atomic>
#include <cstdint>
#include <curl/curl.h>
#include <thread>

class HTTPSession;

// The private part of HTTPRequest: the easy handle of the running transfer and everything the
// next one is prepared from. The fields of an asynchronous transfer are used under the session
// lock once it has been handed over.
class HTTPRequestImplementation
{
public:
    enum Phase
    {
        PHASE_IDLE = 0,
        PHASE_STARTED = 1,
        PHASE_SENDING_BODY = 2,
        PHASE_HEADERS = 3,
        PHASE_BODY = 4,
    };
    enum Method
    {
        METHOD_NONE = 0,
        METHOD_DELETE = 1,
        METHOD_GET = 2,
        METHOD_POST = 3,
        METHOD_PUT = 4,
    };

    explicit HTTPRequestImplementation(HTTPSession& session);
    ~HTTPRequestImplementation();

    // Builds the easy handle for a transfer. False, kind 7 kept and no callback called, when
    // something could not be set up.
    bool PrepareTransfer(Method method, const CLString& url, CLOutputStream* output, CLInputStream* input,
                         const CLString& contentType, std::int64_t length);
    const HTTPRequest::Result& RunSynchronously();
    bool StartAsynchronously();
    // Releases the transfer and reports the outcome (libcurl's code) to the callback; the
    // asynchronous mark is cleared only once the callback has returned. The callback may free the
    // request.
    void FinishTransfer(int curlCode);
    // Releases the transfer without telling anyone.
    void ReleaseTransfer();

    bool Abort();
    bool Pause(bool pause);
    void SetCallback(HTTPRequest::Callback* newCallback);

    // libcurl callbacks; user data is the request.
    static size_t OnCURLDownloadHeaderImplementation(char* data, size_t size, size_t count, void* user);
    static size_t OnCURLDownloadImplementation(char* data, size_t size, size_t count, void* user);
    static size_t OnCURLUploadImplementation(char* data, size_t size, size_t count, void* user);
    static int OnCURLSeekImplementation(void* user, curl_off_t offset, int origin);

    HTTPSession* session;
    CURL* easyHandle = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    CLHashMap<CLString> extraHeaders;
    CLHashMap<CLString> pinnedAddresses;
    int lastPreparationError = 0;
    HTTPRequest::Result result;
    HTTPRequest::Callback* callback = nullptr;
    bool verifyPeer = true;
    long verifyHost = HTTPRequest::SSL_VERIFY_HOST_CHECK;
    CLString caFile;
    std::uint64_t requestTimeout = 0;
    std::uint64_t inactivityTimeout = 0;
    int phase = PHASE_IDLE;
    int method = METHOD_NONE;
    CLOutputStream* outputStream = nullptr;
    CLInputStream* inputStream = nullptr;
    // The running transfer was handed to the session's worker; cleared under the session lock
    // when it has ended and its callback has returned. A request whose transfer has ended may
    // outlive its session.
    std::atomic<bool> asynchronous{false};

private:
    // Frees the easy handle and the header list; the asynchronous mark stays.
    void FreeTransfer();

    // CURLE_OK, or the code of the first option libcurl refused.
    CURLcode ApplyOptions(const CLString& url, const CLString& contentType, std::int64_t length);

    // The thread inside OnRequestFinished, and the flag the destructor sets when that thread frees
    // the request from the callback (used by that thread only).
    std::atomic<std::thread::id> finishingThread{};
    bool* destroyedWhileFinishing = nullptr;
};
