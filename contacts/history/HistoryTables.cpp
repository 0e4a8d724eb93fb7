#include "HistoryTables.h"

#include "CLInt64.h"
#include "CLInteger.h"
#include "CLStoreRow.h"

namespace HistoryTables
{

const wchar_t* const ID = L"ID";
const wchar_t* const HISTORY_ID = L"HISTORY_ID";
const wchar_t* const TYPE = L"TYPE";
const wchar_t* const ENTRY_TIME = L"ENTRY_TIME";
const wchar_t* const IS_READ = L"IS_READ";
const wchar_t* const STATUS = L"STATUS";
const wchar_t* const STATUS_TIME = L"STATUS_TIME";
const wchar_t* const DELIVERY_REPORT = L"DELIVERY_REPORT";
const wchar_t* const DELIVERY_TIME = L"DELIVERY_TIME";
const wchar_t* const MESSAGE_TEXT = L"MESSAGE_TEXT";

namespace
{

const wchar_t* const FROM_ID = L"FROM_ID";
const wchar_t* const FROM_NAME = L"FROM_NAME";
const wchar_t* const FROM_NUMBER = L"FROM_NUMBER";
const wchar_t* const INCOMING = L"INCOMING";
const wchar_t* const DURATION = L"DURATION";
const wchar_t* const TERM_REASON = L"TERM_REASON";
const wchar_t* const DEST_ID = L"DEST_ID";
const wchar_t* const DEST_NAME = L"DEST_NAME";
const wchar_t* const DEST_NUMBER = L"DEST_NUMBER";
const wchar_t* const BILLED = L"BILLED";
const wchar_t* const REFERENCE = L"REFERENCE";
const wchar_t* const SMS_REFERENCE = L"SMS_REFERENCE";

// The column names as map keys, made once: a row is looked up by CLString.
const CLString keyId(ID);
const CLString keyHistoryId(HISTORY_ID);
const CLString keyFromName(FROM_NAME);
const CLString keyFromNumber(FROM_NUMBER);
const CLString keyIncoming(INCOMING);
const CLString keyIsRead(IS_READ);
const CLString keyType(TYPE);
const CLString keyEntryTime(ENTRY_TIME);
const CLString keyDuration(DURATION);
const CLString keyTermReason(TERM_REASON);
const CLString keyDestName(DEST_NAME);
const CLString keyDestNumber(DEST_NUMBER);
const CLString keyStatus(STATUS);
const CLString keyStatusTime(STATUS_TIME);
const CLString keyBilled(BILLED);
const CLString keyReference(REFERENCE);
const CLString keySmsReference(SMS_REFERENCE);
const CLString keyDeliveryReport(DELIVERY_REPORT);
const CLString keyDeliveryTime(DELIVERY_TIME);
const CLString keyMessageText(MESSAGE_TEXT);

struct ReasonName
{
    const wchar_t* name;
    HistoryEntry::TerminationReason reason;
};

// Tried in this order as prefixes when a stored text is read.
const ReasonName reasonNames[] = {
    {L"ABANDONED", HistoryEntry::ABANDONED},
    {L"ANSWERED_ELSEWHERE", HistoryEntry::ANSWERED_ELSEWHERE},
    {L"BUSY", HistoryEntry::BUSY},
    {L"ERROR", HistoryEntry::ERROR},
    {L"IGNORED", HistoryEntry::IGNORED},
    {L"PARKED", HistoryEntry::PARKED},
    {L"TRANSFERRED", HistoryEntry::TRANSFERRED},
};

long long Seconds(const CLDateTime& time)
{
    return time.GetTimeSeconds();
}

CLDateTime FromSeconds(long long seconds)
{
    CLDateTime time;
    time.SetTimeSeconds(seconds);
    return time;
}

// A row id of either integer box.
bool IdOf(const CLObject* value, CLInt64& id)
{
    long long number = 0;
    if (!CLStoreRow::Integer(value, number))
        return false;
    id.SetValue(number);
    return true;
}

} // namespace

void EntryColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(
        columns, {ID, FROM_NAME, FROM_NUMBER, INCOMING, IS_READ, TYPE, ENTRY_TIME, DURATION, TERM_REASON});
}

void DestinationColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(columns, {ID, HISTORY_ID, DEST_NAME, DEST_NUMBER, STATUS, STATUS_TIME, BILLED});
}

void SmsColumns(CLList<CLString>& columns)
{
    CLStoreRow::AddColumns(
        columns, {ID, HISTORY_ID, REFERENCE, SMS_REFERENCE, DELIVERY_REPORT, DELIVERY_TIME, MESSAGE_TEXT});
}

void EntryRow(const HistoryEntry& entry, CLObjectHashMap& row)
{
    row.Put(IS_READ, new CLInteger(entry.IsRead() ? 1 : 0));
    row.Put(INCOMING, new CLInteger(entry.IsIncoming() ? 1 : 0));
    row.Put(FROM_ID, new CLInteger(-1));
    row.Put(FROM_NAME, new CLString(entry.GetFromName()));
    row.Put(FROM_NUMBER, new CLString(entry.GetFromNumber()));
    row.Put(TYPE, new CLInteger(entry.GetType()));
    row.Put(ENTRY_TIME, new CLInt64(Seconds(entry.GetTime())));
    row.Put(DURATION, new CLInt64(entry.GetDuration()));
    row.Put(TERM_REASON,
            new CLString(TerminationReasonText(entry.GetTerminationReason(), entry.GetTransferredTo())));
}

void DestinationRow(const CLInt64& historyId, const HistoryEntry::Destination& destination,
                    CLObjectHashMap& row)
{
    row.Put(HISTORY_ID, new CLInt64(historyId));
    row.Put(DEST_ID, new CLInteger(-1));
    row.Put(DEST_NAME, new CLString(destination.GetDestinationName()));
    row.Put(DEST_NUMBER, new CLString(destination.GetDestinationNumber()));
    row.Put(STATUS, new CLInteger(destination.GetStatus()));
    row.Put(STATUS_TIME, new CLInt64(Seconds(destination.GetStatusTime())));
    row.Put(BILLED, new CLInteger(destination.IsBilled() ? 1 : 0));
}

void SmsRow(const CLInt64& historyId, const HistoryEntry::SmsMessage& message, CLObjectHashMap& row)
{
    row.Put(HISTORY_ID, new CLInt64(historyId));
    row.Put(REFERENCE, new CLInt64(message.GetReference()));
    row.Put(SMS_REFERENCE, new CLInteger(message.GetSmsReference()));
    row.Put(DELIVERY_REPORT, new CLInteger(message.GetReport()));
    row.Put(DELIVERY_TIME, new CLInt64(Seconds(message.GetDeliveryTime())));
    row.Put(MESSAGE_TEXT, new CLString(message.GetText()));
}

HistoryEntry* EntryFromRow(const CLObjectHashMap& row)
{
    CLInt64 id;
    if (!IdOf(row.Get(keyId), id))
        return nullptr;
    long long incoming = 0, read = 0, type = 0, time = 0, duration = 0;
    CLStoreRow::Integer(row.Get(keyIncoming), incoming);
    CLStoreRow::Integer(row.Get(keyIsRead), read);
    CLStoreRow::Integer(row.Get(keyType), type);
    CLStoreRow::Integer(row.Get(keyEntryTime), time);
    CLStoreRow::Integer(row.Get(keyDuration), duration);
    auto* entry = new HistoryEntry(CallersText(row.Get(keyFromNumber)), CallersText(row.Get(keyFromName)),
                                   static_cast<HistoryEntry::Type>(type), incoming != 0);
    entry->SetId(id);
    entry->SetRead(read != 0);
    entry->SetTime(FromSeconds(time));
    entry->SetDuration(static_cast<unsigned int>(duration));
    ReadTerminationReason(row.Get(keyTermReason), *entry);
    return entry;
}

