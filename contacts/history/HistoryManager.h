#pragma once

#include "AsyncTask.h"
#include "CLGenericHashMap.h"
#include "CLInt64.h"
#include "CLList.h"
#include "CLMutex.h"
#include "CLObjectHashMap.h"
#include "CommunicatorService.h"
#include "EventListener.h"
#include "HistoryEntry.h"
#include "Properties.h"

#include <atomic>
#include <functional>

class CLObjectList;
class ConfigurationManagerEvent;
class HistoryFilter;
class ServiceManager;
class StorageManager;

// Service 11, the call and SMS history. At log-in it loads the tables History, HISTORY_DEST and
// HISTORY_SMS of the user database into memory on the task thread (the start answers pending and
// the load ends with a ServiceResultEvent), after trimming the table to the row limit; then it
// applies the user's age limits for calls and SMS, again whenever those settings change. While the
// user is logged in it is the only writer of those tables and the owner of every stored entry;
// every change is announced with the history events.
//
// Every operation that changes rows runs in one transaction of the user database and changes
// memory only after the commit, so a failure leaves rows and memory as they were.
//
// Threads: the task thread loads; the call and SMS services add entries and set statuses; the GUI
// thread reads, marks and deletes and hears the settings changes; the log-out walk stops. One
// mutex (not recursive) guards the map, the list and the two flags; a thread inside a
// transaction never waits for it, so the transaction may be begun with the mutex held.
class HistoryManager : public EventListener, public CommunicatorService, public AsyncTask
{
public:
    static const unsigned int FILTER_TYPE_ALL;
    static const unsigned int FILTER_TYPE_CALLS;
    static const unsigned int FILTER_TYPE_MESSAGES;
    static const unsigned int FILTER_TYPE_INCOMING;
    static const unsigned int FILTER_TYPE_OUTGOING;
    static const unsigned int FILTER_TYPE_READ;
    static const unsigned int FILTER_TYPE_NEW;
    static const unsigned int FILTER_STATUS_ALL;
    static const unsigned int FILTER_STATUS_SENT;
    static const unsigned int FILTER_STATUS_MISSED;
    static const unsigned int FILTER_STATUS_RECEIVED;
    static const unsigned int FILTER_STATUS_FAILED;
    static const unsigned int FILTER_STATUS_PENDING;

