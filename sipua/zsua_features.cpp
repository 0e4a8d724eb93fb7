// Queues, call park and feature events of the operator, the delivery of feature-event NOTIFY
// bodies to slot 11, and unsolicited message waiting for slot 9.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Sets up and tears down the event subscriptions and offers the queue, call park and feature
// functions built on them. StartSubscriptions creates the objects in internal_data in dependency
// order and StopSubscriptions deletes them; the exported functions work through those objects once
// ApiScope lets them in. In the other direction, NOTIFY bodies are posted as events, queue and
// park changes reach the callbacks directly or as events, and unsolicited message waiting goes
// straight to its callback. The get functions copy a record under the library lock, release it,
// then build C lists for the matching free function.
constexpr std::size_t kQueueUriMax = 256;
constexpr std::size_t kCfwTargetMax = 31;
constexpr std::size_t kMwiBodyMax = 255;

// The last flag tells the receiver when one NOTIFY is complete. A part without text is still
// posted, with hasText false, so the flag is not lost when the final part is empty.
void PostNotifyPart(const std::string& part, bool last)
{
    ZsuaEvent event;
    event.type = ZSUA_EVT_NOTIFY;
    event.text = ToWide(part);
    event.hasText = !part.empty();
    event.last = last ? ZSUA_TRUE : ZSUA_FALSE;
    post_evt(std::move(event));
}

// Stack thread: the stack's feature-event NOTIFY callback.
void on_notify(belle_sip_request_t* notify)
{
    if (!initialized)
        return;
    auto* message = BELLE_SIP_MESSAGE(notify);
    if (belle_sip_message_get_body_size(message) == 0)
        return;
    // This thread belongs to the stack, so it is made known to the library before it takes the
    // library lock.
    register_thread();
    LibraryLockGuard lock(*internal_data.stack);
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    if (!type || strcasecmp(belle_sip_header_content_type_get_type(type), "multipart") != 0)
    {
        // A body that is not multipart is a single piece and therefore also the last one.
        PostNotifyPart(ReceivedBody(message), true);
        return;
    }
    const char* value = belle_sip_header_get_unparsed_value(BELLE_SIP_HEADER(type));
    std::string boundary;
    if (MultipartBoundary(value ? value : "", &boundary))
    {
        std::vector<NotifyPart> parts;
        MultipartEnd end = SplitMultipart(ReceivedBody(message), boundary, &parts);
        if (end == MultipartEnd::kNoDelimiter)
            log_warn("Received NOTIFY with invalid multipart body");
        // The parts that were found are posted even when the closing delimiter is absent; the
        // warning follows them. If the header yields no boundary, nothing is posted at all.
        for (const NotifyPart& part : parts)
            PostNotifyPart(part.text, part.last);
        if (end == MultipartEnd::kUnclosed)
            log_warn("on_notify: invalid or missing close-delimiter");
    }
}

// Library lock held: the stack's queue and call-park callbacks.
void on_queue_state(int row)
{
    if (!initialized || !internal_data.callbacks.on_calls_queue_state)
        return;
    // With this setting on, the row is queued as an event for the event thread. Otherwise the
    // callback runs right here with the library lock held, so the time it takes holds up other
    // threads that need the lock.
    if (internal_data.callbacks.queue_events_on_event_thread)
    {
        ZsuaEvent event;
        event.type = ZSUA_EVT_QUEUE_STATE;
        event.queueId = row;
        post_evt(std::move(event));
        return;
    }
    internal_data.callbacks.on_calls_queue_state(row);
}

// The argument is dropped and the callback carries no data, so the application has to read the
// parked calls through zsua_callpark_get_info.
void on_callpark_state(int)
{
    if (!initialized || !internal_data.callbacks.on_callpark_state_cb)
        return;
    if (internal_data.callbacks.queue_events_on_event_thread)
    {
        ZsuaEvent event;
        event.type = ZSUA_EVT_CALLPARK_STATE;
        post_evt(std::move(event));
        return;
    }
    internal_data.callbacks.on_callpark_state_cb();
}

