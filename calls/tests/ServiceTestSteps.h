// Steps the calls tests share whatever their fixture: the services a login with calls creates,
// waiting for the result of a pending service start or stop, and reading the error log.
#pragma once

#include "CLStatusCode.h"
#include "CallsManager.h"
#include "CallsTestSupport.h"
#include "Communicator.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"

#include <utility>
#include <vector>

namespace ServiceTestSteps
{

// The history, the calls service manager and the error log for the programs the tests run.
inline void CreateCallsServices()
{
    ServiceManager::SetServiceCreator(
        11, [](ServiceManager& manager) -> Service* { return new HistoryManager(&manager); });
    ServiceManager::SetServiceCreator(
        13, [](ServiceManager& manager) -> Service* { return new CallsManager(&manager); });
    ServiceManager::SetServiceCreator(
        14, [](ServiceManager& manager) -> Service* { return new ErrorLogManager(&manager); });
}

// The ServiceResultEvents as they reached the test: (service id, result).
using ServiceResults = std::vector<std::pair<int, CLStatusCode>>;

// A start or stop answered pending runs until its service's result is among |results|: that
// result; any other answer is returned as it is.
inline CLStatusCode Finish(const ServiceResults& results, int service, const CLStatusCode& started,
                           int boundMilliseconds = 40000)
{
    if (started != zel::makeCLStatusCode(zel::SC_PENDING))
        return started;
    const auto result = [&]() -> const CLStatusCode*
    {
        for (const auto& each : results)
            if (each.first == service)
                return &each.second;
        return nullptr;
    };
    if (!RunEventsUntil([&] { return result() != nullptr; }, boundMilliseconds))
        return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
    return *result();
}

// The error log's entries as (action, code), oldest first.
using CallsTestSupport::ErrorLog;

} // namespace ServiceTestSteps
