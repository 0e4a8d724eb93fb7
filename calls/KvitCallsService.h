#pragma once

#include "CLBoolean.h"
#include "CLGenericHashMap.h"
#include "OcpSession.h"
#include "ZsuaCallsService.h"

#include <QMap>
#include <QString>

#include <functional>

class CommunicatorEvent;

// The calls service of the call-centre operating company: the SIP-based service with the agent's
// queues managed through the call-centre client. The session's state, queue and queued-call
// reports become queue-management, queue-monitoring and incoming-call events, history entries and
// error-log entries; queued calls are picked up and calls parked by feature-access codes made from
// the configured formats and the call-centre call id.
//
// Threads: the call-centre session lives on the GUI thread whatever thread creates the service
// (the login walk's pool thread runs no event loop, so a session made there would never hear its
// socket or timers); it reports there. Start, Stop and the destructor may run on the walk's
// thread: their session calls are carried out on the GUI thread. The maps are guarded by the
// base's lock, which is never held while an event is sent.
class KvitCallsService : public ZsuaCallsService,
                         public ocp::OcpSession::StateListener,
                         public ocp::OcpSession::QueuesListener,
                         public ocp::OcpSession::CallsListener
{
public:
    // Reads the call-centre configuration (the cached remote settings, else the shipped
    // "ocp-config.cfg") and creates the session, closed.
    explicit KvitCallsService(ServiceManager* manager);
    ~KvitCallsService() override;
    KvitCallsService(const KvitCallsService&) = delete;
    KvitCallsService& operator=(const KvitCallsService&) = delete;

    // "calls_mngr" ERR_INVALID_OCP_CONFIG without a usable session; otherwise the SIP-based start,
    // then the pickup, park and conference codes.
    CLStatusCode Start() override;
    // Detaches from the session, closes it and stops the SIP-based service; always success.
    CLStatusCode Stop() override;

    bool StartConference() override;
    // Not supported: false.
    bool RemoveFromConference(const CLString& callId, void* userData) override;
    bool ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name) override;

    bool EnableQueuesManagement(const CLString& agent, const CLString& password) override;
    bool ChangeQueuesManagementPassword(const CLString& password) override;
    bool DisableQueuesManagement() override;
    bool IsQueuesManagementEnabled() const override;
    bool SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on) override;

    void stateChanged(ocp::OcpSession::State state) override;
    void queueUpdated(const ocp::CallsQueue& queue, const ocp::CallsQueue& previous) override;
    void callAdded(const QString& queue, const ocp::QueuedCall& call) override;
    void callUpdated(const QString& queue, const ocp::QueuedCall& call) override;
    void callRemoved(const QString& queue, const QString& callId, CallRemovalReason reason) override;

    // The id of a call-centre queue: the number read as a signed 64-bit decimal integer (0 when it
    // is not one), its remainder by 10^9, the low 31 bits of that.
    static CLInteger QueueIdOf(const QString& number);
    // The reason code of a session closed with this error.
    static int ReasonOfError(int error);

protected:
    bool CreatePickupFAC(const CLString& callId, CLString& dialString) override;
    bool CreateParkFAC(const CLString& callId, CLString& dialString) override;

private:
    // Refills `queues` from the session's queues and the stored names and monitoring wishes.
    void UpdateQueuesDisplayNameAndMonitoring();
    // Builds the session from the map: the flat form when the file loads (host resolved),
    // otherwise the session that loads the file itself.
    void CreateSession(QMap<QString, QString> configuration, bool fallback);
    void ResolveHost(QMap<QString, QString>& configuration) const;
    // Runs the call on the thread the session lives on, waiting for it.
    static void OnSessionThread(const std::function<void()>& call);
    void SendEvent(const CommunicatorEvent& event) const;

    ocp::OcpSession* ocpSession = nullptr;
    // One "%s" for the call-centre call id; empty when not configured.
    CLString pickupFacFormat;
    CLString parkFacFormat;
    CLString conferenceFac;
};
