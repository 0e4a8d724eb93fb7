// The API's state (internal_data) and the helpers every part of the API uses.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Account.h"
#include "BusyLampField.h"
#include "Calls.h"
#include "CentrexPresence.h"
#include "ConferenceBridge.h"
#include "DnsResolver.h"
#include "EventQueue.h"
#include "EventSubscription.h"
#include "FeatureEvents.h"
#include "Ipcentrex.h"
#include "MediaEndpoint.h"
#include "PresenceBuddies.h"
#include "SipStack.h"
#include "SocksManager.h"
#include "ToneGenerator.h"
#include "zsua.h"

namespace sipua
{

constexpr int kMaxCalls = 4;
constexpr int kLineRecords = 8;
constexpr int kDefaultAnswerMode = 180;
constexpr unsigned kDefaultSessionExpires = 1800; // the stack's default session-timer expiry
constexpr unsigned kMinSessionExpires = 90;       // the stack's minimum session expiry
constexpr std::size_t kStackLogNameMax = 260;
constexpr std::size_t kTriggerHeaderMax = 64;
constexpr int kAnswerModeAsk = 1; // the answer-mode marker: slot 2 decides each call

// One line's records: its conference flag and its tone generators with their bridge ports.
struct zsua_line_record
{
    int in_conference = 0;
    int ringback_port = -1;
    ToneGenerator* ringback = nullptr;
    int busy_port = -1;
    ToneGenerator* busy = nullptr;
    int dtmf_port = -1;
    ToneGenerator* dtmf = nullptr;
};

// The ring conference: its own bridge, whose output reaches up to five ring devices, and one
// WAV player per line (library lock).
constexpr int kRingDevicesMax = 5;
constexpr int kNoRingPort = 999;
constexpr std::size_t kRingDeviceListMax = 259;

struct RingConference
{
    ConferenceBridge* bridge = nullptr;
    std::string devices; // TAB-separated output device names, or "*" for all
    int devicePorts[kRingDevicesMax] = {kNoRingPort, kNoRingPort, kNoRingPort, kNoRingPort, kNoRingPort};
    int linePorts[kLineRecords] = {kNoRingPort, kNoRingPort, kNoRingPort, kNoRingPort,
                                   kNoRingPort, kNoRingPort, kNoRingPort, kNoRingPort};
    // Fewer than two ring devices matched: the ring bridge's own sound device (slot 0) rings.
    bool defaultDevice = true;
};

struct InternalData
{
    zsua_callbacks callbacks{};
    // Set under the library lock; read by the event thread and by logging on any thread.
    std::atomic<void*> userData{nullptr};
    int logLevel = ZSUA_LOG_DEBUG;

    // Stack log: level 0 off.
    int stackLogLevel = 0;
    std::string stackLogFile;

    SipStack* stack = nullptr;
    MediaEndpoint* media = nullptr;
    Accounts* accounts = nullptr;
    DnsResolver* resolver = nullptr;
    ConferenceBridge* bridge = nullptr;
    Calls* calls = nullptr;
    // The event-subscription framework with the centrex and feature-event layers (library lock).
    EventFramework* subscriptions = nullptr;
    Centrex* centrex = nullptr;
    FeatureEvents* features = nullptr;
    BusyLampField* blf = nullptr;
    PresenceBuddies* buddies = nullptr;
    Ipcentrex* ipcentrex = nullptr;
    EventQueue events;

    // Registration.
    AccountConfig accountConfig;
    int accountId = -1;
    int transportId = -1;
    bool socksActive = false;
    // The SOCKS manager while SOCKS is active (library lock).
    SocksManager* socksManager = nullptr;
    bool registered = false;
    bool destroyOnUnregister = false;
    int socks = 0;
    int dtmfMode = 0;

    // Stored without the lock by zsua_set_reg_timeout and zsua_set_sess_expires; used at the next
    // zsua_register.
    std::atomic<unsigned> regTimeout{0};
    std::atomic<unsigned> regOptions{0};
    std::atomic<unsigned> sessionExpires{kDefaultSessionExpires};
    // 1: blind transfers never refresh their REFER subscription. Stored without the lock.
    std::atomic<int> xferRefreshSuppression{0};

    // Incoming calls ring or are answered as this code says.
    int answerMode = kDefaultAnswerMode;
    // Name of the header whose value an incoming call reports as its trigger text; empty: none.
    // Guarded by triggerMutex (set without the library lock).
    std::string triggerHeader;
    std::mutex triggerMutex;

