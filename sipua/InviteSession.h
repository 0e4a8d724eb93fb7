// The INVITE session of one call over a belle-sip dialog: the initial INVITE as caller
// (digest challenges, provisional answers and early dialogs, CANCEL) or as callee (provisional
// and final answers, CANCEL received), re-INVITEs both ways, ACK and BYE, and the SDP offer and
// answer of each INVITE. Every function runs on the stack thread or with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ChallengeRound.h"
#include "RequestBuilder.h"
#include "SipStack.h"

namespace sipua
{

enum class InviteState
{
    Null,
    Calling,
    Incoming,
    Early,
    Connecting,
    Confirmed,
    Disconnected
};

enum class InviteRole
{
    Uac,
    Uas
};

class InviteSession;

// Gives |message| the SDP body |sdp| with its Content-Type and Content-Length; nothing when empty.
void SetSdpBody(belle_sip_message_t* message, const std::string& sdp);

class InviteSessionListener
{
public:
    virtual ~InviteSessionListener() = default;
    // The state changed; |code| is the status that caused it, |hasBody| whether that
    // response carried a message body.
    virtual void OnInviteState(InviteSession& session, int code, bool hasBody) = 0;
    // An offer and its answer are agreed (local and remote SDP of the session are current).
    virtual void OnMediaUpdate(InviteSession& session) = 0;
    // The answer to a received offer; false with |*sipStatus| refuses the offer.
    virtual bool OnOffer(InviteSession& session, const std::string& offer, std::string* answer,
                         int* sipStatus) = 0;
    // An offer for an INVITE that came without one.
    virtual bool OnCreateOffer(InviteSession& session, std::string* offer) = 0;
    // The final answer to an INVITE this side sent (|reinvite| false for the initial one).
    virtual void OnInviteFinal(InviteSession& session, int code, bool reinvite) = 0;
    // Progress of a transfer this side asked for: the status of the far end's sipfrag.
    virtual void OnTransferStatus(InviteSession& session, int code, bool final) = 0;
    // The far end refused this side's REFER with |code|.
    virtual void OnReferRefused(InviteSession& session, int code) = 0;
    // The far end asks this side to call |target| (empty: no SIP URI): the answer's status.
    virtual int OnTransferRequest(InviteSession& session, const std::string& target) = 0;
    // The REFER was accepted and its first NOTIFY sent: place the call to |target|.
    virtual void OnTransferAccepted(InviteSession& session, const std::string& target) = 0;
};

struct UacParams
{
    std::string localUri;  // From
    std::string targetUri; // Request-URI and To
    std::vector<std::string> routes;
    TransportType transport = TransportType::Udp;
    std::vector<Credential> credentials;
    std::string offer;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned sessionExpires = 0;
};

class InviteSession : private ClientTransactionHandler
{
public:
    // Builds and sends the initial INVITE.
    static Status CreateUac(SipStack& stack, InviteSessionListener* listener, const UacParams& params,
                            InviteSession** session);
    // Takes over an INVITE outside any dialog and answers 100. |sessionExpires| is the longest
    // session interval this side accepts (0: no session timer).
    static InviteSession* CreateUas(SipStack& stack, InviteSessionListener* listener,
                                    const belle_sip_request_event_t* event, unsigned sessionExpires);
    // Whether an INVITE asks for a session interval below the minimum (answered 422).
    static bool SessionIntervalTooSmall(belle_sip_request_t* invite);
    static constexpr unsigned kMinSessionExpires = 90;
    ~InviteSession() override;

    // Answers the unanswered incoming INVITE (1xx keeps it open, 2xx with the SDP answer).
    Status Answer(int code);
    // Ends the session as its state requires: CANCEL, a final refusal with |code|, or BYE.
    Status Hangup(int code);
    // Sends a re-INVITE with |offer|.
    Status Reinvite(const std::string& offer);

    // Sends a request of |method| inside the confirmed dialog, with a body of |contentType| when
    // |body| is not empty.
    Status SendRequest(const std::string& method, const std::string& contentType, const std::string& body);

    // Sends a REFER to |referTo| (a name-address or URI) with Referred-By of the dialog's local
    // identity; progress arrives by NOTIFY. |noRefresh| never refreshes the implicit subscription.
    Status Refer(const std::string& referTo, bool noRefresh);

    // Reports the progress of the call a received REFER placed by NOTIFY with a sipfrag of |code|;
    // |final| ends the subscription.
    void NotifyTransfer(int code, const std::string& reason, bool final);

    // A request inside the session's dialog, or a CANCEL of its INVITE.
    void OnRequest(const belle_sip_request_event_t* event);
    // Whether |request| cancels this session's unanswered INVITE.
    bool MatchesCancel(belle_sip_request_t* request) const;

