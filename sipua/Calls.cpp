/*
 * Runs the client's calls in a fixed table of slots, where a Call holds the signalling side and
 * the slot's CallStream, which outlives the call, holds the media side. Calls enter through
 * pjsua_call_make_call2 or HandleRequest; from then on the InviteSession reports to its Call,
 * which passes state changes to OnState and agreed media to OnMedia. Offers and answers are built
 * from the codec set and the slot's socket, then get SRTP keys and the call's origin numbers. On
 * disconnect OnState offers the trace record to the report callback, and Release empties the slot
 * and leaves the deletion to the main loop.
 */
#include "Calls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bctoolbox/logging.h>

#include <cstring>

#include "HeldRef.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "pjsua_media";

constexpr std::size_t kPrintedHeaderMax = 255;
constexpr int kDtmfDurationMs = 160;

// The address this host uses towards |host| (an IPv4 literal); 127.0.0.1 when unknown.
std::string LocalAddressFor(const std::string& host)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(5060);
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1)
        inet_pton(AF_INET, "192.0.2.1", &peer.sin_addr); // any routable address picks the default route
    // Connecting a UDP socket sends no packet. It makes the kernel choose the route to the peer,
    // and getsockname then reads the source address which that route uses.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::string address = "127.0.0.1";
    if (fd < 0)
        return address;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
    {
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            address = text;
    }
    close(fd);
    return address;
}

// Gives the host part of an address, or an empty string when the text does not parse or has no
// host. The result may be a domain name, for which LocalAddressFor falls back to the default
// route.
std::string HostOf(const std::string& uriText)
{
    HeldRef<belle_sip_header_address_t> address(belle_sip_header_address_parse(uriText.c_str()));
    std::string host;
    if (belle_sip_uri_t* uri = address ? belle_sip_header_address_get_uri(address.get()) : nullptr)
        host = belle_sip_uri_get_host(uri) ? belle_sip_uri_get_host(uri) : "";
    return host;
}

// Whether the request's top Via shows it was sent by the proxy: the source address (the Via's
// "received", else its host) and port ("rport", else the sent-by port) equal the proxy URI's
// address, as the stack dials it, and port. A connection the account opened to the proxy has the
// proxy as its peer, so this holds over TCP and TLS as well. A source standing for a relayed
// sender counts as that sender: over UDP and TCP only when the Via asked for its source port (the
// stack then writes the true source, and the transport it came over, into it); over TLS always,
// since the stack writes the address of the connection's far end whether asked or not, and the
// relay then tells the port.
bool SentBy(belle_sip_header_via_t* via, const std::string& proxyUri, const SipStack& stack,
            const Calls::RelayedSender& relayed)
{
    HeldRef<belle_sip_uri_t> uri(belle_sip_uri_parse(proxyUri.c_str()));
    if (!uri)
        return false;
    const char* named = belle_sip_uri_get_host(uri.get());
    int proxyPort = belle_sip_uri_get_port(uri.get());
    // A proxy URI without a port stands for 5060: a request seen from port 5060 can match it, one
    // from 5080 cannot.
    if (proxyPort <= 0)
        proxyPort = 5060;
    in_addr proxyAddress{};
    if (!named || !stack.HostAddress(named, &proxyAddress))
        return false;
    const char* received = belle_sip_header_via_get_received(via);
    const char* host = received ? received : belle_sip_header_via_get_host(via);
    in_addr source{};
    // inet_pton takes IPv4 literals only, so a Via that carries just a host name counts as not
    // sent by the proxy; no lookup is made for it.
    if (!host || inet_pton(AF_INET, host, &source) != 1)
        return false;
    int port = belle_sip_header_via_get_rport(via);
    if (port <= 0)
        port = belle_sip_header_via_get_listening_port(via);
    sockaddr_in seen{};
    seen.sin_family = AF_INET;
    seen.sin_addr = source;
    seen.sin_port = htons(static_cast<std::uint16_t>(port));
    sockaddr_in sender{};
    const char* transport = belle_sip_header_via_get_transport(via);
    const bool sourceNamed =
        transport && (strcasecmp(transport, "TLS") == 0 ||
                      belle_sip_parameters_has_parameter(BELLE_SIP_PARAMETERS(via), "rport"));
    // When the lookup knows the source, the address and port it fills in decide alone. When it is
    // not set, may not be used or does not know the source, the plain comparison below decides.
    if (relayed && sourceNamed && relayed(transport, seen, &sender))
        return sender.sin_addr.s_addr == proxyAddress.s_addr && ntohs(sender.sin_port) == proxyPort;
    return source.s_addr == proxyAddress.s_addr && port == proxyPort;
}

// The P-Asserted-Identity values of |invite|: the last one with a "sip:"/"sips:" URI and the
// last one with a "tel:" URI, each the whole printed value.
void ReadAssertedIdentities(belle_sip_request_t* invite, std::string* sip, std::string* tel)
{
    const belle_sip_list_t* headers =
        belle_sip_message_get_headers(BELLE_SIP_MESSAGE(invite), "P-Asserted-Identity");
    // A later header overwrites an earlier one of the same kind. An output for which no header is
    // found keeps the value it came with.
    for (const belle_sip_list_t* item = headers; item; item = item->next)
    {
        char* printed = belle_sip_object_to_string(item->data);
        std::string text = printed ? printed : "";
        bctbx_free(printed);
        // The cut comes before the parsing and the header name counts towards it, so a long value
        // is returned shortened and a scheme beyond character 255 is not found.
        if (text.size() > kPrintedHeaderMax)
            text.resize(kPrintedHeaderMax);
        std::size_t colon = text.find(':');
        if (colon == std::string::npos || text.size() <= std::strlen("P-Asserted-Identity:"))
            continue;
        std::size_t start = text.find_first_not_of(" \t", colon + 1);
        if (start == std::string::npos)
            continue;
        std::string value = text.substr(start);
        std::size_t sipAt = value.find("sip:");
        std::size_t sipsAt = value.find("sips:");
        std::size_t telAt = value.find("tel:");
        // npos is the largest size_t, so the minimum is the earliest scheme in the value, and npos
        // only when there is none. For "tel:100" telAt is 0 and the other two are npos, so the
        // value goes to tel.
        std::size_t first = std::min({sipAt, sipsAt, telAt});
        if (first == std::string::npos)
            continue;
        if (first == telAt)
            *tel = value;
        else
            *sip = value;
    }
}

