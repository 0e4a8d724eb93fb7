#include "HistoryManager.h"

#include "AsyncTaskRunner.h"
#include "CLMutexLocker.h"
#include "CLObjectList.h"
#include "CLStoreRow.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "EventDispatcher.h"
#include "HistoryEvents.h"
#include "HistoryFilter.h"
#include "HistoryTables.h"
#include "LoggerFacade.h"
#include "ServiceResultEvent.h"
#include "StorageManager.h"

#include <QDateTime>

static LoggerFacade logger(L"HistoryManager");

const unsigned int HistoryManager::FILTER_TYPE_ALL = 255;
const unsigned int HistoryManager::FILTER_TYPE_CALLS = 1;
const unsigned int HistoryManager::FILTER_TYPE_MESSAGES = 2;
const unsigned int HistoryManager::FILTER_TYPE_INCOMING = 4;
const unsigned int HistoryManager::FILTER_TYPE_OUTGOING = 8;
const unsigned int HistoryManager::FILTER_TYPE_READ = 16;
const unsigned int HistoryManager::FILTER_TYPE_NEW = 32;
const unsigned int HistoryManager::FILTER_STATUS_ALL = 255;
const unsigned int HistoryManager::FILTER_STATUS_SENT = 1;
const unsigned int HistoryManager::FILTER_STATUS_MISSED = 1;
const unsigned int HistoryManager::FILTER_STATUS_RECEIVED = 2;
const unsigned int HistoryManager::FILTER_STATUS_FAILED = 4;
const unsigned int HistoryManager::FILTER_STATUS_PENDING = 8;

namespace
{

constexpr int serviceId = 11;
constexpr int defaultRowLimit = 10000;
constexpr int keepNoRecord = 0;
constexpr int keepAll = 7;
// Ids per DELETE statement, well below SQLite's limit of bound parameters.
constexpr int idsPerStatement = 500;
// The age of each retention value from 1 to 6, in seconds.
constexpr long long retentionAges[] = {0, 86400, 604800, 2592000, 7776000, 15724800, 31536000};
// The call types whose rows the deletion of all calls addresses.
constexpr int callTypes[] = {HistoryEntry::TYPE_CALL, HistoryEntry::TYPE_CALL_PICKED_UP,
                             HistoryEntry::TYPE_CALL_MONITORED_QUEUE,
                             HistoryEntry::TYPE_CALL_UNMONITORED_QUEUE};

// One transaction of the user database; rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(StorageManager& storage)
        : m_storage(storage), m_open(storage.StartTransaction(StorageManager::DATABASE_USER))
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_storage.RollbackTransaction(StorageManager::DATABASE_USER);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool IsOpen() const { return m_open; }
    // Runs the statements, then commits when they all succeeded.
    template <class Statements> bool Run(Statements statements)
    {
        if (!m_open || !statements())
            return false;
        m_open = false;
        return m_storage.CommitTransaction(StorageManager::DATABASE_USER);
    }

private:
    StorageManager& m_storage;
    bool m_open;
};

bool IsOfKind(const HistoryEntry& entry, bool calls)
{
    return calls ? entry.IsCall() : entry.GetType() == HistoryEntry::TYPE_SMS;
}

// The last seven units of a number, or the whole number when it is shorter.
CLString LastSeven(const CLString& number)
{
    constexpr unsigned long kept = 7;
    return number.Length() > kept ? number.GetSubString(number.Length() - kept, kept) : number;
}

} // namespace

HistoryManager::HistoryManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(serviceId), manager, -1)
{
}

HistoryManager::~HistoryManager()
{
    if (Communicator* communicator = GetCommunicator())
    {
        communicator->AsyncTasks().CancelTask(this);
        if (m_listening.exchange(false))
            communicator->Events().DisconnectEvent(this, ConfigurationManagerEvent::EventType);
    }
    ClearEntries();
}

