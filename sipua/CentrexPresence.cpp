#include "CentrexPresence.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ZsuaInternal.h"

namespace sipua
{

const char* const kvpt_centrex_mycalls_service = "MyCalls";
const char* const kvpt_centrex_queue_service = "Queue";
const char* const kvpt_centrex_callpark_service = "CallPark";

namespace
{

constexpr std::size_t kReasonMax = 32;
constexpr std::size_t kHeaderValueMax = 255;

const char* ServiceName(int id)
{
    switch (id)
    {
    case kCentrexMyCalls:
        return kvpt_centrex_mycalls_service;
    case kCentrexQueue:
        return kvpt_centrex_queue_service;
    case kCentrexCallPark:
        return kvpt_centrex_callpark_service;
    default:
        return nullptr;
    }
}

std::string HeaderValue(belle_sip_header_t* header)
{
    const char* value = header ? belle_sip_header_get_unparsed_value(header) : nullptr;
    std::string text = value ? value : "";
    std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::vector<std::string> HeaderValues(belle_sip_message_t* message, const char* name)
{
    std::vector<std::string> values;
    for (const belle_sip_list_t* item = belle_sip_message_get_headers(message, name); item; item = item->next)
        values.push_back(
            HeaderValue(static_cast<belle_sip_header_t*>(item->data)).substr(0, kHeaderValueMax));
    return values;
}

} // namespace

int kvpt_centrex_service_init(CentrexService* service, const std::string& text)
{
    for (int id = kCentrexMyCalls; id <= kCentrexCallPark; ++id)
    {
        if (strcasecmp(text.c_str(), ServiceName(id)) == 0)
        {
            service->id = id;
            service->name = ServiceName(id);
            return id;
        }
    }
    service->id = kCentrexOther;
    service->name = text;
    return kCentrexOther;
}

int kvpt_centrex_service_cmp(const CentrexService& a, const CentrexService& b)
{
    if (a.id != b.id)
        return a.id < b.id ? -1 : 1;
    if (a.id != kCentrexOther)
        return 0;
    int order = a.name.compare(b.name);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void kvpt_centrex_service_add_hdr(belle_sip_request_t* request, int serviceId)
{
    if (const char* name = ServiceName(serviceId))
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                     belle_sip_header_create("Centrex-Service", name));
}

int kvpt_centrex_service_get(belle_sip_message_t* message, CentrexService* service)
{
    if (!message)
        return 0;
    belle_sip_header_t* header = belle_sip_message_get_header(message, "Centrex-Service");
    if (!header)
        return 0;
    std::string value = HeaderValue(header);
    value = value.substr(0, value.find_last_not_of(" \t\r\n") + 1);
    kvpt_centrex_service_init(service, value);
    return 1;
}

int kvpt_centrex_ocmonitoring_get(belle_sip_message_t* message, OperatorMonitoring* monitoring)
{
    belle_sip_header_t* header =
        message ? belle_sip_message_get_header(message, "Operator-Monitoring") : nullptr;
    if (!header)
        return 0;
    std::string value = HeaderValue(header);
    std::size_t semicolon = value.find(';');
    monitoring->value = value.substr(0, semicolon);
    monitoring->reason.clear();
    std::size_t reason = value.find(";reason=");
    if (semicolon != std::string::npos && reason != std::string::npos)
    {
        std::size_t start = reason + 8;
        monitoring->reason = value.substr(start, value.find(';', start) - start);
    }
    return 1;
}

bool ParseQueuedCall(const std::string& value, std::int64_t now, QueuedCall* call)
{
    *call = QueuedCall{};
    std::size_t separators = 0;
    for (char c : value)
        separators += c == ';';
    char id[11] = {};
    char caller[44] = {};
    unsigned leading = 0;
    unsigned waiting = 0;
    unsigned priority = 20;
    if (separators == 4 || separators == 5)
        std::sscanf(value.c_str(), "%*u;%u;%10[^;];%43[^;];%u;%u", &leading, id, caller, &waiting, &priority);
    else
        std::sscanf(value.c_str(), "%u;%10[^;];%43[^;];%u", &leading, id, caller, &waiting);
    call->id = id;
    call->leading = leading;
    call->caller = std::string("+") + caller;
    call->since = now - static_cast<std::int64_t>(waiting);
    call->priority = static_cast<int>(priority);
    return true;
}

bool ParseParkedCall(const std::string& value, std::int64_t now, ParkedCall* call)
{
    *call = ParkedCall{};
    unsigned flag = 0;
    char callId[64] = {};
    char first[32] = {};
    char second[32] = {};
    unsigned parked = 0;
    char code[5] = {};
    if (std::sscanf(value.c_str(), "%1u;%63[^;\"]%*[;\"]%31[^;\"]%*[;\"]%31[^;\"]%*[;\"]%u;%4[0-9]", &flag,
                    callId, first, second, &parked, code) != 6)
        return false;
    call->flag = flag;
    call->callId = callId;
    call->firstParty = first;
    call->secondParty = second;
    call->since = now - static_cast<std::int64_t>(parked);
    call->parkCode = code;
    return true;
}

bool ParseMyCall(const std::string& value, MyCall* call)
{
    *call = MyCall{};
    std::size_t separators = 0;
    for (char c : value)
        separators += c == ';';
    unsigned first = 0;
    unsigned third = 0;
    unsigned form = 0;
    char second[64] = {};
    char fourth[11] = {};
    char fifth[256] = {};
    if (separators == 4)
    {
        std::sscanf(value.c_str(), "%u;%63[^;];%u;%10[^;]%255s", &first, second, &third, fourth, fifth);
    }
    else if (!value.empty() && value[0] == ';')
    {
        std::sscanf(value.c_str() + 1, "%u;%63[^;];%u;%10[^;]%255s", &first, second, &third, fourth, fifth);
        form = 2;
    }
    else
    {
        std::sscanf(value.c_str(), "%u;%u;%63[^;];%u;%10[^;]%255s", &form, &first, second, &third, fourth,
                    fifth);
    }
    if (third == 0)
        return false;
    call->first = first;
    call->second = second;
    call->third = third;
    call->fourth = fourth;
    call->fifth = fifth[0] == ';' ? fifth + 1 : fifth;
    call->form = static_cast<int>(form);
    return true;
}

void pjsua_quillon_queue_cfg_default(QueueCfg* cfg)
{
    *cfg = QueueCfg{};
}

Status pjsua_pres_register(EventFramework& framework)
{
    return framework.pjsip_evsub_register_pkg2("mod-presence", "presence", 300,
                                               {"application/pidf+xml", "application/xpidf+xml",
                                                "application/xml", "multipart/related",
                                                "application/rlmi+xml"},
                                               {"eventlist"}, 0);
}

bool pjsua_pres_check_notify(belle_sip_request_t* notify, NotifyAnswer* answer)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    if (belle_sip_message_get_body_size(message) == 0)
    {
        answer->code = 200;
        return belle_sip_message_get_header(message, "Centrex-Service") != nullptr;
    }
    auto* type = NotifyBodyType(notify, answer);
    if (!type)
        return false;
    for (const char* accepted :
         {"application/pidf+xml", "application/xpidf+xml", "multipart/related", "application/xml"})
    {
        if (ContentTypeIs(type, accepted))
            return true;
    }
    RefuseNotifyBody(answer, kPresenceNotifyAccept, "Bad Content-Type for presence");
    return false;
}

Centrex::Centrex(SipStack& stack, EventFramework& framework, Accounts& accounts, CentrexCallbacks callbacks)
    : stack_(stack), framework_(framework), accounts_(accounts), callbacks_(std::move(callbacks))
{
}

Centrex::~Centrex()
{
    for (Entry& entry : entries_)
        AbandonSubscription(entry.subscription);
}

int Centrex::StateOf(const Entry& entry, int none)
{
    return entry.subscription ? entry.subscription->State() : none;
}

Centrex::Row* Centrex::RowOf(int service, int id)
{
    if (service == kCentrexQueue)
        return id >= 0 && id < kQueueRows ? &queues_[id] : nullptr;
    if (id < 0 || id >= kAccountRows)
        return nullptr;
    return service == kCentrexMyCalls    ? &myCalls_[id]
           : service == kCentrexCallPark ? &callPark_[id]
                                         : nullptr;
}

Status Centrex::AddEntry(int id, int service, const QueueCfg& cfg, int* index)
{
    int free = 0;
    while (free < kCentrexEntries && !entries_[free].uri.empty())
        ++free;
    if (free == kCentrexEntries)
        return kTooMany;
    belle_sip_uri_t* uri = belle_sip_uri_parse(cfg.uri.c_str());
    if (!uri)
    {
        log_error("Unable to add data (error_code=%d)", kInvalidUri);
        return kInvalidUri;
    }
    belle_sip_object_unref(uri);
    if (cfg.uri.rfind("sip:", 0) != 0 && cfg.uri.rfind("sips:", 0) != 0)
        return kInvalidScheme;
    Entry& entry = entries_[free];
    entry = Entry{};
    entry.id = id;
    entry.service = service;
    entry.uri = cfg.uri;
    entry.monitor = cfg.monitor;
    *index = free;
    return kSuccess;
}

void Centrex::FreeEntry(int index)
{
    if (index < 0 || index >= kCentrexEntries || entries_[index].uri.empty())
        return;
    Entry& entry = entries_[index];
    AbandonSubscription(entry.subscription);
    entry = Entry{};
}

Status Centrex::pjsua_quillon_pres_shutdown()
{
    for (Entry& entry : entries_)
        entry.monitor = 0;
    return pjsua_quillon_pres_refresh();
}

Status Centrex::pjsua_quillon_pres_refresh()
{
    RefreshRows(kCentrexMyCalls);
    RefreshRows(kCentrexQueue);
    RefreshRows(kCentrexCallPark);
    return kSuccess;
}

Status Centrex::pjsua_quillon_pres_reset()
{
    pjsua_quillon_pres_shutdown();
    for (auto* table : {&myCalls_, &callPark_})
    {
        for (Row& row : *table)
        {
            FreeEntry(row.entry);
            row = Row{};
        }
    }
    for (Row& row : queues_)
    {
        FreeEntry(row.entry);
        row = Row{};
    }
    return kSuccess;
}

void Centrex::RefreshRows(int service)
{
    int rows = service == kCentrexQueue ? kQueueRows : kAccountRows;
    for (int id = 0; id < rows; ++id)
    {
        Row* row = RowOf(service, id);
        if (row->entry >= 0)
            RefreshEntry(row->entry);
    }
}

void Centrex::RefreshEntry(int index)
{
    Entry& entry = entries_[index];
    if (entry.uri.empty())
        return;
    if (entry.monitor && !entry.subscription)
        Subscribe(index);
    else if (!entry.monitor && entry.subscription)
        Unsubscribe(index);
}

void Centrex::Subscribe(int index)
{
    Entry& entry = entries_[index];
    const char* name = ServiceName(entry.service);
    if (!name)
    {
        log_error("Invalid centrex service");
        return;
    }
    int account = accounts_.DefaultAccount();
    log_debug("Using account %d for %s subscription", account, name);
    AccountConfig* config = accounts_.Config(account);
    if (!config)
    {
        log_error("Unable to create dialog (error_code=%d)", kInvalidOperation);
        return;
    }
    SubscriptionRoute route = AccountSubscriptionRoute(stack_, *config, entry.uri);
    EvsubCallbacks callbacks;
    callbacks.onState = [this, index](EventSubscription& subscription) { OnState(index, subscription); };
    callbacks.onRxNotify =
        [this, index](EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer* answer)
    {
        if (pjsua_pres_check_notify(notify, answer))
            OnNotify(index, subscription, notify, answer);
    };
    callbacks.onClientRefresh = [this, index](EventSubscription& subscription)
    { OnClientRefresh(index, subscription); };
    // Every SUBSCRIBE of the subscription names its service.
    callbacks.onRequest = [service = entry.service](belle_sip_request_t* request)
    { kvpt_centrex_service_add_hdr(request, service); };
    EventSubscription* subscription = nullptr;
    Status status = framework_.CreateUac("presence", route, std::move(callbacks), &subscription);
    if (status != kSuccess)
    {
        log_error("Unable to create presence client (error_code=%d)", status);
        return;
    }
    subscription->SetUserData(&entry);
    entry.subscription = subscription;
    SendInitialSubscribe(entry.subscription, -1);
}

void Centrex::Unsubscribe(int index)
{
    Status status = UnsubscribeHeld(entries_[index].subscription);
    if (status != kSuccess)
        log_error("Unable to unsubscribe presence (error_code=%d)", status);
}

void Centrex::OnClientRefresh(int index, EventSubscription& subscription)
{
    Entry& entry = entries_[index];
    if (subscription.UserData() != &entry)
        return;
    if (!entry.monitor || entry.noRefresh)
    {
        log_debug("Not refreshing subscription.");
        entry.monitor = 0;
        Unsubscribe(index);
        return;
    }
    belle_sip_request_t* request = nullptr;
    if (subscription.Initiate(-1, &request) == kSuccess)
        subscription.SendRequest(request);
}

void Centrex::OnState(int index, EventSubscription& subscription)
{
    Entry& entry = entries_[index];
    if (subscription.UserData() != &entry)
        return;
    log_debug("Presence subscription to %s is %s", entry.uri.c_str(), subscription.StateName());
    int state = subscription.State();
    if (state != kEvsubTerminated)
        entry.terminationReason.clear();
    else
        entry.terminationReason = subscription.TerminationReason().substr(0, kReasonMax);
    int id = entry.id;
    int service = entry.service;
    if (state == kEvsubTerminated)
        ReleaseSubscription(entry.subscription);
    if (state == kEvsubActive || state == kEvsubTerminated)
    {
        const auto& callback = service == kCentrexQueue      ? callbacks_.onQueueState
                               : service == kCentrexCallPark ? callbacks_.onCallParkState
                                                             : callbacks_.onMyCallsState;
        if (callback)
            callback(id);
    }
}

void Centrex::OnNotify(int index, EventSubscription& subscription, belle_sip_request_t* notify,
                       NotifyAnswer* answer)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    CentrexService service;
    if (!kvpt_centrex_service_get(message, &service))
    {
        answer->code = 488;
        answer->headers.emplace_back("Warning", "488  \"Missing Centrex-Service header\"");
        return;
    }
    Entry& entry = entries_[index];
    if (subscription.UserData() != &entry)
    {
        answer->code = 200;
        return;
    }
    // The subscription's own service reads the NOTIFY: a NOTIFY that names another one is refused,
    // so that it never writes into the rows of the other table.
    if (service.id != entry.service)
    {
        answer->code = 501;
        return;
    }
    Row* row = RowOf(entry.service, entry.id);
    if (!row)
    {
        answer->code = 501;
        return;
    }
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<std::string> values = HeaderValues(message, "Terminal-Status");
    answer->code = 200;
    switch (entry.service)
    {
    case kCentrexQueue:
    {
        log_debug("Parsing 'Queue' presence.");
        row->queued.clear();
        for (const std::string& value : values)
        {
            if (row->queued.size() == kCentrexRecords)
                break;
            QueuedCall call;
            ParseQueuedCall(value, now, &call);
            row->queued.push_back(call);
        }
        OperatorMonitoring monitoring;
        row->operatorMonitoring =
            kvpt_centrex_ocmonitoring_get(message, &monitoring) && monitoring.value == "required" ? 1 : 0;
        break;
    }
    case kCentrexCallPark:
        log_debug("Parsing 'CallPark' presence.");
        row->parked.clear();
        for (const std::string& value : values)
        {
            ParkedCall call;
            if (row->parked.size() < kCentrexRecords && ParseParkedCall(value, now, &call))
                row->parked.push_back(call);
        }
        break;
    case kCentrexMyCalls:
        log_debug("Parsing 'MyCalls' presence.");
        row->mine.clear();
        for (const std::string& value : values)
        {
            MyCall call;
            if (row->mine.size() < kCentrexRecords && ParseMyCall(value, &call))
                row->mine.push_back(call);
        }
        break;
    default:
        answer->code = 501;
        break;
    }
}

