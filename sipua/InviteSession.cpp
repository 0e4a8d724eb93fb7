/*
 * Runs one call from its first INVITE to its end, as caller or called side, and reports progress
 * through the listener. CreateUac or CreateUas starts it. After that, the stack's events enter
 * through OnResponse, OnRequest, OnTimeout and OnTransportError, while the application calls
 * Answer, Hangup, Reinvite and Refer. SetState changes the state and tells the listener, and
 * nothing follows Disconnected. Outgoing requests go through SendInDialog, except CANCEL and ACK.
 * The member pointers invite_, reinvite_ and refer_ tell OnResponse which request an answer
 * belongs to.
 */
#include "InviteSession.h"

#include "Capabilities.h"
#include "HeldRef.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace sipua
{

namespace
{

constexpr int kReferExpires = 600; // the implicit subscription's refresh asks for this long
// Sent in requests and answers alike. The methods named here are those OnRequest handles; it
// answers others with 501, so change both together.
constexpr const char* kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE, NOTIFY, REFER";

std::string BodyOf(belle_sip_message_t* message)
{
    const char* body = belle_sip_message_get_body(message);
    size_t size = belle_sip_message_get_body_size(message);
    // Copied by size, not up to a zero byte. A missing body gives an empty string, which the
    // callers read as "no offer".
    return body && size ? std::string(body, size) : std::string();
}

bool HasBody(belle_sip_message_t* message)
{
    return belle_sip_message_get_body_size(message) > 0;
}

// "Display" <uri> of a From or To header, without its tag.
std::string NameAddress(belle_sip_header_address_t* address)
{
    if (!address)
        return std::string();
    std::string text;
    if (const char* name = belle_sip_header_address_get_displayname(address))
        text = std::string("\"") + name + "\" ";
    if (belle_sip_uri_t* uri = belle_sip_header_address_get_uri(address))
    {
        // Printing the URI alone, not the whole header, is what leaves the tag out. The printed
        // string is allocated and must be freed here.
        char* printed = belle_sip_object_to_string(uri);
        text += std::string("<") + printed + ">";
        bctbx_free(printed);
    }
    else if (belle_generic_uri_t* absolute = belle_sip_header_address_get_absolute_uri(address))
    {
        char* printed = belle_sip_object_to_string(absolute);
        text += std::string("<") + printed + ">";
        bctbx_free(printed);
    }
    return text;
}

unsigned CseqOf(belle_sip_message_t* message)
{
    auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t);
    return cseq ? belle_sip_header_cseq_get_seq_number(cseq) : 0;
}

} // namespace

void SetSdpBody(belle_sip_message_t* message, const std::string& sdp)
{
    // With an empty description the message gets neither a body nor content headers, so callers
    // can pass an empty string for a plain message.
    if (sdp.empty())
        return;
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_content_type_create("application", "sdp")));
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(sdp.size())));
    belle_sip_message_set_body(message, sdp.data(), sdp.size());
}

InviteSession::InviteSession(SipStack& stack, InviteSessionListener* listener, InviteRole role)
    : stack_(stack), listener_(listener), role_(role), challenge_(stack.Challenges())
{
}

InviteSession::~InviteSession()
{
    // Pending work that would call back into this object is stopped first, and only then are the
    // references given back.
    challenge_.Cancel();
    CancelSessionTimer();
    EndReferSubscription();
    for (belle_sip_client_transaction_t* transaction : transactions_)
        SipStack::ForgetTransaction(transaction);
    if (serverInvite_)
        belle_sip_object_unref(serverInvite_);
    if (initialRequest_)
        belle_sip_object_unref(initialRequest_);
    if (dialog_)
    {
        // The dialog may live on in the stack, so its pointer back to this session is cleared
        // before the reference goes.
        belle_sip_dialog_set_application_data(dialog_, nullptr);
        belle_sip_object_unref(dialog_);
    }
}

// The dialog of an INVITE that a new one replaces: belle-sip keeps the dialog of a challenged
// INVITE (with its transaction and request) for a retry in it, until it is deleted.
void InviteSession::ReleaseDialog()
{
    if (!dialog_)
        return;
    belle_sip_dialog_set_application_data(dialog_, nullptr);
    // The reference is still held here, so the dialog can be asked for its state and deleted. One
    // that has already terminated is not deleted a second time.
    if (belle_sip_dialog_get_state(dialog_) != BELLE_SIP_DIALOG_TERMINATED)
        belle_sip_dialog_delete(dialog_);
    belle_sip_object_unref(dialog_);
    dialog_ = nullptr;
}

Status InviteSession::CreateUac(SipStack& stack, InviteSessionListener* listener, const UacParams& params,
                                InviteSession** session)
{
    auto* created = new InviteSession(stack, listener, InviteRole::Uac);
    // The target is checked before anything is sent, which gives a bad one its own status. On
    // every failure the session is deleted and |*session| is left untouched.
    if (!created->builder_.Parsed().ParsesAsUri(params.targetUri))
    {
        delete created;
        return kInvalidRequestUri;
    }
    created->params_ = params;
    created->acceptedExpires_ = params.sessionExpires;
    created->challenge_.SetCredentials(params.credentials);
    // The Call-ID is made once here, so the INVITE repeated after a challenge does not start a new
    // one.
    created->builder_.NewCallId();
    created->callId_ = created->builder_.CallId();
    created->localSdp_ = params.offer;
    created->localIsOffer_ = true;
    created->localInfo_ = "<" + params.localUri + ">";
    created->remoteInfo_ = "<" + params.targetUri + ">";
    Status status = created->SendInitial();
    if (status != kSuccess)
    {
        delete created;
        return status;
    }
    *session = created;
    // |*session| is already set when the listener hears of Calling, so it can find the call from
    // inside the callback.
    created->SetState(InviteState::Calling, 0, false);
    return kSuccess;
}