HistoryEntry::Destination* DestinationFromRow(const CLObjectHashMap& row, CLInt64& historyId)
{
    CLInt64 id;
    long long status = 0, statusTime = 0, billed = 0;
    if (!IdOf(row.Get(keyId), id) || !IdOf(row.Get(keyHistoryId), historyId) ||
        row.Get(keyDestName) == nullptr || row.Get(keyDestNumber) == nullptr ||
        !CLStoreRow::Integer(row.Get(keyStatus), status) ||
        !CLStoreRow::Integer(row.Get(keyStatusTime), statusTime) ||
        !CLStoreRow::Integer(row.Get(keyBilled), billed))
        return nullptr;
    auto* destination =
        new HistoryEntry::Destination(CallersText(row.Get(keyDestName)), CallersText(row.Get(keyDestNumber)));
    destination->SetId(id);
    destination->SetStatus(static_cast<HistoryEntry::Status>(status));
    destination->SetStatusTime(FromSeconds(statusTime));
    destination->SetBilled(billed != 0);
    return destination;
}

HistoryEntry::SmsMessage* SmsFromRow(const CLObjectHashMap& row, CLInt64& historyId)
{
    CLInt64 id;
    if (!IdOf(row.Get(keyId), id) || !IdOf(row.Get(keyHistoryId), historyId))
        return nullptr;
    long long reference = 0, smsReference = 0, report = 0, deliveryTime = 0;
    CLStoreRow::Integer(row.Get(keyReference), reference);
    CLStoreRow::Integer(row.Get(keySmsReference), smsReference);
    CLStoreRow::Integer(row.Get(keyDeliveryReport), report);
    CLStoreRow::Integer(row.Get(keyDeliveryTime), deliveryTime);
    auto* message = new HistoryEntry::SmsMessage;
    message->SetId(id);
    message->SetReference(static_cast<unsigned int>(reference));
    message->SetSmsReference(static_cast<unsigned char>(smsReference));
    message->SetReport(static_cast<int>(report));
    message->SetDeliveryTime(FromSeconds(deliveryTime));
    if (row.Get(keyMessageText) != nullptr)
        message->SetText(CallersText(row.Get(keyMessageText)));
    return message;
}

CLString TerminationReasonText(HistoryEntry::TerminationReason reason, const CLString& transferredTo)
{
    if (reason == HistoryEntry::TRANSFERRED)
    {
        CLString text(L"TRANSFERRED");
        text += transferredTo;
        return text;
    }
    for (const ReasonName& name : reasonNames)
    {
        if (name.reason == reason)
            return CLString(name.name);
    }
    return CLString();
}

void ReadTerminationReason(const CLObject* value, HistoryEntry& entry)
{
    if (value == nullptr)
        return;
    const CLString text = CallersText(value);
    HistoryEntry::TerminationReason reason = HistoryEntry::NONE;
    CLString transferredTo;
    for (const ReasonName& name : reasonNames)
    {
        if (!text.StartsWith(name.name))
            continue;
        reason = name.reason;
        if (reason == HistoryEntry::TRANSFERRED)
        {
            const unsigned long prefix = CLFixedString::CharLength(name.name);
            transferredTo = text.GetSubString(prefix, text.Length() - prefix);
        }
        break;
    }
    entry.SetTerminationReason(reason);
    entry.SetTransferredTo(transferredTo);
}

CLString CallersText(const CLObject* value)
{
    const auto* text = dynamic_cast<const CLFixedString*>(value);
    if (text == nullptr)
        return CLString();
    // ASCII reads the same as code points and as UTF-8 bytes.
    const wchar_t* units = text->ToUnicode();
    for (unsigned long i = 0; i < text->Length(); ++i)
    {
        if (static_cast<unsigned long>(units[i]) >= 0x80)
            return CLString(text->ToQString());
    }
    return CLString(*text);
}

} // namespace HistoryTables
