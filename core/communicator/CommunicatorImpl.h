#pragma once

#include "AsyncTaskRunner.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ServiceManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CommunicatorEvent;
class ServicesBootstrapper;

// The private part of the Communicator: its texts, event bus, task runner, service manager and
// the state machine with its start and stop walks.
//
// Threads: Initialize, StartRegistration and StopRegistration run on the GUI thread. A walk runs
// in segments: the first on a thread of Qt's global pool, each later one on the GUI thread while
// the awaited ServiceResultEvent is dispatched. Every segment holds m_walkLock from its first to
// its last step, so two walks never run over the services at the same time; the state, the failure
// field and the diagnostic value are atomics that StopRegistration may change while a segment runs
// (an abort sets the state to COMMUNICATOR_START_ABORT, which the running start walk checks before
// each service).
class CommunicatorImpl : public EventListener
{
public:
    CommunicatorImpl(Communicator& owner, int& argc, char** argv, const CLString& name,
                     const CLString& version);
    ~CommunicatorImpl() override;

    CLStatusCode Initialize();
    bool StartRegistration(const CLString& userName, const CLString& password);
    bool StopRegistration();
    Communicator::Status GetStatus() const;
    CLStatusCode GetLastStatus() const;

    // Any thread; takes m_pathLock.
    CLString GetAppDataPath();
    CLString GetMyDocumentsPath();

    Service* GetService(int id) const { return m_services.GetService(CLInteger(id)); }
    const CLString& GetName() const { return m_name; }
    const CLString& GetVersion() const { return m_version; }
    const CLString& GetUserAgentId() const { return m_userAgentId; }
    EventDispatcher& Events() { return m_events; }
    AsyncTaskRunner& AsyncTasks() { return m_tasks; }

private:
    friend class ServicesBootstrapper;

    enum WaitedOperation
    {
        WAITING_NONE,
        WAITING_START,
        WAITING_STOP,
    };

    // The walk's own record, under m_walkLock: which service's result it waits for, and the last
    // service whose start succeeded in the current start walk.
    struct WalkRecord
    {
        int awaitedId = -1;
        WaitedOperation awaited = WAITING_NONE;
        int lastStarted = -1;

        bool Awaits(int id, WaitedOperation operation) const
        {
            return awaited == operation && awaitedId == id;
        }
        void Await(int id, WaitedOperation operation)
        {
            awaitedId = id;
            awaited = operation;
        }
        void ClearAwaited() { Await(-1, WAITING_NONE); }
    };

    // The walks; the caller holds m_walkLock.
    void OnServiceStarted(const CLInteger& id, const CLStatusCode& result);
    void OnServiceStopped(const CLInteger& id, const CLStatusCode& result);
    // A start that failed (the named service) or was aborted: records it and undoes the start.
    void FailStart(const CLStatusCode& result, int failedId, bool aborted);
    // Undoes an aborted start that waited for `id`'s start result.
    void UndoAbortedStart(int id, const CLStatusCode& result);
    // The abort segment of a start walk that waits for a start result and has nothing to cancel.
    void AbortPausedStart();
    // The handler of ServiceResultEvent: the GUI thread (or the sender's, without a main listener).
    void OnAsyncServiceResult(const CommunicatorEvent& event);

    void SetServiceFailureInfo(const CLInteger& id);
    void SetServiceFailureInfo(Service* service);
    void ClearServiceFailureInfo();

    // The id that follows `id` in start order; -1 when `id` is the last one.
    int NextInStartOrder(int id) const;
    // Changes the state from `from` to `to` when it is still `from`, with the trace line.
    bool ChangeState(int from, int to, const char* method);
    void SetState(int to, const char* method);
    void SendStateChanged(int state, CommunicatorDiagnosticValue diagnostic);
    void SetLastStatus(const CLStatusCode& status);
    // Hands a first segment to Qt's global pool; the destructor waits for it.
    void LaunchSegment(const CLInteger& id, const CLStatusCode& status);
    void SegmentFinished();

    static CLString AppDataPath(const CLString& applicationName);

    Communicator& m_owner;
    CLString m_name;
    CLString m_version;
    CLString m_appDataPath;
    CLString m_documentsPath;
    std::mutex m_pathLock;
    CLString m_userAgentId;
    EventDispatcher m_events;
    AsyncTaskRunner m_tasks;

    std::atomic<int> m_state{Communicator::COMMUNICATOR_UNINITIALIZED};
    std::atomic<std::uint64_t> m_failure{0};
    std::atomic<int> m_diagnostic{0};
    mutable std::mutex m_lastStatusLock;
    CLStatusCode m_lastStatus;

    std::recursive_mutex m_walkLock;
    WalkRecord m_walk;

    std::mutex m_segmentsLock;
    std::condition_variable m_segmentsDone;
    int m_pendingSegments = 0;

    ServiceManager m_services;
};