    InviteState State() const { return state_; }
    InviteRole Role() const { return role_; }
    int LastStatus() const { return lastStatus_; }
    const std::string& LastStatusText() const { return lastStatusText_; }
    const std::string& CallId() const { return callId_; }
    // The dialog's tags (empty while it has none).
    std::string LocalTag() const;
    std::string RemoteTag() const;
    const std::string& RemoteInfo() const { return remoteInfo_; }
    const std::string& LocalInfo() const { return localInfo_; }
    const std::string& LocalSdp() const { return localSdp_; }
    const std::string& RemoteSdp() const { return remoteSdp_; }
    bool LocalIsOffer() const { return localIsOffer_; }
    bool Negotiated() const { return negotiated_; }
    // The INVITE that opened an incoming session (null for outgoing ones).
    belle_sip_request_t* InitialRequest() const { return initialRequest_; }

private:
    InviteSession(SipStack& stack, InviteSessionListener* listener, InviteRole role);

    // The transport the session's messages leave by: the caller's choice, or the one its INVITE came over.
    TransportType Transport() const;
    belle_sip_request_t* BuildInvite();
    Status SendInitial();
    Status SendInDialog(belle_sip_request_t* request, belle_sip_client_transaction_t** transaction);
    void ReleaseDialog();
    void OnChallengeAnswered(Status status, const DigestChallenge& challenge);
    // A re-INVITE in the dialog with |sdp|; null when the dialog cannot send one now.
    belle_sip_request_t* CreateReinvite(const std::string& sdp);
    void SendAck(belle_sip_response_t* response);
    void SendCancel();
    void SendBye();
    void SetState(InviteState state, int code, bool hasBody);
    // Sends the answer |code| (with |sdp| when not empty); its reason phrase is returned.
    std::string Respond(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request, int code,
                        const std::string& sdp);
    void OnReinviteRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request);
    bool ConfirmIfAnswered(belle_sip_response_t* response);
    void OnInfoRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request);
    void OnOptionsRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request);
    void OnReferNotify(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request);
    void OnReferRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request);
    void EndReferSubscription();
    static int OnReferRefresh(void* self, unsigned events);

    void OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response) override;
    void OnTimeout(belle_sip_client_transaction_t* transaction) override;
    void OnTransportError(belle_sip_client_transaction_t* transaction) override;
    void OnClientFailure(belle_sip_client_transaction_t* transaction, int code, const char* reason);

    // Session timer (RFC 4028): the refresher sends a re-INVITE at half the interval; the other
    // side ends the session when no refresh came in time.
    void StartSessionTimer(belle_sip_message_t* message, bool localSentInvite);
    void ArmSessionTimer();
    void CancelSessionTimer();
    void SendRefresh();
    static int OnSessionTimer(void* self, unsigned events);

    SipStack& stack_;
    InviteSessionListener* listener_;
    InviteRole role_;
    InviteState state_ = InviteState::Null;
    int lastStatus_ = 0;
    std::string lastStatusText_;
    std::string callId_;
    std::string remoteInfo_;
    std::string localInfo_;
    belle_sip_dialog_t* dialog_ = nullptr;

    // Caller side.
    UacParams params_;
    RequestBuilder builder_; // the UAC's addresses, target and routes parsed once
    ChallengeRound challenge_;
    belle_sip_client_transaction_t* invite_ = nullptr;
    bool provisionalSeen_ = false;
    bool cancelPending_ = false;
    bool byeAfterConnect_ = false;
    bool byeSent_ = false; // the session's one BYE is out: it ends with that BYE's answer
    std::vector<belle_sip_client_transaction_t*> transactions_; // every client transaction sent

    // Callee side.
    belle_sip_request_t* initialRequest_ = nullptr;
    belle_sip_server_transaction_t* serverInvite_ = nullptr;

    // Offer and answer.
    std::string localSdp_;
    std::string remoteSdp_;
    bool localIsOffer_ = false;
    bool negotiated_ = false;
    bool awaitingAckAnswer_ = false;
    belle_sip_client_transaction_t* reinvite_ = nullptr;
    std::string reinviteOffer_;
    bool refreshing_ = false; // reinvite_ is a session refresh

    unsigned sessionExpires_ = 0;  // the agreed session interval, 0: none
    bool refresher_ = false;       // this side refreshes
    unsigned acceptedExpires_ = 0; // the longest interval this side accepts
    belle_sip_source_t* sessionTimer_ = nullptr;

    // Transfer this side asked for.
    belle_sip_client_transaction_t* refer_ = nullptr;
    bool referSubscribed_ = false; // the implicit subscription runs
    bool referNoRefresh_ = false;
    belle_sip_source_t* referRefresh_ = nullptr;
    // Transfer the far end asked for: its subscription runs until the final NOTIFY.
    bool notifying_ = false;
};

} // namespace sipua