Status Centrex::pjsua_quillon_queue_add(const QueueCfg& cfg, int* row)
{
    if (!row)
        return kInvalidArgument;
    int free = 0;
    while (free < kQueueRows && queues_[free].entry >= 0)
        ++free;
    if (free == kQueueRows)
        return kTooMany;
    int index = -1;
    Status status = AddEntry(free, kCentrexQueue, cfg, &index);
    if (status != kSuccess)
        return status;
    queues_[free] = Row{};
    queues_[free].entry = index;
    *row = free;
    RefreshRows(kCentrexQueue);
    return kSuccess;
}

Status Centrex::pjsua_quillon_queue_monitor(int row, int on)
{
    if (row < 0 || row >= kQueueRows || queues_[row].entry < 0)
        return kInvalidArgument;
    Entry& entry = entries_[queues_[row].entry];
    entry.monitor = on;
    entry.noRefresh = 0;
    RefreshEntry(queues_[row].entry);
    return kSuccess;
}

Status Centrex::pjsua_quillon_queue_cancel_refresh(int row)
{
    if (row < 0 || row >= kQueueRows || queues_[row].entry < 0)
        return kInvalidArgument;
    entries_[queues_[row].entry].noRefresh = 1;
    return kSuccess;
}

Status Centrex::pjsua_quillon_queue_get_info(int row, QueueInfo* info) const
{
    if (row < 0 || row >= kQueueRows || !info)
        return kInvalidArgument;
    if (queues_[row].entry < 0)
        return kNotFound;
    const Entry& entry = entries_[queues_[row].entry];
    info->row = row;
    info->calls = queues_[row].queued;
    info->uri = entry.uri;
    info->monitor = entry.monitor;
    info->state = StateOf(entry, kEvsubTerminated);
    info->operatorMonitoring = queues_[row].operatorMonitoring;
    return kSuccess;
}

