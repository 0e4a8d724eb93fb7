#pragma once

// The private part of the SIP-based calls service: the line records, the deferred operations and
// the listener that the SIP layer's callbacks reach. Included by the service's own sources only.

#include "CLGenericHashMap.h"
#include "CallInfo.h"
#include "LiveCalls.h"
#include "SipCoordinatorListeners.h"

#include <QRegExp>
#include <QString>

#include <memory>
#include <set>

class CallsOperations;
class ZsuaCallsService;

// An operation waiting until the active call in its way is held.
class PendingCallsOperation
{
public:
    virtual ~PendingCallsOperation() = default;
    // Repeats the operation through the interface, so a variant's overrides apply.
    virtual void Execute(CallsOperations& calls) = 0;
    // The error-log action of the operation, for a deferral that is dropped.
    virtual int Action() const = 0;
    // Its name in the log.
    virtual const wchar_t* Name() const = 0;
};

class PendingMakeCall : public PendingCallsOperation
{
public:
    PendingMakeCall(const CLString& number, void* userData) : m_number(number), m_userData(userData) {}
    void Execute(CallsOperations& calls) override;
    int Action() const override;
    const wchar_t* Name() const override { return L"MakeCall"; }

private:
    CLString m_number;
    void* m_userData;
};

class PendingResumeCall : public PendingCallsOperation
{
public:
    explicit PendingResumeCall(const CLString& callId) : m_callId(callId) {}
    void Execute(CallsOperations& calls) override;
    int Action() const override;
    const wchar_t* Name() const override { return L"ResumeCall"; }

private:
    CLString m_callId;
};

class PendingAnswerCall : public PendingCallsOperation
{
public:
    PendingAnswerCall(const CLString& callId, void* userData) : m_callId(callId), m_userData(userData) {}
    void Execute(CallsOperations& calls) override;
    int Action() const override;
    const wchar_t* Name() const override { return L"AnswerCall"; }

private:
    CLString m_callId;
    void* m_userData;
};

class PendingTransferCall : public PendingCallsOperation
{
public:
    PendingTransferCall(const CLString& callId, const CLString& number) : m_callId(callId), m_number(number)
    {
    }
    void Execute(CallsOperations& calls) override;
    int Action() const override;
    const wchar_t* Name() const override { return L"TransferCall"; }

private:
    CLString m_callId;
    CLString m_number;
};

class PendingRemoveFromConference : public PendingCallsOperation
{
public:
    PendingRemoveFromConference(const CLString& callId, void* userData)
        : m_callId(callId), m_userData(userData)
    {
    }
    void Execute(CallsOperations& calls) override;
    int Action() const override;
    const wchar_t* Name() const override { return L"RemoveFromConference"; }

private:
    CLString m_callId;
    void* m_userData;
};

// The record attached to a SIP call as its call user data and kept per line.
struct CallUserData
{
    explicit CallUserData(void* userData) : guiUserData(userData) {}

    // The live call this record belongs to (the SIP Call-ID), or the call a feature code acts on.
    CLString callId;
    // The number as the user gave it.
    CLString number;
    void* guiUserData;
    std::unique_ptr<PendingCallsOperation> pendingOperation;
    // False for feature-code calls: no live call.
    bool tracked = true;
    bool noHistory = false;
    bool holdAllowed = true;
    int transferStatus = 0;
    // The queued or parked call that this call takes.
    IncomingCallInfo pickedCall;
};

class ZsuaCallsServiceImpl : public Call::StateCallback,
                             public ActiveCall::DestructorCallback,
                             public MessageWaitingIndication::MwiCallback,
                             public CallReport::CallReportCallback
{
public:
    explicit ZsuaCallsServiceImpl(ZsuaCallsService* service);
    ~ZsuaCallsServiceImpl() override;

    int EvalAnswerMode(int line, const wchar_t* referenceToken) override;
    void OnCallState(int line, zsua_call_state state, zsua_call_direction direction, const wchar_t* remote,
                     const wchar_t* huntGroupTrigger, int lastStatus, void* callUserData) override;
    void OnCallTransferState(int line, int status, bool final) override;
    void OnCallsQueueState(int queueId) override;
    void OnCallParkState() override;
    void OnUnsolicitedMwi(const wchar_t* body) override;
    void OnCallReport(int line, const wchar_t* reportFile, const void* userData) override;
    void OnActiveCallDestroyed(const ActiveCall& call) override;

    bool LineAllowsHold(int line) const;
    bool SetGuiUserData(int line, void* data);
    void* GetGuiUserData(int line) const;
    // Sets the transfer status of the line's record; false when the line has none. The transfer
    // operations set it before each request.
    bool SetLastXferStatus(int line, int status);
    // Copies the number and the dial-plan decisions of the line's record into a new record for
    // the same call.
    void InheritLineOptions(int line, CallUserData& record) const;

    // Stores the operation on the line record of the call in the way and asks for its hold; false
    // (the operation dropped) when the hold is refused.
    bool DeferBehindHold(int line, const CLString& callId, std::unique_ptr<PendingCallsOperation> operation);

    // Takes every record off the SIP layer's lines; the service has stopped.
    void ReleaseLines();
    // The calls still ringing on this device when the service stops (a logout, the program's end)
    // were missed: each goes to the history, as its end reported by the SIP layer would put it.
    // After the SIP layer's callbacks are gone.
    void RecordRingingCallsAsMissed();
    // Before a record goes to the SIP layer with a call or a line: the service keeps it until a
    // state of that line brings it back. TakeBack deletes one the SIP layer refused.
    void HandOver(CallUserData* record);
    void TakeBack(CallUserData* record);

    void SetTrigger(const QRegExp& regex, const QString& replacement);

private:
    struct Outcome;

    void OnIncomingCall(int line, zsua_call_state state, const wchar_t* trigger, Outcome& outcome);
    void OnUnknownOutgoingCall(int line, zsua_call_state state, const wchar_t* remote, int lastStatus,
                               Outcome& outcome);
    void OnTrackedIncomingCall(int line, zsua_call_state state, int lastStatus, CallUserData* record,
                               Outcome& outcome);
    void OnOutgoingCall(int line, zsua_call_state state, int lastStatus, CallUserData* record,
                        Outcome& outcome);
    void ApplyState(ActiveCall* call, zsua_call_state state, int lastStatus, CallUserData* record,
                    Outcome& outcome);
    void RegisterAnsweredCall(ActiveCall* call, zsua_call_state state, Outcome& outcome);
    // The placeholder whose destruction records the ringing call as missed; null when the service
    // has told its end itself and it names its caller.
    ActiveCall* MissedCallRecord(const IncomingCall& call);
    void ClearPickup();
    void Finish(Outcome& outcome);

    ZsuaCallsService* service;
    IncomingCallInfo pickupCall;
    CLString pickupReference;
    void* pickupUserData = nullptr;
    CLGenericHashMap<CLInteger, CallUserData> lines;
    std::set<CallUserData*> handedOver;
    QRegExp muhgTriggerRegex;
    QString muhgTriggerTemplate;
};
