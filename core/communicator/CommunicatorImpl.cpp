/*
 * Brings a set of services up and down in order, driven by an atomic state and by results that
 * arrive later as events. A log-in or log-out moves the state to a pending value and hands a first
 * segment to the thread pool; the walk then runs until a service answers pending, and
 * OnAsyncServiceResult resumes it when that service's result comes in. A start that fails or is
 * aborted turns into a stop walk over what had started, so OnServiceStopped is the common way back
 * to the stopped state. Initialize has to succeed first, because a start is accepted only from the
 * stopped state.
 */
#include "CommunicatorImpl.h"

#include "CommunicatorService.h"
#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "ConnectivityManager.h"
#include "ConsoleLogger.h"
#include "CredentialsReceiver.h"
#include "Logger.h"
#include "LoggerFacade.h"
#include "Service.h"
#include "ServiceResultEvent.h"
#include "ServicesBootstrapper.h"
#include "UpdateOfferCanceller.h"

#include "PlatformFolders.h"

#include <QThreadPool>

namespace
{

LoggerFacade logger(L"Communicator");

// Code 0 passes whatever its category; for other codes the status itself decides, so a warning
// does not stop a walk.
bool IsNonError(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

bool IsPending(const CLStatusCode& status)
{
    return status == zel::makeCLStatusCode(zel::SC_PENDING);
}

CLString Describe(const CLStatusCode& status)
{
    return CLString(status.getDescription());
}

bool IsWriteLogOption(const char* option, const char* value)
{
    return CLString(option, CLFixedString::CONVERSION_LATIN1).Equals(L"-write-log", true) &&
           CLString(value, CLFixedString::CONVERSION_LATIN1).Equals(L"1", true);
}

} // namespace

CommunicatorImpl::CommunicatorImpl(Communicator& owner, int& argc, char** argv, const CLString& name,
                                   const CLString& version)
    : m_owner(owner), m_name(name), m_version(version), m_tasks(m_events, CLString(L"TR_Communicator")),
      m_services(argc, argv)
{
    CLString compactName(name);
    compactName.RemoveChar(L' ');
    // The spaces go from the copy only, m_name keeps them: "My App" with version "1.2" gives
    // "MyApp/1.2".
    m_userAgentId = CLString::Format(L"%s/%s", compactName.ToUnicode(), version.ToUnicode());

    // The bound keeps argv[i + 1] a real argument: with argc 3 only the pair 1 and 2 is tested,
    // and a last option without a value is passed over.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (argv[i][0] != '-')
            continue;
        if (IsWriteLogOption(argv[i], argv[i + 1]))
        {
            Logger::Instance()->AttachLogger(new ConsoleLogger);
            // Leaving at the first match keeps a repeated option from attaching a second console
            // logger.
            break;
        }
    }

    m_events.ConnectEvent(this, ServiceResultEvent::EventType,
                          static_cast<EventHandler>(&CommunicatorImpl::OnAsyncServiceResult));
}

CommunicatorImpl::~CommunicatorImpl()
{
    // A first segment still running on the pool works on the services: let it end first.
    {
        std::unique_lock<std::mutex> lock(m_segmentsLock);
        m_segmentsDone.wait(lock, [this] { return m_pendingSegments == 0; });
    }
    m_events.DisconnectEvent(this, ServiceResultEvent::EventType);
}

// ---- Folders ----

CLString CommunicatorImpl::GetAppDataPath()
{
    // The lock covers both the test and the fill, so two first callers do not look up the folder
    // at the same time. A failed lookup leaves the text empty, and the next call tries again.
    std::lock_guard<std::mutex> lock(m_pathLock);
    if (m_appDataPath.IsEmpty())
        m_appDataPath = AppDataPath(m_name);
    return m_appDataPath;
}

CLString CommunicatorImpl::GetMyDocumentsPath()
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_documentsPath;
}

// ---- State machine ----

