#include "SmsMessagingEvents.h"

#include "CLInteger.h"

namespace
{
constexpr int statusKey = 0;
const unsigned char reportTypeId[16] = {0x3b, 0x65, 0xed, 0x22, 0xbb, 0xc0, 0x11, 0xae,
                                        0x9c, 0x41, 0xa8, 0x10, 0x25, 0xc0, 0x9a, 0x66};
} // namespace

const CommunicatorEventType SmsMessageSendReportReceivedEvent::EventType(reportTypeId);

SmsMessageSendReportReceivedEvent::SmsMessageSendReportReceivedEvent(Status status)
    : SmsMessagingEvent(EventType)
{
    PutData(statusKey, new CLInteger(status));
}

int SmsMessageSendReportReceivedEvent::GetSendStatus(const CommunicatorEvent& event)
{
    return event.GetInteger(statusKey, 0);
}
