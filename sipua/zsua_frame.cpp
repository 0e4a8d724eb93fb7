// The API frame: initialisation and shut-down, logging, the library lock, the event queue.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "ApiScope.h"
#include "CallReport.h"
#include "Capabilities.h"
#include "StackLog.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

// Never destroyed: the library's threads may still use it while the process exits (see
// ShutDownAtExit).
InternalData& internal_data = *new InternalData;
std::atomic<int> initialized{0};
thread_local const ZsuaEvent* delivered_call_state = nullptr;

namespace
{

constexpr std::size_t kLogLineMax = 254;
// How long the shut-down at exit waits for API calls of other threads to leave.
constexpr std::chrono::milliseconds kExitCallsWait{500};

// Serialises zsua_initialize and the final part of zsua_disconnect. Never destroyed: a thread
// that finishes a shut-down may still leave it while the process exits.
std::mutex& LifecycleMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The API's state as the API calls see it, and the calls inside it (ApiCall). Never destroyed,
// for the same reason.
enum class ApiState
{
    Closed,
    Open,
    Closing
};

struct ApiGate
{
    std::mutex mutex;
    std::condition_variable changed;
    ApiState state = ApiState::Closed;
    int calls = 0; // ApiCall scopes entered and not yet left, over all threads
};

ApiGate& Gate()
{
    static auto* gate = new ApiGate;
    return *gate;
}

// ApiCall scopes of the calling thread.
thread_local int threadCalls = 0;

void OpenApi()
{
    ApiGate& gate = Gate();
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.state = ApiState::Open;
    initialized = 1;
}

// Starts the shut-down: no API call enters any more; waits until the calls that entered (other
// than the calling thread's own) have left, at most until |deadline| when one is given. False
// when the API is not open, or when calls are still inside at the deadline (the API then stays
// open and nothing is released).
bool BeginClosing(const std::chrono::steady_clock::time_point* deadline = nullptr)
{
    ApiGate& gate = Gate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.state != ApiState::Open)
        return false;
    gate.state = ApiState::Closing;
    initialized = 0;
    auto left = [&] { return gate.calls <= threadCalls; };
    if (!deadline)
    {
        gate.changed.wait(lock, left);
        return true;
    }
    if (gate.changed.wait_until(lock, *deadline, left))
        return true;
    gate.state = ApiState::Open;
    initialized = 1;
    lock.unlock();
    gate.changed.notify_all();
    return false;
}

// Ends the shut-down once everything is released: calls waiting for it answer now.
void FinishClosing()
{
    ApiGate& gate = Gate();
    {
        std::lock_guard<std::mutex> guard(gate.mutex);
        gate.state = ApiState::Closed;
    }
    gate.changed.notify_all();
}

void ClearInternalData()
{
    InternalData& d = internal_data;
    d.callbacks = zsua_callbacks{};
    d.userData = nullptr;
    d.logLevel = ZSUA_LOG_DEBUG;
    d.stackLogLevel = 0;
    d.stackLogFile.clear();
    d.stack = nullptr;
    d.media = nullptr;
    d.accounts = nullptr;
    d.resolver = nullptr;
    d.accountConfig = AccountConfig{};
    d.accountId = -1;
    d.transportId = -1;
    d.socksActive = false;
    d.socksManager = nullptr;
    d.registered = false;
    d.destroyOnUnregister = false;
    d.socks = 0;
    d.dtmfMode = 0;
    d.regTimeout = 0;
    d.regOptions = 0;
    d.sessionExpires = kDefaultSessionExpires;
    d.answerMode = kDefaultAnswerMode;
    d.bridge = nullptr;
    d.calls = nullptr;
    d.subscriptions = nullptr;
    d.centrex = nullptr;
    d.features = nullptr;
    {
        std::lock_guard<std::mutex> guard(d.triggerMutex);
        d.triggerHeader.clear();
    }
    for (zsua_line_record& line : d.lines)
        line = zsua_line_record{};
    d.keytone = nullptr;
    d.keytonePort = -1;
    d.speakerLevel = 1.0f;
    d.microLevel = 1.0f;
    d.audioTestPort = -1;
    d.ring = RingConference{};
}