CLStatusCode CommunicatorImpl::Initialize()
{
    // Tested before the services are set up: on failure none of them has been initialized and the
    // state still refuses log-in and log-out.
    if (GetAppDataPath().IsEmpty())
    {
        logger.Error("Initialize",
                     CLString::Format(L"The application-data folder for '%s' cannot be found or created",
                                      m_name.ToUnicode()));
        return zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    }
    const CLStatusCode status = m_services.Initialize(&m_owner);
    if (!IsNonError(status))
        return status;
    logger.Debug("Initialize", L"Services setup complete!");
    m_state = Communicator::COMMUNICATOR_STOPPED;
    // A mere warning from the services ends up here too, and the caller sees plain success.
    return CLStatusCode();
}

// True means that a start is under way or done, not that it succeeded: the outcome comes later
// with the state event and GetLastStatus. While a stop or an undo runs the answer is false, and
// the caller has to ask again once the state is stopped.
bool CommunicatorImpl::StartRegistration(const CLString& userName, const CLString& password)
{
    const int state = m_state;
    switch (state)
    {
    case Communicator::COMMUNICATOR_STOPPED:
    {
        // The exchange fails when the state has changed since it was read; the call then starts
        // over and decides by the new state.
        if (!ChangeState(state, Communicator::COMMUNICATOR_START_PENDING, "StartRegistration"))
            return StartRegistration(userName, password);
        // The cast gives null both for a missing service 7 and for one that takes no credentials.
        // They are handed over before the launch, so the walk starts with them in place.
        auto* login = dynamic_cast<CredentialsReceiver*>(GetService(7));
        if (login == nullptr || !login->SetUserCredentials(userName, password))
        {
            // No walk has begun, so the state goes straight back and no event is sent.
            SetState(Communicator::COMMUNICATOR_STOPPED, "StartRegistration");
            return false;
        }
        // Cleared before the launch: done afterwards, it could wipe out a failure that the walk
        // has already recorded on the pool thread.
        SetLastStatus(CLStatusCode());
        LaunchSegment(CLInteger(-1), CLStatusCode());
        return true;
    }
    case Communicator::COMMUNICATOR_STARTING:
    case Communicator::COMMUNICATOR_STARTED:
    case Communicator::COMMUNICATOR_START_PENDING:
        logger.Trace("StartRegistration", CLString::Format(L"No change in state: %d", state));
        return true;
    default:
        logger.Trace("StartRegistration", CLString::Format(L"No change in state: %d", state));
        return false;
    }
}

// A start that has not begun is taken back, a running one is aborted and undone, and started
// services are stopped. A stop still queued or an abort already under way gives false, as does the
// uninitialized state.
bool CommunicatorImpl::StopRegistration()
{
    const int state = m_state;
    switch (state)
    {
    case Communicator::COMMUNICATOR_STOPPED:
    case Communicator::COMMUNICATOR_STOPPING:
        logger.Trace("StopRegistration", CLString::Format(L"No change in state: %d", state));
        return true;
    case Communicator::COMMUNICATOR_START_PENDING:
        // The queued first segment finds state 0 and does nothing.
        if (!ChangeState(state, Communicator::COMMUNICATOR_STOPPED, "StopRegistration"))
            return StopRegistration();
        return true;
    case Communicator::COMMUNICATOR_STARTING:
    {
        // The abort is set before anything is cancelled. In the other order the cancelled work's
        // failure could arrive in the starting state and be recorded as a service failure, not as
        // an abort.
        if (!ChangeState(state, Communicator::COMMUNICATOR_START_ABORT, "StopRegistration"))
            return StopRegistration();
        auto* update = dynamic_cast<UpdateOfferCanceller*>(GetService(5));
        if (update != nullptr && update->CancelUpdate())
            return true; // the update service's result ends the start walk
        ConnectivityManager* connectivity = m_owner.Connectivity();
        // The state is read again after the call, since the undo may have finished by then; the
        // segment launched below then finds no walk to end.
        if (connectivity != nullptr && connectivity->abortActiveRequests().code() == 0 &&
            m_state == Communicator::COMMUNICATOR_START_ABORT)
            return true; // the aborted request's failure ends the start walk
        // Nothing to cancel: undo the start on the pool, after a segment that may still run.
        LaunchSegment(CLInteger(-1), zel::makeCLStatusCode(zel::SC_ABORTED));
        return true;
    }
    case Communicator::COMMUNICATOR_STARTED:
    {
        ConnectivityManager* connectivity = m_owner.Connectivity();
        if (connectivity != nullptr)
            connectivity->abortActiveRequests();
        if (!ChangeState(state, Communicator::COMMUNICATOR_STOP_PENDING, "StopRegistration"))
            return StopRegistration();
        // The stop walk does not write the last status, so it stays a success after a log-out;
        // stop errors show only in the failure field and the diagnostic value.
        SetLastStatus(CLStatusCode());
        LaunchSegment(CLInteger(-1), CLStatusCode());
        return true;
    }
    default:
        logger.Trace("StopRegistration", CLString::Format(L"No change in state: %d", state));
        return false;
    }
}