Status Centrex::MonitorAccount(int service, int account, int on, bool cancelRefresh)
{
    if (account < 0 || account >= kAccountRows)
        return kInvalidArgument;
    Row& row = *RowOf(service, account);
    if (row.entry < 0)
    {
        AccountInfo info;
        Status status = accounts_.pjsua_acc_get_info(account, &info);
        if (status != kSuccess)
        {
            log_error(service == kCentrexCallPark ? "Unable to monitor CallPark (error_code=%d)"
                                                  : "Unable to monitor mycalls (error_code=%d)",
                      status);
            return status;
        }
        QueueCfg cfg;
        cfg.uri = info.uri;
        cfg.monitor = cancelRefresh ? 0 : on;
        int index = -1;
        status = AddEntry(account, service, cfg, &index);
        if (status != kSuccess)
            return status;
        row = Row{};
        row.entry = index;
        if (cancelRefresh)
            entries_[index].noRefresh = 1;
        RefreshRows(service);
        return kSuccess;
    }
    Entry& entry = entries_[row.entry];
    if (cancelRefresh)
    {
        entry.noRefresh = 1;
        return kSuccess;
    }
    entry.monitor = on;
    entry.noRefresh = 0;
    RefreshRows(service);
    return kSuccess;
}

Status Centrex::pjsua_quillon_callpark_monitor(int account, int on)
{
    return MonitorAccount(kCentrexCallPark, account, on, false);
}

