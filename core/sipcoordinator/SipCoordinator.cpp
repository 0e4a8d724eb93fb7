#include "SipCoordinator.h"

#include "LoggerFacade.h"
#include "zsua.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
LoggerFacade logger(L"SipCoordinator");

// Serialises creation and deletion of the instance.
std::mutex instanceLock;

const wchar_t* const connectionStateNames[] = {L"DEVICE_CONNECTED", L"DEVICE_DISCONNECTED"};
const wchar_t* const callStateNames[] = {L"DISCONNECTED", L"RINGING", L"DIALING",       L"CONNECTING",
                                         L"CONNECTED",    L"HOLD",    L"IN_CONFERENCE", L"HOLD_IN_CONFERENCE",
                                         L"QUEUED"};
const wchar_t* const dialogStateNames[] = {L"NULL",  L"UNKNOWN",   L"TRYING",    L"PROCEEDING",
                                           L"EARLY", L"CONFIRMED", L"TERMINATED"};

template <std::size_t N> const wchar_t* NameOf(const wchar_t* const (&names)[N], int value)
{
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : L"?";
}

const wchar_t* OrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

SipCoordinator* Current()
{
    return SipCoordinator::Instance(false);
}

// Callbacks inside a listener of the call slots (call state, message waiting, call report,
// NOTIFY). A callback counts itself in before it reads its slot, so a waiter that cleared the slot
// first and then sees no callback inside knows that none can reach the old listener.
std::atomic<int> callListenerUsers{0};
std::mutex callListenerLock;
std::condition_variable callListenerLeft;
thread_local int callListenerDepth = 0;

class CallListenerUse
{
public:
    CallListenerUse()
    {
        callListenerUsers.fetch_add(1);
        ++callListenerDepth;
    }
    ~CallListenerUse()
    {
        --callListenerDepth;
        if (callListenerUsers.fetch_sub(1) == 1)
        {
            std::lock_guard<std::mutex> lock(callListenerLock);
            callListenerLeft.notify_all();
        }
    }
    CallListenerUse(const CallListenerUse&) = delete;
    CallListenerUse& operator=(const CallListenerUse&) = delete;
};

void NoListener(const char* callback)
{
    logger.Error(callback, L"No callback defined");
}

// Any thread that logs inside the SIP layer.
void on_log(zsua_log_level level, const wchar_t* text, void*)
{
    const CLString message(OrEmpty(text));
    switch (level)
    {
    case ZSUA_LOG_WARN:
        logger.Warning("ZSUA log", message);
        break;
    case ZSUA_LOG_INFO:
        logger.Info("ZSUA log", message);
        break;
    case ZSUA_LOG_DEBUG:
        logger.Debug("ZSUA log", message);
        break;
    default:
        logger.Error("ZSUA log", message);
        break;
    }
}

// SIP stack thread.
int on_credentials_cb(wchar_t* response, int size, const wchar_t* user, const wchar_t* nonce,
                      const wchar_t* nc, const wchar_t* cnonce, const wchar_t* qop, const wchar_t* uri,
                      const wchar_t* realm, const wchar_t* method)
{
    SipCoordinator* coordinator = Current();
    DigestResponseCalculator* calculator =
        coordinator != nullptr ? coordinator->m_digestCalculator.load() : nullptr;
    if (calculator == nullptr || response == nullptr)
        return 0;
    CLString digest;
    if (!calculator->CalculateDigestResponse(digest, OrEmpty(user), OrEmpty(nonce), OrEmpty(nc),
                                             OrEmpty(cnonce), OrEmpty(qop), OrEmpty(uri), OrEmpty(realm),
                                             OrEmpty(method)))
        return 0;
    if (size <= 0 || digest.Length() >= static_cast<unsigned long>(size))
        return 0;
    std::memcpy(response, digest.ToUnicode(), (digest.Length() + 1) * sizeof(wchar_t));
    return 1;
}

// SIP stack thread.
int eval_answermode_cb(int line, const wchar_t* referenceToken)
{
    CallListenerUse use;
    logger.Debug("eval_answermode_cb",
                 CLString::Format(L"line=%d; referenceToken=%s", line, OrEmpty(referenceToken)));
    SipCoordinator* coordinator = Current();
    Call::StateCallback* listener = coordinator != nullptr ? coordinator->m_callCallback.load() : nullptr;
    if (listener == nullptr)
    {
        logger.Error("eval_answermode_cb", L"No callback defined... Assuming 'Manual'");
        return 1;
    }
    return listener->EvalAnswerMode(line, referenceToken);
}