// The report function of a traced call's stream (media threads).
void CaptureToRecord(void* record, int kind, const void* entry)
{
    call_trace_capture(static_cast<CallTraceRecord*>(record), kind, entry);
}

// "name=value;value;..." as name/value pairs (an entry without "=" has an empty name).
std::vector<std::pair<std::string, std::string>> FmtpPairs(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // With "annexb=no; 0-15" the first round gives the pair annexb and no; the second drops the
    // leading space and gives an empty name with 0-15. Blank entries, as between two semicolons in
    // a row, are skipped, and trailing spaces are kept.
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find(';', start);
        std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t first = entry.find_first_not_of(' ');
        if (first != std::string::npos)
        {
            entry.erase(0, first);
            std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                pairs.emplace_back(std::string(), entry);
            else
                pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return pairs;
}

// Whether the offer of an incoming INVITE suits a call that protects its media (|secure|) or one
// that does not; an INVITE without an offer, or one whose offer cannot be read, is taken (its
// answer decides).
bool InviteOfferSuits(belle_sip_request_t* invite, bool secure)
{
    const char* body = belle_sip_message_get_body(BELLE_SIP_MESSAGE(invite));
    std::size_t size = belle_sip_message_get_body_size(BELLE_SIP_MESSAGE(invite));
    SdpAudio offer;
    if (!body || size == 0 || ParseSdp(std::string(body, size), &offer) != kSuccess)
        return true;
    return OfferSuits(offer, secure);
}

// Stores port and address in network byte order, as the socket structures want them. The host has
// to be an IPv4 literal, since no name is looked up here.
sockaddr_in SocketAddress(const std::string& host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

} // namespace

// One call in its slot and the listener of its session: the methods below turn session events into
// work for the owner or into client callbacks that carry the id. The session is a raw pointer
// which belongs to the call and is deleted just before it, in DeleteTask or in the destructor of
// Calls.
struct Calls::Call : public InviteSessionListener
{
    Calls* owner = nullptr;
    int id = -1;
    InviteSession* session = nullptr;
    std::string pAssertedIdentity;
    std::string pAssertedIdentityTel;
    bool fac = false;
    // Set once the session has taken a hold offer, or through SetLocalHold. OnCreateOffer and
    // pjsua_call_reinvite read it to keep the direction, OnMedia to report the hold.
    bool localHold = false;
    CallMediaStatus mediaStatus = CallMediaStatus::None;
    // The host on the signalling path: the first proxy or the target for an outgoing call, the top
    // Via's source for an incoming one. SocketFor uses it to find the local address that goes into
    // the SDP.
    std::string peerHost;
    bool fromOutboundProxy = false;
    unsigned long long sdpVersion = 0;
    // 0 until StampOrigin has seen the first SDP of the call.
    unsigned long long sdpSession = 0;
    // SRTP with SDES keys for every offer and answer of the call (the account requires it).
    bool srtp = false;
    SdesKeys keys;
    // Ends a call whose agreed media cannot run protected.
    std::unique_ptr<MainLoopTimer> unprotectedMedia;
    // Trace-capture record; null when the call is not traced. The report writer owns it once
    // its handed-over flag is set.
    CallTraceRecord* trace = nullptr;
    std::unique_ptr<DtmfSender> dtmf;
    int transferAccount = 0;    // the account of an accepted transfer request
    int referrer = -1;          // the call whose REFER placed this one
    std::string referrerCallId; // that call's Call-ID, checked before each report

    void OnInviteState(InviteSession&, int code, bool hasBody) override
    {
        owner->OnState(*this, code, hasBody);
    }
    void OnMediaUpdate(InviteSession&) override { owner->OnMedia(*this); }
    bool OnOffer(InviteSession&, const std::string& offer, std::string* answer, int* sipStatus) override
    {
        // Answers an offer from the far end. A false result refuses it with sipStatus: 488 when
        // the offer cannot be read or its protection does not suit this call, otherwise whatever
        // CreateSdpAnswer has set.
        SdpAudio remote;
        if (ParseSdp(offer, &remote) != kSuccess || !OfferSuits(remote, srtp))
        {
            *sipStatus = 488;
            return false;
        }
        // Answers always come from the normal codec set.
        if (CreateSdpAnswer(remote, owner->media_.Codecs(false), owner->SocketFor(id, peerHost), answer,
                            sipStatus) != kSuccess)
            return false;
        SdpCrypto line;
        if (srtp && keys.AnswerLine(remote.crypto, &line))
            WriteSdes({line}, answer);
        // Stamped after the steps that can refuse the offer, so a refused one does not use up a
        // version number.
        owner->StampOrigin(*this, answer);
        return true;
    }
    bool OnCreateOffer(InviteSession&, std::string* offer) override
    {
        // A held call offers Encoding here too; with Both, an exchange in which this side has to
        // make the offer would take the call off hold.
        MediaDirection direction = localHold ? MediaDirection::Encoding : MediaDirection::Both;
        return owner->CreateOffer(*this, false, direction, offer) == kSuccess;
    }
    void OnInviteFinal(InviteSession&, int code, bool reinvite) override
    {
        if (owner->callbacks_.onCallTsxState)
            owner->callbacks_.onCallTsxState(id, code, reinvite);
    }
    void OnTransferStatus(InviteSession&, int code, bool final) override
    {
        if (owner->callbacks_.onCallTransferStatus)
            owner->callbacks_.onCallTransferStatus(id, code, final);
    }
    void OnReferRefused(InviteSession&, int code) override
    {
        if (owner->callbacks_.onReferRefused)
            owner->callbacks_.onReferRefused(id, code);
    }
    int OnTransferRequest(InviteSession&, const std::string& target) override
    {
        // Without a callback nobody can decide, so the request gets 403. The callback also picks
        // the account, which waits in transferAccount until OnTransferAccepted places the new
        // call.
        if (!owner->callbacks_.onTransferRequest)
            return 403;
        return owner->callbacks_.onTransferRequest(id, target, &transferAccount);
    }
    void OnTransferAccepted(InviteSession&, const std::string& target) override
    {
        owner->PlaceTransferCall(*this, target);
    }
};

Calls::Calls(SipStack& stack, MediaEndpoint& media, ConferenceBridge& bridge, Accounts& accounts)
    : stack_(stack), media_(media), bridge_(bridge), accounts_(accounts)
{
}

// Builds the table together with the media streams of its slots. On failure the half-built table
// is deleted, null is returned and status tells why.
Calls* Calls::Create(SipStack& stack, MediaEndpoint& media, ConferenceBridge& bridge, Accounts& accounts,
                     const MediaTransportConfig& config, Status* status)
{
    auto* calls = new Calls(stack, media, bridge, accounts);
    *status = calls->pjsua_media_subsys_start_with_conf(config);
    if (*status != kSuccess)
    {
        delete calls;
        return nullptr;
    }
    return calls;
}

// Fills the slots that have no stream, so it can run again after CloseMedia without touching calls
// in progress. On a failure the streams made so far stay, and FreeSlot passes over the empty
// slots.
Status Calls::pjsua_media_subsys_start_with_conf(const MediaTransportConfig& config)
{
    // One variable serves the whole loop and is passed by pointer, so each Create starts from the
    // port the one before left in it.
    int port = config.rtpPort;
    for (auto& stream : streams_)
    {
        if (stream)
            continue;
        Status status = kSuccess;
        stream.reset(
            CallStream::Create(media_.Factory(), &bridge_, &port, config.hook, config.hookData, &status));
        if (!stream)
            return status;
    }
    return kSuccess;
}

// Closes the streams of the idle slots only; a call in progress keeps its media. FreeSlot gives
// out no slot without a stream, so a closed slot takes no call until
// pjsua_media_subsys_start_with_conf has filled it again.
void Calls::CloseMedia()
{
    for (int id = 0; id < kMaxCalls; ++id)
    {
        if (!calls_[id])
            streams_[id].reset();
    }
}

Calls::~Calls()
{
    for (int id = 0; id < kMaxCalls; ++id)
    {
        if (calls_[id])
        {
            // The stream goes first because its media threads may still be writing into the trace
            // record that is destroyed next. A record that was handed over belongs to the report
            // writer and is left alone.
            streams_[id].reset();
            if (calls_[id]->trace && !calls_[id]->trace->handedOver)
                call_trace_destroy(calls_[id]->trace);
            // Deleted before the Call, since the session reports to it as its listener.
            delete calls_[id]->session;
            calls_[id].reset();
        }
    }
}

int Calls::FreeSlot() const
{
    // A slot whose media transport could not be made takes no call.
    for (int id = 0; id < kMaxCalls; ++id)
    {
        if (!calls_[id] && streams_[id])
            return id;
    }
    return -1;
}

// The media transport's information of a call slot.
MediaSocketInfo Calls::SocketFor(int callId, const std::string& peerHost) const
{
    // The slot must have a stream, as its RTP port is read here. A published address wins over the
    // one found from the route to peerHost. RTCP takes the next port, so RTP on 4000 means RTCP on
    // 4001.
    MediaSocketInfo socket;
    socket.family = 4;
    socket.address =
        publishedRtpAddress_[callId].empty() ? LocalAddressFor(peerHost) : publishedRtpAddress_[callId];
    socket.rtpPort = static_cast<unsigned>(streams_[callId]->RtpPort());
    socket.rtcpPort = socket.rtpPort + 1;
    return socket;
}

Status Calls::CreateCapabilityOffer(const std::string& peerHost, std::string* sdp) const
{
    // Describes what this side can do without a call. It borrows the socket of slot 0, whose
    // stream must exist, and it carries no keys and no stamped origin.
    return CreateSdpOffer(media_.Codecs(false), SocketFor(0, peerHost), MediaDirection::Both, sdp);
}

void Calls::PublishRtpAddress(const std::string& address)
{
    // The address is kept per slot and replaces the one found from the route in the SDP built from
    // now on. SDP already sent is not changed. An empty address brings the route lookup back.
    for (int id = 0; id < kMaxCalls; ++id)
    {
        if (streams_[id])
            publishedRtpAddress_[id] = address;
    }
}

// Every SDP of a call keeps the session id of its first one and counts its version up.
void Calls::StampOrigin(Call& call, std::string* sdp)
{
    // The two numbers after "o=- " are the session id and the version; offset 4 skips that prefix.
    // An SDP without such a line, or with fewer fields, is left as it is.
    std::size_t start = sdp->find("o=- ");
    if (start == std::string::npos)
        return;
    std::size_t idEnd = sdp->find(' ', start + 4);
    std::size_t versionEnd = idEnd == std::string::npos ? idEnd : sdp->find(' ', idEnd + 1);
    if (versionEnd == std::string::npos)
        return;
    // If the first SDP has session id 100, it leaves as "100 100". The next one, whatever numbers
    // it was made with, leaves as "100 101", so the far end sees a newer version of the same
    // session.
    if (call.sdpSession == 0)
    {
        call.sdpSession = std::stoull(sdp->substr(start + 4, idEnd - start - 4));
        call.sdpVersion = call.sdpSession;
    }
    else
    {
        ++call.sdpVersion;
    }
    sdp->replace(start + 4, versionEnd - start - 4,
                 std::to_string(call.sdpSession) + " " + std::to_string(call.sdpVersion));
}

// Builds an offer for the call's slot and adds the key lines when the call needs SRTP. The codec
// set follows the fac argument: the first offer passes on what the caller of pjsua_call_make_call2
// chose, later ones pass false. The origin is stamped last, so a failed offer takes no version
// number.
Status Calls::CreateOffer(Call& call, bool fac, MediaDirection direction, std::string* sdp)
{
    Status status = CreateSdpOffer(media_.Codecs(fac), SocketFor(call.id, call.peerHost), direction, sdp);
    if (status != kSuccess)
        return status;
    if (call.srtp)
        WriteSdes(call.keys.OfferLines(), sdp);
    StampOrigin(call, sdp);
    return kSuccess;
}

// Settles whether the call is protected, which has to happen before its first offer or answer.
// Without an account, or with one that does not make SRTP mandatory, no keys are made and the call
// counts as unprotected.
Status Calls::PrepareSrtp(Call& call, const AccountConfig* account)
{
    call.srtp = account && account->srtp == SrtpUse::Mandatory;
    if (!call.srtp)
        return kSuccess;
    call.unprotectedMedia = std::make_unique<MainLoopTimer>(stack_, "unprotected media");
    return call.keys.Generate();
}

// Places a call: picks a free slot, builds the offer and lets the session send the INVITE. Until
// the call is moved into the table, a failure just drops the local object and the slot stays free.
// localUri, when given, replaces the account's own identity.
Status Calls::pjsua_call_make_call2(int accountId, const std::string& uri, unsigned, void* userData,
                                    const std::vector<std::pair<std::string, std::string>>& headers,
                                    int* callId, const std::string* localUri, bool fac)
{
    if (accountId < 0 || accountId >= Accounts::kMaxAccounts || uri.empty() || !callId)
        return kInvalidArgument;
    AccountConfig* account = accounts_.Config(accountId);
    if (!account)
        return kInvalidOperation; // "Unable to make call because account is not valid"
    int id = FreeSlot();
    if (id < 0)
        return kTooMany;
    auto call = std::make_unique<Call>();
    call->owner = this;
    call->id = id;
    call->fac = fac;
    // With proxies set, the request goes to the first of them, so the local address is looked up
    // towards that host and not towards the target.
    call->peerHost = HostOf(account->proxies.empty() ? uri : account->proxies.front());
    Status status = PrepareSrtp(*call, account);
    if (status != kSuccess)
        return status;

    UacParams params;
    params.localUri = localUri ? *localUri : account->id;
    params.targetUri = uri;
    params.routes = account->proxies;
    // When the account's transport does not exist, params keeps its default transport.
    if (stack_.TransportExists(account->transportId))
        params.transport = stack_.TransportTypeOf(account->transportId);
    params.credentials = account->credentials;
    params.headers = headers;
    params.sessionExpires = account->sessionExpires;
    status = CreateOffer(*call, fac, MediaDirection::Both, &params.offer);
    if (status != kSuccess)
        return status;
    // Set before the session is created, so that a state callback that runs during CreateUac
    // already finds it.
    userData_[id] = userData;
    // The record is in place before the INVITE goes out: its first state change reports it.
    Call* record = call.get();
    calls_[id] = std::move(call);
    status = InviteSession::CreateUac(stack_, record, params, &record->session);
    // The call is in the table by now, so both the slot and its user data have to be cleared by
    // hand, or the slot would stay taken.
    if (status != kSuccess)
    {
        calls_[id].reset();
        userData_[id] = nullptr;
        return status;
    }
    StartTrace(*record);
    *callId = id;
    return kSuccess;
}

Status Calls::pjsua_call_answer(int callId, int code)
{
    if (!pjsua_call_is_active(callId))
        return kInvalidArgument;
    return calls_[callId]->session->Answer(code);
}

Status Calls::pjsua_call_hangup(int callId, int code)
{
    if (!pjsua_call_is_active(callId))
        return kInvalidArgument;
    return calls_[callId]->session->Hangup(code);
}

// Holds by offering Encoding, where this side sends and does not receive. The flag is set only
// when the session has taken the offer; after a failure the call still counts as not held.
Status Calls::pjsua_call_set_hold(int callId)
{
    if (!pjsua_call_is_active(callId))
        return kInvalidArgument;
    Call& call = *calls_[callId];
    std::string offer;
    Status status = CreateOffer(call, false, MediaDirection::Encoding, &offer);
    if (status != kSuccess)
        return status;
    status = call.session->Reinvite(offer);
    if (status == kSuccess)
        call.localHold = true;
    return status;
}

Status Calls::pjsua_call_reinvite(int callId, bool unhold)
{
    if (!pjsua_call_is_active(callId))
        return kInvalidArgument;
    Call& call = *calls_[callId];
    // A plain re-INVITE keeps the present hold, and unhold always offers Both. The new value is
    // stored only if the session takes the offer, so a failed unhold leaves the call held.
    bool held = unhold ? false : call.localHold;
    std::string offer;
    Status status = CreateOffer(call, false, held ? MediaDirection::Encoding : MediaDirection::Both, &offer);
    if (status != kSuccess)
        return status;
    status = call.session->Reinvite(offer);
    if (status == kSuccess)
        call.localHold = held;
    return status;
}

// Copies the state of an active call. The signalling fields come from the session, the media
// status from the last OnMedia, and the conference slot from the stream.
Status Calls::pjsua_call_get_info(int callId, CallInfo* info) const
{
    if (!info || !pjsua_call_is_active(callId))
        return kInvalidArgument;
    const Call& call = *calls_[callId];
    const InviteSession& session = *call.session;
    info->id = callId;
    info->role = session.Role();
    info->state = session.State();
    info->lastStatus = session.LastStatus();
    info->lastStatusText = session.LastStatusText();
    info->callId = session.CallId();
    info->localInfo = session.LocalInfo();
    info->remoteInfo = session.RemoteInfo();
    info->p_asserted_identity = call.pAssertedIdentity;
    info->p_asserted_identity_tel = call.pAssertedIdentityTel;
    info->fromOutboundProxy = call.fromOutboundProxy;
    info->mediaStatus = call.mediaStatus;
    info->confSlot = streams_[callId]->ConfSlot();
    return kSuccess;
}

// A call counts as active once its session exists. While the session is being created the slot is
// already taken, but the calls that check here still turn it down.
bool Calls::pjsua_call_is_active(int callId) const
{
    return callId >= 0 && callId < kMaxCalls && calls_[callId] && calls_[callId]->session;
}

unsigned Calls::pjsua_call_get_count() const
{
    unsigned count = 0;
    for (int id = 0; id < kMaxCalls; ++id)
        count += pjsua_call_is_active(id);
    return count;
}

// Goes by index and checks each slot anew, because a hangup may end a call at once and empty its
// slot during the loop.
void Calls::pjsua_call_hangup_all()
{
    for (int id = 0; id < kMaxCalls; ++id)
    {
        if (pjsua_call_is_active(id))
            pjsua_call_hangup(id, 0);
    }
}

// Checks the range only, not whether the slot has a call. The entries are atomic, and an empty
// slot gives null because Release clears its entry.
void* Calls::pjsua_call_get_user_data(int callId) const
{
    return callId >= 0 && callId < kMaxCalls ? userData_[callId].load() : nullptr;
}

Status Calls::pjsua_call_set_user_data(int callId, void* userData)
{
    if (!pjsua_call_is_active(callId))
        return kInvalidArgument;
    userData_[callId] = userData;
    return kSuccess;
}

int Calls::pjsua_call_get_conf_port(int callId) const
{
    return pjsua_call_is_active(callId) ? streams_[callId]->ConfSlot() : -1;
}

// The stream belongs to the slot and will serve the next call there as well, so the pointer should
// not be taken as standing for this call once it has ended.
const CallStream* Calls::pjsua_call_get_stream(int callId) const
{
    return pjsua_call_is_active(callId) ? streams_[callId].get() : nullptr;
}

bool Calls::LocalHold(int callId) const
{
    return pjsua_call_is_active(callId) && calls_[callId]->localHold;
}

void Calls::SetLocalHold(int callId, bool held)
{
    if (pjsua_call_is_active(callId))
        calls_[callId]->localHold = held;
}

// True while the call has a trace record. Unlike pjsua_call_is_active it does not ask for a
// session.
bool Calls::pjsua_call_is_report_ongoing(int callId) const
{
    return callId >= 0 && callId < kMaxCalls && calls_[callId] && calls_[callId]->trace;
}

bool Calls::TraceHoldsRtp(int callId, int direction) const
{
    // False can also mean that there is no record or that the ring has wrapped, when entries may
    // be overwritten during the walk. Only true is a definite answer.
    if (!pjsua_call_is_report_ongoing(callId))
        return false;
    // Until the ring wraps, the entries before its position are written once and for all.
    const auto& rtp = calls_[callId]->trace->rtp;
    if (rtp.wrapped.load(std::memory_order_acquire))
        return false;
    bool held = false;
    rtp.Walk([&](uint64_t, const TraceRtp& entry) { held = held || entry.direction == direction; });
    return held;
}

// A call placed or received while reports are enabled gets its record; when the record cannot be
// allocated the call simply goes untraced.
void Calls::StartTrace(Call& call)
{
    if (reportEnabled_)
        call.trace = call_trace_create();
}

// Writes down the stream that was just started; the call must have a record. It runs after Start
// because the protection and the SSRC are asked of the stream itself, and a later restart
// overwrites the earlier snapshot.
void Calls::SnapshotStream(Call& call, const StreamParams& params)
{
    TraceStreamSnapshot& snapshot = call.trace->snapshot;
    const CallStream& stream = *streams_[call.id];
    MediaSocketInfo local = SocketFor(call.id, call.peerHost);
    snapshot.codecName = params.encoding;
    snapshot.srtp = stream.Secured() ? 1 : 0;
    snapshot.ssrc = stream.Ssrc();
    snapshot.localRtp = SocketAddress(local.address, static_cast<int>(local.rtpPort));
    snapshot.localRtcp = SocketAddress(local.address, static_cast<int>(local.rtcpPort));
    snapshot.remoteRtp = SocketAddress(params.remoteAddress, params.remotePort);
    // A peer that named no RTCP port gets the one after its RTP port, so 4000 gives 4001.
    snapshot.remoteRtcp = SocketAddress(params.remoteAddress, params.remoteRtcpPort ? params.remoteRtcpPort
                                                                                    : params.remotePort + 1);
    bool g729 = params.encoding == "G729";
    snapshot.clockRate = static_cast<unsigned>(params.clockRate);
    snapshot.channelCount = 1;
    // G729 runs at 8000 bit/s in 10 ms frames, two to a packet, hence the encoder time of 20 ms.
    // The other case is 64000 bit/s with one 20 ms frame, 160 bytes, where 0 means that the
    // encoder follows the decoder's frame time.
    snapshot.avgBps = g729 ? 8000 : 64000;
    snapshot.maxBps = snapshot.avgBps;
    snapshot.frameTime = g729 ? 10 : 20;
    snapshot.encoderPtime = g729 ? 20 : 0;
    snapshot.pcmBits = 16;
    snapshot.payloadType = static_cast<unsigned>(params.payloadType);
    snapshot.framesPerPacket = g729 ? 2 : 1;
    snapshot.vad = false;
    snapshot.cng = false;
    snapshot.penh = false;
    snapshot.plc = true;
    snapshot.encoderFmtp = FmtpPairs(params.encoderFmtp);
    snapshot.decoderFmtp = FmtpPairs(params.decoderFmtp);
}

void Calls::PlaceTransferCall(Call& referrer, const std::string& target)
{
    // Headers of the Refer-To URI (Replaces) go into the INVITE, not into its Request-URI.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string uri = target;
    if (HeldRef<belle_sip_uri_t> parsed{belle_sip_uri_parse(target.c_str())})
    {
        // Replaces is read before the headers are cleaned off, since cleaning removes it from the
        // URI. A target that does not parse is dialled as it stands, without extra headers.
        if (const char* replaces = belle_sip_uri_get_header(parsed.get(), "Replaces"))
            headers.emplace_back("Replaces", replaces);
        belle_sip_uri_headers_clean(parsed.get());
        char* printed = belle_sip_object_to_string(parsed.get());
        uri = printed ? printed : target;
        bctbx_free(printed);
    }
    int id = -1;
    Status status =
        pjsua_call_make_call2(referrer.transferAccount, uri, 0, nullptr, headers, &id, nullptr, false);
    // The slot is checked as well, because the new call may have ended already while it was being
    // placed. In either case the transferring side gets a final 503 and waits for nothing more.
    if (status != kSuccess || id < 0 || !calls_[id])
    {
        referrer.session->NotifyTransfer(503, "Service Unavailable", true);
        return;
    }
    // From here on ReportTransfer can find the referrer when the new call is answered or ends.
    calls_[id]->referrer = referrer.id;
    calls_[id]->referrerCallId = referrer.session->CallId();
}

void Calls::ReportTransfer(Call& call)
{
    if (call.referrer < 0)
        return;
    // A slot is reused after its call has ended, so the number alone could lead to a stranger. The
    // Call-ID shows whether it is still the call that sent the REFER; if not, the link is dropped
    // and nothing is reported.
    Call* referrer = calls_[call.referrer].get();
    if (!referrer || !referrer->session || referrer->session->CallId() != call.referrerCallId)
    {
        call.referrer = -1;
        return;
    }
    // Only the outcome is reported: an answer as 200, an end with its own failure status. A call
    // that ends with a last status below 300, such as 180, is reported as 487, as a lower code
    // would not tell the referrer that it failed.
    InviteState state = call.session->State();
    if (state == InviteState::Confirmed)
        referrer->session->NotifyTransfer(200, "OK", true);
    else if (state == InviteState::Disconnected)
        referrer->session->NotifyTransfer(call.session->LastStatus() >= 300 ? call.session->LastStatus()
                                                                            : 487,
                                          call.session->LastStatusText(), true);
    else
        return;
    // Cleared after the final report, so the end of an answered call does not send a second one.
    call.referrer = -1;
}

// Takes every state change of a session. The transfer report and the client callback come first,
// while the call is still in the table and can be queried by id. Disconnected then ends in
// Release, which must stay the last step because it empties the slot.
void Calls::OnState(Call& call, int code, bool hasBody)
{
    ReportTransfer(call);
    if (callbacks_.onCallState)
        callbacks_.onCallState(call.id, CallStateEvent{code, hasBody});
    if (call.session->State() != InviteState::Disconnected)
        return;
    // A record without a report callback is not handed to anyone; Release destroys it.
    if (call.trace && callbacks_.on_call_report_info)
    {
        // The media stops first: the record is read only once no packet is captured any more.
        streams_[call.id]->Stop();
        call.trace->callId = call.id;
        callbacks_.on_call_report_info(call.trace);
    }
    Release(call.id);
}

// Starts or restarts the slot's stream from the agreed SDP, works out the media status and tells
// the client in every case, also when the start has failed.
void Calls::OnMedia(Call& call)
{
    InviteSession& session = *call.session;
    SdpAudio local;
    SdpAudio remote;
    StreamParams params;
    CallStream& stream = *streams_[call.id];
    // Set before Start so that the first packets are captured too. The stream may have served an
    // earlier call, so an untraced call passes nulls, which take that call's record out of it.
    stream.zel_pjmedia_stream_set_report_cb(call.trace ? &CaptureToRecord : nullptr, call.trace);
    // Each step needs the one before it and && stops at the first failure, so Start never sees
    // params that were not negotiated.
    bool started = ParseSdp(session.LocalSdp(), &local) == kSuccess &&
                   ParseSdp(session.RemoteSdp(), &remote) == kSuccess &&
                   NegotiatedStream(local, remote, session.LocalIsOffer(), &params) == kSuccess &&
                   stream.Start(params) == kSuccess;
    if (started && call.trace)
        SnapshotStream(call, params);
    if (!started)
    {
        // Also ends what ran before: when a re-INVITE brings no usable media, the old stream does
        // not go on with outdated parameters.
        stream.Stop();
        call.mediaStatus = CallMediaStatus::Error;
        // A call without mandatory SRTP stays up with the status Error. One that needs it is hung
        // up, unless it has ended already.
        if (call.srtp && session.State() != InviteState::Disconnected)
        {
            // No media may run unprotected: the call ends once the stack is done with this answer.
            bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "call %d: no SRTP keys agreed, hanging up", call.id);
            InviteSession* ending = call.session;
            call.unprotectedMedia->Start(0, [ending] { ending->Hangup(0); });
        }
    }
    else if (call.localHold)
    {
        // The local hold is tested before the remote one, so a call held on both sides shows as
        // LocalHold.
        call.mediaStatus = CallMediaStatus::LocalHold;
    }
    else if (remote.direction == MediaDirection::Encoding || remote.direction == MediaDirection::None)
    {
        // The direction is the far end's own view: Encoding means that it sends but does not
        // listen, None that it does neither.
        call.mediaStatus = CallMediaStatus::RemoteHold;
    }
    else
    {
        call.mediaStatus = CallMediaStatus::Active;
    }
    if (callbacks_.onCallMediaState)
        callbacks_.onCallMediaState(call.id);
}