// Stack thread: the request handler of "mod-unsolicited-mwi".
bool unsolicited_mwi_on_rx_request(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    // False leaves the request unclaimed; true is returned only after this handler has answered
    // it.
    if (std::strcmp(belle_sip_request_get_method(request), "NOTIFY") != 0)
        return false;
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_header_t* header = belle_sip_message_get_header(message, "Event");
    const char* value = header ? belle_sip_header_get_unparsed_value(header) : nullptr;
    // Parameters are cut at the first semicolon: "message-summary;id=1" becomes "message-summary".
    // Without a semicolon find gives npos and the whole value stays. A missing header gives empty
    // text, which fails the comparison below.
    std::string type =
        Trimmed(std::string(value ? value : "").substr(0, std::string(value ? value : "").find(';')));
    if (strcasecmp(type.c_str(), "message-summary") != 0)
        return false;
    log_debug("unsolicited_mwi_on_rx_request: got unsolicited notify");
    belle_sip_server_transaction_t* transaction = internal_data.stack->CreateServerTransaction(request);
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(response));
    // The 200 goes out before the callback runs, so slow application code does not delay the
    // answer, and the NOTIFY is answered even when no callback is set.
    belle_sip_server_transaction_send_response(transaction, response);
    // The text passed on is a temporary that ends with this statement, so the callback must copy
    // whatever it wants to keep.
    if (internal_data.callbacks.on_unsolicited_mwi)
        internal_data.callbacks.on_unsolicited_mwi(MessageSummaryText(ReceivedBody(message)).c_str());
    return true;
}

// Library lock held: the registered account, or -1 after logging |name|'s failure.
int RegisteredAccount(const char* name)
{
    InternalData& d = internal_data;
    AccountInfo info;
    if (d.accountId < 0 || !d.accounts->pjsua_acc_is_valid(d.accountId))
    {
        log_error("%s: invalid account", name);
        return -1;
    }
    // The info read here is not used; the query only proves that the account can be read.
    if (d.accounts->pjsua_acc_get_info(d.accountId, &info) != kSuccess)
    {
        log_error("%s: unable to get account info", name);
        return -1;
    }
    return d.accountId;
}

} // namespace

std::wstring MessageSummaryText(const std::string& body)
{
    std::wstring text = ToWide(body);
    // The limit counts wide characters after conversion, not bytes of the body; a longer summary
    // loses its tail.
    if (text.size() > kMwiBodyMax)
        text.resize(kMwiBodyMax);
    return text;
}

Status StartSubscriptions()
{
    InternalData& d = internal_data;
    // The event framework comes first because the objects created below take a reference to it,
    // and the packages are registered with it before the objects that use them are built. When a
    // step fails, the early return leaves the objects made so far in internal_data, where
    // StopSubscriptions finds them.
    d.subscriptions = new EventFramework(*d.stack);
    d.subscriptions->pjsip_evsub_set_cur_package(0);
    Status status = pjsua_pres_register(*d.subscriptions);
    if (status != kSuccess)
        return status;
    status = pjsip_pres_winfo_init_module(*d.subscriptions);
    if (status != kSuccess)
    {
        log_error("Unable to init winfo module (error_code=%d)", status);
        return status;
    }
    status = pjsip_ipcentrex_init_modules(*d.subscriptions);
    if (status != kSuccess)
    {
        log_error("Unable to init ipcentrex modules (error_code=%d)", status);
        return status;
    }
    // The presence buddies and the ipcentrex buddy list: in place, though nothing adds a buddy.
    d.buddies = new PresenceBuddies(*d.stack, *d.subscriptions, *d.accounts);
    d.ipcentrex = new Ipcentrex(*d.stack, *d.subscriptions, *d.accounts);
    CentrexCallbacks callbacks;
    callbacks.onQueueState = &on_queue_state;
    callbacks.onCallParkState = &on_callpark_state;
    d.centrex = new Centrex(*d.stack, *d.subscriptions, *d.accounts, callbacks);
    status = kvpt_ftev_init_module(*d.subscriptions);
    if (status != kSuccess)
    {
        log_error("Unable to init ftev module (error_code=%d)", status);
        return status;
    }
    d.features = new FeatureEvents(*d.stack, *d.subscriptions, *d.accounts, &on_notify);
    d.features->ClearSlots();
    d.centrex->pjsua_quillon_pres_reset();
    status = zsua_blf_init();
    if (status != kSuccess)
        return status;
    // The handlers are added once the objects they reach exist. The pointer is tested on each
    // request because StopSubscriptions sets it to null without removing the handler.
    d.stack->AddRequestHandler("mod-evsub", 30,
                               [](const belle_sip_request_event_t* event) {
                                   return internal_data.subscriptions &&
                                          internal_data.subscriptions->HandleRequest(event);
                               });
    status = d.stack->AddRequestHandler("mod-unsolicited-mwi", 64, &unsolicited_mwi_on_rx_request);
    if (status != kSuccess)
    {
        log_fatal("initialize: unable to register unsolicited_mwi_mod (error_code=%d)", status);
        return status;
    }
    d.ipcentrex->pjsua_ipcentrex_start();
    return kSuccess;
}

