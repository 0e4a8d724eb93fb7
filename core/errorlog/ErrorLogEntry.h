#pragma once

#include "CLDateTime.h"
#include "CLObject.h"
#include "CLString.h"

// One user-visible failure (or information) record: what the user did, when, the failure code
// and whether the user has seen it. Only time, action, code and read flag are stored; the
// description travels only in the event that announces the entry.
class ErrorLogEntry : public CLObject
{
public:
    // The user operations that report failures. Any int is a value of the type, so that an action
    // read back from the table, or one this program does not know, stays well defined.
    enum PerformedAction : int
    {
        ACTION_NONE = 0,
        ACTION_MAKE_CALL = 2,
        ACTION_SEND_DTMF = 3,
        ACTION_ANSWER_CALL = 4,
        ACTION_HANGUP_CALL = 5,
        ACTION_HOLD_CALL = 6,
        ACTION_RESUME_CALL = 7,
        ACTION_BLIND_TRANSFER = 8,
        ACTION_ASSISTED_TRANSFER = 9,
        ACTION_PARK_CALL = 10,
        ACTION_START_CONFERENCE = 11,
        ACTION_REMOVE_FROM_CONFERENCE = 12,
        ACTION_START_CALL_REPORT = 13,
        ACTION_STOP_CALL_REPORT = 14,
        ACTION_SEND_CALL_REPORT = 15,
        ACTION_ACTIVATE_QUEUE_MONITORING = 16,
        ACTION_DEACTIVATE_QUEUE_MONITORING = 17,
        ACTION_SET_SPEAKER = 18,
        ACTION_GET_SPEAKER = 19,
        ACTION_LIST_SPEAKERS = 20,
        ACTION_SET_SPEAKER_VOLUME = 21,
        ACTION_GET_SPEAKER_VOLUME = 22,
        ACTION_MUTE_SPEAKERS = 24,
        ACTION_UNMUTE_SPEAKERS = 25,
        ACTION_START_SPEAKER_TEST = 26,
        ACTION_STOP_SPEAKER_TEST = 27,
        ACTION_SET_MICROPHONE = 28,
        ACTION_GET_MICROPHONE = 29,
        ACTION_LIST_MICROPHONES = 30,
        ACTION_SET_MICROPHONE_VOLUME = 31,
        ACTION_GET_MICROPHONE_VOLUME = 32,
        ACTION_MUTE_MICROPHONE = 33,
        ACTION_UNMUTE_MICROPHONE = 34,
        ACTION_START_AUDIO_LOOPBACK = 35,
        ACTION_STOP_AUDIO_LOOPBACK = 36,
        ACTION_ENABLE_HEADSET = 37,
        ACTION_IMPORT_CSV_CONTACTS = 39,
        ACTION_ACCESS_DIRECTORY = 43,
        ACTION_DELETE_ALL_HISTORY = 45,
        ACTION_CALL_FEATURES = 46,
    };

    // Empty description, time 0, action 0, code 0, not read.
    ErrorLogEntry() = default;
    ErrorLogEntry(const CLString& description, const CLDateTime& time, PerformedAction action, long long code,
                  bool read);
    ErrorLogEntry(const ErrorLogEntry& other) = default;
    ErrorLogEntry& operator=(const ErrorLogEntry& other) = default;
    ~ErrorLogEntry() override;

    const CLString& GetDescription() const { return m_description; }
    const CLDateTime& GetTime() const { return m_time; }
    PerformedAction GetPerformedAction() const { return m_action; }
    long long GetCode() const { return m_code; }
    bool IsRead() const { return m_read; }

    // Another entry with the same fields.
    bool operator==(const CLObject& other) const override;
    using CLObject::operator!=;
    int HashCode() const override;

private:
    CLString m_description;
    CLDateTime m_time;
    PerformedAction m_action = ACTION_NONE;
    long long m_code = 0;
    bool m_read = false;
};
