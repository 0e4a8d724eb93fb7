#pragma once

#include "ZsuaCallsService.h"

// The calls service of the operating companies with the feature-event application server. This
// form has the SIP-based service's start, stop and number normalisation; it builds the pickup and
// park codes from its patterns and answers the queue-management operations.
class KvptCallsService : public ZsuaCallsService
{
public:
    explicit KvptCallsService(ServiceManager* manager);

    bool EnableQueuesManagement(const CLString& agent, const CLString& password) override;
    bool ChangeQueuesManagementPassword(const CLString& password) override;
    bool DisableQueuesManagement() override;
    bool IsQueuesManagementEnabled() const override;
    bool SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on) override;

protected:
    bool CreatePickupFAC(const CLString& callId, CLString& dialString) override;
    bool CreateParkFAC(const CLString& callId, CLString& dialString) override;

    // The dial string that parks a call.
    CLString parkCode;
    // The codes put into the pickup pattern of a parked call of type 2 and of type 3.
    CLString parkPickupCodeType2;
    CLString parkPickupCodeType3;
    // The pickup dial string of other calls, one "%s" for the call id.
    CLString pickupFormat;
};
