// The API's state (internal_data) and the helpers every part of the API uses.
#pragma once

#include <atomic>
#include <string>

#include "Account.h"
#include "DnsResolver.h"
#include "EventQueue.h"
#include "MediaEndpoint.h"
#include "SipStack.h"
#include "zsua.h"

namespace sipua
{

constexpr int kMaxCalls = 4;
constexpr int kLineRecords = 8;
constexpr int kDefaultAnswerMode = 180;
constexpr unsigned kDefaultSessionExpires = 1800; // the stack's default session-timer expiry
constexpr unsigned kMinSessionExpires = 90;       // the stack's minimum session expiry
constexpr std::size_t kStackLogNameMax = 260;

struct InternalData
{
    zsua_callbacks callbacks{};
    void* userData = nullptr;
    int logLevel = ZSUA_LOG_DEBUG;

    // Stack log: level 0 off.
    int stackLogLevel = 0;
    std::string stackLogFile;

    SipStack* stack = nullptr;
    MediaEndpoint* media = nullptr;
    Accounts* accounts = nullptr;
    DnsResolver* resolver = nullptr;
    EventQueue events;

    // Registration.
    AccountConfig accountConfig;
    int accountId = -1;
    int transportId = -1;
    bool socksActive = false;
    bool registered = false;
    bool destroyOnUnregister = false;
    int socks = 0;
    int dtmfMode = 0;

    // Stored without the lock by zsua_set_reg_timeout and zsua_set_sess_expires; used at the next
    // zsua_register.
    std::atomic<unsigned> regTimeout{0};
    std::atomic<unsigned> regOptions{0};
    std::atomic<unsigned> sessionExpires{kDefaultSessionExpires};

    // Incoming calls ring or are answered as this code says.
    int answerMode = kDefaultAnswerMode;
};

extern InternalData internal_data;
extern std::atomic<int> initialized;

// Logging (the thread that logs): the line goes to slot 0 when it is set and its level is not
// above the API level; fatal lines always.
void zsua_log(zsua_log_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define log_fatal(...) ::sipua::zsua_log(ZSUA_LOG_FATAL, __VA_ARGS__)
#define log_error(...) ::sipua::zsua_log(ZSUA_LOG_ERROR, __VA_ARGS__)
#define log_warn(...) ::sipua::zsua_log(ZSUA_LOG_WARN, __VA_ARGS__)
#define log_info(...) ::sipua::zsua_log(ZSUA_LOG_INFO, __VA_ARGS__)
#define log_debug(...) ::sipua::zsua_log(ZSUA_LOG_DEBUG, __VA_ARGS__)

// Registers the calling thread with the stack once; does nothing before initialisation.
void register_thread();

// The library lock (the stack's recursive lock). Every path that took it releases it.
void lock_library();
zsua_error unlock_with(zsua_error code);
inline zsua_error unlock_on_success()
{
    return unlock_with(ZSUA_SUCCESS);
}
inline zsua_error unlock_on_err_not_found()
{
    return unlock_with(ZSUA_ERR_NOT_FOUND);
}
inline zsua_error unlock_on_err_invalid_params()
{
    return unlock_with(ZSUA_ERR_INVALID_PARAMS);
}
inline zsua_error unlock_on_err_not_registered()
{
    return unlock_with(ZSUA_ERR_NOT_REGISTERED);
}
inline zsua_error unlock_on_err_already_registered()
{
    return unlock_with(ZSUA_ERR_ALREADY_REGISTERED);
}
inline zsua_error unlock_on_err_transport_creation()
{
    return unlock_with(ZSUA_ERR_TRANSPORT_CREATION);
}
inline zsua_error unlock_on_err_sending_req()
{
    return unlock_with(ZSUA_ERR_SENDING_REQ);
}

zsua_error zsua_err_from_pj_status(Status status);

// Posting helpers (any thread): the event is dropped once the queue is stopping.
bool post_evt(ZsuaEvent event);
bool post_connection_state_evt(zsua_connection_state state, int status);

// Stack callback of the account's registration state (library lock held).
void on_reg_state_cb(int accountId);

// The body of the thread "zsua_destroy_on_unregister".
Status start_destroy_on_unregister();

} // namespace sipua