void Calls::Release(int callId)
{
    // The digit sender keeps a plain pointer to the stream, so it goes before the stream is
    // stopped and the slot is given to another call.
    calls_[callId]->dtmf.reset();
    streams_[callId]->Stop();
    Call& call = *calls_[callId];
    // Reached after Stop, when no media thread writes to the record any more. The flag decides who
    // owns it: once it is set the report writer does, and only the pointer is cleared here.
    if (call.trace && !call.trace->handedOver)
        call_trace_destroy(call.trace);
    call.trace = nullptr;
    userData_[callId] = nullptr;
    // The session may still be on the stack of the event that ended it: it goes once that event
    // is over, with the stack objects it holds.
    belle_sip_main_loop_do_later(stack_.MainLoop(), &Calls::DeleteTask, calls_[callId].release());
}

// Stack thread (also after the call table has gone, while the stack shuts down).
void Calls::DeleteTask(void* data)
{
    // Static, and it uses nothing but the call itself, because the table may be gone by now. The
    // session is deleted first, as the call is its listener.
    auto* call = static_cast<Call*>(data);
    delete call->session;
    delete call;
}

Status Calls::pjsua_call_dial_dtmf(int callId, const std::string& digits)
{
    if (callId < 0 || callId >= kMaxCalls || !calls_[callId] || !calls_[callId]->session)
        return kInvalidArgument;
    // Digits travel in the media stream, so a call whose stream is not running, for instance
    // before it is answered, is turned down.
    if (!streams_[callId]->Running())
        return kInvalidOperation;
    Call& call = *calls_[callId];
    if (!call.dtmf)
    {
        // The sender is made with the first digits and kept for the rest of the call. It captures
        // the slot's stream and not the call, which works because Release drops the sender before
        // the slot is free again.
        CallStream* stream = streams_[callId].get();
        call.dtmf = std::make_unique<DtmfSender>(
            stack_, [stream](char digit) { return stream->SendDtmf(digit, kDtmfDurationMs) == kSuccess; });
    }
    return call.dtmf->Send(digits) ? kSuccess : kInvalidOperation;
}

