#pragma once

#include "SipCoordinatorListeners.h"
#include "ZsuaCallsService.h"

class KvptCallsServicePrivate;

// The calls service of the operating companies with the feature-event application server: do-not-
// disturb and forwarding are set by requests in the feature-event subscription and reported back
// in its NOTIFY bodies. It also puts the chosen calling-line identity in front of outgoing numbers,
// builds the pickup and park codes from its patterns and answers the queue operations.
//
// The feature state is guarded by the base's `callsLock`, never held across a SIP-layer call or
// while an event is sent.
class KvptCallsService : public ZsuaCallsService, public Notify::NotifyCallback
{
public:
    explicit KvptCallsService(ServiceManager* manager);
    ~KvptCallsService() override;

    // The base's start, then the feature-event subscription; a failed subscription is logged and
    // the start still succeeds.
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // One part of a feature-event NOTIFY (null when the part has no body); the final part sends the
    // do-not-disturb state and, when forwarding changed, the forwarding event.
    void OnNotify(const wchar_t* body, zsua_boolean last) override;

    bool ActivateDND(bool on) override;
    bool IsCallsForwardingSupported() const override;
    CLStatusCode SetCallsForwardingSettings(CallsForwardingType type,
                                            const CallsForwardingSettings& settings) override;
    CallsForwardingSettings GetCallsForwardingSettings(CallsForwardingType type,
                                                       CLStatusCode* status = nullptr) const override;

    bool ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name) override;
    bool EnableQueuesManagement(const CLString& agent, const CLString& password) override;
    bool ChangeQueuesManagementPassword(const CLString& password) override;
    bool DisableQueuesManagement() override;
    bool IsQueuesManagementEnabled() const override;
    bool StartMonitoringQueues() override;
    bool SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on) override;

protected:
    bool CreatePickupFAC(const CLString& callId, CLString& dialString) override;
    bool CreateParkFAC(const CLString& callId, CLString& dialString) override;
    // Puts the calling-line identity chosen in the settings in front of a number of digits; always
    // true.
    bool NormalizeOutgoingNumber(CLString& number) override;

private:
    KvptCallsServicePrivate* d;

protected:
    // The dial string that parks a call.
    CLString parkCode;
    // The codes put into the pickup pattern of a parked call of type 2 and of type 3.
    CLString parkPickupCodeType2;
    CLString parkPickupCodeType3;
    // The pickup dial string of other calls, one "%s" for the call id.
    CLString pickupFormat;
};