// Event thread: hands one event to its slot.
void DeliverEvent(const ZsuaEvent& event)
{
    const zsua_callbacks& cb = internal_data.callbacks;
    switch (event.type)
    {
    case ZSUA_EVT_CONNECTION_STATE:
        if (cb.on_connection_state)
            cb.on_connection_state(event.state, event.status, internal_data.userData);
        break;
    case ZSUA_EVT_CALL_STATE:
        if (cb.on_call_state)
        {
            // A call whose user data was not known when the event was posted gets its current one.
            void* callUserData = event.callUserData;
            if (!callUserData && internal_data.calls)
                callUserData = internal_data.calls->pjsua_call_get_user_data(event.line);
            delivered_call_state = &event;
            cb.on_call_state(event.line, event.state, event.direction,
                             event.hasText ? event.text.c_str() : nullptr,
                             event.hasTrigger ? event.trigger.c_str() : nullptr, event.status, callUserData);
            delivered_call_state = nullptr;
        }
        break;
    case ZSUA_EVT_QUEUE_STATE:
        if (cb.on_calls_queue_state)
            cb.on_calls_queue_state(event.queueId);
        break;
    case ZSUA_EVT_CALL_REPORT:
        if (cb.on_call_quality_report_cb)
            cb.on_call_quality_report_cb(event.line, event.hasText ? event.text.c_str() : nullptr,
                                         internal_data.userData);
        break;
    case ZSUA_EVT_NOTIFY:
        if (cb.on_notify_cb)
            cb.on_notify_cb(event.hasText ? event.text.c_str() : nullptr, event.last);
        break;
    case ZSUA_EVT_CALLPARK_STATE:
        if (cb.on_callpark_state_cb)
            cb.on_callpark_state_cb();
        break;
    }
}

// Releases what initialisation built, in reverse order. Called without the library lock.
void ReleaseRecords()
{
    InternalData& d = internal_data;
    call_report_cleanup();
    d.events.Stop();
    delete d.resolver;
    d.resolver = nullptr;
    if (d.stack)
    {
        LibraryLockGuard lock(*d.stack);
        d.stack->ClearRequestHandlers();
        // Accounts go offline with their RPID and CIPID elements cleared.
        if (d.accounts)
            d.accounts->ClearPresence();
        StopSubscriptions();
        delete d.socksManager;
        d.socksManager = nullptr;
        d.socksActive = false;
        delete d.calls;
        d.calls = nullptr;
        ReleaseLineRecords();
        ReleaseRingConference();
        delete d.bridge;
        d.bridge = nullptr;
        delete d.accounts;
        d.accounts = nullptr;
    }
    delete d.stack; // joins the stack thread
    d.stack = nullptr;
    delete d.media;
    d.media = nullptr;
    pjsua_reconfigure_logging(0, std::string());
    pj_thread_registry_clear();
}

// Stack thread: the bridge's graph has nothing left to play (a tone ended by itself).
void UpdateMediaClock(void*)
{
    if (internal_data.bridge)
        internal_data.bridge->UpdateClock();
}

