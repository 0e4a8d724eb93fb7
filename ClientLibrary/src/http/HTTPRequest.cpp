/*
 * Offers HTTP transfers by delegating to m_impl, which holds the settings, the extra headers and
 * the Result. A Do or Start call first prepares the transfer from its arguments; Do then runs it
 * and returns a Result, while Start launches it and returns only whether that worked. m_impl is
 * allocated without throwing, so the public methods test it for null and then do nothing or give a
 * fixed answer. Result owns its header values as separate strings and is therefore copied by hand.
 */
#include "HTTPRequest.h"

#include "CLBuffer.h"
#include "HTTPRequestImplementation.h"
#include "HTTPSession.h"
#include "HTTPSessionImplementation.h"

#include <new>

namespace
{
// Answers of a request without a private part, and of a missing header.
const HTTPRequest::Result notRunResult;
// GetHeader returns a reference, so the empty answer must be an object that outlives the call.
const CLString noHeader;
} // namespace

// The map holds pointers to strings, so each value is duplicated; otherwise two results would
// share the same objects.
HTTPRequest::Result::Result(const Result& other) : m_error(other.m_error), m_statusCode(other.m_statusCode)
{
    for (CLString* name : other.m_headers.GetKeys())
        m_headers.Put(*name, new CLString(*other.m_headers.Get(*name)));
}

HTTPRequest::Result& HTTPRequest::Result::operator=(const Result& other)
{
    // Without this test, clearing the headers below would also empty the source of a
    // self-assignment.
    if (this == &other)
        return *this;
    m_error = other.m_error;
    m_statusCode = other.m_statusCode;
    m_headers.Clear();
    for (CLString* name : other.m_headers.GetKeys())
        m_headers.Put(*name, new CLString(*other.m_headers.Get(*name)));
    return *this;
}

// Gives the form in which headers are looked up: " Content-Type " becomes "content-type". The
// caller's string is left alone.
CLString HTTPRequest::Result::Key(const CLString& name)
{
    CLString key(name);
    key.Trim();
    key.ToLowerCase();
    return key;
}

bool HTTPRequest::Result::HasHeader(const CLString& name) const
{
    return m_headers.Get(Key(name)) != nullptr;
}

const CLString& HTTPRequest::Result::GetHeader(const CLString& name) const
{
    const CLString* value = m_headers.Get(Key(name));
    // A header with an empty value looks the same as a missing one here; HasHeader tells them
    // apart.
    return value != nullptr ? *value : noHeader;
}

void HTTPRequest::Result::Clear()
{
    m_error = ERROR_NOT_RUN;
    m_headers.Clear();
}

void HTTPRequest::Result::PutHeader(const CLString& name, const CLString& value)
{
    // The name is stored as given while lookups go through Key, so it has to arrive trimmed and in
    // lower case to be found.
    m_headers.Put(name, new CLString(value));
}

// If memory runs out, m_impl becomes null instead of an exception leaving the constructor.
HTTPRequest::HTTPRequest(HTTPSession& session) : m_impl(new (std::nothrow) HTTPRequestImplementation(session))
{
}

HTTPRequest::~HTTPRequest()
{
    // Deleting a null pointer does nothing, so no test is needed.
    delete m_impl;
}

void HTTPRequest::PutHeader(const CLString& name, const CLString& value)
{
    if (m_impl != nullptr)
        m_impl->extraHeaders.Put(name, new CLString(value));
}

void HTTPRequest::SetCallback(Callback* callback)
{
    if (m_impl != nullptr)
        m_impl->SetCallback(callback);
}

void HTTPRequest::SetRequestTimeout(std::uint64_t milliseconds)
{
    if (m_impl != nullptr)
        m_impl->requestTimeout = milliseconds;
}

void HTTPRequest::SetInactivityTimeout(std::uint64_t milliseconds)
{
    if (m_impl != nullptr)
        m_impl->inactivityTimeout = milliseconds;
}

void HTTPRequest::SetSSLVerifyPeer(bool verify, const CLString& caFile)
{
    if (m_impl == nullptr)
        return;
    m_impl->verifyPeer = verify;
    m_impl->caFile = caFile;
}

void HTTPRequest::SetSSLVerifyHost(SSLVerifyHost verify)
{
    // Every nonzero choice is folded into SSL_VERIFY_HOST_CHECK, so the private part receives one
    // of two values.
    if (m_impl != nullptr)
        m_impl->verifyHost = verify != 0 ? SSL_VERIFY_HOST_CHECK : SSL_VERIFY_HOST_NONE;
}

