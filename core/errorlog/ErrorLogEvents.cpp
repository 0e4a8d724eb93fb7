#include "ErrorLogEvents.h"

#include "CLBoolean.h"

namespace
{

const unsigned char addEntryTypeId[16] = {0x6c, 0x1e, 0x92, 0x47, 0xb3, 0x0d, 0x4f, 0x85,
                                          0xa1, 0x7e, 0x3c, 0x58, 0xd4, 0x29, 0x06, 0xbb};
const unsigned char updateEntriesTypeId[16] = {0x0b, 0xe5, 0x4a, 0x73, 0x8f, 0x21, 0x46, 0xd6,
                                               0x93, 0x5c, 0x7a, 0x10, 0xe8, 0x4f, 0xc2, 0x37};

enum Keys
{
    KEY_SUCCESS = 0,
    KEY_ENTRY = 1,
};

} // namespace

const CommunicatorEventType AddErrorLogEntryEvent::EventType(addEntryTypeId);
const CommunicatorEventType UpdateErrorLogEntriesEvent::EventType(updateEntriesTypeId);

bool ErrorLogEvent::IsSuccess(const CommunicatorEvent& event)
{
    const auto* success = event.GetDataAs<CLBoolean>(KEY_SUCCESS);
    return success != nullptr && static_cast<bool>(*success);
}

void ErrorLogEvent::SetSuccess(bool success)
{
    PutData(KEY_SUCCESS, new CLBoolean(success));
}

AddErrorLogEntryEvent::AddErrorLogEntryEvent(const ErrorLogEntry& entry) : ErrorLogEvent(EventType)
{
    PutData(KEY_ENTRY, new ErrorLogEntry(entry));
}

ErrorLogEntry AddErrorLogEntryEvent::GetErrorEntry(const CommunicatorEvent& event)
{
    const auto* entry = event.GetDataAs<ErrorLogEntry>(KEY_ENTRY);
    return entry != nullptr ? *entry : ErrorLogEntry();
}

UpdateErrorLogEntriesEvent::UpdateErrorLogEntriesEvent() : ErrorLogEvent(EventType) {}