Communicator::Status CommunicatorImpl::GetStatus() const
{
    // Three separate loads: while a walk runs, the values may belong to different moments.
    return Communicator::Status{static_cast<Communicator::State>(m_state.load()), m_failure.load(),
                                m_diagnostic.load()};
}

CLStatusCode CommunicatorImpl::GetLastStatus() const
{
    std::lock_guard<std::mutex> lock(m_lastStatusLock);
    return m_lastStatus;
}

// ---- Walks ----

void CommunicatorImpl::OnServiceStarted(const CLInteger& id, const CLStatusCode& status)
{
    // The id names the service whose result has just come in, or is -1 at the beginning of the
    // walk. With the start order 1, 3, 7 and a result for 1, the loop below goes on with 3 and 7.
    if (id.Value() != -1)
        logger.Info("OnServiceStarted",
                    CLString::Format(L"[State: %d, Service: %d, Result: %s]", m_state.load(), id.Value(),
                                     Describe(status).ToUnicode()));
    CLStatusCode result = status;
    int failedId = id.Value();
    if (!IsNonError(result))
    {
        FailStart(result, failedId, false);
        return;
    }
    // A late success counts as started only from here; an abort found in the loop needs this id to
    // know how far the undo must reach.
    if (id.Value() != -1)
        m_walk.lastStarted = id.Value();

    CLList<CLInteger> order;
    m_services.GetStartOrder(order, id);
    for (const CLInteger* next : order)
    {
        if (m_state == Communicator::COMMUNICATOR_START_ABORT)
        {
            FailStart(zel::makeCLStatusCode(zel::SC_ABORTED), m_walk.lastStarted, true);
            return;
        }
        Service* service = m_services.GetService(*next);
        if (service == nullptr)
        {
            logger.Error("OnServiceStarted", CLString::Format(L"Service %d not found!!!", next->Value()));
            // There is no object to ask for a reason, so the failure field becomes 0 and the
            // diagnostic value -1.
            FailStart(zel::makeCLStatusCode(zel::SC_BUG), next->Value(), false);
            return;
        }
        logger.Debug("OnServiceStarted",
                     CLString::Format(L"Service starting: '%s'", service->GetName().ToUnicode()));
        result = service->Start();
        logger.Info("OnServiceStarted",
                    CLString::Format(L"Service start for '%s' returned: %s", service->GetName().ToUnicode(),
                                     Describe(result).ToUnicode()));
        // Pending is neither success nor failure, so it is tested first. The walk ends its segment
        // here, and the result event starts the next one.
        if (IsPending(result))
        {
            // The result may be dispatched on another thread before this line runs. Its handler
            // then waits for m_walkLock, which this segment holds, and finds the record filled in.
            m_walk.Await(next->Value(), WAITING_START);
            return;
        }
        if (!IsNonError(result))
        {
            FailStart(result, next->Value(), false);
            return;
        }
        m_walk.lastStarted = next->Value();
        // Announces a service that finished at once; a late result has already reached the
        // listeners as an event of this type.
        m_events.SendEvent(ServiceResultEvent(*next, result, false));
    }

    // An exchange and not a plain store, which would overwrite an abort set after the loop's last
    // check and leave the services running.
    if (!ChangeState(Communicator::COMMUNICATOR_STARTING, Communicator::COMMUNICATOR_STARTED,
                     "OnServiceStarted"))
    {
        // Aborted after the last service had started.
        FailStart(zel::makeCLStatusCode(zel::SC_ABORTED), m_walk.lastStarted, true);
        return;
    }
    logger.Info("OnServiceStarted", CLString::Format(L"Communicator (%s/%s) state changed to STATE_STARTED ",
                                                     m_name.ToUnicode(), m_version.ToUnicode()));
    SendStateChanged(Communicator::COMMUNICATOR_STARTED, 0);
}

