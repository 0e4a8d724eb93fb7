#include "PerfMetrics.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "EventSubscription.h"
#include "PublishClient.h"
#include "ZsuaInternal.h"

namespace sipua
{

const char* const kPerfMetricsEventNames[kPerfMetricsEvents] = {"vq-rtcpxr", "x-registrationMetrics"};

namespace
{

struct AccountPublishers
{
    int accountId = -1;
    PublishClient* publishers[kPerfMetricsEvents] = {};
};

struct PerfMetricsModule
{
    bool initialized = false;
    std::vector<AccountPublishers> accounts;
    PerfMetricsStateCallback onState;
};

// Guards the module; recursive, as a callback may call back into it.
std::recursive_mutex pjsip_perf_metrics_mutex;

PerfMetricsModule& Module()
{
    static PerfMetricsModule module;
    return module;
}

AccountPublishers* Find(int accountId)
{
    auto& accounts = Module().accounts;
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [accountId](const AccountPublishers& a) { return a.accountId == accountId; });
    return found == accounts.end() ? nullptr : &*found;
}

// Stack thread: the answer to one metrics PUBLISH.
void OnPublishResult(int accountId, int eventIndex, const PublishResult& result)
{
    PerfMetricsStateCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
        callback = Module().onState;
    }
    if (callback)
        callback(accountId, eventIndex, result.status, result.code);
}

} // namespace

Status pjsip_perf_metrics_init()
{
    std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
    Module().initialized = true;
    return kSuccess;
}

Status pjsip_perf_metrics_init_acc(SipStack& stack, int accountId, const AccountConfig& config)
{
    std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
    if (!Module().initialized)
        return kInvalidOperation;
    if (config.metricsCollectorUri.empty())
        return kSuccess;
    if (!Find(accountId))
        Module().accounts.push_back(AccountPublishers{accountId, {}});
    const SubscriptionRoute route = AccountSubscriptionRoute(stack, config, config.metricsCollectorUri);
    for (int event = 0; event < kPerfMetricsEvents; ++event)
    {
        auto* publisher = new PublishClient(stack, [accountId, event](const PublishResult& result)
                                            { OnPublishResult(accountId, event, result); });
        Find(accountId)->publishers[event] = publisher;
        Status status = publisher->Init(kPerfMetricsEventNames[event], route, PublishClient::kDefaultExpires);
        if (status != kSuccess)
        {
            pjsip_perf_metrics_delete_acc(accountId);
            return status;
        }
    }
    return kSuccess;
}

Status pjsip_perf_metrics_delete_acc(int accountId)
{
    std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
    if (!Module().initialized)
    {
        log_warn("Error deleting PUBLISH account: module not initialised");
        return kInvalidOperation;
    }
    AccountPublishers* account = Find(accountId);
    for (int event = 0; event < kPerfMetricsEvents; ++event)
    {
        if (!account || !account->publishers[event])
        {
            log_warn("Error deleting PUBLISH account: event not created");
            if (account)
                Module().accounts.erase(Module().accounts.begin() + (account - Module().accounts.data()));
            return kInvalidArgument;
        }
        account->publishers[event]->Destroy();
        account->publishers[event] = nullptr;
    }
    Module().accounts.erase(Module().accounts.begin() + (account - Module().accounts.data()));
    return kSuccess;
}

Status pjsip_perf_metrics_publish_metrics(int accountId, int eventIndex, const std::string& body,
                                          const std::string& contentType)
{
    std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
    if (!Module().initialized)
    {
        log_warn("Error creating PUBLISH request: module not initialised");
        return kInvalidOperation;
    }
    AccountPublishers* account = Find(accountId);
    if (eventIndex < 0 || eventIndex >= kPerfMetricsEvents || !account || !account->publishers[eventIndex])
    {
        log_warn("Error creating PUBLISH request: event not created");
        return kInvalidArgument;
    }
    Status status = account->publishers[eventIndex]->Publish(
        body, contentType.empty() ? kPerfMetricsDefaultType : contentType);
    if (status == kInvalidArgument)
        log_warn("Error creating PUBLISH request");
    else if (status != kSuccess)
        log_warn("Error sending PUBLISH request");
    return status;
}

void pjsip_perf_metrics_set_state_callback(PerfMetricsStateCallback callback)
{
    std::lock_guard<std::recursive_mutex> guard(pjsip_perf_metrics_mutex);
    Module().onState = std::move(callback);
}

} // namespace sipua