// The media side of initialisation (library lock held): the conference bridge with the sound
// card, the call slots' RTP sockets from the first direct RTP port, the line records' tone generators.
Status StartMedia()
{
    InternalData& d = internal_data;
    Status status = kSuccess;
    d.bridge = ConferenceBridge::Create(d.media->Factory(), std::string(), true, &status);
    if (!d.bridge)
    {
        log_fatal("initialize: unable to init sip stack (error_code=%d)", status);
        return status;
    }
    d.bridge->SetIdleHandler([stack = d.stack] { stack->RunLater(&UpdateMediaClock, nullptr); });
    d.calls = Calls::Create(*d.stack, *d.media, *d.bridge, *d.accounts, MediaTransportConfig{}, &status);
    if (!d.calls)
    {
        log_fatal("initialize: unable to start sip stack (error_code=%d)", status);
        return status;
    }
    CallCallbacks callbacks;
    callbacks.onCallState = &on_call_state_cb;
    callbacks.onIncomingCall = &on_incoming_call_cb;
    callbacks.onCallMediaState = &on_call_media_state_cb;
    callbacks.onCallTsxState = &on_call_tsx_state_cb;
    callbacks.on_call_report_info = &on_call_report_info;
    callbacks.onCallTransferStatus = &on_call_transfer_status_cb;
    callbacks.onReferRefused = &on_refer_refused_cb;
    callbacks.onTransferRequest = &on_call_transfer_request_cb;
    d.calls->SetCallbacks(callbacks);
    d.stack->AddRequestHandler("mod-pjsua", 32,
                               [](const belle_sip_request_event_t* event)
                               { return internal_data.calls && internal_data.calls->HandleRequest(event); });
    d.stack->AddRequestHandler("mod-pjsua-options", 64,
                               [](const belle_sip_request_event_t* event)
                               {
                                   return internal_data.calls &&
                                          HandleOptionsOutsideDialog(*internal_data.stack,
                                                                     *internal_data.calls, event);
                               });
    status = StartSubscriptions();
    if (status != kSuccess)
        return status;
    return CreateLineRecords();
}

// The thread's record lives on the heap and is freed here, at the thread's end: a later
// shut-down's thread never reuses the record of one that may still be finishing.
int DestroyOnUnregister(void* record)
{
    zsua_disconnect();
    delete[] static_cast<unsigned char*>(record);
    return 0;
}

// Drops the account and its transport without an un-REGISTER (library lock held).
void DropAccount()
{
    InternalData& d = internal_data;
    d.destroyOnUnregister = false;
    if (d.accountId >= 0)
        d.accounts->pjsua_acc_del(d.accountId);
    d.accountId = -1;
    d.stack->CloseTransport(d.transportId);
    d.transportId = -1;
    d.registered = false;
}

// Exit handler: an application that returns from main without zsua_disconnect still has the
// library's threads running on the API's state. They are ended here, before the process's
// static objects go, without an un-REGISTER (the registrar lets the binding expire), so that
// exit never waits on them. An exit called from one of the library's own threads, or while
// calls of other threads stay inside the API, leaves the threads to end with the process.
void ShutDownAtExit()
{
    if (zel_pj_thread_is_own())
        return;
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    auto deadline = std::chrono::steady_clock::now() + kExitCallsWait;
    if (!BeginClosing(&deadline))
        return;
    {
        LibraryLockGuard lock(*internal_data.stack);
        DropAccount();
    }
    ReleaseRecords();
    ClearInternalData();
    FinishClosing();
}

} // namespace

