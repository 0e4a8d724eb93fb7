#include "HistoryEvents.h"

namespace
{

constexpr int historyIdKey = 1;
constexpr int filterKey = 0;

const unsigned char addTypeId[16] = {0x1f, 0x2f, 0x3f, 0x4f, 0x55, 0x51, 0x4d, 0x05,
                                     0xa3, 0xc9, 0xcc, 0xc7, 0x93, 0xe1, 0xf2, 0x32};
const unsigned char deleteTypeId[16] = {0x1f, 0x2f, 0x3f, 0x4f, 0x55, 0x52, 0x4d, 0x05,
                                        0xa3, 0xc9, 0xcc, 0xc7, 0x93, 0xe1, 0xf2, 0x32};
const unsigned char updateTypeId[16] = {0x1f, 0x2f, 0x3f, 0x4f, 0x55, 0x53, 0x4d, 0x05,
                                        0xa3, 0xc9, 0xcc, 0xc7, 0x93, 0xe1, 0xf2, 0x32};
const unsigned char groupTypeId[16] = {0x1f, 0x2f, 0x3f, 0x4f, 0x55, 0x54, 0x4d, 0x05,
                                       0xa3, 0xc9, 0xcc, 0xc7, 0x93, 0xe1, 0xf2, 0x32};

} // namespace

const CommunicatorEventType AddHistoryEvent::EventType(addTypeId);
const CommunicatorEventType DeleteHistoryEvent::EventType(deleteTypeId);
const CommunicatorEventType UpdateHistoryEvent::EventType(updateTypeId);
const CommunicatorEventType DeleteHistoryGroupEvent::EventType(groupTypeId);

void HistoryEvent::SetHistoryId(const CLInt64& id) const
{
    // The payload is shared by all copies and not part of the event's own state.
    const_cast<HistoryEvent*>(this)->PutData(historyIdKey, new CLInt64(id));
}

CLInt64 HistoryEvent::GetHistoryId(const CommunicatorEvent& event)
{
    const CLInt64* id = event.GetDataAs<CLInt64>(historyIdKey);
    return id != nullptr ? *id : CLInt64();
}

DeleteHistoryGroupEvent::DeleteHistoryGroupEvent(CLInteger filter) : CommunicatorEvent(EventType)
{
    PutData(filterKey, new CLInteger(filter));
}

int DeleteHistoryGroupEvent::GetFilter(const CommunicatorEvent& event)
{
    return event.GetInteger(filterKey, 0);
}
