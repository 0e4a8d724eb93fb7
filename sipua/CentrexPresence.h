// The operator's centrex subscriptions: presence subscriptions with a "Centrex-Service" header
// ("MyCalls", "Queue", "CallPark") whose body-less NOTIFY requests carry the calls in
// "Terminal-Status" headers and, for queues, an "Operator-Monitoring" header. Also the presence
// package the subscriptions use and the header helpers. Every function runs on the stack thread
// or with the library lock held; the state callbacks run with it held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Account.h"
#include "EventSubscription.h"

namespace sipua
{

// Centrex header helpers.
enum CentrexServiceId
{
    kCentrexMyCalls = 0,
    kCentrexQueue = 1,
    kCentrexCallPark = 2,
    kCentrexOther = 3
};
extern const char* const kvpt_centrex_mycalls_service;
extern const char* const kvpt_centrex_queue_service;
extern const char* const kvpt_centrex_callpark_service;

struct CentrexService
{
    int id = kCentrexOther;
    std::string name;
};
struct OperatorMonitoring
{
    std::string value;
    std::string reason;
};

int kvpt_centrex_service_init(CentrexService* service, const std::string& text);
int kvpt_centrex_service_cmp(const CentrexService& a, const CentrexService& b);
void kvpt_centrex_service_add_hdr(belle_sip_request_t* request, int serviceId);
int kvpt_centrex_service_get(belle_sip_message_t* message, CentrexService* service);
int kvpt_centrex_ocmonitoring_get(belle_sip_message_t* message, OperatorMonitoring* monitoring);

// The records of one NOTIFY.
constexpr int kCentrexRecords = 16;
constexpr int kCentrexEntries = 20;
constexpr int kQueueRows = 16;
constexpr int kAccountRows = 2;

struct QueuedCall
{
    std::string id; // at most 10 characters
    unsigned leading = 0;
    std::string caller; // "+" and the number, at most 44 characters
    std::int64_t since = 0;
    int priority = 20;
};

struct ParkedCall
{
    std::string callId; // at most 63 characters
    int kind = 5;
    std::string secondParty; // at most 31 characters
    unsigned flag = 0;
    std::string firstParty; // at most 31 characters
    std::int64_t since = 0;
    std::string parkCode; // at most 4 digits
};

struct MyCall
{
    std::string fourth; // at most 10 characters
    unsigned third = 0;
    std::string fifth;
    std::string second;
    unsigned first = 0;
    int form = 0;
};

// Parsers of "Terminal-Status" values (|now|: receive time in seconds); false: no record.
bool ParseQueuedCall(const std::string& value, std::int64_t now, QueuedCall* call);
bool ParseParkedCall(const std::string& value, std::int64_t now, ParkedCall* call);
bool ParseMyCall(const std::string& value, MyCall* call);

struct QueueCfg
{
    std::string uri;
    int monitor = 0;
};
void pjsua_quillon_queue_cfg_default(QueueCfg* cfg);

struct QueueInfo
{
    int row = -1;
    std::vector<QueuedCall> calls;
    std::string uri;
    int monitor = 0;
    int state = kEvsubTerminated;
    int operatorMonitoring = 0;
};
struct CallParkInfo
{
    int account = -1;
    std::vector<ParkedCall> calls;
    int monitor = 0;
    int state = kEvsubNull;
};
struct MyCallsInfo
{
    int account = -1;
    std::vector<MyCall> calls;
    int monitor = 0;
    int state = kEvsubNull;
};

// The extended callbacks of the stack's table that the centrex layer calls (library lock held).
struct CentrexCallbacks
{
    std::function<void(int account)> onMyCallsState;
    std::function<void(int row)> onQueueState;
    std::function<void(int account)> onCallParkState;
};

// The stack's presence package: registered as "presence" in set 0 with its Accept types and the
// Supported token "eventlist"; the framework's NOTIFY answers of the package.
Status pjsua_pres_register(EventFramework& framework);
// The Accept value of the package's 488 answers to a NOTIFY body it refuses.
constexpr const char* kPresenceNotifyAccept = "application/pidf+xml, application/xpidf+xml";
// The package's own checks of a NOTIFY before the subscriber's callback (true: call it).
bool pjsua_pres_check_notify(belle_sip_request_t* notify, NotifyAnswer* answer);

class Centrex
{
public:
    Centrex(SipStack& stack, EventFramework& framework, Accounts& accounts, CentrexCallbacks callbacks);
    ~Centrex();

    Status pjsua_quillon_pres_reset();
    Status pjsua_quillon_pres_shutdown();
    Status pjsua_quillon_pres_refresh();

    Status pjsua_quillon_queue_add(const QueueCfg& cfg, int* row);
    Status pjsua_quillon_queue_monitor(int row, int on);
    Status pjsua_quillon_queue_cancel_refresh(int row);
    Status pjsua_quillon_queue_get_info(int row, QueueInfo* info) const;

    Status pjsua_quillon_callpark_monitor(int account, int on);
    Status pjsua_quillon_callpark_get_info(int account, CallParkInfo* info) const;

    Status pjsua_quillon_active_calls_monitor(int account, int on);
    Status pjsua_quillon_active_calls_cancel_refresh(int account);
    Status pjsua_quillon_active_calls_get_info(int account, MyCallsInfo* info) const;

private:
    struct Entry
    {
        int id = -1;
        int service = kCentrexOther;
        std::string uri; // empty: free
        int monitor = 0;
        int noRefresh = 0;
        EventSubscription* subscription = nullptr;
        std::string terminationReason;
    };
    struct Row
    {
        int entry = -1;
        int operatorMonitoring = 0; // queue rows
        std::vector<QueuedCall> queued;
        std::vector<ParkedCall> parked;
        std::vector<MyCall> mine;
    };

    Status AddEntry(int id, int service, const QueueCfg& cfg, int* entry);
    void FreeEntry(int entry);
    Row* RowOf(int service, int id);
    void RefreshRows(int service);
    void RefreshEntry(int entry);
    void Subscribe(int entry);
    void Unsubscribe(int entry);
    void OnState(int entry, EventSubscription& subscription);
    void OnNotify(int entry, EventSubscription& subscription, belle_sip_request_t* notify,
                  NotifyAnswer* answer);
    void OnClientRefresh(int entry, EventSubscription& subscription);
    Status MonitorAccount(int service, int account, int on, bool cancelRefresh);
    static int StateOf(const Entry& entry, int none);

    SipStack& stack_;
    EventFramework& framework_;
    Accounts& accounts_;
    CentrexCallbacks callbacks_;
    std::array<Entry, kCentrexEntries> entries_;
    std::array<Row, kAccountRows> myCalls_;
    std::array<Row, kQueueRows> queues_;
    std::array<Row, kAccountRows> callPark_;
};

} // namespace sipua
