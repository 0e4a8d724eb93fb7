// The stack's call table: at most four calls, each an INVITE session with its media stream in
// the conference bridge, its user data, P-Asserted-Identity values and hold flag. Every function
// runs on the stack thread or with the library lock held, except the user-data reader.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Account.h"
#include "CallStream.h"
#include "CallTrace.h"
#include "ConferenceBridge.h"
#include "DtmfSender.h"
#include "InviteSession.h"
#include "MainLoopTimer.h"
#include "MediaEndpoint.h"
#include "SdpNegotiator.h"
#include "SipStack.h"

namespace sipua
{

enum class CallMediaStatus
{
    None,
    Active,
    LocalHold,
    RemoteHold,
    Error
};

struct CallInfo
{
    int id = -1;
    InviteRole role = InviteRole::Uac;
    InviteState state = InviteState::Null;
    int lastStatus = 0;
    std::string lastStatusText;
    std::string callId;
    std::string localInfo;
    std::string remoteInfo;
    std::string p_asserted_identity;
    std::string p_asserted_identity_tel;
    // An incoming call whose INVITE came from the account's outbound proxy; only such a call may
    // be answered automatically, and only its identity and trigger headers are taken.
    bool fromOutboundProxy = false;
    CallMediaStatus mediaStatus = CallMediaStatus::None;
    int confSlot = -1;
};

// What caused a call-state change: the SIP status and whether its response carried a body.
struct CallStateEvent
{
    int code = 0;
    bool hasBody = false;
};

struct CallCallbacks
{
    std::function<void(int callId, const CallStateEvent& event)> onCallState;
    std::function<void(int accountId, int callId, belle_sip_request_t* invite)> onIncomingCall;
    std::function<void(int callId)> onCallMediaState;
    // The final answer to an INVITE the call sent (|reinvite| false for the initial one).
    std::function<void(int callId, int code, bool reinvite)> onCallTsxState;
    // A traced call's INVITE session was disconnected and its stream stopped: the record (its call
    // id written) is offered to the report writer, which takes it by setting its handed-over flag.
    std::function<void(CallTraceRecord* record)> on_call_report_info;
    // Progress of a transfer the call asked for (the sipfrag's status).
    std::function<void(int callId, int code, bool final)> onCallTransferStatus;
    // The far end refused the call's REFER with |code|.
    std::function<void(int callId, int code)> onReferRefused;
    // The far end of |callId| asks to call |target|: the answer's status (202 accepts) and the
    // account that places the call.
    std::function<int(int callId, const std::string& target, int* accountId)> onTransferRequest;
};

class Calls
{
public:
    static constexpr int kMaxCalls = 4;

