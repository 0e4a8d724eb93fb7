/* The SIP user agent's flat C API: one SIP account, at most four calls.
 * Every text that crosses this API is a NUL-terminated wide string (4-byte wchar_t, UTF-32).
 * Texts and records returned by the API are released only through its free functions. */
#ifndef ZSUA_H
#define ZSUA_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef int zsua_error;

/* Result codes with the system's wording. X(code, name, text) */
#define ZSUA_ERROR_TABLE(X)                                                                                  \
    X(0, ZSUA_SUCCESS, L"ZSUA_SUCCESS - Success")                                                            \
    X(1, ZSUA_ERR_NOT_FOUND, L"ZSUA_ERR_NOT_FOUND - Unable to find desired data")                            \
    X(2, ZSUA_ERR_INVALID_PARAMS, L"ZSUA_ERR_INVALID_PARAMS - One or more input parameters are invalid")     \
    X(3, ZSUA_ERR_BAD_LINE,                                                                                  \
      L"ZSUA_ERR_BAD_LINE - The requested operation cannot be performed in the provided line")               \
    X(4, ZSUA_ERR_NOT_INITIALIZED, L"ZSUA_ERR_NOT_INITIALIZED - The softphone API is not initialized")       \
    X(5, ZSUA_ERR_ALREADY_INITIALIZED,                                                                       \
      L"ZSUA_ERR_ALREADY_INITIALIZED - The softphone API is already initialized")                            \
    X(6, ZSUA_ERR_NOT_REGISTERED, L"ZSUA_ERR_NOT_REGISTERED - The softphone is not registered")              \
    X(7, ZSUA_ERR_ALREADY_REGISTERED, L"ZSUA_ERR_ALREADY_REGISTERED - The softphone is already registered")  \
    X(8, ZSUA_ERR_TRANSPORT_CREATION, L"ZSUA_ERR_TRANSPORT_CREATION - Unable to create sip transport")       \
    X(9, ZSUA_ERR_SENDING_REQ, L"ZSUA_ERR_SENDING_REQ - Unable to send request")                             \
    X(10, ZSUA_ERR_AUDIO_DEV_NOT_FOUND,                                                                      \
      L"ZSUA_ERR_AUDIO_DEV_NOT_FOUND - Unable to find speaker or microphone")                                \
    X(11, ZSUA_ERR_LINE_ALREADY_HELD, L"ZSUA_ERR_LINE_ALREADY_HELD - The selected line is already on hold")  \
    X(12, ZSUA_ERR_LINE_ALREADY_CONNECTED,                                                                   \
      L"ZSUA_ERR_LINE_ALREADY_CONNECTED - The selected line is already connected")                           \
    X(13, ZSUA_ERR_NOT_ENOUGH_CALLS, L"ZSUA_ERR_NOT_ENOUGH_CALLS - Not enough calls to start a conference")  \
    X(14, ZSUA_ERR_UNKNOWN, L"ZSUA_ERR_UNKNOWN - Unknown error")                                             \
    X(15, ZSUA_ERR_ALREADY_LOGGING,                                                                          \
      L"ZSUA_ERR_ALREADY_LOGGING - The requested call logging is already in place. Disable it first to "     \
      L"proceed")                                                                                            \
    X(16, ZSUA_ERR_CALL_TRACE_DISABLED,                                                                      \
      L"ZSUA_ERR_CALL_TRACE_DISABLED - Call trace cannot be taken before call trace is enabled")             \
    X(17, ZSUA_ERR_CALL_TRACE_NOT_CANCELLED,                                                                 \
      L"ZSUA_ERR_CALL_TRACE_NOT_CANCELLED - The call trace cannot be cancelled at this point as a report "   \
      L"is already "                                                                                         \
      L"being created")                                                                                      \
    X(18, ZSUA_ERR_TOO_MANY_OBJECTS,                                                                         \
      L"ZSUA_ERR_TOO_MANY_OBJECTS - Tried to add an object to a list already at maximum capacity")

#define ZSUA_ERROR_ENUM_ENTRY(code, name, text) name = code,
    enum
    {
        ZSUA_ERROR_TABLE(ZSUA_ERROR_ENUM_ENTRY)
    };
#undef ZSUA_ERROR_ENUM_ENTRY

