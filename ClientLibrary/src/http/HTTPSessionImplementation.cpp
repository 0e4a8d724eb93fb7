#include "HTTPSessionImplementation.h"

#include "CLMutexLocker.h"
#include "HTTPRequestImplementation.h"

#include <cerrno>
#include <mutex>
#include <sched.h>
#include <vector>

namespace
{
// libcurl's global initialisation and clean-up, shared by every session of the process.
std::mutex globalLock;
int curlSessions = 0;

// The longest wait for socket activity; a wake-up ends it earlier.
const int waitMilliseconds = 1000;
} // namespace

HTTPSessionImplementation::HTTPSessionImplementation() : userAgent(L"ZEL-Software Client Library")
{
    std::lock_guard<std::mutex> lock(globalLock);
    if (curlSessions == 0)
    {
        globalInitResult = curl_global_init(CURL_GLOBAL_ALL);
        if (globalInitResult != 0)
            return;
    }
    ++curlSessions;
    multiHandle = curl_multi_init();
}

HTTPSessionImplementation::~HTTPSessionImplementation()
{
    {
        SessionLock lock(*this);
        FailAll(CURLE_ABORTED_BY_CALLBACK);
        m_running = false;
    }
    Join();

    {
        CLMutexLocker lock(m_mutex);
        if (multiHandle != nullptr)
            curl_multi_cleanup(multiHandle);
        multiHandle = nullptr;
    }

    if (globalInitResult == 0)
    {
        std::lock_guard<std::mutex> lock(globalLock);
        if (--curlSessions == 0)
            curl_global_cleanup();
    }
}

HTTPSessionImplementation::SessionLock::SessionLock(HTTPSessionImplementation& session)
    : m_locker(session.WakeWorker())
{
    --session.m_waiters;
}

CLMutex& HTTPSessionImplementation::WakeWorker()
{
    ++m_waiters;
    // The only multi call that is safe without the lock: it ends the worker's wait.
    if (multiHandle != nullptr)
        curl_multi_wakeup(multiHandle);
    return m_mutex;
}

bool HTTPSessionImplementation::HoldsTransfer(HTTPRequestImplementation* request) const
{
    return m_transfers.count(request) != 0;
}

bool HTTPSessionImplementation::RemoveTransfer(HTTPRequestImplementation* request)
{
    if (m_transfers.erase(request) == 0)
        return true;
    return curl_multi_remove_handle(multiHandle, request->easyHandle) == CURLM_OK;
}

bool HTTPSessionImplementation::StartHandling(HTTPRequestImplementation* request)
{
    SessionLock lock(*this);
    bool handed =
        multiHandle != nullptr && curl_multi_add_handle(multiHandle, request->easyHandle) == CURLM_OK;
    if (handed)
    {
        m_transfers.insert(request);
        int stillRunning = 0;
        handed = curl_multi_perform(multiHandle, &stillRunning) == CURLM_OK;
    }
    if (handed && !m_running)
    {
        // A worker that has just ended may still be leaving Run: let it go first.
        Join();
        m_running = Start();
        handed = m_running;
    }
    if (!handed && HoldsTransfer(request))
        RemoveTransfer(request);
    return handed;
}

bool HTTPSessionImplementation::CollectFinished()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        char* privateData = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData) != CURLE_OK || privateData == nullptr)
            return false;
        auto* request = reinterpret_cast<HTTPRequestImplementation*>(privateData);
        if (!RemoveTransfer(request))
            return false;
        request->FinishTransfer(code);
    }
    return true;
}

void HTTPSessionImplementation::FailAll(int curlCode)
{
    std::vector<HTTPRequestImplementation*> pending(m_transfers.begin(), m_transfers.end());
    for (HTTPRequestImplementation* request : pending)
    {
        RemoveTransfer(request);
        request->FinishTransfer(curlCode);
    }
}

// Worker thread "HTTP Session (cURL)".
void HTTPSessionImplementation::Run()
{
    SetName(CLString(L"HTTP Session (cURL)"));
    CLMutexLocker lock(m_mutex);
    while (m_running && multiHandle != nullptr)
    {
        int stillRunning = 0;
        if (curl_multi_perform(multiHandle, &stillRunning) != CURLM_OK || !CollectFinished())
        {
            FailAll(CURLE_FAILED_INIT);
            break;
        }
        if (m_transfers.empty())
            break;
        if (m_waiters.load() == 0)
        {
            CURLMcode waited = curl_multi_poll(multiHandle, nullptr, 0, waitMilliseconds, nullptr);
            if (waited != CURLM_OK && !(waited == CURLM_UNRECOVERABLE_POLL && errno == EINTR))
            {
                FailAll(CURLE_FAILED_INIT);
                break;
            }
        }
        lock.Unlock();
        // Whoever woke us gets the lock before we take it again.
        while (m_waiters.load() > 0)
            sched_yield();
        lock.Relock();
    }
    m_running = false;
}