    // Media start: binds the RTP sockets of every call slot from the configuration's RTP port on.
    static Calls* Create(SipStack& stack, MediaEndpoint& media, ConferenceBridge& bridge, Accounts& accounts,
                         const MediaTransportConfig& config, Status* status);
    ~Calls();
    void SetCallbacks(CallCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Places a call from |accountId| to |uri|; the SDP offer comes from the FAC codec set when
    // |fac|; |localUri| (null: the account's identity) is the From URI.
    Status pjsua_call_make_call2(int accountId, const std::string& uri, unsigned options, void* userData,
                                 const std::vector<std::pair<std::string, std::string>>& headers, int* callId,
                                 const std::string* localUri, bool fac);
    Status pjsua_call_answer(int callId, int code);
    Status pjsua_call_hangup(int callId, int code);
    Status pjsua_call_set_hold(int callId);
    Status pjsua_call_reinvite(int callId, bool unhold);
    Status pjsua_call_get_info(int callId, CallInfo* info) const;
    // Sends |digits| as RFC 2833 events, one after the other.
    Status pjsua_call_dial_dtmf(int callId, const std::string& digits);
    // Transfers the call's peer to |destination| with a REFER; options bit 0 never refreshes the
    // transfer's implicit subscription.
    Status pjsua_call_xfer2(int callId, const std::string& destination, unsigned options);
    // Attended transfer: a REFER on |callId|'s dialog to the peer of |destCallId| with a Replaces
    // of that call's dialog.
    Status pjsua_call_xfer_replaces(int callId, int destCallId);
    // Sends a request of |method| inside the call's dialog with a body of |contentType|.
    Status pjsua_call_send_request(int callId, const std::string& method, const std::string& contentType,
                                   const std::string& body);
    bool pjsua_call_is_active(int callId) const;
    unsigned pjsua_call_get_count() const;
    void pjsua_call_hangup_all();
    // Any thread.
    void* pjsua_call_get_user_data(int callId) const;
    Status pjsua_call_set_user_data(int callId, void* userData);
    int pjsua_call_get_conf_port(int callId) const;
    // The stream of the call's slot; null when the slot has no call.
    const CallStream* pjsua_call_get_stream(int callId) const;
    bool LocalHold(int callId) const;
    void SetLocalHold(int callId, bool held);
    // Puts |address| into the published RTP address of every call slot's media transport: the
    // SDP of later offers and answers carries it.
    void PublishRtpAddress(const std::string& address);
    // Media start with a transport configuration: every call slot without a media transport gets
    // one, its sockets from the configuration's RTP port on, made by its creation hook when set.
    Status pjsua_media_subsys_start_with_conf(const MediaTransportConfig& config);
    // Destroys the media transport of every slot that no call uses; a call keeps its own until
    // it ends, so that its running stream never loses its sockets.
    void CloseMedia();

    // Calls created from now on get a trace-capture record while |enabled|.
    Status pjsua_call_set_report_enabled(bool enabled)
    {
        reportEnabled_ = enabled;
        return kSuccess;
    }
    // Whether the call slot has a trace-capture record now.
    bool pjsua_call_is_report_ongoing(int callId) const;
    // Whether the call's trace-capture record holds an RTP packet of |direction| (kTraceEncode:
    // sent, kTraceDecode: received); false for a call without a record or whose ring has wrapped
    // (its entries are being overwritten). Library lock.
    bool TraceHoldsRtp(int callId, int direction) const;

    // Stack thread: an incoming request for the calls; false when it is not theirs.
    bool HandleRequest(const belle_sip_request_event_t* event);
    // The real sender of a request that came over |transport| ("UDP", "TCP", "TLS", any case)
    // from a source standing for it (the SOCKS forwarders' loopback senders, the far ends of the
    // TLS bridge's sessions); false for any other source. A relayed source whose sender cannot be
    // told has an all-zero |sender|. Empty: every source is its own.
    using RelayedSender =
        std::function<bool(const std::string& transport, const sockaddr_in& source, sockaddr_in* sender)>;
    void SetRelayedSender(RelayedSender relayed) { relayedSender_ = std::move(relayed); }
    // The SDP offer of an OPTIONS answer: the normal codec set on the first call slot's media
    // address, as seen from |peerHost|.
    Status CreateCapabilityOffer(const std::string& peerHost, std::string* sdp) const;

private:
    struct Call;
    Calls(SipStack& stack, MediaEndpoint& media, ConferenceBridge& bridge, Accounts& accounts);
    int FreeSlot() const;
    MediaSocketInfo SocketFor(int callId, const std::string& peerHost) const;
    void StampOrigin(Call& call, std::string* sdp);
    // The call's offer from the normal or the FAC codec set, with its SDES lines when it uses SRTP.
    Status CreateOffer(Call& call, bool fac, MediaDirection direction, std::string* sdp);
    // Whether the call uses SRTP (the account requires it) and, if so, its keys.
    Status PrepareSrtp(Call& call, const AccountConfig* account);
    // Answers an INVITE outside any call with |code| (a 422 with the minimum session interval).
    void Refuse(belle_sip_request_t* request, int code);
    void OnState(Call& call, int code, bool hasBody);
    void OnMedia(Call& call);
    void Release(int callId);
    void StartTrace(Call& call);
    void SnapshotStream(Call& call, const StreamParams& params);
    // Places the call a received REFER asks for; its progress goes back to |referrer|.
    void PlaceTransferCall(Call& referrer, const std::string& target);
    // The transfer progress of |call| for the call whose REFER placed it.
    void ReportTransfer(Call& call);
    // The live call an INVITE's Replaces header names by Call-ID and both tags; -1: none.
    int FindReplaced(belle_sip_request_t* invite) const;
    static void DeleteTask(void* call);

    SipStack& stack_;
    MediaEndpoint& media_;
    ConferenceBridge& bridge_;
    Accounts& accounts_;
    CallCallbacks callbacks_;
    std::array<std::unique_ptr<Call>, kMaxCalls> calls_;
    std::array<std::unique_ptr<CallStream>, kMaxCalls> streams_;
    std::array<std::atomic<void*>, kMaxCalls> userData_{};
    // Published RTP address per slot; empty: the local address towards the call's peer.
    std::array<std::string, kMaxCalls> publishedRtpAddress_;
    bool reportEnabled_ = false;
    RelayedSender relayedSender_;
};

} // namespace sipua