void CommunicatorImpl::FailStart(const CLStatusCode& result, int namedId, bool aborted)
{
    // With this state the stop walk below knows that it is an undo and leaves the recorded failure
    // alone.
    SetState(Communicator::COMMUNICATOR_START_ABORT, "OnServiceStarted");
    SetServiceFailureInfo(CLInteger(namedId));
    CLStatusCode lastStatus = result;
    // An unknown error says nothing, so the diagnostic value set just above takes its place. For a
    // service 3 without a diagnostic of its own that is -8, service unavailable.
    if (result == zel::makeCLStatusCode(zel::SC_UNKNOWN))
    {
        lastStatus = zel::makeCLStatusCode(static_cast<zel::CommunicatorStatusCode_e>(m_diagnostic.load()));
        // A failure is never reported as success, whatever the service's reason says.
        if (lastStatus.code() == 0)
            lastStatus = result;
    }
    SetLastStatus(lastStatus);
    // Undo exactly the services that started: those before the failing one, or every one started
    // so far on an abort.
    const int firstNotStarted = aborted ? NextInStartOrder(namedId) : namedId;
    // With the start order 1, 3, 7, a failure of 7 passes 7 and stops 3, then 1. An abort after 3
    // passes its successor 7, with the same effect; after 7 it passes -1, which means the whole
    // stop order. An abort before any start passes 1, and nothing is stopped.
    OnServiceStopped(CLInteger(firstNotStarted), CLStatusCode());
}

// The awaited service may have started in spite of the abort. With the order 1, 3, 7 and a wait
// for 3, success passes 7 and stops 3 and 1; failure passes 3 and stops only 1. Either way the
// last status is the abort and not the service's own result.
void CommunicatorImpl::UndoAbortedStart(int id, const CLStatusCode& result)
{
    if (IsNonError(result))
        m_walk.lastStarted = id;
    SetServiceFailureInfo(CLInteger(m_walk.lastStarted));
    SetLastStatus(zel::makeCLStatusCode(zel::SC_ABORTED));
    OnServiceStopped(CLInteger(NextInStartOrder(m_walk.lastStarted)), CLStatusCode());
}

void CommunicatorImpl::AbortPausedStart()
{
    if (m_walk.awaited != WAITING_START)
        return; // the running segment saw the abort, or the undo already waits for a stop
    const int id = m_walk.awaitedId;
    // Once cleared, a start result that still comes in counts as stray and cannot begin a second
    // undo.
    m_walk.ClearAwaited();
    SetServiceFailureInfo(CLInteger(m_walk.lastStarted));
    SetLastStatus(zel::makeCLStatusCode(zel::SC_ABORTED));
    // The awaited service has begun to start: its Stop cancels that start.
    OnServiceStopped(CLInteger(NextInStartOrder(id)), CLStatusCode());
}