void zsua_log(zsua_log_level level, const char* format, ...)
{
    const zsua_callbacks& cb = internal_data.callbacks;
    if (!cb.on_log)
        return;
    if (level != ZSUA_LOG_FATAL && level > internal_data.logLevel)
        return;
    char narrow[kLogLineMax * 4 + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(narrow, sizeof narrow, format, args);
    va_end(args);
    std::wstring wide = ToWide(narrow, std::strlen(narrow));
    if (wide.size() > kLogLineMax)
        wide.resize(kLogLineMax);
    cb.on_log(level, wide.c_str(), internal_data.userData);
}

void register_thread()
{
    if (!initialized)
        return;
    if (!pj_thread_is_registered())
        pj_thread_register(nullptr);
}

zsua_error zsua_err_from_pj_status(Status status)
{
    switch (status)
    {
    case kSuccess:
        return ZSUA_SUCCESS;
    case kInvalidArgument:
    case kInvalidUri:
        return ZSUA_ERR_INVALID_PARAMS;
    case kNotFound:
        return ZSUA_ERR_NOT_FOUND;
    case kTooMany:
        return ZSUA_ERR_TOO_MANY_OBJECTS;
    default:
        return ZSUA_ERR_UNKNOWN;
    }
}

bool post_evt(ZsuaEvent event)
{
    return internal_data.events.Post(std::move(event));
}

bool post_call_state_evt(int line, zsua_call_state state, zsua_call_direction direction,
                         const std::wstring& remote, int status, void* callUserData)
{
    return post_call_state_evt2(line, state, direction, remote, nullptr, status, callUserData);
}

bool post_call_state_evt2(int line, zsua_call_state state, zsua_call_direction direction,
                          const std::wstring& remote, const std::wstring* trigger, int status,
                          void* callUserData)
{
    ZsuaEvent event;
    event.type = ZSUA_EVT_CALL_STATE;
    event.line = line;
    event.state = state;
    event.direction = direction;
    event.text = remote;
    event.hasText = true;
    if (trigger)
    {
        event.trigger = *trigger;
        event.hasTrigger = true;
    }
    event.status = status;
    event.callUserData = callUserData;
    CallInfo info;
    if (internal_data.calls && internal_data.calls->pjsua_call_get_info(line, &info) == kSuccess)
    {
        event.hasContext = true;
        event.callId = info.callId;
        event.assertedIdentity = info.p_asserted_identity;
        event.remoteInfo = info.remoteInfo;
    }
    return post_evt(std::move(event));
}

std::wstring build_address(const std::string& nameAddress)
{
    std::size_t at = nameAddress.find_first_of("\":");
    if (at == std::string::npos)
        return std::wstring();
    std::size_t end = nameAddress.find(nameAddress[at] == '"' ? '"' : '@', at + 1);
    std::string part =
        nameAddress.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    return ToWide(part);
}

bool post_connection_state_evt(zsua_connection_state state, int status)
{
    ZsuaEvent event;
    event.type = ZSUA_EVT_CONNECTION_STATE;
    event.state = state;
    event.status = status;
    return post_evt(std::move(event));
}

ApiCall::ApiCall()
{
    ApiGate& gate = Gate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.state == ApiState::Open)
    {
        ++gate.calls;
        ++threadCalls;
        entered_ = true;
        return;
    }
    // An application thread sees the shut-down finished; the library's threads are joined by it.
    if (gate.state == ApiState::Closing && !zel_pj_thread_is_own())
        gate.changed.wait(lock, [&] { return gate.state != ApiState::Closing; });
}

ApiCall::~ApiCall()
{
    if (!entered_)
        return;
    ApiGate& gate = Gate();
    {
        std::lock_guard<std::mutex> guard(gate.mutex);
        --gate.calls;
        --threadCalls;
    }
    gate.changed.notify_all();
}