// Finds the live call that a Replaces header names. The result is -1 when the header is absent or
// incomplete, or when no call matches in Call-ID and both tags; HandleRequest answers that with
// 481.
int Calls::FindReplaced(belle_sip_request_t* invite) const
{
    auto* replaces =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(invite), belle_sip_header_replaces_t);
    if (!replaces)
        return -1;
    const char* callId = belle_sip_header_replaces_get_call_id(replaces);
    const char* toTag = belle_sip_header_replaces_get_to_tag(replaces);
    const char* fromTag = belle_sip_header_replaces_get_from_tag(replaces);
    if (!callId || !toTag || !fromTag)
        return -1;
    for (int id = 0; id < kMaxCalls; ++id)
    {
        const Call* call = calls_[id].get();
        if (!call || !call->session || call->session->State() == InviteState::Disconnected)
            continue;
        // The tags as the sender sees the dialog: its to-tag is this side's own.
        if (call->session->CallId() == callId && call->session->LocalTag() == toTag &&
            call->session->RemoteTag() == fromTag)
            return id;
    }
    return -1;
}

Status Calls::pjsua_call_xfer2(int callId, const std::string& destination, unsigned options)
{
    // A number out of range is an invalid argument, an empty slot an invalid operation, so the
    // caller can tell a bad id from a call that has just ended.
    if (callId < 0 || callId >= kMaxCalls)
        return kInvalidArgument;
    if (!calls_[callId] || !calls_[callId]->session)
        return kInvalidOperation;
    return calls_[callId]->session->Refer(destination, (options & 1u) != 0);
}

