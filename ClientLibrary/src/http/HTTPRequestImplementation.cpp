#include "HTTPRequestImplementation.h"

#include "CLBuffer.h"
#include "CLInputStream.h"
#include "CLOutputStream.h"
#include "HTTPProxy.h"
#include "HTTPSession.h"
#include "HTTPSessionImplementation.h"

#include <cstring>
#include <string>
#include <thread>

namespace
{
// The low byte of each unit: the form every text is handed to libcurl in.
std::string Narrow(const CLFixedString& text)
{
    CLBuffer bytes;
    text.ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, false);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetPosition());
}

HTTPRequest::Result::ErrorType KindOf(int curlCode, long status)
{
    switch (curlCode)
    {
    case CURLE_OK:
        return status < 400 ? HTTPRequest::Result::ERROR_NONE : HTTPRequest::Result::ERROR_FAILED;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return HTTPRequest::Result::ERROR_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return HTTPRequest::Result::ERROR_CONNECTION;
    case CURLE_OUT_OF_MEMORY:
        return HTTPRequest::Result::ERROR_NO_MEMORY;
    case CURLE_OPERATION_TIMEDOUT:
        return HTTPRequest::Result::ERROR_TIMED_OUT;
    case CURLE_ABORTED_BY_CALLBACK:
        return HTTPRequest::Result::ERROR_ABORTED;
    default:
        return HTTPRequest::Result::ERROR_FAILED;
    }
}

bool SetText(CURL* easy, CURLoption option, const CLFixedString& text, CURLcode& code)
{
    code = curl_easy_setopt(easy, option, Narrow(text).c_str());
    return code == CURLE_OK;
}
} // namespace

HTTPRequestImplementation::HTTPRequestImplementation(HTTPSession& owner)
    : session(&owner), inactivityTimeout(owner.GetImplementation()->defaultInactivityTimeout)
{
}

HTTPRequestImplementation::~HTTPRequestImplementation()
{
    if (finishingThread.load() == std::this_thread::get_id())
        // Freed from its own completion callback: the transfer is already released and
        // FinishTransfer touches nothing more.
        *destroyedWhileFinishing = true;
    else if (asynchronous.load())
    {
        // The worker may be driving the transfer or calling back right now: the session lock
        // waits for that, and a transfer still running is taken out without a callback.
        HTTPSessionImplementation* owner = session->GetImplementation();
        HTTPSessionImplementation::SessionLock lock(*owner);
        if (easyHandle != nullptr && asynchronous.load())
            owner->RemoveTransfer(this);
        ReleaseTransfer();
    }
    ReleaseTransfer();
    if (resolveList != nullptr)
        curl_slist_free_all(resolveList);
}