Status start_destroy_on_unregister()
{
    // new[] memory is aligned for any fundamental type, as a thread record needs.
    auto* record = new unsigned char[zel_pj_thread_record_size()];
    ThreadRecord* thread = nullptr;
    Status status = zel_pj_thread_create(record, "zsua_destroy_on_unregister", &DestroyOnUnregister, record,
                                         0, 0, &thread);
    if (status != kSuccess)
    {
        delete[] record;
        return status;
    }
    zel_pj_thread_detach(thread);
    return status;
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_initialize(const zsua_callbacks* callbacks)
    {
        std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
        {
            ApiGate& gate = Gate();
            std::lock_guard<std::mutex> guard(gate.mutex);
            if (gate.state != ApiState::Closed)
                return ZSUA_ERR_ALREADY_INITIALIZED;
        }
        ClearInternalData();
        if (callbacks)
            internal_data.callbacks = *callbacks;
        log_info("initialize: setting softphone callbacks");
        internal_data.answerMode = kDefaultAnswerMode;

        // The libraries' own log stays off until zsua_set_sip_stack_log asks for it.
        pjsua_reconfigure_logging(0, std::string());
        internal_data.logLevel = ZSUA_LOG_DEBUG;
        internal_data.sessionExpires = kDefaultSessionExpires;

        Status status = kSuccess;
        internal_data.media = MediaEndpoint::Create(&status);
        if (!internal_data.media)
        {
            log_fatal("initialize: unable to init sip stack (error_code=%d)", status);
            ReleaseRecords();
            return ZSUA_ERR_UNKNOWN;
        }
        internal_data.stack = SipStack::Create(GetStackSettings(), &status);
        if (!internal_data.stack)
        {
            log_fatal("initialize: unable to create sip stack (error_code=%d)", status);
            ReleaseRecords();
            return ZSUA_ERR_UNKNOWN;
        }
        internal_data.accounts = new Accounts(*internal_data.stack, &on_reg_state_cb);
        {
            LibraryLockGuard lock(*internal_data.stack);
            status = StartMedia();
        }
        if (status != kSuccess)
        {
            ReleaseRecords();
            return ZSUA_ERR_UNKNOWN;
        }

        status = internal_data.events.Start(&DeliverEvent);
        if (status != kSuccess)
        {
            log_fatal("initialize: unable to create thread for the events (error_code=%d)", status);
            ReleaseRecords();
            return ZSUA_ERR_UNKNOWN;
        }
        internal_data.resolver = DnsResolver::Create(&status);
        if (!internal_data.resolver)
        {
            log_fatal("initialize: unable to create DNS resolver (error_code=%d)", status);
            ReleaseRecords();
            return ZSUA_ERR_UNKNOWN;
        }
        // Registered once everything the libraries set up on first use exists, so that the handler
        // runs before their static objects are destroyed.
        static std::once_flag exitHandler;
        std::call_once(exitHandler, [] { std::atexit(&ShutDownAtExit); });
        // Logged before the API opens: from then on other threads may change what logging reads.
        log_info("initialize: softphone initialized");
        OpenApi();
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_disconnect(void)
    {
        {
            ApiScope api;
            if (zsua_error code = api.Entered())
                return code;
            if (internal_data.registered || internal_data.accountId >= 0)
            {
                log_warn("disconnect: still registered");
                internal_data.destroyOnUnregister = true;
                zsua_error rc = zsua_unregister();
                if (rc == ZSUA_SUCCESS)
                    return ZSUA_SUCCESS;
                // The un-REGISTER could not go out: drop the account here and finish the shut-down.
                DropAccount();
            }
        }

        // Every thread the API started is joined and every object freed before the API reads as
        // closed: the application may exit as soon as a call answers "not initialised".
        std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
        if (!BeginClosing())
            return ZSUA_ERR_NOT_INITIALIZED;
        ReleaseRecords();
        ClearInternalData();
        FinishClosing();
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_get_log_level(int* level)
    {
        if (!level)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        *level = internal_data.logLevel;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_log_level(int level)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        if (level >= ZSUA_LOG_FATAL && level <= ZSUA_LOG_INFO)
        {
            internal_data.logLevel = level;
        }
        else
        {
            internal_data.logLevel = ZSUA_LOG_DEBUG;
            if (level != ZSUA_LOG_DEBUG)
                log_warn("zsua_set_log_level: unknown log level given");
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_sip_stack_log(const wchar_t* file_name, int level)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        if (file_name && *file_name)
        {
            if (std::wcslen(file_name) > kStackLogNameMax)
                return ZSUA_ERR_INVALID_PARAMS;
            const std::string name = Trimmed(ToNarrow(file_name));
            internal_data.stackLogLevel = level <= 0 ? 4 : level;
            internal_data.stackLogFile = name;
        }
        else
        {
            if (internal_data.stackLogLevel == 0 && internal_data.stackLogFile.empty())
                return ZSUA_SUCCESS;
            internal_data.stackLogLevel = 0;
            internal_data.stackLogFile.clear();
        }
        if (pjsua_reconfigure_logging(internal_data.stackLogLevel, internal_data.stackLogFile) != kSuccess)
            return ZSUA_ERR_UNKNOWN;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_get_user_data(void** user_data)
    {
        if (!user_data)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        *user_data = internal_data.userData;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_user_data(void* user_data)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        internal_data.userData = user_data;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_request_remote_config(void)
    {
        return ZSUA_ERR_UNKNOWN;
    }

} // extern "C"