Status Calls::pjsua_call_xfer_replaces(int callId, int destCallId)
{
    if (callId < 0 || callId >= kMaxCalls || destCallId < 0 || destCallId >= kMaxCalls)
        return kInvalidArgument;
    if (!calls_[callId] || !calls_[callId]->session || !calls_[destCallId] || !calls_[destCallId]->session)
        return kInvalidOperation;
    InviteSession& other = *calls_[destCallId]->session;
    // Sends the peer of callId to the peer of destCallId, with a Replaces header in the target URI
    // so that the new call takes over the existing one. The URI belongs to the parsed address,
    // which therefore has to be held until the URI is printed.
    HeldRef<belle_sip_header_address_t> address(belle_sip_header_address_parse(other.RemoteInfo().c_str()));
    belle_sip_uri_t* uri = address ? belle_sip_header_address_get_uri(address.get()) : nullptr;
    if (!uri)
        return kInvalidUri;
    // The tags as the peer of the other call sees its dialog: its to-tag is the other call's
    // remote tag.
    std::string replaces = other.CallId() + ";to-tag=" + other.RemoteTag() + ";from-tag=" + other.LocalTag();
    belle_sip_uri_set_header(uri, "Replaces", replaces.c_str());
    char* printed = belle_sip_object_to_string(uri);
    std::string target = printed ? printed : "";
    bctbx_free(printed);
    return calls_[callId]->session->Refer(target, false);
}

