#pragma once

#include "CLDateTime.h"
#include "CLInt64.h"
#include "CLList.h"
#include "CLString.h"

// One call or SMS of the history: who it was with, when, how it ended, its destinations (one per
// target number, each with its own delivery status) and, for an SMS, its SMS part. The ids of the
// entry, its destinations and its SMS part are the 64-bit ids of their rows. Plain values;
// an entry owns its destinations and its SMS part. Not thread-safe: the history service guards
// the entries it holds with its own lock.
class HistoryEntry
{
public:
    // The low 8 bits are the kind: 1 a call, 2 an SMS; the calls services mark calls of queues and
    // of the park with flags above them.
    typedef int Type;
    enum TypeValue
    {
        TYPE_CALL = 1,
        TYPE_SMS = 2,
        TYPE_CALL_PICKED_UP = 0x101,
        TYPE_CALL_MONITORED_QUEUE = 0x201,
        TYPE_CALL_UNMONITORED_QUEUE = 0x401,
    };
    static constexpr int KIND_MASK = 0xFF;

    enum TerminationReason
    {
        NONE = 0,
        ANSWERED_ELSEWHERE = 1,
        BUSY = 2,
        IGNORED = 3,
        ABANDONED = 4,
        ERROR = 5,
        PARKED = 6,
        TRANSFERRED = 7,
    };

    // The delivery status of one destination; for a call, SENT means missed.
    enum Status
    {
        STATUS_PENDING = 0,
        STATUS_SENT = 1,
        STATUS_RECEIVED = 2,
        STATUS_FAILED = 3,
    };

    class Destination
    {
    public:
        // Status pending, status time now, billed.
        Destination(const CLString& name, const CLString& number);
        Destination(const Destination& other) = default;
        Destination& operator=(const Destination& other) = default;

        const CLInt64& GetId() const { return m_id; }
        void SetId(const CLInt64& id) { m_id = id; }
        const CLString& GetDestinationName() const { return m_name; }
        void SetDestinationName(const CLString& name) { m_name = name; }
        const CLString& GetDestinationNumber() const { return m_number; }
        void SetDestinationNumber(const CLString& number) { m_number = number; }
        Status GetStatus() const { return m_status; }
        // Also moves the status time to now.
        void SetStatus(Status status);
        const CLDateTime& GetStatusTime() const { return m_statusTime; }
        void SetStatusTime(const CLDateTime& time) { m_statusTime = time; }
        bool IsBilled() const { return m_billed; }
        void SetBilled(bool billed) { m_billed = billed; }

    private:
        CLInt64 m_id;
        CLString m_name;
        CLString m_number;
        Status m_status = STATUS_PENDING;
        CLDateTime m_statusTime;
        bool m_billed = true;
    };

    class SmsMessage
    {
    public:
        // The sender of a delivery report chooses the values; the history stores the number as it is.
        typedef int DeliveryStatus;

        SmsMessage() = default;

        const CLInt64& GetId() const { return m_id; }
        void SetId(const CLInt64& id) { m_id = id; }
        const CLString& GetText() const { return m_text; }
        void SetText(const CLString& text) { m_text = text; }
        int GetReport() const { return m_report; }
        void SetReport(int report) { m_report = report; }
        unsigned int GetReference() const { return m_reference; }
        void SetReference(unsigned int reference) { m_reference = reference; }
        unsigned char GetSmsReference() const { return m_smsReference; }
        void SetSmsReference(unsigned char reference) { m_smsReference = reference; }
        const CLDateTime& GetDeliveryTime() const { return m_deliveryTime; }
        void SetDeliveryTime(const CLDateTime& time) { m_deliveryTime = time; }

    private:
        CLInt64 m_id;
        CLString m_text;
        int m_report = 0;
        unsigned int m_reference = 0;
        unsigned char m_smsReference = 0;
        CLDateTime m_deliveryTime;
    };

    // Unread, visible, time now, no destinations and no SMS part.
    HistoryEntry(const CLString& fromNumber, const CLString& fromName, Type type, bool incoming);
    // Everything empty or 0, time the epoch.
    HistoryEntry();
    HistoryEntry(const HistoryEntry& other);
    HistoryEntry& operator=(const HistoryEntry& other);
    ~HistoryEntry();

    CLInt64& GetId() { return m_id; }
    const CLInt64& GetId() const { return m_id; }
    void SetId(const CLInt64& id) { m_id = id; }
    bool IsRead() const { return m_read; }
    void SetRead(bool read) { m_read = read; }
    bool IsIncoming() const { return m_incoming; }
    void SetIncoming(bool incoming) { m_incoming = incoming; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    const CLString& GetFromName() const { return m_fromName; }
    void SetFromName(const CLString& name) { m_fromName = name; }
    const CLString& GetFromNumber() const { return m_fromNumber; }
    void SetFromNumber(const CLString& number) { m_fromNumber = number; }
    Type GetType() const { return m_type; }
    void SetType(const Type& type) { m_type = type; }
    // Whether the low 8 bits of the type say call.
    bool IsCall() const { return (m_type & KIND_MASK) == TYPE_CALL; }

    const CLList<Destination>& GetDestinations() const { return m_destinations; }
    // Replaces the destinations by copies of the given ones, in their order.
    void SetDestinations(const CLList<Destination>& destinations);
    // Appends the destination and takes ownership of it.
    void AddDestination(Destination* destination);

    const CLDateTime& GetTime() const { return m_time; }
    void SetTime(const CLDateTime& time) { m_time = time; }
    unsigned int GetDuration() const { return m_duration; }
    void SetDuration(unsigned int seconds) { m_duration = seconds; }
    TerminationReason GetTerminationReason() const { return m_terminationReason; }
    void SetTerminationReason(TerminationReason reason) { m_terminationReason = reason; }

    // The entry's SMS part, or a shared read-only default part (never to be deleted) when it has none.
    const SmsMessage* GetSmsMessage() const;
    // The entry's own SMS part or null.
    SmsMessage* GetOwnSmsMessage() { return m_sms; }
    const SmsMessage* GetOwnSmsMessage() const { return m_sms; }
    // Deletes the part held and takes ownership of the given one; null clears the part.
    void SetSmsMessage(SmsMessage* message);

    const CLString& GetTransferredTo() const { return m_transferredTo; }
    void SetTransferredTo(const CLString& number) { m_transferredTo = number; }

private:
    void CopyFrom(const HistoryEntry& other);

    CLInt64 m_id;
    bool m_read = false;
    bool m_incoming = false;
    bool m_visible = true;
    CLString m_fromName;
    CLString m_fromNumber;
    Type m_type = 0;
    CLList<Destination> m_destinations;
    CLDateTime m_time;
    unsigned int m_duration = 0;
    TerminationReason m_terminationReason = NONE;
    SmsMessage* m_sms = nullptr;
    CLString m_transferredTo;
};