TransportType InviteSession::Transport() const
{
    // The calling side uses its configured transport. The called side takes it from the Via of the
    // INVITE it received, and falls back to UDP when that names neither TLS nor TCP.
    if (role_ == InviteRole::Uac || !initialRequest_)
        return params_.transport;
    auto* via =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(initialRequest_), belle_sip_header_via_t);
    const char* name = via ? belle_sip_header_via_get_transport(via) : nullptr;
    if (name && strcasecmp(name, "TLS") == 0)
        return TransportType::Tls;
    if (name && strcasecmp(name, "TCP") == 0)
        return TransportType::Tcp;
    return TransportType::Udp;
}

belle_sip_request_t* InviteSession::BuildInvite()
{
    // Serves both the first INVITE and its repeat after a challenge, so that the two carry the
    // same headers and offer.
    belle_sip_request_t* request =
        builder_.Build("INVITE", params_.targetUri, params_.localUri, params_.targetUri, params_.routes);
    if (!request)
        return nullptr;
    auto* message = BELLE_SIP_MESSAGE(request);
    RequestBuilder::AddContact(stack_, message, Transport());
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_allow_create(kAllow)));
    // The three session timer headers go together or not at all; 0 turns the timer off for this
    // call.
    if (params_.sessionExpires > 0)
    {
        belle_sip_header_supported_t* supported = belle_sip_header_supported_new();
        belle_sip_header_supported_add_supported(supported, "timer");
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(supported));
        belle_sip_message_add_header(
            message,
            belle_sip_header_create("Session-Expires", std::to_string(params_.sessionExpires).c_str()));
        belle_sip_message_add_header(
            message, belle_sip_header_create("Min-SE", std::to_string(kMinSessionExpires).c_str()));
    }
    for (const auto& [name, value] : params_.headers)
        belle_sip_message_add_header(message, belle_sip_header_create(name.c_str(), value.c_str()));
    SetSdpBody(message, localSdp_);
    return request;
}

Status InviteSession::SendInitial()
{
    belle_sip_request_t* request = BuildInvite();
    if (!request)
        return kInvalidUri;
    return SendInDialog(request, &invite_);
}

// Sends |request| in a new client transaction; an initial INVITE also gets a new dialog.
Status InviteSession::SendInDialog(belle_sip_request_t* request, belle_sip_client_transaction_t** transaction)
{
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(request));
    belle_sip_client_transaction_t* created = stack_.CreateClientTransaction(request);
    // The reference is kept in transactions_ until the session ends, so transaction pointers stay
    // usable for comparison even after a request is answered.
    belle_sip_object_ref(created);
    belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(created), this);
    transactions_.push_back(created);
    // An initial INVITE is recognised by the address of the result pointer. Pass &invite_ for
    // nothing else: it replaces the dialog, which would cut an established call off from its own.
    bool initial = transaction == &invite_;
    HeldRef<belle_sip_uri_t> nextHop;
    if (initial)
    {
        ReleaseDialog();
        dialog_ = stack_.CreateDialog(BELLE_SIP_TRANSACTION(created));
        if (dialog_)
        {
            belle_sip_object_ref(dialog_);
            belle_sip_dialog_set_application_data(dialog_, this);
        }
        // The first route, else the Request-URI, over the account's transport unless it names one,
        // as the account's REGISTER goes.
        nextHop = builder_.FirstHop(params_.targetUri, params_.routes, params_.transport);
    }
    // Requests inside the dialog have no next hop of their own here, so a null one is passed.
    int rc = stack_.SendClientTransaction(created, nextHop.get());
    // On failure |*transaction| keeps its old value, so a caller must not take it for the request
    // that just failed.
    if (rc != 0)
        return kTransportFailure;
    *transaction = created;
    return kSuccess;
}

InviteSession* InviteSession::CreateUas(SipStack& stack, InviteSessionListener* listener,
                                        const belle_sip_request_event_t* event, unsigned sessionExpires)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    auto* session = new InviteSession(stack, listener, InviteRole::Uas);
    // The request, its transaction and the dialog are each referenced here; the destructor gives
    // these references back.
    session->acceptedExpires_ = sessionExpires;
    session->initialRequest_ = request;
    belle_sip_object_ref(request);
    session->serverInvite_ = stack.CreateServerTransaction(request);
    belle_sip_object_ref(session->serverInvite_);
    session->dialog_ = stack.CreateDialog(BELLE_SIP_TRANSACTION(session->serverInvite_));
    if (session->dialog_)
    {
        belle_sip_object_ref(session->dialog_);
        belle_sip_dialog_set_application_data(session->dialog_, session);
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    session->callId_ = callId ? belle_sip_header_call_id_get_call_id(callId) : "";
    // The directions are swapped compared with the calling side: From of a received INVITE is the
    // far end and To is this one.
    session->remoteInfo_ = NameAddress(
        BELLE_SIP_HEADER_ADDRESS(belle_sip_message_get_header_by_type(message, belle_sip_header_from_t)));
    session->localInfo_ = NameAddress(
        BELLE_SIP_HEADER_ADDRESS(belle_sip_message_get_header_by_type(message, belle_sip_header_to_t)));
    session->remoteSdp_ = BodyOf(message);
    // An INVITE without a body asks this side to make the offer. It then goes out in the 2xx and
    // the far end's answer comes in the ACK.
    session->localIsOffer_ = session->remoteSdp_.empty();
    // Set directly rather than through SetState, because the listener cannot know the session
    // before it is returned.
    session->state_ = InviteState::Incoming;
    session->Respond(session->serverInvite_, request, 100, std::string());
    return session;
}

