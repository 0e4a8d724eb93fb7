#pragma once

#include "CLMutexLocker.h"
#include "CLString.h"
#include "CLThread.h"

#include <atomic>
#include <cstdint>
#include <curl/curl.h>
#include <set>

class HTTPRequestImplementation;

// The private part of HTTPSession: its settings, the libcurl multi handle and the worker thread
// "HTTP Session (cURL)" that drives every asynchronous transfer of the session. Every libcurl call
// on the multi handle and on the easy handles it holds is made under the session lock; the
// worker also waits for socket activity under the lock, and every other thread that wants the
// lock wakes it first (SessionLock), so nobody waits for the wait to time out.
class HTTPSessionImplementation : private CLThread
{
public:
    enum ProxyMode
    {
        PROXY_NONE = 0,
        PROXY_AUTOMATIC = 1,
        PROXY_EXPLICIT = 2,
    };

    HTTPSessionImplementation();
    // Aborts the transfers still in the multi handle (their callbacks run on this thread), waits
    // for the worker to end, then frees the multi handle.
    ~HTTPSessionImplementation() override;

    // Wakes the worker and holds the session lock for the scope.
    class SessionLock
    {
    public:
        explicit SessionLock(HTTPSessionImplementation& session);
        SessionLock(const SessionLock&) = delete;
        SessionLock& operator=(const SessionLock&) = delete;

    private:
        CLMutexLocker m_locker;
    };

    // Caller's thread, without the lock: hands a prepared transfer to the multi handle, drives it
    // once and makes sure the worker runs. False when libcurl refused it or no worker could start
    // (the transfer is out of the multi handle again).
    bool StartHandling(HTTPRequestImplementation* request);
    // Under the lock: takes a transfer out of the multi handle. False when libcurl refused.
    bool RemoveTransfer(HTTPRequestImplementation* request);
    // Under the lock: whether the transfer is in the multi handle.
    bool HoldsTransfer(HTTPRequestImplementation* request) const;

    int proxyMode = PROXY_NONE;
    CLString proxyAddress;
    CLString proxyUser;
    CLString proxyPassword;
    CURLM* multiHandle = nullptr;
    CLString userAgent;
    std::uint64_t defaultInactivityTimeout = 0;
    CLString serverUser;
    CLString serverPassword;
    int globalInitResult = 0;

private:
    // Worker thread: drives the multi handle until no transfer is left, the session goes away or
    // libcurl fails (then the transfers still held are failed).
    void Run() override;
    // Under the lock: completes every finished transfer. False when libcurl misbehaved.
    bool CollectFinished();
    // Under the lock: takes every held transfer out and completes it with the libcurl code.
    void FailAll(int curlCode);
    // Counts the caller among the waiters and ends the worker's wait; answers the lock to take.
    CLMutex& WakeWorker();

    CLMutex m_mutex;
    // Under the lock.
    bool m_running = false;
    std::set<HTTPRequestImplementation*> m_transfers;
    // Threads between waking the worker and holding the lock.
    std::atomic<int> m_waiters{0};
};