// Goes through the services that precede the given id in start order, or through all of them for
// -1. It serves a log-out and the undo of a start alike; the state tells them apart.
void CommunicatorImpl::OnServiceStopped(const CLInteger& id, const CLStatusCode& status)
{
    logger.Info("OnServiceStopped", CLString::Format(L"[State: %d, Service: %d, Result: %s]", m_state.load(),
                                                     id.Value(), Describe(status).ToUnicode()));
    CLStatusCode result = status;
    int lastHandled = id.Value();
    CLList<CLInteger> order;
    m_services.GetStopOrder(order, id);
    for (const CLInteger* next : order)
    {
        lastHandled = next->Value();
        Service* service = m_services.GetService(*next);
        if (service == nullptr)
        {
            logger.Error("OnServiceStopped", CLString::Format(L"Service %d not found!", next->Value()));
            result = zel::makeCLStatusCode(zel::SC_BUG);
            // Unlike the start walk, a stop walk goes on past a missing service, because the
            // remaining ones still have to be stopped.
            continue;
        }
        logger.Debug("OnServiceStopped",
                     CLString::Format(L"Service stopping: '%s'", service->GetName().ToUnicode()));
        result = service->Stop();
        logger.Info("OnServiceStopped",
                    CLString::Format(L"Service stop for '%s' returned: %s", service->GetName().ToUnicode(),
                                     Describe(result).ToUnicode()));
        if (IsPending(result))
        {
            m_walk.Await(next->Value(), WAITING_STOP);
            return;
        }
        // Stop errors of an undo keep the start's failure.
        if (!IsNonError(result) && m_state == Communicator::COMMUNICATOR_STOPPING)
            SetServiceFailureInfo(service);
    }
    // Catches what the loop does not record: a late error of the last service, where the order is
    // empty and lastHandled is still the given id, and a missing service at the end of the order.
    if (!IsNonError(result) && m_state == Communicator::COMMUNICATOR_STOPPING)
        SetServiceFailureInfo(CLInteger(lastHandled));
    m_walk = WalkRecord();
    SetState(Communicator::COMMUNICATOR_STOPPED, "OnServiceStopped");
    // The diagnostic value is 0 after a log-out without stop errors, as the first segment cleared
    // it; after an undo it is the one recorded when the undo began.
    SendStateChanged(Communicator::COMMUNICATOR_STOPPED, m_diagnostic);
}

void CommunicatorImpl::OnAsyncServiceResult(const CommunicatorEvent& event)
{
    // The start walk sends events of this type for services that finished at once. It has already
    // moved past those, so only asynchronous results may resume it.
    if (!ServiceResultEvent::isAsyncResult(event))
        return;
    // The mutex is recursive because the segments run below take it again on this same thread.
    std::lock_guard<std::recursive_mutex> lock(m_walkLock);
    const CLInteger id = ServiceResultEvent::GetServiceID(event);
    const CLStatusCode result = ServiceResultEvent::GetServiceResult(event);
    const int state = m_state;
    const char* stray = nullptr;
    if (state == Communicator::COMMUNICATOR_STARTING)
    {
        logger.Info("OnAsyncServiceResult", L"state[COMMUNICATOR_STARTING]");
        if (m_walk.Awaits(id, WAITING_START))
        {
            // Cleared before the segment runs: the segment may record the next awaited service,
            // and clearing afterwards would erase that.
            m_walk.ClearAwaited();
            // Runs at once on this thread. The flag is false because LaunchSegment did not count
            // this segment, so it must not be counted down either.
            ServicesBootstrapper(this, id, result, false).run();
            return;
        }
        stray = "start";
    }
    else if (state == Communicator::COMMUNICATOR_STOPPING || state == Communicator::COMMUNICATOR_START_ABORT)
    {
        logger.Info("OnAsyncServiceResult", L"state[COMMUNICATOR_STOPPING | COMMUNICATOR_START_ABORT]");
        if (m_walk.Awaits(id, WAITING_STOP))
        {
            m_walk.ClearAwaited();
            ServicesBootstrapper(this, id, result, false).run();
            return;
        }
        if (state == Communicator::COMMUNICATOR_START_ABORT && m_walk.Awaits(id, WAITING_START))
        {
            // The abort waited for this start: the undo begins here.
            m_walk.ClearAwaited();
            UndoAbortedStart(id, result);
            return;
        }
        stray = "stop";
    }
    if (stray != nullptr)
    {
        logger.Warning(
            "OnAsyncServiceResult",
            CLString::Format(L"Ignoring a result the %s walk does not wait for [State: %d, Service: %d, "
                             L"Result: %s]",
                             CLString(stray, CLFixedString::CONVERSION_LATIN1).ToUnicode(), state, id.Value(),
                             Describe(result).ToUnicode()));
        return;
    }
    // Reached in states where no walk waits, such as stopped or started; the result is logged and
    // changes nothing.
    logger.Error(
        "OnAsyncServiceResult",
        CLString::Format(L"Unexpected service result [State: %d, Service: %d, Result: %s, Diagnostic: %d]",
                         state, id.Value(), Describe(result).ToUnicode(),
                         ServiceResultEvent::GetDiagnosticValue(event)));
}

