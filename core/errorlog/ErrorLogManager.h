#pragma once

#include "CLDateTime.h"
#include "CLList.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "ErrorLogEntry.h"

class ErrorLogManagerImpl;
class ServiceManager;

// Service 14, the error log: one row per failed user operation in the ERROR_LOG table of the user
// database, each announced with an AddErrorLogEntryEvent; marking the entries read is announced
// with an UpdateErrorLogEntriesEvent. Entries are recorded only while the service is started
// (between log-in and log-out); reports at other times are dropped.
//
// Reports come from any thread. The list and the marking run under the service's mutex; a report
// is one insertion, serialised by the database connection itself, so that a thread inside a
// transaction of the user database may report without waiting for the mutex. Events are sent
// after the mutex is released.
class ErrorLogManager : public CommunicatorService
{
public:
    explicit ErrorLogManager(ServiceManager* manager);
    ~ErrorLogManager() override;

    CLStatusCode Setup(const ServiceConfig& config) override;
    // Enables recording; success.
    CLStatusCode Start() override;
    // Disables recording; success.
    CLStatusCode Stop() override;

    // Records a failure; a code of 0 records nothing. The code is stored as its low 32 bits.
    void LogError(ErrorLogEntry::PerformedAction action, long long code, const CLString& description);
    // Records an information entry, already marked read.
    void LogInfo(ErrorLogEntry::PerformedAction action, const CLString& description);
    // Marks every entry read and announces it; false when the change could not be stored.
    bool markErrorLogEntriesAsRead();
    // Keeps the newest 100 rows (the surplus is deleted by row id), then appends, newest first,
    // the entries logged after `since` (in whole seconds; descriptions are empty). False when the
    // table cannot be read.
    bool GetErrorLogList(CLList<ErrorLogEntry>& entries, const CLDateTime& since) const;

private:
    ErrorLogManagerImpl* m_impl;
};