void StopSubscriptions()
{
    InternalData& d = internal_data;
    // The shutdown runs while the framework is still alive. The pointer is null if the start
    // failed before creating this object.
    if (d.centrex)
        d.centrex->pjsua_quillon_pres_shutdown();
    zsua_blf_shutdown();
    // The framework is deleted last because the objects before it were built with references to
    // it. Each pointer is set to null, so a second call deletes nothing and the "mod-evsub"
    // handler sees that the framework is gone.
    delete d.ipcentrex;
    d.ipcentrex = nullptr;
    delete d.buddies;
    d.buddies = nullptr;
    delete d.features;
    d.features = nullptr;
    delete d.centrex;
    d.centrex = nullptr;
    delete d.subscriptions;
    d.subscriptions = nullptr;
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_calls_queue_add(const wchar_t* uri, int monitor, int* queue_id)
    {
        if (!uri || !queue_id || !*uri)
            return ZSUA_ERR_INVALID_PARAMS;
        // The lock is taken late: checking and building the text need no shared state, while
        // reading the account and adding the queue do.
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        if (std::wcslen(uri) >= kQueueUriMax)
        {
            log_error("calls_queue_add: buffer too small to hold address");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        std::string text = ToNarrow(uri);
        // Searching backwards from position 0 tests for a prefix only. Up to 250 characters plus
        // the four of "sip:" stay within 254, the same limit that the domain step keeps.
        if (text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0)
        {
            if (text.size() > 250)
            {
                log_error("calls_queue_add: buffer too small to hold address");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            text = "sip:" + text;
        }
        api.Lock();
        if (text.find('@', 1) == std::string::npos)
        {
            AccountInfo info;
            if (internal_data.accounts->pjsua_acc_get_info(internal_data.accountId, &info) != kSuccess)
            {
                log_error("calls_queue_add: unable to get account information to retrieve the domain");
                return ZSUA_ERR_NOT_FOUND;
            }
            std::size_t at = info.uri.find('@');
            if (at == std::string::npos)
            {
                log_error("calls_queue_add: unable to get domain from the registered account");
                return ZSUA_ERR_NOT_FOUND;
            }
            // The domain keeps its '@' and ends before the first '>' or ';': an account uri ending
            // in "@host;lr>" yields "@host", which turns "sip:sales" into "sip:sales@host".
            std::string domain = info.uri.substr(at);
            domain = domain.substr(0, domain.find_first_of(">;"));
            if (text.size() + domain.size() > 254)
            {
                log_error("calls_queue_add: buffer to small to hold address");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            text += domain;
        }
        QueueCfg cfg;
        pjsua_quillon_queue_cfg_default(&cfg);
        cfg.uri = text;
        cfg.monitor = monitor;
        log_info("calls_queue_add: Adding queue");
        int row = -1;
        Status status = internal_data.centrex->pjsua_quillon_queue_add(cfg, &row);
        if (status == kTooMany)
        {
            log_error("calls_queue_add: Failed to add queue");
            return ZSUA_ERR_TOO_MANY_OBJECTS;
        }
        if (status != kSuccess)
        {
            log_error("calls_queue_add: Failed to add queue");
            return ZSUA_ERR_SENDING_REQ;
        }
        // row starts at -1, so a success that brings no row number is caught, and *queue_id is
        // written only with a usable row.
        if (row < 0)
            return ZSUA_ERR_UNKNOWN;
        *queue_id = row;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_calls_queue_monitor(int queue_id, int on)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        Status status = internal_data.centrex->pjsua_quillon_queue_monitor(queue_id, on);
        return status == kSuccess ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
    }

    zsua_error zsua_calls_queue_get_info(int queue_id, zsua_queue_info** info)
    {
        if (!info)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        QueueInfo record;
        api.Lock();
        Status status = internal_data.centrex->pjsua_quillon_queue_get_info(queue_id, &record);
        // The record is a local variable, so the lock need not be held during the allocations and
        // text conversions that follow.
        api.Unlock();
        if (status != kSuccess)
            return ZSUA_ERR_NOT_FOUND;
        auto* result = static_cast<zsua_queue_info*>(std::calloc(1, sizeof(zsua_queue_info)));
        if (!result)
            return ZSUA_ERR_UNKNOWN;
        result->uri = NewWideText(record.uri);
        bool ended = record.state == kEvsubTerminated;
        // monitoring is 1 only if it was asked for and the subscription has not ended, and the
        // detail then repeats operatorMonitoring. Asked for but ended gives 0 with detail 1; not
        // asked for gives 0 and 0.
        result->monitoring = record.monitor && !ended ? 1 : 0;
        result->monitoring_detail =
            result->monitoring ? record.operatorMonitoring : (record.monitor && ended ? 1 : 0);
        // tail points at the link to fill next, so entries keep the record's order; calloc leaves
        // the last next pointer null, which ends the list.
        zsua_queue_entry** tail = &result->entries;
        for (const QueuedCall& call : record.calls)
        {
            auto* entry = static_cast<zsua_queue_entry*>(std::calloc(1, sizeof(zsua_queue_entry)));
            if (!entry)
            {
                // Zeroed memory makes the half-built list fit for the normal free function: it
                // ends at the last entry that was linked.
                zsua_calls_queue_free_info(result);
                return ZSUA_ERR_UNKNOWN;
            }
            entry->id = NewWideText(call.id);
            entry->kind = ZSUA_CALL_QUEUED;
            entry->caller = NewWideText(call.caller);
            entry->since = call.since;
            entry->priority = call.priority;
            *tail = entry;
            tail = &entry->next;
        }
        *info = result;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_calls_queue_free_info(zsua_queue_info* info)
    {
        if (!info)
            return ZSUA_ERR_INVALID_PARAMS;
        for (zsua_queue_entry* entry = info->entries; entry;)
        {
            // The link is read before its entry is freed. std::free accepts null, so texts that
            // were not set need no test.
            zsua_queue_entry* next = entry->next;
            std::free(entry->id);
            std::free(entry->caller);
            std::free(entry);
            entry = next;
        }
        std::free(info->uri);
        std::free(info);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_callpark_monitor(int on)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        int account = RegisteredAccount("zsua_callpark_monitor");
        if (account < 0)
            return ZSUA_ERR_NOT_FOUND;
        return zsua_err_from_pj_status(internal_data.centrex->pjsua_quillon_callpark_monitor(account, on));
    }

    zsua_error zsua_callpark_get_info(zsua_callpark_entry*** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        int account = internal_data.accountId;
        if (account < 0 || !internal_data.accounts->pjsua_acc_is_valid(account))
        {
            log_error("zsua_callpark_get_info: invalid account");
            return ZSUA_ERR_NOT_FOUND;
        }
        CallParkInfo record;
        Status status = internal_data.centrex->pjsua_quillon_callpark_get_info(account, &record);
        api.Unlock();
        if (status != kSuccess)
            return ZSUA_ERR_NOT_FOUND;
        // The caller gets a cell that holds the head pointer. With no parked calls *list is still
        // non-null and the cell in it is null, and zsua_callpark_free_info needs that cell, not
        // the first entry.
        auto** cell = static_cast<zsua_callpark_entry**>(std::calloc(1, sizeof(zsua_callpark_entry*)));
        if (!cell)
            return ZSUA_ERR_UNKNOWN;
        zsua_callpark_entry** tail = cell;
        for (const ParkedCall& call : record.calls)
        {
            auto* entry = static_cast<zsua_callpark_entry*>(std::calloc(1, sizeof(zsua_callpark_entry)));
            if (!entry)
            {
                zsua_callpark_free_info(cell);
                return ZSUA_ERR_UNKNOWN;
            }
            entry->call_id = NewWideText(call.callId);
            entry->kind = call.flag == 1 ? 10 : 9;
            entry->first_party = NewWideText(call.firstParty);
            entry->second_party = NewWideText(call.secondParty);
            entry->since = call.since;
            entry->park_code = NewWideText(call.parkCode);
            *tail = entry;
            tail = &entry->next;
        }
        *list = cell;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_callpark_free_info(zsua_callpark_entry** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        for (zsua_callpark_entry* entry = *list; entry;)
        {
            zsua_callpark_entry* next = entry->next;
            std::free(entry->call_id);
            std::free(entry->first_party);
            std::free(entry->second_party);
            std::free(entry->park_code);
            std::free(entry);
            entry = next;
        }
        std::free(list);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_monitor_as_feature_events(int on)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        int account = RegisteredAccount("zsua_monitor_as_feature_events");
        if (account < 0)
            return ZSUA_ERR_NOT_FOUND;
        // This call only switches the monitoring; the NOTIFY bodies arrive separately through
        // on_notify.
        return zsua_err_from_pj_status(internal_data.features->pjsua_quillon_features_monitor(account, on));
    }

    zsua_error zsua_cfw_enable(int type, const wchar_t* target, int ring_count)
    {
        if (!target || !*target)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        // A longer number would be cut into another one: it is refused and nothing is sent.
        std::string number = Trimmed(ToNarrow(target));
        // The length is measured after trimming: 31 characters pass, 32 do not, and a target of
        // blanks is refused as empty.
        if (number.empty() || number.size() > kCfwTargetMax)
            return ZSUA_ERR_INVALID_PARAMS;
        api.Lock();
        Status status = internal_data.features->pjsua_quillon_features_cfw_enable(internal_data.accountId,
                                                                                  type, number, ring_count);
        if (status != kSuccess)
            log_error("Failed to enable call forwarding");
        return zsua_err_from_pj_status(status);
    }

    zsua_error zsua_cfw_disable(int type)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        Status status =
            internal_data.features->pjsua_quillon_features_cfw_disable(internal_data.accountId, type);
        if (status != kSuccess)
            log_error("Failed to disable call forwarding");
        return zsua_err_from_pj_status(status);
    }

    // Here 1 means that the state was changed and 0 means failure, including a refused entry, so
    // the result must not be compared with ZSUA_SUCCESS as for the neighbouring functions.
    int zsua_activate_dnd(int on)
    {
        ApiScope api;
        if (api.Entered() != ZSUA_SUCCESS)
            return 0;
        Status status = internal_data.features->pjsua_quillon_features_set_dnd(internal_data.accountId, on);
        if (status != kSuccess)
            log_error("Failed to change DND state");
        return status == kSuccess ? 1 : 0;
    }

} // extern "C"