// ---- Failure record ----

void CommunicatorImpl::SetServiceFailureInfo(const CLInteger& id)
{
    SetServiceFailureInfo(m_services.GetService(id));
}

void CommunicatorImpl::SetServiceFailureInfo(Service* service)
{
    if (service == nullptr)
    {
        // The diagnostic value is -1 and not 0, so that it differs from the cleared record, which
        // means no failure.
        m_failure = 0;
        m_diagnostic = -1;
        return;
    }
    // The service id fills the upper 32 bits and the service's own diagnostic the lower ones. Both
    // pass through an unsigned 32-bit type, so a negative value cannot spill into the other half:
    // id 3 with -2 gives 0x00000003FFFFFFFE.
    const std::uint64_t idBits =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(service->GetId().Value())) << 32;
    if (const auto* communicatorService = dynamic_cast<const CommunicatorService*>(service))
    {
        const int own = communicatorService->GetDiagnostic();
        m_failure = idBits | static_cast<std::uint32_t>(own);
        CommunicatorDiagnosticValue value = -1;
        // A value that the service cannot convert is recorded as -1, the unknown error.
        m_diagnostic =
            communicatorService->ConvertDiagnosticValue(static_cast<unsigned int>(own), value) ? value : -1;
        return;
    }
    m_failure = idBits;
    m_diagnostic = service->GetId().Value() == 3 ? zel::ERR_SERVICE_UNAVAILABLE : -1;
}

void CommunicatorImpl::ClearServiceFailureInfo()
{
    m_failure = 0;
    m_diagnostic = 0;
}

// ---- Helpers ----

int CommunicatorImpl::NextInStartOrder(int id) const
{
    CLList<CLInteger> following;
    m_services.GetStartOrder(following, CLInteger(id));
    return following.IsEmpty() ? -1 : following.Get(0)->Value();
}

bool CommunicatorImpl::ChangeState(int from, int to, const char* method)
{
    // The strong form does not fail without cause, so false always means that the state was no
    // longer `from`.
    int expected = from;
    if (!m_state.compare_exchange_strong(expected, to))
        return false;
    logger.Trace(method, CLString::Format(L"State changed: %d -> %d", from, to));
    return true;
}

void CommunicatorImpl::SetState(int to, const char* method)
{
    // The exchange returns the value it really replaced, so the trace stays right even when
    // another thread changed the state just before.
    const int from = m_state.exchange(to);
    logger.Trace(method, CLString::Format(L"State changed: %d -> %d", from, to));
}

void CommunicatorImpl::SendStateChanged(int state, CommunicatorDiagnosticValue diagnostic)
{
    m_events.SendEvent(CommunicatorStateChangedEvent(state, diagnostic));
}

void CommunicatorImpl::SetLastStatus(const CLStatusCode& status)
{
    std::lock_guard<std::mutex> lock(m_lastStatusLock);
    m_lastStatus = status;
}

void CommunicatorImpl::LaunchSegment(const CLInteger& id, const CLStatusCode& status)
{
    {
        // Counted before the hand-over, because the pool may finish the segment before start()
        // returns.
        std::lock_guard<std::mutex> lock(m_segmentsLock);
        ++m_pendingSegments;
    }
    auto* segment = new ServicesBootstrapper(this, id, status, true);
    // The pool deletes the segment after its run, so the pointer must not be used once it has been
    // started.
    segment->setAutoDelete(true);
    QThreadPool::globalInstance()->start(segment, 0);
}

void CommunicatorImpl::SegmentFinished()
{
    // Notifying under the lock keeps the destructor from seeing the count at 0 and destroying the
    // condition variable while it is still in use here.
    std::lock_guard<std::mutex> lock(m_segmentsLock);
    --m_pendingSegments;
    m_segmentsDone.notify_all();
}

// The per-user data folder ($XDG_DATA_HOME, by default ~/.local/share), "/", the application
// name; created private to the user, with any missing folder above it. Empty when neither found
// nor created. The text holds the path's UTF-8 bytes one per unit, the form CLFile takes.
CLString CommunicatorImpl::AppDataPath(const CLString& applicationName)
{
    return PlatformApplicationDataPath(applicationName);
}