/* Text shown for a code outside the table. */
#define ZSUA_UNEXPECTED_ERROR_TEXT L"Unexpected error"

    typedef int zsua_log_level;
    enum
    {
        ZSUA_LOG_FATAL = 0,
        ZSUA_LOG_ERROR = 1,
        ZSUA_LOG_WARN = 2,
        ZSUA_LOG_INFO = 3,
        ZSUA_LOG_DEBUG = 4
    };

    typedef int zsua_boolean;
    enum
    {
        ZSUA_FALSE = 0,
        ZSUA_TRUE = 1
    };

    /* Texts: "DEVICE_CONNECTED", "DEVICE_DISCONNECTED". */
    typedef int zsua_connection_state;
    enum
    {
        DEVICE_CONNECTED = 0,
        DEVICE_DISCONNECTED = 1
    };

    /* Texts: the names below without the prefix ZSUA_CALL_. QUEUED (8) is never reported as a call state. */
    typedef int zsua_call_state;
    enum
    {
        ZSUA_CALL_DISCONNECTED = 0,
        ZSUA_CALL_RINGING = 1,
        ZSUA_CALL_DIALING = 2,
        ZSUA_CALL_CONNECTING = 3,
        ZSUA_CALL_CONNECTED = 4,
        ZSUA_CALL_HOLD = 5,
        ZSUA_CALL_IN_CONFERENCE = 6,
        ZSUA_CALL_HOLD_IN_CONFERENCE = 7,
        ZSUA_CALL_QUEUED = 8
    };

    typedef int zsua_call_direction;
    enum
    {
        ZSUA_CALL_OUTGOING = 0,
        ZSUA_CALL_INCOMING = 1
    };

    /* Texts: "NULL", "UNKNOWN", "TRYING", "PROCEEDING", "EARLY", "CONFIRMED", "TERMINATED". */
    typedef int zsua_dialog_state;
    enum
    {
        ZSUA_DIALOG_NULL = 0,
        ZSUA_DIALOG_UNKNOWN = 1,
        ZSUA_DIALOG_TRYING = 2,
        ZSUA_DIALOG_PROCEEDING = 3,
        ZSUA_DIALOG_EARLY = 4,
        ZSUA_DIALOG_CONFIRMED = 5,
        ZSUA_DIALOG_TERMINATED = 6
    };

    typedef int zsua_transport;
    enum
    {
        ZSUA_TRANSPORT_UDP = 0,
        ZSUA_TRANSPORT_TCP = 1,
        ZSUA_TRANSPORT_TLS = 2
    };

    /* The application's callback table, copied whole by zsua_initialize. Any slot may be null. */
    typedef struct zsua_callbacks
    {
        /* 0: the thread that logs. */
        void (*on_log)(zsua_log_level level, const wchar_t* text, void* user_data);
        /* 1: the stack thread that answers a digest challenge; non-zero when a response was written. */
        int (*on_credentials_cb)(wchar_t* response, int size, const wchar_t* user_name, const wchar_t* nonce,
                                 const wchar_t* nc, const wchar_t* cnonce, const wchar_t* qop,
                                 const wchar_t* uri, const wchar_t* realm, const wchar_t* method);
        /* 2: the stack thread that receives the INVITE; 1 ring, 2 answer at once, other values refuse. */
        int (*eval_answermode_cb)(int line, const wchar_t* in_reply_to);
        /* 3: event thread. */
        void (*on_connection_state)(zsua_connection_state state, int last_status, void* user_data);
        /* 4: event thread. */
        void (*on_call_state)(int line, zsua_call_state state, zsua_call_direction direction,
                              const wchar_t* remote, const wchar_t* trigger, int last_status,
                              void* call_user_data);
        /* 5: stack thread. */
        void (*on_transfer_call_state)(int line, int status, zsua_boolean final_state);
        /* 6: stack thread; event thread when slot 13 is non-zero. */
        void (*on_calls_queue_state)(int queue_id);
        /* 7: the stack thread that completes the query. */
        void (*on_resolver_query_cb)(zsua_boolean answered, const wchar_t** addresses, unsigned count);
        /* 8: stack thread. */
        void (*on_blf_state_cb)(int buddy_id, zsua_boolean terminated, zsua_dialog_state state,
                                void* buddy_user_data);
        /* 9: stack thread. */
        void (*on_unsolicited_mwi)(const wchar_t* body);
        /* 10: event thread. */
        void (*on_call_quality_report_cb)(int line, const wchar_t* path, void* user_data);
        /* 11: event thread. */
        void (*on_notify_cb)(const wchar_t* body_part, zsua_boolean last);
        /* 12: stack thread; event thread when slot 13 is non-zero. */
        void (*on_callpark_state_cb)(void);
        /* 13: non-zero delivers slots 6 and 12 on the event thread. */
        int queue_events_on_event_thread;
    } zsua_callbacks;

    /* Lifecycle and settings */
    zsua_error zsua_initialize(const zsua_callbacks* callbacks);
    zsua_error zsua_disconnect(void);
    zsua_error zsua_get_log_level(int* level);
    zsua_error zsua_set_log_level(int level);
    zsua_error zsua_set_sip_stack_log(const wchar_t* file_name, int level);
    zsua_error zsua_get_user_data(void** user_data);
    zsua_error zsua_set_user_data(void* user_data);
    zsua_error zsua_request_remote_config(void);

    /* Registration */
    zsua_error zsua_register(const wchar_t* user_name, const wchar_t* account_uri, const wchar_t* password,
                             const wchar_t* realm, const wchar_t* proxy, unsigned proxy_port, int dtmf_mode,
                             int transport, const wchar_t* codecs, int socks, const wchar_t* socks_server,
                             unsigned socks_port, const wchar_t* socks_user, const wchar_t* socks_password);
    zsua_error zsua_unregister(void);
    void zsua_set_reg_timeout(unsigned timeout, int half_time_refresh);
    void zsua_set_sess_expires(unsigned seconds);
    zsua_error zsua_set_srtp(int mandatory);
    zsua_error get_current_ip_addr(wchar_t** address);

    /* Codec sets */
    zsua_error zsua_get_codec_list(wchar_t** list);
    zsua_error zsua_get_codecs(wchar_t** list);
    zsua_error zsua_free_codec_list(wchar_t* list);
    zsua_error zsua_free_codecs(wchar_t* list);
    zsua_error zsua_set_codecs2(const wchar_t* list, int fac);
    zsua_error zsua_set_codecs(const wchar_t* list);
    zsua_error zsua_set_fac_codecs(const wchar_t* list);

    /* Calls. Lines 0 to 3 carry calls. */
    typedef struct zsua_call_context
    {
        wchar_t* call_id;
        wchar_t* p_asserted_identity; /* empty when the call has none */
        wchar_t* from;                /* the remote party's name-address */
        void* user_data;
    } zsua_call_context;

    zsua_error zsua_make_call(const wchar_t* target, void* call_user_data);
    zsua_error zsua_dial_fac(const wchar_t* target, void* call_user_data);
    zsua_error zsua_make_call2(const wchar_t* target, void* call_user_data, int fac);
    zsua_error zsua_answer(int line);
    zsua_error zsua_end_call(int line);
    zsua_error zsua_hold_call(int line);
    zsua_error zsua_resume_call(int line);
    zsua_error zsua_get_call_context(int line, zsua_call_context** context);
    zsua_error zsua_free_call_context(zsua_call_context* context);
    zsua_error zsua_calls_set_user_data(int line, void* call_user_data);
    /* 0 ring, 1 refuse with 480, 2 refuse with 486, 3 ask slot 2 for each call. */
    zsua_error zsua_set_auto_answer(int mode);
    zsua_error zsua_set_muhg_trigger_hname(const wchar_t* header_name);
    /* Sends DTMF digits on a call line as the registration's DTMF mode asks (bit 0 in-band, bit 1
       RFC 2833, bit 2 SIP INFO); they always sound on the speaker. */
    zsua_error zsua_dial(int line, const wchar_t* digits);
    /* Blind transfer of the line's peer to |target| with REFER; progress arrives in slot 5. */
    zsua_error zsua_unattended_transfer(int line, const wchar_t* target);
    /* Attended transfer: the peer of |line| is sent to the peer of |other_line|, replacing that call. */
    zsua_error zsua_transfer(int line, int other_line);
    /* Non-zero: blind transfers never refresh their REFER subscription. */
    void zsua_set_xfer_refresh_supression(int on);
    /* 1 offers G.729 with Annex B, any other value without. */
    void zsua_set_g729_vad(int on);
    /* The phone-number test of a dialled URI: digits only (one leading "+") up to the at-sign. */
    int is_phone_number(const char* uri, size_t length);
    /* Appends ";user=phone" unless present; 0 when the result does not fit in |capacity|. */
    int make_tel_uri_compatible(char* uri, size_t* length, size_t capacity);

    /* Call diagnostics: lines 0 to 7; a report requested for a call is delivered to slot 10 when it ends. */
    zsua_error zsua_call_diagnostics_set_enabled(int enabled);
    zsua_error zsua_call_diagnostics_start_call_report(int line, const wchar_t* file_path);
    zsua_error zsua_call_diagnostics_abort_call_report(int line);

    /* Name resolution */
    zsua_error zsua_resolver_set_ns(const wchar_t** servers, const int* ports, unsigned count,
                                    unsigned cache_time);
    zsua_error zsua_resolver_query(const wchar_t* host);

    /* Queues, call park, feature events */
    typedef struct zsua_queue_entry
    {
        wchar_t* id;
        int kind; /* always ZSUA_CALL_QUEUED */
        wchar_t* caller;
        int64_t since; /* seconds since the Unix epoch at which the call began waiting */
        int priority;
        struct zsua_queue_entry* next;
    } zsua_queue_entry;

    typedef struct zsua_queue_info
    {
        wchar_t* uri;
        zsua_queue_entry* entries;
        int monitoring;
        int monitoring_detail;
    } zsua_queue_info;

    typedef struct zsua_callpark_entry
    {
        wchar_t* call_id;
        int kind; /* 10 when the parked call's flag digit is 1, else 9 */
        wchar_t* first_party;
        wchar_t* second_party;
        int64_t since; /* seconds since the Unix epoch at which the call was parked */
        wchar_t* park_code;
        struct zsua_callpark_entry* next;
    } zsua_callpark_entry;

    zsua_error zsua_calls_queue_add(const wchar_t* uri, int monitor, int* queue_id);
    zsua_error zsua_calls_queue_monitor(int queue_id, int on);
    zsua_error zsua_calls_queue_get_info(int queue_id, zsua_queue_info** info);
    zsua_error zsua_calls_queue_free_info(zsua_queue_info* info);
    zsua_error zsua_callpark_monitor(int on);
    /* |*list| becomes a cell holding the first entry (null when none); freed by zsua_callpark_free_info. */
    zsua_error zsua_callpark_get_info(zsua_callpark_entry*** list);
    zsua_error zsua_callpark_free_info(zsua_callpark_entry** list);
    zsua_error zsua_monitor_as_feature_events(int on);
    /* Forwarding types: 0 immediate, 1 on busy, 2 on no answer. */
    /* The local conference of the confirmed calls. */
    zsua_error zsua_can_start_conference(void);
    zsua_error zsua_start_conference(void);
    zsua_error zsua_remove_from_conference(int line);

    /* Sound devices: lists join device names with TAB. Volumes and levels are 0 to 100, 50 is
     * unchanged. */
    zsua_error zsua_get_speaker_devices(wchar_t** list);
    zsua_error zsua_free_speaker_devices(wchar_t* list);
    zsua_error zsua_get_micro_devices(wchar_t** list);
    zsua_error zsua_free_micro_devices(wchar_t* list);
    zsua_error zsua_get_speaker_device(wchar_t** device);
    zsua_error zsua_free_speaker_device(wchar_t* device);
    zsua_error zsua_get_micro_device(wchar_t** device);
    zsua_error zsua_free_micro_device(wchar_t* device);
    zsua_error zsua_set_speaker_and_micro_devices(const wchar_t* speaker, const wchar_t* micro);
    zsua_error zsua_set_speaker_device(const wchar_t* name);
    zsua_error zsua_set_micro_device(const wchar_t* name);
    zsua_error zsua_get_speaker_volume(unsigned* volume);
    zsua_error zsua_set_speaker_volume(unsigned volume);
    zsua_error zsua_get_micro_level(unsigned* level);
    zsua_error zsua_set_micro_level(unsigned level);
    zsua_error zsua_set_speaker_mute(unsigned mute);
    zsua_error zsua_set_micro_mute(unsigned mute);
    zsua_error zsua_get_signal_level(unsigned* tx_level, unsigned* rx_level);
    zsua_error zsua_start_audio_loopback(void);
    zsua_error zsua_stop_audio_loopback(void);
    zsua_error zsua_start_audio_renderer_test(const wchar_t* file);
    zsua_error zsua_stop_audio_renderer_test(void);
    zsua_error zsua_play_keytone(wchar_t digit);

    /* Ringing on lines 0 to 4 over the ring devices: TAB-separated output device names, or "*"
     * for all. */
    zsua_error zsua_set_ring_devices(const wchar_t* devices);
    zsua_error zsua_get_ring_devices(wchar_t** devices);
    zsua_error zsua_free_ring_devices(wchar_t* devices);
    zsua_error zsua_start_ringing2(int line, const wchar_t* file, int loop);
    zsua_error zsua_start_ringing(int line, const wchar_t* file);
    zsua_error zsua_stop_ringing(int line);

    zsua_error zsua_cfw_enable(int type, const wchar_t* target, int ring_count);
    zsua_error zsua_cfw_disable(int type);
    /* 1 when the request was sent (or kept until the subscription is active), else 0. */
    int zsua_activate_dnd(int on);

    /* Busy-lamp buddies: 32 slots, each watching a colleague's dialog event package; states arrive
     * through on_blf_state_cb. With all slots in use zsua_blf_add_buddy answers
     * ZSUA_ERR_TOO_MANY_OBJECTS and |*id| is a slot whose subscription is not active, or -1. */
    int normalize_zsua_uri(char* out, size_t size, const wchar_t* uri);
    zsua_error zsua_blf_add_buddy(const wchar_t* uri, int subscribe, int expires, void* user_data, int* id);
    zsua_error zsua_blf_del_buddy(int id);
    zsua_error zsua_blf_set_subscribe(int id, int on);
    zsua_error zsua_blf_stop_refresh(int id);
    zsua_error zsua_blf_refresh(int id);
    zsua_error zsua_blf_reset(void);

#ifdef __cplusplus
}
#endif

#endif