std::string InviteSession::Respond(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request,
                                   int code, const std::string& sdp)
{
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, code);
    // The reason phrase is copied and returned so that callers can keep it in lastStatusText_.
    const char* reason = belle_sip_response_get_reason_phrase(response);
    std::string text = reason ? reason : "";
    auto* message = BELLE_SIP_MESSAGE(response);
    SipStack::AddUserAgent(message);
    // Codes 101 to 299 carry a Contact, which the far end needs for later requests in the dialog.
    // A 100 and refusals go without.
    if (code > 100 && code < 300)
    {
        RequestBuilder::AddContact(stack_, message, Transport());
        belle_sip_message_add_header(message, belle_sip_header_create("Allow", kAllow));
    }
    bool invite = std::strcmp(belle_sip_request_get_method(request), "INVITE") == 0;
    if (invite && code >= 200 && code < 300 && sessionExpires_ > 0)
    {
        // The answer states the interval and who refreshes; this side is the transaction's server.
        bool uacRefreshes = !refresher_;
        // refresher_ is true when this side refreshes, and as the answering side it is the "uas".
        // With 1800 and refresher_ false the header reads "1800;refresher=uac".
        std::string value = std::to_string(sessionExpires_) + ";refresher=" + (uacRefreshes ? "uac" : "uas");
        belle_sip_message_add_header(message, belle_sip_header_create("Session-Expires", value.c_str()));
        belle_sip_message_add_header(message, belle_sip_header_create("Require", "timer"));
    }
    SetSdpBody(message, sdp);
    belle_sip_server_transaction_send_response(transaction, response);
    return text;
}

void InviteSession::SetState(InviteState state, int code, bool hasBody)
{
    // Disconnected is final. A late answer to a BYE, after the far end has hung up too, changes
    // nothing and the listener hears of the end once.
    if (state_ == InviteState::Disconnected)
        return;
    state_ = state;
    if (state == InviteState::Disconnected)
        CancelSessionTimer();
    // A code of 0 keeps the last status, so Calling does not overwrite it.
    if (code)
        lastStatus_ = code;
    // The listener is told last, so whatever it reads from the session is already the new state.
    listener_->OnInviteState(*this, code, hasBody);
}

Status InviteSession::Answer(int code)
{
    // An INVITE takes one final answer, so this works for the called side before that answer and
    // is refused afterwards.
    if (role_ != InviteRole::Uas || !serverInvite_ ||
        (state_ != InviteState::Incoming && state_ != InviteState::Early))
        return kInvalidOperation;
    std::string sdp;
    if (code >= 200 && code < 300)
    {
        // The listener supplies the description. If it cannot, the acceptance turns into a
        // refusal: 488 or the code it sets for an offer it does not take, 500 when it cannot make
        // an offer. Answer still returns kSuccess, and the refusal shows in the reported state.
        int refusal = 488;
        if (!localIsOffer_)
        {
            if (!listener_->OnOffer(*this, remoteSdp_, &sdp, &refusal))
                code = refusal;
        }
        else if (!listener_->OnCreateOffer(*this, &sdp))
        {
            code = 500;
        }
    }
    // The code is tested again because it may have become a refusal above. The timer is started
    // before Respond, which writes the agreed interval into the 2xx.
    if (code >= 200 && code < 300)
        StartSessionTimer(BELLE_SIP_MESSAGE(initialRequest_), false);
    lastStatusText_ = Respond(serverInvite_, initialRequest_, code, code < 300 ? sdp : std::string());
    if (code < 200)
    {
        SetState(InviteState::Early, code, false);
        return kSuccess;
    }
    if (code >= 300)
    {
        SetState(InviteState::Disconnected, code, false);
        return kSuccess;
    }
    localSdp_ = sdp;
    if (!localIsOffer_)
    {
        // The offer came with the INVITE, so sending the answer completes the exchange and media
        // starts without waiting for the ACK.
        negotiated_ = true;
        listener_->OnMediaUpdate(*this);
    }
    else
    {
        // This side made the offer, so media waits for the answer in the ACK, which OnRequest
        // picks up.
        awaitingAckAnswer_ = true;
    }
    // Connecting lasts until the ACK arrives and OnRequest reports Confirmed.
    SetState(InviteState::Connecting, code, false);
    return kSuccess;
}

Status InviteSession::Hangup(int code)
{
    // What ends a call depends on how far it has come: CANCEL for an unanswered outgoing one, a
    // refusal for an unanswered incoming one, BYE for an answered one. |code| is used for the
    // refusal alone.
    switch (state_)
    {
    case InviteState::Null:
    case InviteState::Disconnected:
        return kInvalidOperation;
    case InviteState::Calling:
    case InviteState::Early:
        if (role_ == InviteRole::Uac && challenge_.Pending())
        {
            // No INVITE is out while its challenge is being answered: the call ends here.
            challenge_.Cancel();
            lastStatusText_ = "Request Terminated";
            listener_->OnInviteFinal(*this, 487, false);
            SetState(InviteState::Disconnected, 487, false);
            return kSuccess;
        }
        if (role_ == InviteRole::Uac)
        {
            // A CANCEL may go out only after a provisional answer to the INVITE. Until then the
            // wish is remembered and OnResponse acts on it. The call is not over on return;
            // Disconnected follows with the INVITE's final answer.
            if (provisionalSeen_)
                SendCancel();
            else
                cancelPending_ = true;
            return kSuccess;
        }
        [[fallthrough]];
    case InviteState::Incoming:
        if (role_ == InviteRole::Uas)
        {
            // A refusal needs a code of 300 or more: 486 is sent as it is, while 0 or 200 becomes
            // 603.
            int refusal = code >= 300 ? code : 603;
            lastStatusText_ = Respond(serverInvite_, initialRequest_, refusal, std::string());
            SetState(InviteState::Disconnected, refusal, false);
        }
        return kSuccess;
    case InviteState::Connecting:
    case InviteState::Confirmed:
        SendBye();
        return kSuccess;
    }
    return kInvalidOperation;
}