// Event thread.
void on_connection_state(zsua_connection_state state, int lastStatus, void* userData)
{
    logger.Debug("on_connection_state", CLString::Format(L"state=%s; last_status=%d",
                                                         NameOf(connectionStateNames, state), lastStatus));
    SipCoordinator* coordinator = Current();
    Connection::StateCallback* listener =
        coordinator != nullptr ? coordinator->m_connectionCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_connection_state");
    listener->OnConnectionState(state, lastStatus, userData);
}

// Event thread.
void on_call_state(int line, zsua_call_state state, zsua_call_direction direction, const wchar_t* remote,
                   const wchar_t* trigger, int lastStatus, void* callUserData)
{
    CallListenerUse use;
    if (trigger != nullptr)
        logger.Debug("on_call_state",
                     CLString::Format(L"line=%d; address=\"%s\"; state=%s; last_status=%d; muhg_trigger=%s",
                                      line, OrEmpty(remote), NameOf(callStateNames, state), lastStatus,
                                      trigger));
    else
        logger.Debug("on_call_state",
                     CLString::Format(L"line=%d; address=\"%s\"; state=%s; last_status=%d", line,
                                      OrEmpty(remote), NameOf(callStateNames, state), lastStatus));
    SipCoordinator* coordinator = Current();
    Call::StateCallback* listener = coordinator != nullptr ? coordinator->m_callCallback.load() : nullptr;
    if (listener == nullptr)
    {
        NoListener("on_call_state");
        // An incoming call that nobody takes is ended.
        if (direction == ZSUA_CALL_INCOMING)
            zsua_end_call(line);
        return;
    }
    listener->OnCallState(line, state, direction, remote, trigger, lastStatus, callUserData);
}

// SIP stack thread.
void on_transfer_call_state(int line, int status, zsua_boolean final)
{
    CallListenerUse use;
    logger.Debug("on_transfer_call_state",
                 CLString::Format(L"line=%d; sc=%d; final=%d", line, status, final));
    SipCoordinator* coordinator = Current();
    Call::StateCallback* listener = coordinator != nullptr ? coordinator->m_callCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_transfer_call_state");
    listener->OnCallTransferState(line, status, final != ZSUA_FALSE);
}

// SIP stack thread.
void on_calls_queue_state(int queueId)
{
    CallListenerUse use;
    logger.Debug("on_calls_queue_state", CLString::Format(L"queue_id=%d", queueId));
    SipCoordinator* coordinator = Current();
    Call::StateCallback* listener = coordinator != nullptr ? coordinator->m_callCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_calls_queue_state");
    listener->OnCallsQueueState(queueId);
}

// The SIP stack's resolver thread.
void on_resolver_query_cb(zsua_boolean success, const wchar_t** addresses, unsigned count)
{
    SipCoordinator* coordinator = Current();
    AddressResolver::AddressResolverCallback* listener =
        coordinator != nullptr ? coordinator->m_resolverCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_resolver_query_cb");
    listener->OnAddressResolved(success, addresses, count);
}

// SIP stack thread.
void on_blf_state_cb(int buddyId, zsua_boolean terminated, zsua_dialog_state state, void* userData)
{
    logger.Debug("on_blf_state_cb", CLString::Format(L"id=%d, terminated=%d, state=%s", buddyId, terminated,
                                                     NameOf(dialogStateNames, state)));
    SipCoordinator* coordinator = Current();
    DialogInfo::DialogInfoCallback* listener =
        coordinator != nullptr ? coordinator->m_dialogInfoCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_blf_state_cb");
    listener->OnDialogInfo(state, terminated != ZSUA_FALSE, userData);
}

// SIP stack thread.
void on_unsolicited_mwi(const wchar_t* body)
{
    CallListenerUse use;
    SipCoordinator* coordinator = Current();
    MessageWaitingIndication::MwiCallback* listener =
        coordinator != nullptr ? coordinator->m_mwiCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_unsolicited_mwi");
    listener->OnUnsolicitedMwi(body);
}

