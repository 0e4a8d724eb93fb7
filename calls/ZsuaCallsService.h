#pragma once

#include "AbstractCallsOperations.h"
#include "CLBoolean.h"
#include "CLGenericHashMap.h"
#include "CommunicatorService.h"

class ServiceManager;
class ZsuaCallsServiceImpl;

// The calls service over the SIP user agent. The calls service manager creates one of its operator
// variants at login, starts it, stops it at logout and then deletes it. The SIP layer's callbacks
// reach its private part through the SIP coordinator.
//
// One lock (the base's `callsLock`) guards the maps, the line records and the pickup reference;
// it is never held while an event is sent, the SIP layer is called or a deferred operation runs.
class ZsuaCallsService : public CommunicatorService, public AbstractCallsOperations
{
public:
    explicit ZsuaCallsService(ServiceManager* manager);
    ~ZsuaCallsService() override;

    // Reads the answer-mode, trigger-header and feature-code settings and hands them to the SIP
    // layer; the listeners are installed last, so a failed start leaves none. "calls_mngr" -2 when
    // the trigger header is refused, -3 when no feature-code codecs can be set.
    CLStatusCode Start() override;
    // Clears the listeners, waits until no SIP callback is inside them, ends every call (each is
    // recorded in the history) and takes the line records back from the SIP layer. The service may
    // be deleted afterwards.
    CLStatusCode Stop() override;
    bool Setup() override;

    bool MakeCall(const CLFixedString& number, void* userData) override;
    bool HangUpCall(const CLString& callId) override;
    bool DialDtmf(const CLString& callId, const CLFixedString& digits) override;
    bool DialDtmf(const CLFixedString& digits) override;
    bool HoldCall(const CLString& callId, bool hold) override;
    bool ParkCall(const CLString& callId, bool park) override;
    bool TransferCall(const CLString& callId, const CLFixedString& destination) override;
    bool TransferCall(const CLString& callId, const CLString& otherCallId) override;
    bool AnswerCall(const CLString& callId, void* userData) override;
    bool AnswerCall(const IncomingCallInfo& call, void* userData) override;
    bool SetCallUserData(const CLString& callId, void* userData) override;
    void* GetCallUserData(const CLString& callId) const override;
    bool EnableCallDiagnostics(bool on) override;
    bool StartCallReport(const CLString& callId, CLString reportFile) override;
    bool AbortCallReport(const CLString& callId) override;
    bool CanStartConference() const override;
    bool StartConference() override;
    bool RemoveFromConference(const CLString& callId, void* userData) override;
    bool ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name) override;
    bool ActivateDND(bool on) override;

    // Dials a feature-access code on the feature-code line: no normalisation, dial plan or hold,
    // and no live call.
    bool DialFac(const CLFixedString& dialString, void* userData);

    // True when a live call has active media or is still being set up.
    bool ExistsCallUsingMedia() const;

protected:
    // The dial string that takes the named ringing, queued or parked call to this device.
    virtual bool CreatePickupFAC(const CLString& callId, CLString& dialString) = 0;
    // The dial string that parks the named live call.
    virtual bool CreateParkFAC(const CLString& callId, CLString& dialString) = 0;
    // Prepares a number before the dial plan; false refuses the call. The base refuses only an
    // empty number.
    virtual bool NormalizeOutgoingNumber(CLString& number);
    // Rewrites the number by the current operator's dial plan and gives the matching entry's
    // options; false (number and flags untouched) when no entry matched.
    virtual bool ApplyDialPlan(CLString& number, unsigned int* flags) const;

    // The option bits read at start: 0x1, 0x2, 0x4, 0x8 steer the automatic answer of a picked-up
    // call; 0x20 takes parked calls directly by their pickup code.
    int pickupOptions = 0;

    // Records a failed user operation in the error log.
    void LogFailure(int action, long long code) const;

    // The user's stored queue settings, by queue number: the monitoring wish and the display name.
    // False when the table cannot be read.
    bool GetQueueSettings(CLGenericHashMap<CLString, CLBoolean>& settings) const;
    void SetQueueMonitoringSetting(const CLString& queueNumber, bool monitor) override;
    bool GetQueuesDisplayNames(CLGenericHashMap<CLString, CLString>& names) const;
    void SetQueueDisplayNameSetting(const CLString& queueNumber, const CLString& name);
    // Sets the queue's display name and sends the queue's name-change event.
    void RenameQueue(const CLInteger& queueId, const CLString& name);

private:
    friend class ZsuaCallsServiceImpl;

    // The SIP layer's line of the live call; -1 when there is no such call.
    int LineOfCall(const CLString& callId) const;

    ZsuaCallsServiceImpl* impl;
};