void InviteSession::SendCancel()
{
    // Cleared first, so that a second provisional answer does not send another CANCEL.
    cancelPending_ = false;
    belle_sip_request_t* cancel = belle_sip_client_transaction_create_cancel(invite_);
    if (!cancel)
        return;
    belle_sip_client_transaction_t* transaction = nullptr;
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(cancel));
    transaction = stack_.CreateClientTransaction(cancel);
    belle_sip_object_ref(transaction);
    belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(transaction), this);
    // The CANCEL's transaction is kept in no member, so OnResponse ignores its answer. The call
    // ends with the final answer to the INVITE itself.
    transactions_.push_back(transaction);
    stack_.SendClientTransaction(transaction, nullptr);
}

void InviteSession::SendBye()
{
    // A hang-up while the BYE is out (the disconnect hanging up every call) waits for its answer.
    if (byeSent_)
        return;
    belle_sip_request_t* bye = dialog_ ? belle_sip_dialog_create_request(dialog_, "BYE") : nullptr;
    belle_sip_client_transaction_t* transaction = nullptr;
    // If no BYE can go out, no answer will come to end the call, so it ends here. Otherwise
    // Disconnected waits for the BYE's final answer or its failure.
    if (!bye || SendInDialog(bye, &transaction) != kSuccess)
    {
        SetState(InviteState::Disconnected, lastStatus_, false);
        return;
    }
    byeSent_ = true;
}

Status InviteSession::Reinvite(const std::string& offer)
{
    // One re-INVITE at a time: reinvite_ stays set until its final answer, and a second call in
    // between is refused.
    if (state_ != InviteState::Confirmed || !dialog_ || reinvite_)
        return kInvalidOperation;
    belle_sip_request_t* request = CreateReinvite(offer);
    if (!request)
        return kInvalidOperation;
    // The offer is kept apart from localSdp_ until it is accepted, so that a refused re-INVITE
    // leaves the current description in place.
    reinviteOffer_ = offer;
    Status status = SendInDialog(request, &reinvite_);
    if (status != kSuccess)
        reinvite_ = nullptr;
    return status;
}

belle_sip_request_t* InviteSession::CreateReinvite(const std::string& sdp)
{
    belle_sip_request_t* request = dialog_ ? belle_sip_dialog_create_request(dialog_, "INVITE") : nullptr;
    if (!request)
        return nullptr;
    auto* message = BELLE_SIP_MESSAGE(request);
    RequestBuilder::AddContact(stack_, message, Transport());
    belle_sip_message_add_header(message, belle_sip_header_create("Allow", kAllow));
    SetSdpBody(message, sdp);
    return request;
}

void InviteSession::SendAck(belle_sip_response_t* response)
{
    if (!dialog_)
        return;
    // The ACK must carry the CSeq number of the INVITE it confirms, which is taken from the
    // response. It goes through the dialog without a transaction, as an ACK is never answered.
    belle_sip_request_t* ack = belle_sip_dialog_create_ack(dialog_, CseqOf(BELLE_SIP_MESSAGE(response)));
    if (!ack)
        return;
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(ack));
    belle_sip_dialog_send_ack(dialog_, ack);
}

bool InviteSession::ConfirmIfAnswered(belle_sip_response_t* response)
{
    auto* message = BELLE_SIP_MESSAGE(response);
    // The first body received counts as the answer. When a 183 has brought one, the body of the
    // later 200 is ignored and media does not start twice.
    if (negotiated_ || !HasBody(message))
        return false;
    remoteSdp_ = BodyOf(message);
    negotiated_ = true;
    listener_->OnMediaUpdate(*this);
    return true;
}

