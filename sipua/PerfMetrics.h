// The quality-metrics publisher: per account, one publication client for each of the events
// "vq-rtcpxr" (0) and "x-registrationMetrics" (1), sending to the account's metrics collector.
// An account without a collector (as every account this user agent adds) has no publisher, so
// nothing is ever published; removing it then logs "Error deleting PUBLISH account: event not
// created". The functions run with the library lock held and take the module's own recursive
// mutex.
#pragma once

#include <functional>
#include <string>

#include "Account.h"
#include "SipStack.h"

namespace sipua
{

constexpr int kPerfMetricsEvents = 2;
extern const char* const kPerfMetricsEventNames[kPerfMetricsEvents];
// The body's content type when the publisher is given none.
constexpr const char* kPerfMetricsDefaultType = "application/vq-rtcpxr";

// Once per process: the mutex and the account list. Later calls find them made.
Status pjsip_perf_metrics_init();
// kInvalidOperation before pjsip_perf_metrics_init. Nothing (and kSuccess) when |config| names no
// collector; otherwise the account's two publishers, to the collector as target with the
// account's identity as From and To, its credentials and outbound proxies. A failure deletes
// the account's publishers again and is answered.
Status pjsip_perf_metrics_init_acc(SipStack& stack, int accountId, const AccountConfig& config);
// Destroys the account's publishers. kInvalidOperation before init ("module not initialised");
// kInvalidArgument when they were not created ("event not created").
Status pjsip_perf_metrics_delete_acc(int accountId);
// Publishes |body| for event |eventIndex| with |contentType| ("type/subtype"; empty: the default).
// kInvalidOperation before init, kInvalidArgument without such a publisher ("event not created").
Status pjsip_perf_metrics_publish_metrics(int accountId, int eventIndex, const std::string& body,
                                          const std::string& contentType);

// The stack's on_perf_metrics_state callback (account, event index, status, SIP code), called on
// the stack thread for each answer to a metrics PUBLISH; the user agent installs none.
using PerfMetricsStateCallback = std::function<void(int accountId, int eventIndex, Status status, int code)>;
void pjsip_perf_metrics_set_state_callback(PerfMetricsStateCallback callback);

} // namespace sipua
