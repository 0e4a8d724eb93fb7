#pragma once

#include "CLBoolean.h"
#include "CLGenericHashMap.h"
#include "CLObjectHashMap.h"
#include "CallsOperations.h"
#include "OcpSession.h"

#include <QMap>

class Communicator;
class CommunicatorEvent;

// The call control of the demo login: calls are simulated in memory, change state at once when
// asked and are announced with the same events as real calls; queue management runs against the
// call-centre client's offline demo session. History entries and stored queue settings are real.
// Not a core service: it is created for the demo login and deleted at its end, and talks to
// neither the SIP layer nor the network.
//
// Threads: constructed on the login walk's thread, then used on the GUI thread only; the demo
// session calls the listener operations from inside the operations that drive it. No lock.
class MockCallsService : public CallsOperations,
                         public ocp::OcpSession::StateListener,
                         public ocp::OcpSession::QueuesListener,
                         public ocp::OcpSession::CallsListener
{
public:
    explicit MockCallsService(Communicator* communicator);
    ~MockCallsService() override;
    MockCallsService(const MockCallsService&) = delete;
    MockCallsService& operator=(const MockCallsService&) = delete;

    // The id of a demo queue: the number read as a signed 64-bit decimal integer (0 when it is not
    // one), its low 31 bits.
    static CLInteger QueueIdOf(const QString& number);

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
    int GetCalls(CLList<ActiveCallInfo>& calls) const override;
    int GetCalls(CLList<IncomingCallInfo>& calls) const override;
    int GetQueues(CLList<QueueInfo>& queues) const override;
    bool GetCallInfo(const CLString& callId, ActiveCallInfo& info) const override;
    bool GetCallInfo(const CLString& callId, IncomingCallInfo& info) const override;
    bool GetQueueInfo(const CLInteger& queueId, QueueInfo& info) const override;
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
    // Rings the sample calls of the current operating company; earlier calls stay.
    void ResetCalls() override;

    void stateChanged(ocp::OcpSession::State state) override;
    void queueUpdated(const ocp::CallsQueue& queue, const ocp::CallsQueue& previous) override;
    void callAdded(const QString& queue, const ocp::QueuedCall& call) override;
    void callUpdated(const QString& queue, const ocp::QueuedCall& call) override;
    void callRemoved(const QString& queue, const QString& callId, CallRemovalReason reason) override;

    // The sample calls: those of the current operating company whose queue is none or monitored,
    // each new with a new id, announced in the table's order.
    void InitializeCalls();
    // The QUEUES rows: one per queue number with its monitoring wish and display name.
    void SetQueueMonitoringSetting(const CLString& number, bool on) override;
    void SetQueueDisplayNameSetting(const CLString& number, const CLString& name);
    // False, with the map empty, when the table cannot be read.
    bool GetQueuesDisplayNames(CLGenericHashMap<CLString, CLString>& names) const;
    bool GetQueueSettings(CLGenericHashMap<CLString, CLBoolean>& settings) const;

private:
    // Ends a live call (with its history entry) or refuses a ringing one. A parked call ends as
    // parked; a destination makes it end as transferred there.
    bool HangUpCall(const CLString& callId, bool parked, const CLFixedString& transferDestination);
    // Replaces a live call by a copy with this state and media status, starting now when `restart`
    // is set, and announces the change.
    void ChangeCall(const ActiveCallInfo& call, ActiveCallInfo::State state,
                    ActiveCallInfo::MediaStatus media, bool restart);
    void SendEvent(const CommunicatorEvent& event) const;
    // Updates the given values of the number's QUEUES row, or adds the row with monitoring off and
    // the number as display name where no value is given.
    void StoreQueueSetting(const CLString& number, const bool* monitor, const CLString* displayName);
    // Every QUEUES row with its three columns.
    bool ReadQueueSettings(CLList<CLObjectHashMap>& rows) const;

    Communicator* communicator;
    ocp::OcpSession* ocpSession;
    CLGenericHashMap<CLInteger, QueueInfoBuilder> queues;
    CLGenericHashMap<CLString, ActiveCallInfo> activeCalls;
    CLGenericHashMap<CLString, IncomingCallInfo> incomingCalls;
    // Entries stay after their calls end.
    QMap<QString, void*> callUserData;
};
