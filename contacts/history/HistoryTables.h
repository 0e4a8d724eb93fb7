#pragma once

#include "CLInt64.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLString.h"
#include "HistoryEntry.h"

class CLObject;

// How history entries, destinations and SMS parts become rows of the tables History,
// HISTORY_DEST and HISTORY_SMS and back. Row ids, times, the duration and the message reference
// are written as 64-bit integers, times in whole seconds; either integer box is read back. Texts
// are written in the callers' form and, since the store reads code points back, turned into that
// form again when read.
namespace HistoryTables
{

extern const wchar_t* const ID;
extern const wchar_t* const HISTORY_ID;
extern const wchar_t* const TYPE;
extern const wchar_t* const ENTRY_TIME;
extern const wchar_t* const IS_READ;
extern const wchar_t* const STATUS;
extern const wchar_t* const STATUS_TIME;
extern const wchar_t* const DELIVERY_REPORT;
extern const wchar_t* const DELIVERY_TIME;
extern const wchar_t* const MESSAGE_TEXT;

// The columns read at load, per table.
void EntryColumns(CLList<CLString>& columns);
void DestinationColumns(CLList<CLString>& columns);
void SmsColumns(CLList<CLString>& columns);

// The rows inserted when an entry is added (without their own ID).
void EntryRow(const HistoryEntry& entry, CLObjectHashMap& row);
void DestinationRow(const CLInt64& historyId, const HistoryEntry::Destination& destination,
                    CLObjectHashMap& row);
void SmsRow(const CLInt64& historyId, const HistoryEntry::SmsMessage& message, CLObjectHashMap& row);

// A new entry (the caller owns it) from a History row; null when the row has no usable id.
HistoryEntry* EntryFromRow(const CLObjectHashMap& row);
// A new destination from a HISTORY_DEST row and its entry's id; null when a column is missing.
HistoryEntry::Destination* DestinationFromRow(const CLObjectHashMap& row, CLInt64& historyId);
// A new SMS part from a HISTORY_SMS row and its entry's id; null without ids.
HistoryEntry::SmsMessage* SmsFromRow(const CLObjectHashMap& row, CLInt64& historyId);

// The stored text of a termination reason: empty for 0 and unknown values, the reason's name, or
// "TRANSFERRED" followed directly by the number for 7.
CLString TerminationReasonText(HistoryEntry::TerminationReason reason, const CLString& transferredTo);
// Reads the stored text back into the entry's reason and transferred-to number; a missing value
// leaves both unchanged.
void ReadTerminationReason(const CLObject* value, HistoryEntry& entry);

// A text read back from the store in the callers' form.
CLString CallersText(const CLObject* value);

} // namespace HistoryTables
