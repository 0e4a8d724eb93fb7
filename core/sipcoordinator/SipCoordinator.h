#pragma once

#include "CLStatusCode.h"
#include "DigestResponseCalculator.h"
#include "SipCoordinatorListeners.h"

#include <atomic>

// The process-wide bridge between the SIP user agent and the services: creating it initialises
// the SIP user agent with the coordinator's callback table, deleting it disconnects the agent,
// and every callback of the agent is forwarded to the listener installed in its slot.
//
// Slots are installed and cleared by plain assignment from any thread; they are atomic, so a
// callback on a SIP thread sees either the old or the new listener. A listener must stay alive
// until the SIP layer can no longer call it.
class SipCoordinator
{
public:
    // The current instance (null when none). With create, initialises the SIP user agent when no
    // instance exists; the status is SC_INVALID_ARGUMENT when one existed already, SC_UNKNOWN when
    // the agent failed to initialise.
    static SipCoordinator* Instance(bool create = false, CLStatusCode* status = nullptr);
    // Disconnects the SIP user agent and frees the instance; true when no instance is left.
    static bool DeleteInstance();

    std::atomic<DigestResponseCalculator*> m_digestCalculator{nullptr};
    std::atomic<Connection::StateCallback*> m_connectionCallback{nullptr};
    std::atomic<Call::StateCallback*> m_callCallback{nullptr};
    std::atomic<DialogInfo::DialogInfoCallback*> m_dialogInfoCallback{nullptr};
    std::atomic<AddressResolver::AddressResolverCallback*> m_resolverCallback{nullptr};
    std::atomic<MessageWaitingIndication::MwiCallback*> m_mwiCallback{nullptr};
    std::atomic<CallReport::CallReportCallback*> m_callReportCallback{nullptr};
    std::atomic<Notify::NotifyCallback*> m_notifyCallback{nullptr};

    // The table handed to the SIP user agent.
    static const zsua_callbacks& Callbacks();

    // Returns once no callback of the SIP layer is inside a listener of the call-state,
    // message-waiting, call-report or NOTIFY slots. A listener cleared from its slot before this
    // call is not reached afterwards and may be deleted. Called from inside such a callback it
    // waits for the others only.
    static void WaitForCallListeners();

private:
    SipCoordinator() = default;
    ~SipCoordinator() = default;
    SipCoordinator(const SipCoordinator&) = delete;
    SipCoordinator& operator=(const SipCoordinator&) = delete;

    static std::atomic<SipCoordinator*> s_instance;
};

// The text of a SIP user agent result code; "Unexpected error" outside 0 to 18.
const wchar_t* ZsuaErrorToStr(zsua_error error);