void HTTPRequest::PinHostAddress(const CLString& host, int port, const CLString& address)
{
    if (m_impl == nullptr)
        return;
    // Builds the "host:port:address" form of libcurl's resolve list: host "server" and port 443
    // give "server:443:" followed by the address.
    CLString entry(host);
    entry += L":";
    entry.AppendValue(port);
    entry += L":";
    entry += address;
    CLBuffer bytes;
    entry.ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, true);
    // curl_slist_append copies the text, so `bytes` may go out of scope. It returns the head of
    // the list, which has to be stored because the first append creates it.
    m_impl->resolveList =
        curl_slist_append(m_impl->resolveList, reinterpret_cast<const char*>(bytes.GetData()));
}

namespace
{
// Common path of the four Do methods. When preparation fails, nothing is run and the caller gets
// impl->result as PrepareTransfer left it. The answer is a reference, so a caller who wants to
// keep it beyond the request's next use or its destruction needs a copy.
const HTTPRequest::Result& Run(HTTPRequestImplementation* impl, HTTPRequestImplementation::Method method,
                               const CLString& url, CLOutputStream* output, CLInputStream* input,
                               const CLString& contentType, std::int64_t length)
{
    if (impl == nullptr)
        return notRunResult;
    if (!impl->PrepareTransfer(method, url, output, input, contentType, length))
        return impl->result;
    return impl->RunSynchronously();
}

bool Start(HTTPRequestImplementation* impl, HTTPRequestImplementation::Method method, const CLString& url,
           CLOutputStream* output, CLInputStream* input, const CLString& contentType, std::int64_t length)
{
    // An asynchronous transfer needs the session's multi handle. It is tested before the
    // preparation, so a refusal here leaves the request as it was.
    if (impl == nullptr || impl->session->GetImplementation()->multiHandle == nullptr)
        return false;
    if (!impl->PrepareTransfer(method, url, output, input, contentType, length))
        return false;
    // True means only that the transfer was started. The streams were passed on as pointers, so
    // the caller has to keep them alive while it runs.
    return impl->StartAsynchronously();
}
} // namespace

const HTTPRequest::Result& HTTPRequest::DoGet(const CLString& url, CLOutputStream& output)
{
    // A GET sends no body, hence the null input, the empty content type and the length of -1.
    return Run(m_impl, HTTPRequestImplementation::METHOD_GET, url, &output, nullptr, CLString(), -1);
}

const HTTPRequest::Result& HTTPRequest::DoDelete(const CLString& url, CLOutputStream& output)
{
    return Run(m_impl, HTTPRequestImplementation::METHOD_DELETE, url, &output, nullptr, CLString(), -1);
}

const HTTPRequest::Result& HTTPRequest::DoPost(const CLString& url, CLOutputStream& output,
                                               CLInputStream& input, const CLString& contentType,
                                               std::int64_t length)
{
    return Run(m_impl, HTTPRequestImplementation::METHOD_POST, url, &output, &input, contentType, length);
}

const HTTPRequest::Result& HTTPRequest::DoPut(const CLString& url, CLOutputStream& output,
                                              CLInputStream& input, const CLString& contentType,
                                              std::int64_t length)
{
    return Run(m_impl, HTTPRequestImplementation::METHOD_PUT, url, &output, &input, contentType, length);
}

bool HTTPRequest::StartGet(const CLString& url, CLOutputStream& output)
{
    return Start(m_impl, HTTPRequestImplementation::METHOD_GET, url, &output, nullptr, CLString(), -1);
}

bool HTTPRequest::StartDelete(const CLString& url, CLOutputStream& output)
{
    return Start(m_impl, HTTPRequestImplementation::METHOD_DELETE, url, &output, nullptr, CLString(), -1);
}

bool HTTPRequest::StartPost(const CLString& url, CLOutputStream& output, CLInputStream& input,
                            const CLString& contentType, std::int64_t length)
{
    return Start(m_impl, HTTPRequestImplementation::METHOD_POST, url, &output, &input, contentType, length);
}

bool HTTPRequest::StartPut(const CLString& url, CLOutputStream& output, CLInputStream& input,
                           const CLString& contentType, std::int64_t length)
{
    return Start(m_impl, HTTPRequestImplementation::METHOD_PUT, url, &output, &input, contentType, length);
}

bool HTTPRequest::Abort()
{
    // Without a private part no transfer can be running, so there is nothing to stop and the
    // answer is true; Pause and Resume answer false in that case.
    return m_impl != nullptr ? m_impl->Abort() : true;
}

bool HTTPRequest::Pause()
{
    return m_impl != nullptr && m_impl->Pause(true);
}

bool HTTPRequest::Resume()
{
    // The same call serves both directions: true pauses, false continues.
    return m_impl != nullptr && m_impl->Pause(false);
}

int HTTPRequest::GetError() const
{
    // 0 is also the answer without a private part.
    return m_impl != nullptr ? m_impl->lastPreparationError : 0;
}