Status Calls::pjsua_call_send_request(int callId, const std::string& method, const std::string& contentType,
                                      const std::string& body)
{
    if (callId < 0 || callId >= kMaxCalls || !calls_[callId] || !calls_[callId]->session)
        return kInvalidArgument;
    return calls_[callId]->session->SendRequest(method, contentType, body);
}

// Answers a request that gets no call, in a server transaction of its own, so neither a slot nor a
// session is needed.
void Calls::Refuse(belle_sip_request_t* request, int code)
{
    belle_sip_server_transaction_t* transaction = stack_.CreateServerTransaction(request);
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, code);
    // A 422 has to name the shortest session interval accepted here; the sender reads it from
    // Min-SE and can try again with a longer one.
    if (code == 422)
        belle_sip_message_add_header(
            BELLE_SIP_MESSAGE(response),
            belle_sip_header_create("Min-SE", std::to_string(InviteSession::kMinSessionExpires).c_str()));
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(response));
    belle_sip_server_transaction_send_response(transaction, response);
}

// Sorts an incoming request: to the session of its dialog, to the call that a CANCEL ends, or into
// a new call for an INVITE. True means that it was dealt with, refusals included; false leaves it
// to the caller.
bool Calls::HandleRequest(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    const char* method = belle_sip_request_get_method(request);
    if (belle_sip_dialog_t* dialog = belle_sip_request_event_get_dialog(event))
    {
        // A dialog without a session attached is not handled here and goes through the checks
        // below like any other request.
        if (auto* session = static_cast<InviteSession*>(belle_sip_dialog_get_application_data(dialog)))
        {
            session->OnRequest(event);
            return true;
        }
    }
    // Matched against the INVITE of each call, since the event may carry no dialog. An unknown
    // CANCEL is not answered here.
    if (std::strcmp(method, "CANCEL") == 0)
    {
        for (auto& call : calls_)
        {
            if (call && call->session && call->session->MatchesCancel(request))
            {
                call->session->OnRequest(event);
                return true;
            }
        }
        return false;
    }
    auto* to = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_to_t);
    // A To tag marks a request inside an existing dialog. Without this check, a late re-INVITE for
    // a call that has ended would be taken for a new call. Other methods with a tag return false
    // below.
    bool inDialog = to && belle_sip_header_to_get_tag(to);
    if (inDialog && (std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "BYE") == 0))
    {
        // A request of a call that does not exist (any more).
        Refuse(request, 481);
        return true;
    }
    if (std::strcmp(method, "INVITE") != 0)
        return false;
    int replaced = -1;
    // The presence of the header is enough to ask for a match, so an INVITE with an unreadable or
    // unknown Replaces gets 481 and is not treated as an ordinary call.
    if (belle_sip_message_get_header(BELLE_SIP_MESSAGE(request), "Replaces"))
    {
        replaced = FindReplaced(request);
        if (replaced < 0)
        {
            Refuse(request, 481);
            return true;
        }
    }
    // The replaced call still holds its slot at this point, so an INVITE with Replaces needs a
    // free one too.
    int id = FreeSlot();
    // Incoming calls belong to the default account. When there is none, the call runs without SRTP
    // and with a session interval of 0.
    const AccountConfig* account = accounts_.Config(accounts_.DefaultAccount());
    auto call = std::make_unique<Call>();
    call->owner = this;
    call->id = id;
    // The order counts: without a slot nothing else is tried, and PrepareSrtp sets call->srtp,
    // which InviteOfferSuits then compares with the offer. The call is not in the table yet, so a
    // refusal has nothing to undo there.
    int refusal = id < 0                                            ? 486
                  : InviteSession::SessionIntervalTooSmall(request) ? 422
                  : PrepareSrtp(*call, account) != kSuccess         ? 500
                  : !InviteOfferSuits(request, call->srtp)          ? 488
                                                                    : 0;
    if (refusal)
    {
        Refuse(request, refusal);
        return true;
    }
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    if (via)
    {
        // The received address is preferred, as it is where the request really came from; behind a
        // NAT the Via's own host may be a private address.
        const char* received = belle_sip_header_via_get_received(via);
        call->peerHost = received ? received : belle_sip_header_via_get_host(via);
    }
    call->fromOutboundProxy = via && account && !account->proxies.empty() &&
                              SentBy(via, account->proxies.front(), stack_, relayedSender_);
    // Any sender can write this header, so it is read only when the request came from the
    // account's first proxy. Otherwise both identities stay empty.
    if (call->fromOutboundProxy)
        ReadAssertedIdentities(request, &call->pAssertedIdentity, &call->pAssertedIdentityTel);
    // Moving the unique_ptr does not move the Call, so this pointer stays good after the table has
    // taken over.
    Call* record = call.get();
    calls_[id] = std::move(call);
    userData_[id] = nullptr;
    StartTrace(*record);
    // Created once the call is in the table, with its user data cleared and its trace begun, so
    // events raised while it is set up find the slot complete.
    record->session = InviteSession::CreateUas(stack_, record, event, account ? account->sessionExpires : 0);
    if (replaced >= 0)
    {
        // The new call takes the replaced one's place at once: answered without ringing, the
        // replaced call ended.
        pjsua_call_answer(id, 200);
        // Ended only after the new call has been answered. The client gets no onIncomingCall for
        // such a call and learns of it through the state callbacks.
        pjsua_call_hangup(replaced, 200);
        return true;
    }
    if (callbacks_.onIncomingCall)
        callbacks_.onIncomingCall(accounts_.DefaultAccount(), id, request);
    return true;
}

} // namespace sipua