    // "Now" for the age limits; the system clock unless another one is set.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual long long CurrentTimeSeconds() const = 0;
    };

    explicit HistoryManager(ServiceManager* manager);
    ~HistoryManager() override;
    HistoryManager(const HistoryManager&) = delete;
    HistoryManager& operator=(const HistoryManager&) = delete;

    // Does nothing.
    CLStatusCode Setup(const ServiceConfig& config) override;
    // The walk's thread: listens to configuration changes, records visibly again and queues the
    // load; pending (SC_UNKNOWN when the load cannot be queued).
    CLStatusCode Start() override;
    // The walk's thread: stops listening, waits for a load in progress and empties memory; the
    // tables keep the history.
    CLStatusCode Stop() override;
    // The task thread: the load. Always true; the outcome is the ServiceResultEvent.
    bool ExecuteTask() override;

    // The clock the age limits read; null restores the system clock. The clock must outlive its use.
    void SetClock(const Clock* clock);

    // Any thread. Stores the entry with its destinations and SMS part, keeps it (ownership passes
    // in every case), announces it and writes its id; false with nothing stored or changed.
    bool AddEntry(HistoryEntry* entry, CLInt64& id);

    // Every destination's status, or the first one with this exact number (false when none has it).
    bool SetStatus(const CLInt64& id, HistoryEntry::Status status);
    bool SetStatus(const CLInt64& id, HistoryEntry::Status status, const CLString& number);
    bool SetRead(const CLInt64& id, bool read);
    // Every entry, hidden ones included; no event.
    bool MarkAllAsRead();
    // False for an entry without an SMS part of its own.
    bool UpdateDeliveryStatus(const CLInt64& id, HistoryEntry::SmsMessage::DeliveryStatus status,
                              const CLDateTime& time);
    bool UpdateSmsText(const CLInt64& id, const CLString& text);

    // Appends the ids of the visible entries that pass, in the order stored; true when the list is
    // not empty afterwards. The filter runs under the lock and must not call back.
    bool GetEntries(CLList<CLInt64>& ids, HistoryFilter& filter);
    bool GetEntries(CLList<CLInt64>& ids);
    // The entry, hidden or not, or null. Valid until the entry is deleted; use it at once.
    HistoryEntry* GetEntry(const CLInt64& id);
    // Whether any entry passes, hidden ones included.
    bool HasEntries(HistoryFilter& filter);
    // The first SMS entry with the reference whose from number agrees on the last seven units
    // (any number when `number` is empty), or null.
    HistoryEntry* GetSmsEntry(unsigned int reference, const CLString& number);

    bool DeleteEntry(const CLInt64& id);
    // The whole history; no event.
    bool DeleteAllEntries();
    // The group of the mask (bit 1 calls, bit 2 SMS, the low 8 bits all set the whole history); an
    // unknown bit answers false. Always announced with DeleteHistoryGroupEvent.
    bool DeleteAllEntries(unsigned int mask);
    // With the lock held: every call or SMS entry; no event.
    bool DeleteAllCallEntries();
    bool DeleteAllMessagesEntries();
    // With the lock held: the calls or SMS older than the cut-off (seconds since the epoch).
    bool DeleteAllCallEntries(long long cutOff);
    bool DeleteAllMessagesEntries(long long cutOff);

    // The task thread, before the load: keeps the newest rows within the row limit (none for a
    // limit of 0 or below).
    bool TruncateHistoryTables();
    // With the lock held: applies both age limits; with `announce` sends DeleteHistoryGroupEvent(255).
    void LoadHistorySettingsAndClearLogs(bool announce);
    // The cut-off of a retention value: the start of the local day of now minus its age.
    long long CalculateLogLimitTime(int value);
    // The GUI thread: a changed age limit is applied at once.
    void OnSettingsChanged(const CommunicatorEvent& event);

private:
    enum Kind
    {
        KIND_CALLS,
        KIND_MESSAGES,
    };

    // The rows of the three tables as the load read them.
    struct LoadedRows
    {
        CLList<CLObjectHashMap> entries;
        CLList<CLObjectHashMap> destinations;
        CLList<CLObjectHashMap> messages;
    };

    StorageManager* Storage() const;
    void SendEvent(const CommunicatorEvent& event);
    HistoryEntry* FindEntry(const CLInt64& id) const;
    bool LoadEntries(StorageManager& storage, LoadedRows& rows);
    void ClearEntries();
    bool StoreEntry(StorageManager& storage, HistoryEntry& entry, CLInt64& id);
    static bool UpdateStatus(StorageManager& storage, HistoryEntry& entry, HistoryEntry::Status status,
                             const CLString* number);
    // Runs `change` on the entry under the lock and, when it succeeded, announces the entry's update;
    // false for an unknown id, no storage or a failed change.
    bool ChangeEntry(const CLInt64& id, const std::function<bool(HistoryEntry&, StorageManager&)>& change);
    // The same over the entry's own SMS part; false when it has none.
    bool ChangeSmsPart(const CLInt64& id,
                       const std::function<bool(HistoryEntry::SmsMessage&, StorageManager&)>& change);
    // Row deletions, inside a transaction the caller holds.
    bool DeleteKindRows(StorageManager& storage, Kind kind);
    bool DeleteIdRows(StorageManager& storage, const CLObjectList& ids, bool withSms);
    // Memory, after the rows are gone.
    void DropEntries(Kind kind, bool all, long long cutOff);
    bool DeleteKind(Kind kind);
    bool DeleteOlder(Kind kind, long long cutOff);
    void ApplyRetention(Properties::Property property, bool& flag, Kind kind);

    CLGenericHashMap<CLInt64, HistoryEntry> m_entries;
    CLList<HistoryEntry> m_list;
    CLMutex m_mutex;
    bool m_callHistory = true;
    bool m_smsHistory = true;
    std::atomic<const Clock*> m_clock{nullptr};
    std::atomic<bool> m_listening{false};
};
