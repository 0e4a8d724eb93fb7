#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "Communicator.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

// What the tests of the call screens share: an operator file of the company that offers the
// user's own contacts, contacts to store, and what the core recorded.
namespace CallsTestSupport
{

// One operating company with the user's own contacts and the call-pickup codes "*11" and "*12".
inline std::string OperatorXml(const std::string& company)
{
    return "<operators><operator id=\"" + company +
           "\" name=\"Test\" language=\"en_GB\" config=\"local\" default=\"true\">"
           "<sipconfig><sipprops><domain>sip.test</domain></sipprops></sipconfig>"
           "<localcontactlist>true</localcontactlist>"
           "<facs><pickup-my-call>*11</pickup-my-call><pickup-group-call>*12</pickup-group-call></facs>"
           "</operator></operators>";
}

// A new contact with these names and one number, preferred for calls.
inline CLContact Person(const QString& first, const QString& last, const QString& number)
{
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, first);
    name.setValue(CLContactName::FieldLastName, last);
    contact.saveDetail(&name);
    CLContactPhoneNumber phone;
    phone.setType(CLContactPhoneNumber::TYPE_FIXED, QString());
    phone.setValue(CLContactPhoneNumber::FieldNumber, number);
    contact.saveDetail(&phone);
    contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    return contact;
}

// The error log's entries as (action, code), oldest first.
inline std::vector<std::pair<int, long long>> ErrorLog(Communicator& core)
{
    std::vector<std::pair<int, long long>> found;
    CLList<ErrorLogEntry> entries;
    core.ErrorLog()->GetErrorLogList(entries, CLDateTime());
    CLListIterator<ErrorLogEntry> it(entries);
    while (const ErrorLogEntry* entry = it.Next())
        found.insert(found.begin(), {entry->GetPerformedAction(), entry->GetCode()});
    return found;
}

// One call of the history.
struct HistoryRecord
{
    QString number;
    QString name;
    bool incoming = false;
    int duration = 0;
    int termination = 0;
    QString transferredTo;
};

// The history's calls, oldest first.
inline std::vector<HistoryRecord> History(Communicator& core)
{
    std::vector<HistoryRecord> records;
    CLList<CLInt64> ids;
    core.History()->GetEntries(ids);
    CLListIterator<CLInt64> it(ids);
    while (const CLInt64* id = it.Next())
    {
        const HistoryEntry* entry = core.History()->GetEntry(*id);
        if (entry == nullptr)
            continue;
        records.push_back({entry->GetFromNumber().ToQStringExact(), entry->GetFromName().ToQStringExact(),
                           entry->IsIncoming(), int(entry->GetDuration()), int(entry->GetTerminationReason()),
                           entry->GetTransferredTo().ToQStringExact()});
    }
    return records;
}

inline int HistoryEntries(Communicator& core)
{
    return int(History(core).size());
}

} // namespace CallsTestSupport
