#pragma once

#include "zsua.h"

// The listeners that the SIP coordinator forwards the SIP user agent's callbacks to. Each is
// called on the SIP layer's threads and looks after its own thread safety.

namespace Connection
{
class StateCallback
{
public:
    // Registration state; event thread.
    virtual void OnConnectionState(zsua_connection_state state, int lastStatus, const void* userData) = 0;
    virtual ~StateCallback() = default;
};
} // namespace Connection

namespace Call
{
class StateCallback
{
public:
    // The answer mode of an incoming call: 1 ring, 2 answer at once, anything else refuse.
    virtual int EvalAnswerMode(int line, const wchar_t* referenceToken) = 0;
    virtual void OnCallState(int line, zsua_call_state state, zsua_call_direction direction,
                             const wchar_t* remote, const wchar_t* huntGroupTrigger, int lastStatus,
                             void* callUserData) = 0;
    virtual void OnCallTransferState(int line, int status, bool final) = 0;
    virtual void OnCallsQueueState(int queueId) = 0;
    virtual void OnCallParkState() = 0;
    virtual ~StateCallback() = default;
};
} // namespace Call

namespace DialogInfo
{
class DialogInfoCallback
{
public:
    virtual void OnDialogInfo(zsua_dialog_state state, bool terminated, void* userData) = 0;
    virtual ~DialogInfoCallback() = default;
};
} // namespace DialogInfo

namespace AddressResolver
{
class AddressResolverCallback
{
public:
    // The answer to one posted A query; the texts are valid only during the call.
    virtual void OnAddressResolved(zsua_boolean success, const wchar_t** addresses, unsigned count) = 0;
    virtual ~AddressResolverCallback() = default;
};
} // namespace AddressResolver

namespace MessageWaitingIndication
{
class MwiCallback
{
public:
    virtual void OnUnsolicitedMwi(const wchar_t* body) = 0;

protected:
    ~MwiCallback() = default;
};
} // namespace MessageWaitingIndication

namespace CallReport
{
class CallReportCallback
{
public:
    virtual void OnCallReport(int line, const wchar_t* reportFile, const void* userData) = 0;

protected:
    ~CallReportCallback() = default;
};
} // namespace CallReport

namespace Notify
{
class NotifyCallback
{
public:
    virtual void OnNotify(const wchar_t* body, zsua_boolean last) = 0;

protected:
    ~NotifyCallback() = default;
};
} // namespace Notify