CLStatusCode HistoryManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode HistoryManager::Start()
{
    Communicator* communicator = GetCommunicator();
    if (communicator == nullptr)
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    if (!m_listening.exchange(true))
        communicator->Events().ConnectEvent(this, ConfigurationManagerEvent::EventType,
                                            static_cast<EventHandler>(&HistoryManager::OnSettingsChanged));
    {
        CLMutexLocker lock(m_mutex);
        m_callHistory = true;
        m_smsHistory = true;
    }
    if (!communicator->AsyncTasks().RunTask(this))
    {
        logger.Error("Start", L"The history load cannot be queued");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    return zel::makeCLStatusCode(Service::RESULT_PENDING);
}

CLStatusCode HistoryManager::Stop()
{
    if (Communicator* communicator = GetCommunicator())
    {
        if (m_listening.exchange(false))
            communicator->Events().DisconnectEvent(this, ConfigurationManagerEvent::EventType);
        communicator->AsyncTasks().CancelTask(this);
    }
    CLMutexLocker lock(m_mutex);
    ClearEntries();
    return CLStatusCode();
}

// The task thread.
bool HistoryManager::ExecuteTask()
{
    TruncateHistoryTables();
    StorageManager* storage = Storage();
    bool loaded = false;
    // Freed on leaving, after the result is sent: freeing some 20,000 rows is no part of the wait.
    LoadedRows rows;
    {
        CLMutexLocker lock(m_mutex);
        // A load after a failed one starts from nothing.
        ClearEntries();
        loaded = storage != nullptr && LoadEntries(*storage, rows);
        if (loaded)
            LoadHistorySettingsAndClearLogs(false);
        else
            ClearEntries();
    }
    // Sent after the lock is released: without the GUI bridge a listener runs on this thread.
    if (loaded)
    {
        SendEvent(ServiceResultEvent(CLInteger(serviceId), CLStatusCode(), true));
        return true;
    }
    logger.Error("ExecuteTask", L"The history cannot be read");
    SendEvent(ServiceResultEvent(CLInteger(serviceId), zel::makeCLStatusCode(zel::SC_UNKNOWN), true));
    return true;
}

void HistoryManager::SetClock(const Clock* clock)
{
    m_clock = clock;
}

// With the lock held. The rows read stay in `rows` for the caller to free once the load is
// announced.
bool HistoryManager::LoadEntries(StorageManager& storage, LoadedRows& rows)
{
    CLList<CLString> columns;
    HistoryTables::EntryColumns(columns);
    if (!storage.GetList(StorageManager::TABLE_HISTORY, columns, rows.entries))
        return false;
    for (const CLObjectHashMap* row : rows.entries)
    {
        HistoryEntry* entry = HistoryTables::EntryFromRow(*row);
        if (entry == nullptr)
            continue;
        if (!m_list.Add(entry))
        {
            delete entry;
            return false;
        }
        m_entries.Put(entry->GetId(), entry);
    }

    columns.Clear();
    HistoryTables::DestinationColumns(columns);
    if (!storage.GetList(StorageManager::TABLE_HISTORY_DEST, columns, rows.destinations))
        return false;
    for (const CLObjectHashMap* row : rows.destinations)
    {
        CLInt64 historyId;
        HistoryEntry::Destination* destination = HistoryTables::DestinationFromRow(*row, historyId);
        HistoryEntry* entry = destination != nullptr ? FindEntry(historyId) : nullptr;
        if (entry != nullptr)
            entry->AddDestination(destination);
        else
            delete destination;
    }

    columns.Clear();
    HistoryTables::SmsColumns(columns);
    if (!storage.GetList(StorageManager::TABLE_HISTORY_SMS, columns, rows.messages))
        return false;
    for (const CLObjectHashMap* row : rows.messages)
    {
        CLInt64 historyId;
        HistoryEntry::SmsMessage* message = HistoryTables::SmsFromRow(*row, historyId);
        HistoryEntry* entry = message != nullptr ? FindEntry(historyId) : nullptr;
        if (entry != nullptr)
            entry->SetSmsMessage(message);
        else
            delete message;
    }
    return true;
}

// With the lock held (or from the destructor).
void HistoryManager::ClearEntries()
{
    m_list.RemoveAll();
    m_entries.Clear();
}

StorageManager* HistoryManager::Storage() const
{
    Communicator* communicator = GetCommunicator();
    return communicator != nullptr ? communicator->Storage() : nullptr;
}

void HistoryManager::SendEvent(const CommunicatorEvent& event)
{
    if (Communicator* communicator = GetCommunicator())
        communicator->Events().SendEvent(event);
}

HistoryEntry* HistoryManager::FindEntry(const CLInt64& id) const
{
    return m_entries.Get(id);
}

// ---- Adding ----

// Without the lock: the rows of the entry in one transaction.
bool HistoryManager::StoreEntry(StorageManager& storage, HistoryEntry& entry, CLInt64& id)
{
    Transaction transaction(storage);
    bool historyStored = false;
    const bool stored = transaction.Run(
        [&]
        {
            CLObjectHashMap row;
            HistoryTables::EntryRow(entry, row);
            historyStored = storage.Add(StorageManager::TABLE_HISTORY, row, id);
            if (!historyStored)
                return false;
            for (HistoryEntry::Destination* destination : entry.GetDestinations())
            {
                CLObjectHashMap destinationRow;
                HistoryTables::DestinationRow(id, *destination, destinationRow);
                CLInt64 destinationId;
                if (!storage.Add(StorageManager::TABLE_HISTORY_DEST, destinationRow, destinationId))
                    return false;
                destination->SetId(destinationId);
            }
            if (entry.GetType() != HistoryEntry::TYPE_SMS)
                return true;
            CLObjectHashMap smsRow;
            HistoryTables::SmsRow(id, *entry.GetSmsMessage(), smsRow);
            CLInt64 smsId;
            if (!storage.Add(StorageManager::TABLE_HISTORY_SMS, smsRow, smsId))
                return false;
            if (HistoryEntry::SmsMessage* message = entry.GetOwnSmsMessage())
                message->SetId(smsId);
            return true;
        });
    if (!historyStored)
        logger.Error("AddEntry", L"Failed to add history entry");
    return stored;
}

bool HistoryManager::AddEntry(HistoryEntry* entry, CLInt64& id)
{
    if (entry == nullptr)
        return false;
    {
        CLMutexLocker lock(m_mutex);
        entry->SetVisible(entry->IsCall() ? m_callHistory : true);
    }
    StorageManager* storage = Storage();
    CLInt64 newId;
    if (storage == nullptr || !StoreEntry(*storage, *entry, newId))
    {
        delete entry;
        return false;
    }
    entry->SetId(newId);
    {
        CLMutexLocker lock(m_mutex);
        if (!m_list.Add(entry))
        {
            delete entry;
            return false;
        }
        m_entries.Put(newId, entry);
    }
    id = newId;
    AddHistoryEvent event;
    event.SetHistoryId(newId);
    SendEvent(event);
    return true;
}

// ---- Changing ----

bool HistoryManager::ChangeEntry(const CLInt64& id,
                                 const std::function<bool(HistoryEntry&, StorageManager&)>& change)
{
    {
        CLMutexLocker lock(m_mutex);
        HistoryEntry* entry = FindEntry(id);
        StorageManager* storage = Storage();
        if (entry == nullptr || storage == nullptr || !change(*entry, *storage))
            return false;
    }
    UpdateHistoryEvent event;
    event.SetHistoryId(id);
    SendEvent(event);
    return true;
}

bool HistoryManager::ChangeSmsPart(
    const CLInt64& id, const std::function<bool(HistoryEntry::SmsMessage&, StorageManager&)>& change)
{
    return ChangeEntry(id,
                       [&change](HistoryEntry& entry, StorageManager& storage)
                       {
                           HistoryEntry::SmsMessage* message = entry.GetOwnSmsMessage();
                           return message != nullptr && change(*message, storage);
                       });
}

// With the lock held. All destinations, or the first with the number.
bool HistoryManager::UpdateStatus(StorageManager& storage, HistoryEntry& entry, HistoryEntry::Status status,
                                  const CLString* number)
{
    CLDateTime now;
    now.SetTimeNow();
    bool matched = false;
    for (HistoryEntry::Destination* destination : entry.GetDestinations())
    {
        if (number != nullptr && destination->GetDestinationNumber() != *number)
            continue;
        CLObjectHashMap row;
        row.Put(HistoryTables::ID, new CLInt64(destination->GetId()));
        row.Put(HistoryTables::STATUS, new CLInteger(status));
        row.Put(HistoryTables::STATUS_TIME, new CLInt64(now.GetTimeSeconds()));
        if (!storage.Update(StorageManager::TABLE_HISTORY_DEST, CLString(HistoryTables::ID), row))
            return false;
        destination->SetStatus(status);
        destination->SetStatusTime(now);
        matched = true;
        if (number != nullptr)
            break;
    }
    return number == nullptr || matched;
}

bool HistoryManager::SetStatus(const CLInt64& id, HistoryEntry::Status status)
{
    return ChangeEntry(id, [status](HistoryEntry& entry, StorageManager& storage)
                       { return UpdateStatus(storage, entry, status, nullptr); });
}

bool HistoryManager::SetStatus(const CLInt64& id, HistoryEntry::Status status, const CLString& number)
{
    return ChangeEntry(id, [status, &number](HistoryEntry& entry, StorageManager& storage)
                       { return UpdateStatus(storage, entry, status, &number); });
}

bool HistoryManager::SetRead(const CLInt64& id, bool read)
{
    return ChangeEntry(
        id,
        [&id, read](HistoryEntry& entry, StorageManager& storage)
        {
            CLObjectHashMap row;
            row.Put(HistoryTables::ID, new CLInt64(id));
            row.Put(HistoryTables::IS_READ, new CLInteger(read ? 1 : 0));
            if (!storage.Update(StorageManager::TABLE_HISTORY, CLString(HistoryTables::ID), row))
                return false;
            entry.SetRead(read);
            return true;
        });
}

bool HistoryManager::MarkAllAsRead()
{
    CLMutexLocker lock(m_mutex);
    StorageManager* storage = Storage();
    if (storage == nullptr)
        return false;
    CLObjectHashMap row;
    row.Put(HistoryTables::IS_READ, new CLInteger(1));
    if (!storage->Update(StorageManager::TABLE_HISTORY, CLString(), row))
        return false;
    for (HistoryEntry* entry : m_list)
        entry->SetRead(true);
    return true;
}

bool HistoryManager::UpdateDeliveryStatus(const CLInt64& id, HistoryEntry::SmsMessage::DeliveryStatus status,
                                          const CLDateTime& time)
{
    return ChangeSmsPart(
        id,
        [status, &time](HistoryEntry::SmsMessage& message, StorageManager& storage)
        {
            CLObjectHashMap row;
            row.Put(HistoryTables::ID, new CLInt64(message.GetId()));
            row.Put(HistoryTables::DELIVERY_REPORT, new CLInteger(status));
            row.Put(HistoryTables::DELIVERY_TIME, new CLInt64(time.GetTimeSeconds()));
            if (!storage.Update(StorageManager::TABLE_HISTORY_SMS, CLString(HistoryTables::ID), row))
                return false;
            message.SetReport(status);
            message.SetDeliveryTime(time);
            return true;
        });
}

bool HistoryManager::UpdateSmsText(const CLInt64& id, const CLString& text)
{
    return ChangeSmsPart(
        id,
        [&text](HistoryEntry::SmsMessage& message, StorageManager& storage)
        {
            CLObjectHashMap row;
            row.Put(HistoryTables::ID, new CLInt64(message.GetId()));
            row.Put(HistoryTables::MESSAGE_TEXT, new CLString(text));
            if (!storage.Update(StorageManager::TABLE_HISTORY_SMS, CLString(HistoryTables::ID), row))
                return false;
            message.SetText(text);
            return true;
        });
}

// ---- Reading ----

bool HistoryManager::GetEntries(CLList<CLInt64>& ids, HistoryFilter& filter)
{
    CLMutexLocker lock(m_mutex);
    for (const HistoryEntry* entry : m_list)
    {
        if (entry->IsVisible() && filter.ApplyFilter(*entry))
            ids.Add(new CLInt64(entry->GetId()));
    }
    return !ids.IsEmpty();
}

bool HistoryManager::GetEntries(CLList<CLInt64>& ids)
{
    static TypeAndStatusHistoryFilter everything(FILTER_TYPE_ALL, FILTER_STATUS_ALL);
    return GetEntries(ids, everything);
}

HistoryEntry* HistoryManager::GetEntry(const CLInt64& id)
{
    CLMutexLocker lock(m_mutex);
    return FindEntry(id);
}

bool HistoryManager::HasEntries(HistoryFilter& filter)
{
    CLMutexLocker lock(m_mutex);
    for (const HistoryEntry* entry : m_list)
    {
        if (filter.ApplyFilter(*entry))
            return true;
    }
    return false;
}

HistoryEntry* HistoryManager::GetSmsEntry(unsigned int reference, const CLString& number)
{
    const CLString wanted = LastSeven(number);
    CLMutexLocker lock(m_mutex);
    for (HistoryEntry* entry : m_list)
    {
        if (entry->GetType() != HistoryEntry::TYPE_SMS || entry->GetSmsMessage()->GetReference() != reference)
            continue;
        if (number.IsEmpty() || LastSeven(entry->GetFromNumber()) == wanted)
            return entry;
    }
    return nullptr;
}

// ---- Deleting ----

bool HistoryManager::DeleteEntry(const CLInt64& id)
{
    {
        CLMutexLocker lock(m_mutex);
        HistoryEntry* entry = FindEntry(id);
        StorageManager* storage = Storage();
        if (entry == nullptr || storage == nullptr)
            return false;
        const CLInt64 key(id);
        Transaction transaction(*storage);
        const bool deleted = transaction.Run(
            [&]
            {
                return storage->Delete(StorageManager::TABLE_HISTORY_DEST,
                                       CLString(HistoryTables::HISTORY_ID), key) &&
                       storage->Delete(StorageManager::TABLE_HISTORY, CLString(HistoryTables::ID), key) &&
                       storage->Delete(StorageManager::TABLE_HISTORY_SMS, CLString(HistoryTables::HISTORY_ID),
                                       key);
            });
        if (!deleted)
            return false;
        CLListIterator<HistoryEntry> position(m_list);
        while (HistoryEntry* held = position.Next())
        {
            if (held == entry)
            {
                m_list.Remove(position);
                break;
            }
        }
        m_entries.Remove(key);
        delete entry;
    }
    DeleteHistoryEvent event;
    event.SetHistoryId(id);
    SendEvent(event);
    return true;
}

bool HistoryManager::DeleteAllEntries()
{
    CLMutexLocker lock(m_mutex);
    StorageManager* storage = Storage();
    if (storage == nullptr)
        return false;
    Transaction transaction(*storage);
    const bool deleted = transaction.Run(
        [&]
        {
            return storage->DeleteAll(StorageManager::TABLE_HISTORY) &&
                   storage->DeleteAll(StorageManager::TABLE_HISTORY_DEST) &&
                   storage->DeleteAll(StorageManager::TABLE_HISTORY_SMS);
        });
    if (deleted)
        ClearEntries();
    return deleted;
}

bool HistoryManager::DeleteAllEntries(unsigned int mask)
{
    bool result = false;
    if ((mask & 0xFFu) == 0xFFu)
    {
        result = DeleteAllEntries();
    }
    else
    {
        CLMutexLocker lock(m_mutex);
        const bool calls = (mask & FILTER_TYPE_CALLS) != 0;
        const bool messages = (mask & FILTER_TYPE_MESSAGES) != 0;
        StorageManager* storage = Storage();
        if (storage != nullptr)
        {
            Transaction transaction(*storage);
            result = transaction.Run(
                [&]
                {
                    return (!calls || DeleteKindRows(*storage, KIND_CALLS)) &&
                           (!messages || DeleteKindRows(*storage, KIND_MESSAGES));
                });
        }
        if (result)
        {
            if (calls)
                DropEntries(KIND_CALLS, true, 0);
            if (messages)
                DropEntries(KIND_MESSAGES, true, 0);
        }
        if ((mask & ~(FILTER_TYPE_CALLS | FILTER_TYPE_MESSAGES)) != 0)
            result = false;
    }
    SendEvent(DeleteHistoryGroupEvent(CLInteger(static_cast<int>(mask))));
    return result;
}

bool HistoryManager::DeleteAllCallEntries()
{
    return DeleteKind(KIND_CALLS);
}

bool HistoryManager::DeleteAllMessagesEntries()
{
    return DeleteKind(KIND_MESSAGES);
}

bool HistoryManager::DeleteAllCallEntries(long long cutOff)
{
    return DeleteOlder(KIND_CALLS, cutOff);
}

bool HistoryManager::DeleteAllMessagesEntries(long long cutOff)
{
    return DeleteOlder(KIND_MESSAGES, cutOff);
}

// With the lock held.
bool HistoryManager::DeleteKind(Kind kind)
{
    StorageManager* storage = Storage();
    if (storage == nullptr)
        return false;
    Transaction transaction(*storage);
    if (!transaction.Run([&] { return DeleteKindRows(*storage, kind); }))
        return false;
    DropEntries(kind, true, 0);
    return true;
}

// With the lock held.
bool HistoryManager::DeleteOlder(Kind kind, long long cutOff)
{
    CLObjectList ids;
    for (const HistoryEntry* entry : m_list)
    {
        if (IsOfKind(*entry, kind == KIND_CALLS) && entry->GetTime().GetTimeSeconds() < cutOff)
            ids.Add(new CLInt64(entry->GetId()));
    }
    if (ids.IsEmpty())
        return true;
    StorageManager* storage = Storage();
    if (storage == nullptr)
        return false;
    Transaction transaction(*storage);
    if (!transaction.Run([&] { return DeleteIdRows(*storage, ids, kind == KIND_MESSAGES); }))
        return false;
    DropEntries(kind, false, cutOff);
    return true;
}

// With the lock held: every entry of the kind, or only those older than the cut-off.
void HistoryManager::DropEntries(Kind kind, bool all, long long cutOff)
{
    CLListIterator<HistoryEntry> position(m_list);
    while (HistoryEntry* entry = position.Next())
    {
        if (!IsOfKind(*entry, kind == KIND_CALLS) || (!all && entry->GetTime().GetTimeSeconds() >= cutOff))
            continue;
        m_list.Remove(position);
        m_entries.Remove(entry->GetId());
        delete entry;
    }
}

// Inside the caller's transaction.
bool HistoryManager::DeleteKindRows(StorageManager& storage, Kind kind)
{
    CLList<CLString> columns;
    CLList<CLString> queries;
    if (kind == KIND_CALLS)
    {
        for (int type : callTypes)
        {
            columns.Clear();
            queries.Clear();
            columns.Add(new CLString(HistoryTables::HISTORY_ID));
            queries.Add(new CLString(CLString::Format(L"SELECT ID FROM HISTORY WHERE TYPE = %d", type)));
            if (!storage.Delete(StorageManager::TABLE_HISTORY_DEST, columns, queries))
                return false;
        }
        for (int type : callTypes)
        {
            if (!storage.Delete(StorageManager::TABLE_HISTORY, CLString(HistoryTables::TYPE),
                                CLInteger(type)))
                return false;
        }
        return true;
    }
    columns.Add(new CLString(HistoryTables::HISTORY_ID));
    queries.Add(
        new CLString(CLString::Format(L"SELECT ID FROM HISTORY WHERE TYPE = %d", HistoryEntry::TYPE_SMS)));
    return storage.Delete(StorageManager::TABLE_HISTORY_DEST, columns, queries) &&
           storage.DeleteAll(StorageManager::TABLE_HISTORY_SMS) &&
           storage.Delete(StorageManager::TABLE_HISTORY, CLString(HistoryTables::TYPE),
                          CLInteger(HistoryEntry::TYPE_SMS));
}

// Inside the caller's transaction: the rows of the listed entries, a bounded number of ids per
// statement.
bool HistoryManager::DeleteIdRows(StorageManager& storage, const CLObjectList& ids, bool withSms)
{
    CLListIterator<CLObject> position(ids);
    while (position.HasNext())
    {
        CLObjectList chunk;
        for (int i = 0; i < idsPerStatement && position.HasNext(); ++i)
        {
            long long id = 0;
            CLStoreRow::Integer(position.Next(), id);
            chunk.Add(new CLInt64(id));
        }
        if (!storage.Delete(StorageManager::TABLE_HISTORY_DEST, CLString(HistoryTables::HISTORY_ID), chunk))
            return false;
        if (withSms &&
            !storage.Delete(StorageManager::TABLE_HISTORY_SMS, CLString(HistoryTables::HISTORY_ID), chunk))
            return false;
        if (!storage.Delete(StorageManager::TABLE_HISTORY, CLString(HistoryTables::ID), chunk))
            return false;
    }
    return true;
}

// ---- Retention ----

// The task thread, before the load takes the lock.
bool HistoryManager::TruncateHistoryTables()
{
    Communicator* communicator = GetCommunicator();
    StorageManager* storage = Storage();
    if (communicator == nullptr || storage == nullptr)
        return false;
    int limit = defaultRowLimit;
    ConfigurationManager* configuration = communicator->Configuration();
    if (configuration == nullptr ||
        configuration->GetPropertyValue(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, limit) !=
            ConfigurationManager::RESULT_OK)
        limit = defaultRowLimit;
    // A limit of 0 or below sets no limit.
    if (limit <= 0)
        return true;
    CLList<CLString> columns;
    columns.Add(new CLString(HistoryTables::ID));
    CLList<CLObjectHashMap> rows;
    if (!storage->Truncate(StorageManager::TABLE_HISTORY, static_cast<unsigned int>(limit),
                           CLString(HistoryTables::ENTRY_TIME), columns, rows))
        return true;
    CLObjectList ids;
    for (CLObjectHashMap* row : rows)
    {
        if (CLObject* id = row->Remove(CLString(HistoryTables::ID)))
            ids.Add(id);
    }
    if (ids.IsEmpty())
        return true;
    Transaction transaction(*storage);
    return transaction.Run([&] { return DeleteIdRows(*storage, ids, true); });
}

// With the lock held.
void HistoryManager::ApplyRetention(Properties::Property property, bool& flag, Kind kind)
{
    int value = keepAll;
    Communicator* communicator = GetCommunicator();
    ConfigurationManager* configuration = communicator != nullptr ? communicator->Configuration() : nullptr;
    if (configuration == nullptr ||
        configuration->GetPropertyValue(property, value) != ConfigurationManager::RESULT_OK)
        value = keepAll;
    // Values outside the table keep everything, as an unreadable one does.
    if (value < keepNoRecord || value > keepAll)
        value = keepAll;
    if (value == keepNoRecord)
    {
        flag = false;
        DeleteKind(kind);
        return;
    }
    if (!flag)
    {
        // What was recorded while no record was kept goes now.
        if (DeleteKind(kind))
            flag = true;
        return;
    }
    if (value != keepAll)
        DeleteOlder(kind, CalculateLogLimitTime(value));
}

void HistoryManager::LoadHistorySettingsAndClearLogs(bool announce)
{
    ApplyRetention(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, m_callHistory, KIND_CALLS);
    ApplyRetention(Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION, m_smsHistory,
                   KIND_MESSAGES);
    if (announce)
        SendEvent(DeleteHistoryGroupEvent(CLInteger(static_cast<int>(FILTER_TYPE_ALL))));
}

long long HistoryManager::CalculateLogLimitTime(int value)
{
    const Clock* clock = m_clock;
    const long long now = clock != nullptr ? clock->CurrentTimeSeconds() : CLDateTime::CurrentTimeSeconds();
    const long long age = value >= 1 && value <= 6 ? retentionAges[value] : 0;
    const QDate day = QDateTime::fromSecsSinceEpoch(now - age, Qt::LocalTime).date();
    return day.startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

// The GUI thread.
void HistoryManager::OnSettingsChanged(const CommunicatorEvent& event)
{
    if (ConfigurationManagerEvent::GetEvent(event) != ConfigurationManagerEvent::PROPERTY_UPDATED)
        return;
    const int property = ConfigurationManagerEvent::GetPropertyId(event);
    if (property != Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION &&
        property != Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION &&
        property != Properties::CM_PROP_HISTORY_SETTINGS_CHAT_HISTORY_LOG_DURATION)
        return;
    CLMutexLocker lock(m_mutex);
    LoadHistorySettingsAndClearLogs(true);
}

HistoryManager* Communicator::History()
{
    return ServiceAs<HistoryManager>(serviceId);
}