CURLcode HTTPRequestImplementation::ApplyOptions(const CLString& url, const CLString& contentType,
                                                 std::int64_t length)
{
    HTTPSessionImplementation* owner = session->GetImplementation();
    CURLcode code = CURLE_OK;
    // Worker threads must not get signals from name resolution.
    if ((code = curl_easy_setopt(easyHandle, CURLOPT_NOSIGNAL, 1L)) != CURLE_OK)
        return code;
    if (!SetText(easyHandle, CURLOPT_URL, url, code))
        return code;

    const bool secure = url.StartsWith(L"https");
    if (secure)
    {
        // Certificates and host names are always checked; a CA file that is missing fails the
        // transfer (libcurl cannot read it) instead of falling back to the system's store.
        if ((code = curl_easy_setopt(easyHandle, CURLOPT_SSL_VERIFYHOST, 2L)) != CURLE_OK ||
            (code = curl_easy_setopt(easyHandle, CURLOPT_SSL_VERIFYPEER, 1L)) != CURLE_OK)
            return code;
        if (!caFile.IsEmpty() && !SetText(easyHandle, CURLOPT_CAINFO, caFile, code))
            return code;
    }

    if (!owner->serverUser.IsEmpty())
    {
        // Over plain HTTP only schemes that never show the password are allowed.
        long schemes = secure ? CURLAUTH_ANY : CURLAUTH_ANYSAFE;
        if (!SetText(easyHandle, CURLOPT_USERNAME, owner->serverUser, code) ||
            !SetText(easyHandle, CURLOPT_PASSWORD, owner->serverPassword, code) ||
            (code = curl_easy_setopt(easyHandle, CURLOPT_HTTPAUTH, schemes)) != CURLE_OK)
            return code;
    }

    CLString proxy;
    if (owner->proxyMode == HTTPSessionImplementation::PROXY_EXPLICIT)
        proxy = owner->proxyAddress;
    else if (owner->proxyMode == HTTPSessionImplementation::PROXY_AUTOMATIC)
    {
        HTTPProxy::ProxyInfo info;
        if (HTTPProxy::GetProxyForURL(url, info))
            proxy = info.proxy;
    }
    if (proxy.IsEmpty())
    {
        if ((code = curl_easy_setopt(easyHandle, CURLOPT_PROXY, nullptr)) != CURLE_OK)
            return code;
    }
    else
    {
        if (!SetText(easyHandle, CURLOPT_PROXY, proxy, code))
            return code;
        if (!owner->proxyUser.IsEmpty())
        {
            // The connection to the proxy is plain unless the proxy is addressed as https.
            long schemes = proxy.StartsWith(L"https://", true) ? CURLAUTH_ANY : CURLAUTH_ANYSAFE;
            if (!SetText(easyHandle, CURLOPT_PROXYUSERNAME, owner->proxyUser, code) ||
                !SetText(easyHandle, CURLOPT_PROXYPASSWORD, owner->proxyPassword, code) ||
                (code = curl_easy_setopt(easyHandle, CURLOPT_PROXYAUTH, schemes)) != CURLE_OK)
                return code;
        }
    }

    const CLString userAgentName(L"User-Agent");
    const CLString acceptName(L"Accept");
    if (extraHeaders.Get(userAgentName) == nullptr)
        headerList = curl_slist_append(headerList, ("User-Agent: " + Narrow(owner->userAgent)).c_str());
    if (method == METHOD_POST || method == METHOD_PUT)
        headerList = curl_slist_append(headerList, ("Content-Type: " + Narrow(contentType)).c_str());
    const CLList<CLString>& names = extraHeaders.GetKeys();
    for (CLString* name : names)
        headerList =
            curl_slist_append(headerList, (Narrow(*name) + ": " + Narrow(*extraHeaders.Get(*name))).c_str());
    if (extraHeaders.Get(acceptName) == nullptr)
        headerList = curl_slist_append(headerList, "Accept: */*");
    if (headerList == nullptr)
        return CURLE_OUT_OF_MEMORY;

    if (length >= 0)
    {
        if (method == METHOD_PUT && (code = curl_easy_setopt(easyHandle, CURLOPT_INFILESIZE_LARGE,
                                                             static_cast<curl_off_t>(length))) != CURLE_OK)
            return code;
        if (method == METHOD_POST && (code = curl_easy_setopt(easyHandle, CURLOPT_POSTFIELDSIZE_LARGE,
                                                              static_cast<curl_off_t>(length))) != CURLE_OK)
            return code;
    }

    if ((code = curl_easy_setopt(easyHandle, CURLOPT_HTTPHEADER, headerList)) != CURLE_OK ||
        (code = curl_easy_setopt(easyHandle, CURLOPT_PRIVATE, this)) != CURLE_OK ||
        (code = curl_easy_setopt(easyHandle, CURLOPT_HEADERFUNCTION, &OnCURLDownloadHeaderImplementation)) !=
            CURLE_OK ||
        (code = curl_easy_setopt(easyHandle, CURLOPT_HEADERDATA, this)) != CURLE_OK ||
        (code = curl_easy_setopt(easyHandle, CURLOPT_WRITEFUNCTION, &OnCURLDownloadImplementation)) !=
            CURLE_OK ||
        (code = curl_easy_setopt(easyHandle, CURLOPT_WRITEDATA, this)) != CURLE_OK)
        return code;
    if (method == METHOD_POST || method == METHOD_PUT)
    {
        if ((code = curl_easy_setopt(easyHandle, CURLOPT_READFUNCTION, &OnCURLUploadImplementation)) !=
                CURLE_OK ||
            (code = curl_easy_setopt(easyHandle, CURLOPT_READDATA, this)) != CURLE_OK ||
            (code = curl_easy_setopt(easyHandle, CURLOPT_SEEKFUNCTION, &OnCURLSeekImplementation)) !=
                CURLE_OK ||
            (code = curl_easy_setopt(easyHandle, CURLOPT_SEEKDATA, this)) != CURLE_OK)
            return code;
    }
    if (resolveList != nullptr &&
        (code = curl_easy_setopt(easyHandle, CURLOPT_RESOLVE, resolveList)) != CURLE_OK)
        return code;

    switch (method)
    {
    case METHOD_DELETE:
        code = curl_easy_setopt(easyHandle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case METHOD_PUT:
        code = curl_easy_setopt(easyHandle, CURLOPT_UPLOAD, 1L);
        break;
    case METHOD_POST:
        code = curl_easy_setopt(easyHandle, CURLOPT_POST, 1L);
        break;
    default:
        break;
    }
    if (code != CURLE_OK || (code = curl_easy_setopt(easyHandle, CURLOPT_FAILONERROR, 0L)) != CURLE_OK)
        return code;

    if (requestTimeout > 0 && (code = curl_easy_setopt(easyHandle, CURLOPT_TIMEOUT_MS,
                                                       static_cast<long>(requestTimeout))) != CURLE_OK)
        return code;
    if (inactivityTimeout > 0 &&
        ((code = curl_easy_setopt(easyHandle, CURLOPT_LOW_SPEED_LIMIT, 1L)) != CURLE_OK ||
         (code = curl_easy_setopt(easyHandle, CURLOPT_LOW_SPEED_TIME,
                                  static_cast<long>(inactivityTimeout / 1000))) != CURLE_OK))
        return code;
    return CURLE_OK;
}

bool HTTPRequestImplementation::PrepareTransfer(Method newMethod, const CLString& url, CLOutputStream* output,
                                                CLInputStream* input, const CLString& contentType,
                                                std::int64_t length)
{
    result.Clear();
    HTTPSessionImplementation* owner = session->GetImplementation();
    if (owner == nullptr || owner->globalInitResult != 0)
        return false;
    easyHandle = curl_easy_init();
    if (easyHandle == nullptr)
        return false;
    phase = PHASE_STARTED;
    method = newMethod;
    outputStream = output;
    inputStream = input;
    asynchronous = false;

    CURLcode code = ApplyOptions(url, contentType, length);
    if (code != CURLE_OK)
    {
        lastPreparationError = code;
        ReleaseTransfer();
        return false;
    }
    return true;
}

const HTTPRequest::Result& HTTPRequestImplementation::RunSynchronously()
{
    FinishTransfer(curl_easy_perform(easyHandle));
    return result;
}

bool HTTPRequestImplementation::StartAsynchronously()
{
    asynchronous = true;
    if (!session->GetImplementation()->StartHandling(this))
        FinishTransfer(CURLE_FAILED_INIT);
    return true;
}

void HTTPRequestImplementation::ReleaseTransfer()
{
    FreeTransfer();
    asynchronous = false;
}

void HTTPRequestImplementation::FreeTransfer()
{
    if (easyHandle != nullptr)
        curl_easy_cleanup(easyHandle);
    easyHandle = nullptr;
    if (headerList != nullptr)
        curl_slist_free_all(headerList);
    headerList = nullptr;
    outputStream = nullptr;
    inputStream = nullptr;
    phase = PHASE_IDLE;
    method = METHOD_NONE;
}

void HTTPRequestImplementation::FinishTransfer(int curlCode)
{
    if (easyHandle == nullptr)
        return;
    long status = 0;
    curl_easy_getinfo(easyHandle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        curl_easy_getinfo(easyHandle, CURLINFO_HTTP_CONNECTCODE, &status);
    result.SetStatusCode(static_cast<int>(status));
    result.SetError(KindOf(curlCode, status));
    FreeTransfer();
    if (callback != nullptr)
    {
        bool destroyed = false;
        destroyedWhileFinishing = &destroyed;
        finishingThread = std::this_thread::get_id();
        callback->OnRequestFinished(result);
        if (destroyed)
            return;
        finishingThread = std::thread::id();
        destroyedWhileFinishing = nullptr;
    }
    // Only now may another thread free the request without the session lock.
    asynchronous = false;
}

bool HTTPRequestImplementation::Abort()
{
    HTTPSessionImplementation* owner = session->GetImplementation();
    HTTPSessionImplementation::SessionLock lock(*owner);
    bool answer = true;
    if (phase != PHASE_IDLE && easyHandle != nullptr)
    {
        if (!asynchronous)
            // A synchronous transfer on another thread is left to finish.
            answer = false;
        else if (!owner->RemoveTransfer(this))
            answer = false;
        else
            FinishTransfer(CURLE_ABORTED_BY_CALLBACK);
    }
    return answer;
}

bool HTTPRequestImplementation::Pause(bool pause)
{
    HTTPSessionImplementation::SessionLock lock(*session->GetImplementation());
    return phase != PHASE_IDLE && easyHandle != nullptr && asynchronous &&
           curl_easy_pause(easyHandle, pause ? CURLPAUSE_ALL : CURLPAUSE_CONT) == CURLE_OK;
}

void HTTPRequestImplementation::SetCallback(HTTPRequest::Callback* newCallback)
{
    HTTPSessionImplementation::SessionLock lock(*session->GetImplementation());
    callback = newCallback;
}

size_t HTTPRequestImplementation::OnCURLDownloadHeaderImplementation(char* data, size_t size, size_t count,
                                                                     void* user)
{
    auto* self = static_cast<HTTPRequestImplementation*>(user);
    const size_t length = size * count;
    if (self->method == METHOD_POST && self->phase == PHASE_SENDING_BODY)
    {
        self->phase = PHASE_HEADERS;
        if (self->callback != nullptr)
            self->callback->OnRequestSent();
    }
    else if (self->method == METHOD_GET && self->phase == PHASE_STARTED)
    {
        self->phase = PHASE_HEADERS;
        if (self->callback != nullptr)
        {
            self->callback->OnConnected();
            self->callback->OnRequestSent();
        }
    }
    const char* colon = static_cast<const char*>(std::memchr(data, ':', length));
    if (colon != nullptr)
    {
        CLString name(data, static_cast<unsigned long>(colon - data), CLFixedString::CONVERSION_LATIN1);
        CLString value(colon + 1, static_cast<unsigned long>(length - (colon + 1 - data)),
                       CLFixedString::CONVERSION_LATIN1);
        name.ToLowerCase();
        value.Trim();
        self->result.PutHeader(name, value);
    }
    return length;
}

size_t HTTPRequestImplementation::OnCURLDownloadImplementation(char* data, size_t size, size_t count,
                                                               void* user)
{
    auto* self = static_cast<HTTPRequestImplementation*>(user);
    const size_t length = size * count;
    if ((self->method == METHOD_GET || self->method == METHOD_POST) && self->phase == PHASE_HEADERS)
    {
        self->phase = PHASE_BODY;
        long status = 0;
        curl_easy_getinfo(self->easyHandle, CURLINFO_RESPONSE_CODE, &status);
        self->result.SetStatusCode(static_cast<int>(status));
        self->result.SetError(HTTPRequest::Result::ERROR_NONE);
        if (self->callback != nullptr)
            self->callback->OnHeadersReceived(self->result);
    }
    if (length == 0)
        return 0;
    // A body that cannot be stored fails the transfer (libcurl reports a write error).
    if (self->outputStream == nullptr || !self->outputStream->Write(data, static_cast<unsigned long>(length)))
        return 0;
    return length;
}

size_t HTTPRequestImplementation::OnCURLUploadImplementation(char* data, size_t size, size_t count,
                                                             void* user)
{
    auto* self = static_cast<HTTPRequestImplementation*>(user);
    if (self->method == METHOD_POST && self->phase == PHASE_STARTED)
    {
        self->phase = PHASE_SENDING_BODY;
        if (self->callback != nullptr)
            self->callback->OnConnected();
    }
    if (self->inputStream == nullptr || self->inputStream->Finished())
        return 0;
    CLBuffer chunk;
    chunk.Wrap(data, size * count);
    chunk.Reset();
    const bool read = self->inputStream->Read(chunk, static_cast<unsigned long>(size * count));
    const size_t written = chunk.GetPosition();
    chunk.UnWrap();
    // A body that cannot be read aborts the transfer instead of sending it cut short.
    return read ? written : CURL_READFUNC_ABORT;
}

int HTTPRequestImplementation::OnCURLSeekImplementation(void* user, curl_off_t offset, int origin)
{
    auto* self = static_cast<HTTPRequestImplementation*>(user);
    if (offset != 0 || origin != SEEK_SET || self->callback == nullptr)
        return CURL_SEEKFUNC_CANTSEEK;
    long status = 0;
    curl_easy_getinfo(self->easyHandle, CURLINFO_RESPONSE_CODE, &status);
    self->result.SetStatusCode(static_cast<int>(status));
    self->result.SetError(HTTPRequest::Result::ERROR_NONE);
    CLInputStream* stream = self->callback->OnRequestRestart(self->result);
    if (stream == nullptr)
        return CURL_SEEKFUNC_FAIL;
    self->inputStream = stream;
    return CURL_SEEKFUNC_OK;
}