void InviteSession::OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response)
{
    int code = belle_sip_response_get_status_code(response);
    auto* message = BELLE_SIP_MESSAGE(response);
    const char* reason = belle_sip_response_get_reason_phrase(response);
    // A timer refresh and the application's re-INVITE share reinvite_, and refreshing_ tells them
    // apart. A refresh is settled here without the listener's re-INVITE report.
    if (transaction == reinvite_ && refreshing_)
    {
        if (code < 200)
            return;
        // Cleared before anything else is done, so that a new re-INVITE can be started from what
        // follows.
        reinvite_ = nullptr;
        refreshing_ = false;
        if (code < 300)
        {
            SendAck(response);
            // This side sent the refresh, whichever side began the dialog.
            StartSessionTimer(message, true);
        }
        else
        {
            // A refused refresh ends the session: the far end keeps it no longer.
            lastStatus_ = code;
            SendBye();
        }
        return;
    }
    if (transaction == reinvite_)
    {
        if (code < 200)
            return;
        reinvite_ = nullptr;
        if (code < 300)
        {
            SendAck(response);
            // A 2xx without a body leaves the descriptions and the media as they are; the listener
            // still hears the result below.
            if (HasBody(message))
            {
                localSdp_ = reinviteOffer_;
                remoteSdp_ = BodyOf(message);
                localIsOffer_ = true;
                listener_->OnMediaUpdate(*this);
            }
        }
        lastStatusText_ = reason ? reason : "";
        listener_->OnInviteFinal(*this, code, true);
        return;
    }
    if (transaction == refer_)
    {
        if (code < 200)
            return;
        refer_ = nullptr;
        if (code >= 300)
        {
            listener_->OnReferRefused(*this, code);
            return;
        }
        const char* referSub = nullptr;
        // Refer-Sub "false" in the acceptance means that no NOTIFY will follow. Comparing five
        // characters still matches when parameters come after the value. Without the header,
        // progress comes through OnReferNotify.
        if (auto* header = belle_sip_message_get_header(message, "Refer-Sub"))
            referSub = belle_sip_header_get_unparsed_value(header);
        if (referSub && strncasecmp(referSub, "false", 5) == 0)
        {
            // No subscription: the accepted REFER is the transfer's end.
            EndReferSubscription();
            listener_->OnTransferStatus(*this, 200, true);
        }
        return;
    }
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    const char* method = belle_sip_request_get_method(sent);
    if (std::strcmp(method, "BYE") == 0)
    {
        // Any final answer to the BYE ends the call, even an error. The end is reported with the
        // status the call had before, not with the BYE's.
        if (code >= 200)
            SetState(InviteState::Disconnected, lastStatus_, false);
        return;
    }
    if (transaction != invite_)
        return; // CANCEL's own answer
    lastStatusText_ = reason ? reason : "";
    if (code < 200)
    {
        if (code > 100)
        {
            provisionalSeen_ = true;
            if (cancelPending_)
                SendCancel();
            lastStatus_ = code;
            bool body = HasBody(message);
            // A provisional answer is reported as Early only when its To header has a tag, which
            // is what sets up an early dialog. An untagged one still allows a waiting CANCEL to go
            // out.
            if (belle_sip_header_to_get_tag(
                    belle_sip_message_get_header_by_type(message, belle_sip_header_to_t)))
            {
                ConfirmIfAnswered(response);
                SetState(InviteState::Early, code, body);
            }
        }
        else
        {
            // A 100 is reported to nobody, but it is enough to permit a CANCEL.
            provisionalSeen_ = true;
            if (cancelPending_)
                SendCancel();
        }
        return;
    }
    if (code < 300)
    {
        remoteInfo_ = NameAddress(
            BELLE_SIP_HEADER_ADDRESS(belle_sip_message_get_header_by_type(message, belle_sip_header_to_t)));
        bool body = HasBody(message);
        // Every 2xx is acknowledged, whatever its media brings: at once, so that the far end
        // does not wait for our media to start.
        SendAck(response);
        ConfirmIfAnswered(response);
        StartSessionTimer(message, true);
        // Connecting and Confirmed are reported one after the other, since the ACK has already
        // gone and nothing is left to wait for.
        SetState(InviteState::Connecting, code, body);
        listener_->OnInviteFinal(*this, code, false);
        SetState(InviteState::Confirmed, code, false);
        // The far end may accept while the hang-up is still waiting for a provisional answer. A
        // CANCEL is too late then, so the accepted call is ended with a BYE.
        if (cancelPending_ || byeAfterConnect_)
            SendBye();
        return;
    }
    // A challenge to an INVITE that is to be cancelled ends the call.
    if (!cancelPending_ && challenge_.Answer(response, sent, "INVITE", params_.targetUri,
                                             [this](Status answered, const DigestChallenge& computed)
                                             { OnChallengeAnswered(answered, computed); }))
        return;
    // Reached by a refusal, and by a challenge that is not answered. The INVITE's result is
    // reported before the state ends.
    listener_->OnInviteFinal(*this, code, false);
    SetState(InviteState::Disconnected, code, false);
}

// Stack thread: the answer to the challenge of the initial INVITE; the authenticated INVITE
// goes out, or the call fails with the challenge's status.
void InviteSession::OnChallengeAnswered(Status status, const DigestChallenge& challenge)
{
    if (status == kSuccess)
    {
        belle_sip_request_t* retry = BuildInvite();
        if (retry)
        {
            challenge.AddHeaders(retry);
            // The repeated INVITE is a new transaction that has had no provisional answer yet, so
            // a hang-up must wait for one again.
            provisionalSeen_ = false;
            if (SendInDialog(retry, &invite_) == kSuccess)
                return;
        }
    }
    // Also reached when the credentials were computed but the INVITE could not be built or sent.
    listener_->OnInviteFinal(*this, challenge_.Code(), false);
    SetState(InviteState::Disconnected, challenge_.Code(), false);
}

void InviteSession::OnClientFailure(belle_sip_client_transaction_t* transaction, int code, const char* reason)
{
    // Timeouts and transport errors take the same branches as answers in OnResponse, with 408 or
    // 503 in place of a received code. A refresh that fails this way ends the call too.
    if (transaction == reinvite_ && refreshing_)
    {
        reinvite_ = nullptr;
        refreshing_ = false;
        lastStatus_ = code;
        SendBye();
        return;
    }
    if (transaction == reinvite_)
    {
        reinvite_ = nullptr;
        lastStatusText_ = reason;
        listener_->OnInviteFinal(*this, code, true);
        return;
    }
    if (transaction == refer_)
    {
        refer_ = nullptr;
        EndReferSubscription();
        listener_->OnReferRefused(*this, code);
        return;
    }
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    bool bye = std::strcmp(belle_sip_request_get_method(sent), "BYE") == 0;
    // A failed CANCEL, NOTIFY, SUBSCRIBE or application request leaves the call as it is.
    if (transaction != invite_ && !bye)
        return;
    if (!bye)
    {
        lastStatusText_ = reason;
        listener_->OnInviteFinal(*this, code, false);
    }
    // An unanswered BYE still ends the call, with the status from before it, so a silent far end
    // cannot keep the session open.
    SetState(InviteState::Disconnected, bye ? lastStatus_ : code, false);
}

void InviteSession::OnTimeout(belle_sip_client_transaction_t* transaction)
{
    OnClientFailure(transaction, 408, "Request Timeout");
}

void InviteSession::OnTransportError(belle_sip_client_transaction_t* transaction)
{
    OnClientFailure(transaction, 503, "Service Unavailable");
}

