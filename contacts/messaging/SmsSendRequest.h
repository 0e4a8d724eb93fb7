#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "SmsMessagingEvents.h"

// One SMS being sent: its addresses and text, when it was sent, the service's number for it, the
// index of the part being submitted (also the number of parts already accepted), its reported
// status and, for a concatenated message, one upper-case hexadecimal fragment per part.
class SmsSendRequest
{
public:
    SmsSendRequest() = default;
    ~SmsSendRequest() { m_fragments.Clear(); }
    SmsSendRequest(const SmsSendRequest&) = delete;
    SmsSendRequest& operator=(const SmsSendRequest&) = delete;

    void SetSourceAddress(const CLString& address) { m_sourceAddress = address; }
    void SetDestinationAddress(const CLString& address) { m_destinationAddress = address; }
    void SetMessage(const CLString& message) { m_message = message; }
    void SetSendTime(const CLDateTime& time) { m_sendTime = time; }
    void SetSmsMessageId(const CLInteger& id) { m_messageId = id; }
    void SetSmsPartNumber(const CLInteger& part) { m_partNumber = part; }
    void SetStatus(SmsMessageSendReportReceivedEvent::Status status) { m_status = status; }
    const CLString& GetSourceAddress() const { return m_sourceAddress; }
    const CLString& GetDestinationAddress() const { return m_destinationAddress; }
    const CLString& GetMessage() const { return m_message; }
    const CLDateTime& GetSendTime() const { return m_sendTime; }
    const CLInteger& GetSmsMessageId() const { return m_messageId; }
    const CLInteger& GetSmsPartNumber() const { return m_partNumber; }
    SmsMessageSendReportReceivedEvent::Status GetStatus() const { return m_status; }

    // Takes ownership.
    void AddFragment(CLString* fragment) { m_fragments.Add(fragment); }
    // Null beyond the last.
    const CLString* GetFragment(int index) const
    {
        return index >= 0 && index < m_fragments.Count() ? m_fragments.Get(index) : nullptr;
    }
    int GetSmsTotalPartsNumber() const { return m_fragments.IsEmpty() ? 1 : m_fragments.Count(); }
    bool IsMultipart() const { return !m_fragments.IsEmpty(); }

private:
    CLString m_sourceAddress;
    CLString m_destinationAddress;
    CLString m_message;
    CLDateTime m_sendTime;
    CLInteger m_messageId;
    CLInteger m_partNumber;
    SmsMessageSendReportReceivedEvent::Status m_status = SmsMessageSendReportReceivedEvent::STATUS_NONE;
    CLList<CLString> m_fragments;
};
