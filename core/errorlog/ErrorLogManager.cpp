#include "ErrorLogManager.h"

#include "CLBoolean.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLMutexLocker.h"
#include "CLObjectList.h"
#include "CLStoreRow.h"
#include "Communicator.h"
#include "ErrorLogEvents.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "LoggerManager.h"
#include "StorageManager.h"

#include <atomic>

static LoggerFacade logger(L"ErrorLogManager");

namespace
{

constexpr unsigned int maximumRows = 100;

const CLString timeColumn(L"ERROR_TIME");
const CLString actionColumn(L"PERFORMED_ACTION");
const CLString codeColumn(L"ERROR_CODE");
const CLString readColumn(L"IS_READ");
const CLString rowIdColumn(L"rowid");

// A stored integer of 32 or 64 bits; 0 when there is none.
long long IntegerOf(const CLObject* value)
{
    long long number = 0;
    CLStoreRow::Integer(value, number);
    return number;
}

} // namespace

// The private part: the mutex over the list and the marking, the enabled flag (written by Start
// and Stop, read by every report) and the Communicator.
class ErrorLogManagerImpl
{
public:
    CLMutex mutex;
    std::atomic<bool> enabled{false};
    Communicator* communicator = nullptr;

    StorageManager* Storage() const { return communicator != nullptr ? communicator->Storage() : nullptr; }
    void Record(ErrorLogEntry::PerformedAction action, long long code, const CLString& description,
                bool read);
    void Trim(StorageManager& storage);
};

// Any thread.
void ErrorLogManagerImpl::Record(ErrorLogEntry::PerformedAction action, long long code,
                                 const CLString& description, bool read)
{
    CLDateTime now;
    now.SetTimeSeconds(CLDateTime::CurrentTimeSeconds());
    const ErrorLogEntry entry(description, now, action, code, read);

    CLObjectHashMap row;
    row.Put(timeColumn, new CLInt64(now.GetTimeSeconds()));
    row.Put(actionColumn, new CLInteger(static_cast<int>(action)));
    row.Put(codeColumn, new CLInteger(static_cast<int>(static_cast<unsigned long long>(code) & 0xFFFFFFFFu)));
    row.Put(readColumn, new CLInteger(read ? 1 : 0));

    AddErrorLogEntryEvent event(entry);
    StorageManager* storage = Storage();
    const bool stored = storage != nullptr && storage->Add(StorageManager::TABLE_ERROR_LOG, row);
    if (!stored)
        logger.Warning("LogError", CLString::Format(L"The entry for action %d could not be stored",
                                                    static_cast<int>(action)));
    event.SetSuccess(stored);
    communicator->Events().SendEvent(event);
}

// Under the mutex. Deletes the rows beyond the newest maximumRows, picked by time and insertion
// order and deleted by row id, so that no row sharing a second with them goes too.
void ErrorLogManagerImpl::Trim(StorageManager& storage)
{
    CLList<CLString> columns;
    columns.Add(new CLString(rowIdColumn));
    CLList<CLObjectHashMap> surplus;
    if (!storage.Truncate(StorageManager::TABLE_ERROR_LOG, maximumRows, CLString(L"ERROR_TIME, rowid"),
                          columns, surplus))
        return;
    CLObjectList rowIds;
    for (CLObjectHashMap* row : surplus)
    {
        if (CLObject* rowId = row->Remove(rowIdColumn))
            rowIds.Add(rowId);
    }
    if (!rowIds.IsEmpty() && !storage.Delete(StorageManager::TABLE_ERROR_LOG, rowIdColumn, rowIds))
        logger.Warning("GetErrorLogList", L"The oldest entries could not be removed");
}

ErrorLogManager::ErrorLogManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(14), manager, -1), m_impl(new ErrorLogManagerImpl)
{
    m_impl->communicator = GetCommunicator();
}

ErrorLogManager::~ErrorLogManager()
{
    delete m_impl;
}

CLStatusCode ErrorLogManager::Setup(const ServiceConfig&)
{
    if (m_impl->communicator == nullptr)
        m_impl->communicator = GetCommunicator();
    return CLStatusCode();
}

// The walk's thread.
CLStatusCode ErrorLogManager::Start()
{
    if (m_impl->communicator == nullptr)
        m_impl->communicator = GetCommunicator();
    m_impl->enabled = true;
    // A log that could not be written since the last start is said here, where the user sees it.
    LoggerManager* log = m_impl->communicator != nullptr ? m_impl->communicator->Logger() : nullptr;
    CLString description;
    int error = 0;
    if (log != nullptr && log->TakeUnwritableLog(description, error))
        LogError(ErrorLogEntry::ACTION_NONE, error, description);
    return CLStatusCode();
}

// The walk's thread.
CLStatusCode ErrorLogManager::Stop()
{
    m_impl->enabled = false;
    return CLStatusCode();
}

void ErrorLogManager::LogError(ErrorLogEntry::PerformedAction action, long long code,
                               const CLString& description)
{
    if (code == 0 || !m_impl->enabled)
        return;
    m_impl->Record(action, code, description, false);
}

void ErrorLogManager::LogInfo(ErrorLogEntry::PerformedAction action, const CLString& description)
{
    if (!m_impl->enabled)
        return;
    m_impl->Record(action, 0, description, true);
}

bool ErrorLogManager::markErrorLogEntriesAsRead()
{
    bool updated = false;
    StorageManager* storage = m_impl->Storage();
    if (storage != nullptr)
    {
        CLObjectHashMap row;
        row.Put(readColumn, new CLInteger(1));
        CLMutexLocker lock(m_impl->mutex);
        updated = lock.IsHeld() && storage->Update(StorageManager::TABLE_ERROR_LOG, CLString(), row);
    }
    UpdateErrorLogEntriesEvent event;
    event.SetSuccess(updated);
    if (m_impl->communicator != nullptr)
        m_impl->communicator->Events().SendEvent(event);
    return updated;
}

bool ErrorLogManager::GetErrorLogList(CLList<ErrorLogEntry>& entries, const CLDateTime& since) const
{
    StorageManager* storage = m_impl->Storage();
    if (storage == nullptr)
        return false;
    CLList<CLObjectHashMap> rows;
    {
        CLMutexLocker lock(m_impl->mutex);
        if (!lock.IsHeld())
            return false;
        m_impl->Trim(*storage);
        CLList<CLString> columns;
        for (const CLString* column : {&timeColumn, &actionColumn, &codeColumn, &readColumn})
            columns.Add(new CLString(*column));
        // Newest first; within one second the later insertion first.
        if (!storage->GetList(StorageManager::TABLE_ERROR_LOG, columns, rows,
                              CLString(L"ERROR_TIME DESC, rowid"), CLString(L"DESC"), CLObjectHashMap(), -1))
            return false;
    }
    for (const CLObjectHashMap* row : rows)
    {
        CLDateTime time;
        time.SetTimeSeconds(IntegerOf(row->Get(timeColumn)));
        if (time.GetTimeMilliseconds() <= since.GetTimeMilliseconds())
            continue;
        const auto action = static_cast<ErrorLogEntry::PerformedAction>(IntegerOf(row->Get(actionColumn)));
        const long long code = IntegerOf(row->Get(codeColumn));
        const bool isRead = IntegerOf(row->Get(readColumn)) != 0;
        entries.Add(new ErrorLogEntry(CLString(), time, action, code, isRead));
    }
    return true;
}

ErrorLogManager* Communicator::ErrorLog()
{
    return ServiceAs<ErrorLogManager>(14);
}