    zsua_line_record lines[kLineRecords];
    ToneGenerator* keytone = nullptr;
    int keytonePort = -1;
    // Bridge levels of slot 0 restored by un-muting.
    float speakerLevel = 1.0f;
    float microLevel = 1.0f;
    // The speaker test's player port (-1 none).
    int audioTestPort = -1;
    RingConference ring;
};

extern InternalData& internal_data;
// Set while the API is open: from the end of zsua_initialize to the start of the final shut-down.
extern std::atomic<int> initialized;
// On the event thread, the call-state event whose callback is running; null otherwise.
extern thread_local const ZsuaEvent* delivered_call_state;

// Entry of one API call (ApiScope adds the library lock). It enters only while the API is open, and the final
// shut-down waits until every call that entered has left before it releases anything, so that a call never
// acts on a stack being destroyed. A call that comes while the shut-down runs answers "not
// initialised"; on a thread of the application it first waits until the shut-down has finished
// (the library's own threads are joined by the shut-down and must not wait).
class ApiCall
{
public:
    ApiCall();
    ~ApiCall();
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
};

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

zsua_error zsua_err_from_pj_status(Status status);

// Posting helpers (any thread): the event is dropped once the queue is stopping.
bool post_evt(ZsuaEvent event);
bool post_connection_state_evt(zsua_connection_state state, int status);
bool post_call_state_evt(int line, zsua_call_state state, zsua_call_direction direction,
                         const std::wstring& remote, int status, void* callUserData);
bool post_call_state_evt2(int line, zsua_call_state state, zsua_call_direction direction,
                          const std::wstring& remote, const std::wstring* trigger, int status,
                          void* callUserData);

// Completes a destination the user typed: without an at-sign it gets the registered account's
// domain (the account URI from its at-sign on), and a phone number gets ";user=phone". Each
// failure logs a line that begins with |operation| and answers its code: the account unreadable
// or without a domain ZSUA_ERR_NOT_FOUND, a result over 254 characters ZSUA_ERR_INVALID_PARAMS
// (library lock held).
zsua_error complete_destination(const char* operation, std::string* uri);

// The state a confirmed call on |line| reports for its media state (the conference variants for a
// line in the local conference); false for a media state that reports none (library lock held).
bool confirmed_call_state(int line, const CallInfo& info, zsua_call_state* state);
// Whether a final response with |code| refuses a hold, resume or transfer request of a
// confirmed call: 400, 403, 406, 408, 488, 491, 500 to 504, 603 and 606.
bool refused_request_code(int code);

// The address part the application shows of a name-address: the quoted display name, else the
// user part of the URI, else empty.
std::wstring build_address(const std::string& nameAddress);

// Stack callbacks of the calls (stack thread, or the thread that holds the library lock).
void on_call_state_cb(int callId, const CallStateEvent& event);
void on_incoming_call_cb(int accountId, int callId, belle_sip_request_t* invite);
void on_call_media_state_cb(int callId);
void on_call_tsx_state_cb(int callId, int code, bool reinvite);
void on_call_transfer_status_cb(int callId, int code, bool final);
void on_refer_refused_cb(int callId, int code);
int on_call_transfer_request_cb(int callId, const std::string& target, int* accountId);

// The text of an unsolicited message-summary body that slot 9 receives: its first 255 characters.
std::wstring MessageSummaryText(const std::string& body);
// The subscription framework, its packages and the centrex and feature-event layers, with the
// request handlers of the subscriptions and of unsolicited message waiting (library lock held).
Status StartSubscriptions();
void StopSubscriptions();
// The busy-lamp module and its 32 cleared slots; released at shut-down (library lock held).
Status zsua_blf_init();
void zsua_blf_shutdown();

// Creates the tone generators of the lines and the key tone and adds them to the bridge;
// releases them again (library lock held).
Status CreateLineRecords();
void ReleaseLineRecords();

// The sound layer (library lock held): reloads the sound-card manager; 269999 while media is not
// up. Every slot of |bridge| gets the transmit level |level| (0.0 to 2.0, in steps of 1/128 as the
// bridge's adjustment); below 0.0 is 70004.
Status pjmedia_snd_dev_refresh();
Status pjsua_media_conf_adjust_tx_level(ConferenceBridge* bridge, float level);
// The cards with |capability| in the card manager's order; the first of |devices| named exactly
// |name| (the card in use), null when none (library lock held).
std::vector<MSSndCard*> SoundCards(unsigned capability);
MSSndCard* SoundCardNamed(const std::vector<MSSndCard*>& devices, const std::string& name);

// The number of lines in the local conference (library lock held).
int count_calls_in_conf();

// Stops ringing on every line and destroys the ring conference (library lock held).
void ReleaseRingConference();

// Stack callback of the account's registration state (library lock held).
void on_reg_state_cb(int accountId);

// The body of the thread "zsua_destroy_on_unregister".
Status start_destroy_on_unregister();

// The host's IPv4 address as dotted text: the first interface that is up and not loopback, else
// the loopback interface.
Status pjsua_get_host_ip(std::string* address);
// Publishes the host's current IPv4 address (pjsua_get_host_ip) as the address of every SIP
// transport in use and of every call slot's media (zel_pjsua_transport_publish_address).
Status zel_pjsua_transport_refresh_address_name();
// Under the library lock: |address| becomes the published host of every transport slot in use
// (the Contact of the messages that leave by them) and the published RTP address of every call
// slot (the SDP). 70013 while the API is not initialised.
Status zel_pjsua_transport_publish_address(const std::string& address);

} // namespace sipua
