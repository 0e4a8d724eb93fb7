#include "InactiveCallsOperations.h"

bool InactiveCallsOperations::MakeCall(const CLFixedString&, void*)
{
    return false;
}

bool InactiveCallsOperations::HangUpCall(const CLString&)
{
    return false;
}

bool InactiveCallsOperations::DialDtmf(const CLString&, const CLFixedString&)
{
    return false;
}

bool InactiveCallsOperations::DialDtmf(const CLFixedString&)
{
    return false;
}

bool InactiveCallsOperations::HoldCall(const CLString&, bool)
{
    return false;
}

bool InactiveCallsOperations::ParkCall(const CLString&, bool)
{
    return false;
}

bool InactiveCallsOperations::TransferCall(const CLString&, const CLFixedString&)
{
    return false;
}

bool InactiveCallsOperations::TransferCall(const CLString&, const CLString&)
{
    return false;
}

bool InactiveCallsOperations::EnableQueuesManagement(const CLString&, const CLString&)
{
    return false;
}

bool InactiveCallsOperations::ChangeQueuesManagementPassword(const CLString&)
{
    return false;
}

bool InactiveCallsOperations::DisableQueuesManagement()
{
    return false;
}

bool InactiveCallsOperations::IsQueuesManagementEnabled() const
{
    return false;
}

bool InactiveCallsOperations::SetQueuesMonitoring(const CLList<CLInteger>&, bool)
{
    return false;
}

bool InactiveCallsOperations::ChangeQueueDisplayName(const CLInteger&, const CLString&)
{
    return false;
}

bool InactiveCallsOperations::AnswerCall(const CLString&, void*)
{
    return false;
}

bool InactiveCallsOperations::AnswerCall(const IncomingCallInfo& call, void* userData)
{
    return AnswerCall(call.GetId(), userData);
}

bool InactiveCallsOperations::EnableCallDiagnostics(bool)
{
    return false;
}

bool InactiveCallsOperations::StartCallReport(const CLString&, CLString)
{
    return false;
}

bool InactiveCallsOperations::AbortCallReport(const CLString&)
{
    return false;
}

bool InactiveCallsOperations::SetCallUserData(const CLString&, void*)
{
    return false;
}

void* InactiveCallsOperations::GetCallUserData(const CLString&) const
{
    return nullptr;
}

bool InactiveCallsOperations::CanStartConference() const
{
    return false;
}

bool InactiveCallsOperations::StartConference()
{
    return false;
}

bool InactiveCallsOperations::RemoveFromConference(const CLString&, void*)
{
    return false;
}

bool InactiveCallsOperations::ActivateDND(bool)
{
    return false;
}