bool InviteSession::MatchesCancel(belle_sip_request_t* request) const
{
    // Once a final answer has been sent there is nothing left to cancel. The CANCEL is then
    // answered with 200 but has no effect on the call.
    if (role_ != InviteRole::Uas || !initialRequest_ ||
        (state_ != InviteState::Incoming && state_ != InviteState::Early))
        return false;
    auto* callId =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_call_id_t);
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    auto* ourVia =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(initialRequest_), belle_sip_header_via_t);
    if (!callId || callId_ != belle_sip_header_call_id_get_call_id(callId) || !via || !ourVia)
        return false;
    // A CANCEL repeats the Via branch of the INVITE it is meant for. The Call-ID alone would also
    // match other requests of the call.
    const char* branch = belle_sip_header_via_get_branch(via);
    const char* ourBranch = belle_sip_header_via_get_branch(ourVia);
    return branch && ourBranch && std::strcmp(branch, ourBranch) == 0;
}

void InviteSession::OnRequest(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    const char* method = belle_sip_request_get_method(request);
    auto* message = BELLE_SIP_MESSAGE(request);
    // Handled before a server transaction is made, because an ACK gets no answer.
    if (std::strcmp(method, "ACK") == 0)
    {
        // The body matters only when this side made the offer, in the first 2xx or in that of a
        // re-INVITE. Otherwise it is ignored.
        if (awaitingAckAnswer_ && HasBody(message))
        {
            awaitingAckAnswer_ = false;
            remoteSdp_ = BodyOf(message);
            negotiated_ = true;
            listener_->OnMediaUpdate(*this);
        }
        // The ACK of a re-INVITE finds the call already Confirmed, so the state is not reported
        // again.
        if (state_ == InviteState::Connecting)
            SetState(InviteState::Confirmed, lastStatus_, false);
        return;
    }
    belle_sip_server_transaction_t* transaction = stack_.CreateServerTransaction(request);
    if (std::strcmp(method, "CANCEL") == 0)
    {
        // Two answers are due: 200 for the CANCEL itself, and 487 for the INVITE that it ends.
        Respond(transaction, request, 200, std::string());
        if (MatchesCancel(request))
        {
            lastStatusText_ = "Request Terminated";
            Respond(serverInvite_, initialRequest_, 487, std::string());
            SetState(InviteState::Disconnected, 487, false);
        }
        return;
    }
    if (std::strcmp(method, "BYE") == 0)
    {
        Respond(transaction, request, 200, std::string());
        lastStatusText_ = "Normal call clearing";
        SetState(InviteState::Disconnected, 200, false);
        return;
    }
    if (std::strcmp(method, "INVITE") == 0)
    {
        OnReinviteRequest(transaction, request);
        return;
    }
    if (std::strcmp(method, "INFO") == 0)
    {
        OnInfoRequest(transaction, request);
        return;
    }
    if (std::strcmp(method, "OPTIONS") == 0)
    {
        OnOptionsRequest(transaction, request);
        return;
    }
    if (std::strcmp(method, "NOTIFY") == 0)
    {
        OnReferNotify(transaction, request);
        return;
    }
    if (std::strcmp(method, "REFER") == 0)
    {
        OnReferRequest(transaction, request);
        return;
    }
    // An UPDATE gets a bare 200 and changes nothing in the session; other methods are refused as
    // not implemented.
    Respond(transaction, request, std::strcmp(method, "UPDATE") == 0 ? 200 : 501, std::string());
}

// Only DTMF relay is taken; the digit itself is not reported.
void InviteSession::OnInfoRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    // The type and subtype are tested for null before they are compared. A missing body or any
    // other type gets 400.
    bool dtmf = HasBody(message) && type && belle_sip_header_content_type_get_type(type) &&
                belle_sip_header_content_type_get_subtype(type) &&
                strcasecmp(belle_sip_header_content_type_get_type(type), "application") == 0 &&
                strcasecmp(belle_sip_header_content_type_get_subtype(type), "dtmf-relay") == 0;
    Respond(transaction, request, dtmf ? 200 : 400, std::string());
}

// The capabilities inside the call, with an offer of the call's media.
void InviteSession::OnOptionsRequest(belle_sip_server_transaction_t* transaction,
                                     belle_sip_request_t* request)
{
    std::string sdp;
    if (!listener_->OnCreateOffer(*this, &sdp))
        return;
    // Built here instead of through Respond because it carries the capability headers. The offer
    // in it is information only: localSdp_ and the running media do not change.
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    auto* message = BELLE_SIP_MESSAGE(response);
    AddCapabilityHeaders(message);
    belle_sip_message_add_header(message, belle_sip_header_create("Allow-Events", "refer"));
    SipStack::AddUserAgent(message);
    SetSdpBody(message, sdp);
    belle_sip_server_transaction_send_response(transaction, response);
}

Status InviteSession::SendRequest(const std::string& method, const std::string& contentType,
                                  const std::string& body)
{
    if (state_ != InviteState::Confirmed || !dialog_)
        return kInvalidOperation;
    // Queued: the dialog sends it once the requests before it are answered.
    belle_sip_request_t* request = belle_sip_dialog_create_queued_request(dialog_, method.c_str());
    if (!request)
        return kInvalidOperation;
    auto* message = BELLE_SIP_MESSAGE(request);
    if (!body.empty())
    {
        // "application/dtmf-relay" is split into "application" and "dtmf-relay"; without a slash
        // the subtype is empty. The content type is not used when the body is empty.
        std::size_t slash = contentType.find('/');
        std::string type = contentType.substr(0, slash);
        std::string subtype = slash == std::string::npos ? std::string() : contentType.substr(slash + 1);
        belle_sip_message_add_header(
            message, BELLE_SIP_HEADER(belle_sip_header_content_type_create(type.c_str(), subtype.c_str())));
        belle_sip_message_add_header(message,
                                     BELLE_SIP_HEADER(belle_sip_header_content_length_create(body.size())));
        belle_sip_message_set_body(message, body.data(), body.size());
    }
    // The transaction is not remembered, so the answer is dropped in OnResponse and the listener
    // does not hear of it.
    belle_sip_client_transaction_t* transaction = nullptr;
    return SendInDialog(request, &transaction);
}