// Event thread.
void on_call_quality_report_cb(int line, const wchar_t* reportFile, void* userData)
{
    CallListenerUse use;
    SipCoordinator* coordinator = Current();
    CallReport::CallReportCallback* listener =
        coordinator != nullptr ? coordinator->m_callReportCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_call_quality_report_cb");
    listener->OnCallReport(line, reportFile, userData);
}

// Event thread.
void on_notify_cb(const wchar_t* body, zsua_boolean last)
{
    CallListenerUse use;
    SipCoordinator* coordinator = Current();
    Notify::NotifyCallback* listener =
        coordinator != nullptr ? coordinator->m_notifyCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_notify_cb");
    listener->OnNotify(body, last);
}

// SIP stack thread.
void on_callpark_state_cb()
{
    CallListenerUse use;
    SipCoordinator* coordinator = Current();
    Call::StateCallback* listener = coordinator != nullptr ? coordinator->m_callCallback.load() : nullptr;
    if (listener == nullptr)
        return NoListener("on_callpark_state_cb");
    listener->OnCallParkState();
}

const zsua_callbacks callbackTable = {
    &on_log,
    &on_credentials_cb,
    &eval_answermode_cb,
    &on_connection_state,
    &on_call_state,
    &on_transfer_call_state,
    &on_calls_queue_state,
    &on_resolver_query_cb,
    &on_blf_state_cb,
    &on_unsolicited_mwi,
    &on_call_quality_report_cb,
    &on_notify_cb,
    &on_callpark_state_cb,
    0,
};
} // namespace

std::atomic<SipCoordinator*> SipCoordinator::s_instance{nullptr};

const zsua_callbacks& SipCoordinator::Callbacks()
{
    return callbackTable;
}

void SipCoordinator::WaitForCallListeners()
{
    // The caller's own callback, when it is inside one, is not waited for.
    const int own = callListenerDepth;
    std::unique_lock<std::mutex> lock(callListenerLock);
    while (callListenerUsers.load() > own)
        callListenerLeft.wait_for(lock, std::chrono::milliseconds(10));
}

SipCoordinator* SipCoordinator::Instance(bool create, CLStatusCode* status)
{
    if (!create)
    {
        if (status != nullptr)
            *status = CLStatusCode();
        return s_instance.load();
    }
    std::lock_guard<std::mutex> lock(instanceLock);
    if (SipCoordinator* existing = s_instance.load())
    {
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
        return existing;
    }
    zsua_error result = zsua_initialize(&callbackTable);
    if (result != ZSUA_SUCCESS)
    {
        logger.Error("Initialize",
                     CLString::Format(L"Failed to initialize ZSUA (%s)", ZsuaErrorToStr(result)));
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
        return nullptr;
    }
    logger.Info("Initialize", L"ZSUA successfully initialized");
    SipCoordinator* instance = new SipCoordinator();
    s_instance.store(instance);
    if (status != nullptr)
        *status = CLStatusCode();
    return instance;
}

bool SipCoordinator::DeleteInstance()
{
    std::lock_guard<std::mutex> lock(instanceLock);
    SipCoordinator* instance = s_instance.load();
    if (instance == nullptr)
        return true;
    zsua_error result = zsua_disconnect();
    if (result != ZSUA_SUCCESS)
    {
        logger.Error("DeleteInstance",
                     CLString::Format(L"Failed to disconnect ZSUA (%s)", ZsuaErrorToStr(result)));
        return false;
    }
    logger.Info("DeleteInstance", L"ZSUA successfully disconnected");
    // The SIP layer is gone: no callback can reach the instance any more.
    s_instance.store(nullptr);
    delete instance;
    return true;
}

bool DigestResponseCalculator::CalculateDigestResponse(CLString&, const CLString&, const CLString&,
                                                       const CLString&, const CLString&, const CLString&,
                                                       const CLString&, const CLString&, const CLString&)
{
    return false;
}

const wchar_t* ZsuaErrorToStr(zsua_error error)
{
    switch (error)
    {
#define ZSUA_ERROR_TEXT_CASE(code, name, text)                                                               \
    case code:                                                                                               \
        return text;
        ZSUA_ERROR_TABLE(ZSUA_ERROR_TEXT_CASE)
#undef ZSUA_ERROR_TEXT_CASE
    default:
        return ZSUA_UNEXPECTED_ERROR_TEXT;
    }
}
