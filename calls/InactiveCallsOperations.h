#pragma once

#include "AbstractCallsOperations.h"

// The call control of a session without a calls service: no calls, and every operation answers
// false (nothing, null or the interface's defaults for the others).
class InactiveCallsOperations : public AbstractCallsOperations
{
public:
    InactiveCallsOperations() = default;
    ~InactiveCallsOperations() = default;

    bool MakeCall(const CLFixedString& number, void* userData) override;
    bool HangUpCall(const CLString& callId) override;
    bool DialDtmf(const CLString& callId, const CLFixedString& digits) override;
    bool DialDtmf(const CLFixedString& digits) override;
    bool HoldCall(const CLString& callId, bool hold) override;
    bool ParkCall(const CLString& callId, bool park) override;
    bool TransferCall(const CLString& callId, const CLFixedString& destination) override;
    bool TransferCall(const CLString& callId, const CLString& otherCallId) override;
    bool EnableQueuesManagement(const CLString& agent, const CLString& password) override;
    bool ChangeQueuesManagementPassword(const CLString& password) override;
    bool DisableQueuesManagement() override;
    bool IsQueuesManagementEnabled() const override;
    bool SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on) override;
    bool ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name) override;
    bool AnswerCall(const CLString& callId, void* userData) override;
    bool AnswerCall(const IncomingCallInfo& call, void* userData) override;
    bool EnableCallDiagnostics(bool on) override;
    bool StartCallReport(const CLString& callId, CLString reportFile) override;
    bool AbortCallReport(const CLString& callId) override;
    bool SetCallUserData(const CLString& callId, void* userData) override;
    void* GetCallUserData(const CLString& callId) const override;
    bool CanStartConference() const override;
    bool StartConference() override;
    bool RemoveFromConference(const CLString& callId, void* userData) override;
    bool ActivateDND(bool on) override;
};