void InviteSession::OnReinviteRequest(belle_sip_server_transaction_t* transaction,
                                      belle_sip_request_t* request)
{
    // When both sides send a re-INVITE at the same moment, each must refuse the other's with 491
    // so that one can be tried again later.
    if (reinvite_ || state_ != InviteState::Confirmed)
    {
        Respond(transaction, request, 491, std::string());
        return;
    }
    std::string offer = BodyOf(BELLE_SIP_MESSAGE(request));
    std::string sdp;
    int refusal = 488;
    if (offer.empty())
    {
        if (!listener_->OnCreateOffer(*this, &sdp))
        {
            Respond(transaction, request, 500, std::string());
            return;
        }
        // A re-INVITE without an offer is answered with one. The exchange is complete when the ACK
        // brings the far end's answer, and media is updated there.
        localSdp_ = sdp;
        localIsOffer_ = true;
        awaitingAckAnswer_ = true;
        Respond(transaction, request, 200, sdp);
        return;
    }
    // A refused offer leaves the descriptions and the media of the call unchanged.
    if (!listener_->OnOffer(*this, offer, &sdp, &refusal))
    {
        Respond(transaction, request, refusal, std::string());
        return;
    }
    // The timer comes before Respond, as the 2xx states its interval, and the media update comes
    // after the answer is sent.
    StartSessionTimer(BELLE_SIP_MESSAGE(request), false);
    Respond(transaction, request, 200, sdp);
    localSdp_ = sdp;
    remoteSdp_ = offer;
    localIsOffer_ = false;
    listener_->OnMediaUpdate(*this);
}

Status InviteSession::Refer(const std::string& referTo, bool noRefresh)
{
    if (state_ != InviteState::Confirmed || !dialog_)
        return kInvalidOperation;
    // The request and both headers are held, so the early return below destroys them. On success
    // the message and the transaction have their own references.
    HeldRef<belle_sip_request_t> request(belle_sip_dialog_create_queued_request(dialog_, "REFER"));
    if (!request)
        return kInvalidOperation;
    auto* message = BELLE_SIP_MESSAGE(request.get());
    // Angle brackets keep the URI's own parameters from being read as parameters of the header. A
    // target that already has them is used as given.
    std::string target = referTo.find('<') == std::string::npos ? "<" + referTo + ">" : referTo;
    HeldRef<belle_sip_header_t> referToHeader(belle_sip_header_create("Refer-To", target.c_str()));
    HeldRef<belle_sip_header_t> referredBy(belle_sip_header_create("Referred-By", localInfo_.c_str()));
    if (!referToHeader || !referredBy)
        return kInvalidUri;
    belle_sip_message_add_header(message, referToHeader.get());
    belle_sip_message_add_header(message, referredBy.get());
    RequestBuilder::AddContact(stack_, message, Transport());
    // A new transfer replaces the one before it, including its refresh timer.
    EndReferSubscription();
    referNoRefresh_ = noRefresh;
    // Set before sending, because the first NOTIFY can arrive before the answer to the REFER and
    // would otherwise be refused with 481.
    referSubscribed_ = true;
    belle_sip_client_transaction_t* transaction = nullptr;
    Status status = SendInDialog(request.get(), &transaction);
    if (status != kSuccess)
    {
        referSubscribed_ = false;
        return status;
    }
    refer_ = transaction;
    return kSuccess;
}

// The far end's progress of our REFER: the status line of its message/sipfrag body.
void InviteSession::OnReferNotify(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* event = belle_sip_message_get_header_by_type(message, belle_sip_header_event_t);
    const char* package = event ? belle_sip_header_event_get_package_name(event) : nullptr;
    // The checks run from general to specific: 489 for another event package, 481 when no transfer
    // is being followed, 400 when the body holds no usable status line.
    if (!package || strcasecmp(package, "refer") != 0)
    {
        Respond(transaction, request, 489, std::string());
        return;
    }
    if (!referSubscribed_)
    {
        Respond(transaction, request, 481, std::string());
        return;
    }
    std::string body = BodyOf(message);
    int code = 0;
    // The prefix is 8 characters long and atoi stops at the next space, so "SIP/2.0 180 Ringing"
    // gives 180. Without the prefix the code stays 0 and is refused below.
    if (body.rfind("SIP/2.0 ", 0) == 0)
        code = std::atoi(body.c_str() + 8);
    if (code < 100 || code > 699)
    {
        Respond(transaction, request, 400, std::string());
        return;
    }
    Respond(transaction, request, 200, std::string());
    auto* state = belle_sip_message_get_header_by_type(message, belle_sip_header_subscription_state_t);
    const char* stateName = state ? belle_sip_header_subscription_state_get_state(state) : nullptr;
    bool terminated = stateName && strcasecmp(stateName, BELLE_SIP_SUBSCRIPTION_STATE_TERMINATED) == 0;
    // A final code ends the transfer for the listener even while the subscription stays active.
    bool final = terminated || code >= 200;
    if (terminated)
    {
        EndReferSubscription();
    }
    else if (!referNoRefresh_ && state && belle_sip_header_subscription_state_get_expires(state) > 0)
    {
        // The subscription is refreshed shortly before it would expire.
        int expires = belle_sip_header_subscription_state_get_expires(state);
        // With 600 the refresh comes after 595 s. Short times use half, rounded up: 10 gives 5 s
        // and 1 gives 1 s, so the delay is never zero.
        unsigned delayMs = static_cast<unsigned>(expires > 10 ? expires - 5 : (expires + 1) / 2) * 1000;
        // Each NOTIFY moves the refresh, so the earlier timer is removed first; two of them would
        // share one pointer.
        if (referRefresh_)
        {
            belle_sip_main_loop_remove_source(stack_.MainLoop(), referRefresh_);
            belle_sip_object_unref(referRefresh_);
        }
        referRefresh_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &InviteSession::OnReferRefresh,
                                                           this, delayMs, "refer refresh");
    }
    listener_->OnTransferStatus(*this, code, final);
}