Status Centrex::pjsua_quillon_callpark_get_info(int account, CallParkInfo* info) const
{
    if (account < 0 || account >= kAccountRows || !info)
        return kInvalidArgument;
    const Row& row = callPark_[account];
    if (row.entry < 0)
        return kNotFound;
    const Entry& entry = entries_[row.entry];
    info->account = account;
    info->calls = row.parked;
    info->monitor = entry.monitor;
    info->state = StateOf(entry, kEvsubNull);
    return kSuccess;
}

Status Centrex::pjsua_quillon_active_calls_monitor(int account, int on)
{
    return MonitorAccount(kCentrexMyCalls, account, on, false);
}

Status Centrex::pjsua_quillon_active_calls_cancel_refresh(int account)
{
    return MonitorAccount(kCentrexMyCalls, account, 0, true);
}

Status Centrex::pjsua_quillon_active_calls_get_info(int account, MyCallsInfo* info) const
{
    if (account < 0 || account >= kAccountRows || !info)
        return kInvalidArgument;
    const Row& row = myCalls_[account];
    if (row.entry < 0)
        return kNotFound;
    const Entry& entry = entries_[row.entry];
    info->account = account;
    info->calls = row.mine;
    info->monitor = entry.monitor;
    info->state = StateOf(entry, kEvsubNull);
    return kSuccess;
}

} // namespace sipua