void InviteSession::EndReferSubscription()
{
    // May be called at any time, also without a timer. NOTIFYs arriving afterwards are refused
    // with 481.
    referSubscribed_ = false;
    if (!referRefresh_)
        return;
    belle_sip_main_loop_remove_source(stack_.MainLoop(), referRefresh_);
    belle_sip_object_unref(referRefresh_);
    referRefresh_ = nullptr;
}

int InviteSession::OnReferRefresh(void* data, unsigned)
{
    auto* self = static_cast<InviteSession*>(data);
    LibraryLockGuard lock(self->stack_);
    // The timer fires once and is dropped by the return value. Its reference is given back and the
    // pointer cleared here, so EndReferSubscription does not remove it again.
    belle_sip_object_unref(self->referRefresh_);
    self->referRefresh_ = nullptr;
    // The transfer or the call may have ended while the timer was running, and then nothing is
    // sent.
    if (!self->referSubscribed_ || self->state_ != InviteState::Confirmed || !self->dialog_)
        return BELLE_SIP_STOP;
    // A SUBSCRIBE cannot wait in the dialog's queue: it goes now or not at all.
    belle_sip_request_t* subscribe = belle_sip_dialog_create_request(self->dialog_, "SUBSCRIBE");
    if (!subscribe)
        return BELLE_SIP_STOP;
    auto* message = BELLE_SIP_MESSAGE(subscribe);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_event_create("refer")));
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(kReferExpires)));
    RequestBuilder::AddContact(self->stack_, message, self->Transport());
    belle_sip_client_transaction_t* transaction = nullptr;
    // The result is not needed: the next NOTIFY that reports an active subscription sets the timer
    // again.
    self->SendInDialog(subscribe, &transaction);
    return BELLE_SIP_STOP;
}

// The far end transfers this side: the target is the Refer-To URI as printed, headers included.
void InviteSession::OnReferRequest(belle_sip_server_transaction_t* transaction, belle_sip_request_t* request)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* referTo = belle_sip_message_get_header_by_type(message, belle_sip_header_refer_to_t);
    std::string target;
    if (belle_sip_uri_t* uri =
            referTo ? belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(referTo)) : nullptr)
    {
        char* printed = belle_sip_object_to_string(uri);
        target = printed ? printed : "";
        bctbx_free(printed);
    }
    // One transfer at a time, and only in a confirmed call; otherwise 491 is sent without asking
    // the listener. A missing target reaches the listener as an empty string.
    int code =
        state_ == InviteState::Confirmed && !notifying_ ? listener_->OnTransferRequest(*this, target) : 491;
    Respond(transaction, request, code, std::string());
    // Only 202 starts the progress reports. With any other code from the listener the matter ends
    // with that answer.
    if (code != 202)
        return;
    // Set first, because NotifyTransfer sends nothing without it. The far end gets its "100
    // Trying" before the listener starts on the transfer.
    notifying_ = true;
    NotifyTransfer(100, "Trying", false);
    listener_->OnTransferAccepted(*this, target);
}

void InviteSession::NotifyTransfer(int code, const std::string& reason, bool final)
{
    if (!notifying_ || !dialog_ || state_ != InviteState::Confirmed)
        return;
    belle_sip_request_t* notify = belle_sip_dialog_create_queued_request(dialog_, "NOTIFY");
    if (!notify)
        return;
    // The final report closes the implicit subscription, so later calls send nothing and a new
    // REFER can be accepted. It is cleared only once the request exists.
    if (final)
        notifying_ = false;
    auto* message = BELLE_SIP_MESSAGE(notify);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_event_create("refer")));
    std::string state =
        final ? "terminated;reason=noresource" : "active;expires=" + std::to_string(kReferExpires);
    belle_sip_message_add_header(message, belle_sip_header_create("Subscription-State", state.c_str()));
    RequestBuilder::AddContact(stack_, message, Transport());
    // The body is a bare status line such as "SIP/2.0 100 Trying", the form OnReferNotify reads on
    // the other side.
    std::string body = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    belle_sip_header_content_type_t* type = belle_sip_header_content_type_create("message", "sipfrag");
    belle_sip_parameters_set_parameter(BELLE_SIP_PARAMETERS(type), "version", "2.0");
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(type));
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(body.size())));
    belle_sip_message_set_body(message, body.data(), body.size());
    belle_sip_client_transaction_t* transaction = nullptr;
    SendInDialog(notify, &transaction);
}

std::string InviteSession::LocalTag() const
{
    // Empty as long as there is no dialog or the dialog has no tag yet.
    const char* tag = dialog_ ? belle_sip_dialog_get_local_tag(dialog_) : nullptr;
    return tag ? tag : "";
}

std::string InviteSession::RemoteTag() const
{
    const char* tag = dialog_ ? belle_sip_dialog_get_remote_tag(dialog_) : nullptr;
    return tag ? tag : "";
}

} // namespace sipua
