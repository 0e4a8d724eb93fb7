/*
 * Carries a session's RTP and RTCP through SOCKS5 relays by placing two endpoints in the session's
 * meta transports, while the session's own sockets still send and receive. MediaStart asks the
 * pool for one association per stream; its result, on the pool thread, stores the relay and sets
 * ready under the stream's mutex. SendTo wraps each packet for the relay. RecvFrom unwraps what
 * the relay delivers and passes the real source to Learn, which moves the session's remote
 * address.
 */
#include "SocksMediaTransport.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "Socks5Client.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "transport_udp_socks5";

// Compares both fields in network byte order and ignores the family, which callers check
// themselves.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool IsRemote(const OrtpStream& stream, const sockaddr_in& address)
{
    // The session's remote is generic address storage; the family check comes first because the
    // cast holds for IPv4 only.
    return stream.rem_addr.ss_family == AF_INET &&
           SameAddress(*reinterpret_cast<const sockaddr_in*>(&stream.rem_addr), address);
}

// The way the session itself follows a symmetric peer.
void SetRemote(OrtpStream& stream, const sockaddr_in& address)
{
    // Clears the whole storage, so nothing of a longer earlier address stays behind the IPv4 one.
    std::memset(&stream.rem_addr, 0, sizeof stream.rem_addr);
    std::memcpy(&stream.rem_addr, &address, sizeof address);
    stream.rem_addrlen = sizeof address;
}

} // namespace

SocksMediaTransport::SocksMediaTransport(RtpSession* session, std::shared_ptr<SocksMediaPool> pool,
                                         const sockaddr_in& proxy, std::string user, std::string password,
                                         const sockaddr_in& announceRtp, const sockaddr_in& announceRtcp)
    : session_(session), pool_(std::move(pool)), proxy_(proxy), user_(std::move(user)),
      password_(std::move(password))
{
    RtpTransport* rtpMeta = nullptr;
    RtpTransport* rtcpMeta = nullptr;
    rtp_session_get_transports(session_, &rtpMeta, &rtcpMeta);
    for (Stream* stream : {&rtp_, &rtcp_})
    {
        stream->owner = this;
        stream->rtp = stream == &rtp_;
        stream->name = stream->rtp ? "RTP" : "RTCP";
        stream->announce = stream->rtp ? announceRtp : announceRtcp;
        stream->capacity = stream->rtp ? kRtpBufferSize : kRtcpBufferSize;
        // The callbacks get only the RtpTransport and find their stream through this pointer. It
        // points into this object, which therefore has to stay at one address while the endpoints
        // are set.
        stream->endpoint.data = stream;
        stream->endpoint.session = session_;
        stream->endpoint.t_getsocket = &SocksMediaTransport::GetSocket;
        stream->endpoint.t_sendto = &SocksMediaTransport::SendTo;
        stream->endpoint.t_recvfrom = &SocksMediaTransport::RecvFrom;
        stream->endpoint.t_close = &SocksMediaTransport::Close;
        stream->endpoint.t_destroy = &SocksMediaTransport::Destroy;
    }
    meta_rtp_transport_set_endpoint(rtpMeta, &rtp_.endpoint);
    meta_rtp_transport_set_endpoint(rtcpMeta, &rtcp_.endpoint);
}

SocksMediaTransport::~SocksMediaTransport()
{
    // Comes first: once the associations are closed, no result can write to the streams that are
    // about to go. The session must still exist here, as its endpoints are detached next.
    MediaStop();
    RtpTransport* rtpMeta = nullptr;
    RtpTransport* rtcpMeta = nullptr;
    rtp_session_get_transports(session_, &rtpMeta, &rtcpMeta);
    meta_rtp_transport_set_endpoint(rtpMeta, nullptr);
    meta_rtp_transport_set_endpoint(rtcpMeta, nullptr);
}

// Succeeds even when an association cannot be opened; failures show in the log and in RtpReady and
// RtcpReady staying false.
Status SocksMediaTransport::MediaStart()
{
    Open(rtp_);
    Open(rtcp_);
    return kSuccess;
}

Status SocksMediaTransport::MediaStop()
{
    CloseAssociation(rtp_);
    CloseAssociation(rtcp_);
    return kSuccess;
}

bool SocksMediaTransport::RtpReady()
{
    std::lock_guard<std::mutex> lock(rtp_.mutex);
    return rtp_.ready;
}

bool SocksMediaTransport::RtcpReady()
{
    std::lock_guard<std::mutex> lock(rtcp_.mutex);
    return rtcp_.ready;
}

void SocksMediaTransport::CloseAssociation(Stream& stream)
{
    if (stream.association)
        pool_->Close(stream.association);
    stream.association = 0;
}

void SocksMediaTransport::Open(Stream& stream)
{
    // Closed before ready is cleared, so a late result of the old association cannot set it again
    // with the old relay.
    CloseAssociation(stream);
    {
        // Held only for the flag. The result takes this mutex while the pool's own is held, so
        // calling the pool with it locked would take the two in opposite order and could deadlock.
        std::lock_guard<std::mutex> lock(stream.mutex);
        stream.ready = false;
    }
    stream.strangers = 0;
    stream.heard = false;
    Stream* target = &stream;
    stream.association = pool_->Open(
        proxy_, user_, password_, stream.announce,
        [target](bool ok, const sockaddr_in& relay)
        {
            if (!ok)
            {
                // Once per association; the stream stays silent.
                bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS UDP association for %s from %s failed",
                          target->name, socks5_address_text(target->announce).c_str());
                return;
            }
            std::lock_guard<std::mutex> lock(target->mutex);
            target->relay = relay;
            target->ready = true;
        });
    // With id 0 no result follows, so the failure is logged here instead.
    if (!stream.association)
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS UDP association for %s from %s failed", stream.name,
                  socks5_address_text(stream.announce).c_str());
}

ortp_socket_t SocksMediaTransport::GetSocket(RtpTransport* t)
{
    // The session's own sockets: its socket getters would ask this endpoint again.
    auto* stream = static_cast<Stream*>(t->data);
    RtpSession* session = stream->owner->session_;
    return stream->rtp ? session->rtp.gs.socket : session->rtcp.gs.socket;
}

int SocksMediaTransport::SendTo(RtpTransport* t, mblk_t* msg, int flags, const sockaddr* to, socklen_t tolen)
{
    auto* stream = static_cast<Stream*>(t->data);
    // The packet may be a chain of blocks; joining them makes the length and the copy below cover
    // all of it.
    if (msg->b_cont)
        msgpullup(msg, static_cast<size_t>(-1));
    std::size_t length = static_cast<std::size_t>(msg->b_wptr - msg->b_rptr);
    if ((stream->rtp && length > kRtpMax) || !to || to->sa_family != AF_INET ||
        tolen < static_cast<socklen_t>(sizeof(sockaddr_in)))
    {
        errno = stream->rtp && length > kRtpMax ? EMSGSIZE : EAFNOSUPPORT;
        return -1;
    }
    sockaddr_in relay;
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        // Reports the full length, so the session takes the packet as sent and sees no error
        // during the negotiation.
        if (!stream->ready)
            return static_cast<int>(length); // dropped until the association answers
        // Copied, so that the mutex is not held during the send.
        relay = stream->relay;
    }
    const auto& destination = *reinterpret_cast<const sockaddr_in*>(to);
    bctbx_log(kLogDomain, BCTBX_LOG_TRACE, stream->rtp ? "send_rtp ip %s" : "send_rtcp2 ip %s",
              socks5_address_text(destination).c_str());
    // Keeps the copy inside the buffer; RTCP has passed no size check before this one.
    if (length > stream->capacity)
    {
        errno = EMSGSIZE;
        return -1;
    }
    std::memcpy(stream->buffer, msg->b_rptr, length);
    // The SOCKS5 UDP header for an IPv4 destination takes 10 bytes, so a 172-byte RTP packet
    // leaves as 182. A result of 0 means that the packet with its header does not fit.
    std::size_t packed = socks5_pack_udp(stream->buffer, length, stream->capacity, destination);
    if (packed == 0)
    {
        errno = EMSGSIZE;
        return -1;
    }
    // Goes to the relay, while |to| travels in the header. The return value leaves the header out:
    // 172 for the packet above, as the session expects.
    ssize_t sent = sendto(GetSocket(t), stream->buffer, packed, flags | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    return sent < 0 ? -1 : static_cast<int>(length);
}

int SocksMediaTransport::RecvFrom(RtpTransport* t, mblk_t* msg, int flags, sockaddr* from, socklen_t* fromlen)
{
    auto* stream = static_cast<Stream*>(t->data);
    RtpSession* session = stream->owner->session_;
    for (;;)
    {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        int got = rtp_session_recvfrom(session, stream->rtp, msg, flags, reinterpret_cast<sockaddr*>(&sender),
                                       &senderLength);
        // Errors and empty reads go back to the session; this also ends the loop after skipped
        // packets.
        if (got <= 0)
            return got;
        bool fromRelay;
        {
            std::lock_guard<std::mutex> lock(stream->mutex);
            fromRelay = stream->ready && sender.sin_family == AF_INET && SameAddress(sender, stream->relay);
        }
        if (!fromRelay)
            continue; // only the relay speaks for the remote party
        sockaddr_in source{};
        // Unpacked in the message's own buffer. b_wptr is not moved, and the session learns from
        // the returned length how many bytes are payload.
        std::size_t payload = socks5_unpack_udp(msg->b_wptr, static_cast<std::size_t>(got), &source);
        if (payload == 0)
            continue;
        // The session gets the sender named in the header, not the relay. Without room for it the
        // packet is still delivered.
        if (from && fromlen && *fromlen >= static_cast<socklen_t>(sizeof source))
        {
            std::memcpy(from, &source, sizeof source);
            *fromlen = sizeof source;
        }
        stream->owner->Learn(*stream, source);
        return static_cast<int>(payload);
    }
}

void SocksMediaTransport::Learn(const Stream& stream, const sockaddr_in& source)
{
    // RTCP follows a new source at its first packet. Having heard real RTCP also stops the RTP
    // branch from guessing the RTCP address.
    if (!stream.rtp)
    {
        rtcp_.heard = true;
        if (IsRemote(session_->rtcp.gs, source))
            return;
        SetRemote(session_->rtcp.gs, source);
        bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "Remote RTCP address switched to %s",
                  socks5_address_text(source).c_str());
        return;
    }
    // RTP waits: packets whose source is not the current remote are counted, and the one that
    // brings the count to kSwitchAfter makes its source the new remote.
    if (IsRemote(session_->rtp.gs, source) || ++rtp_.strangers < kSwitchAfter)
        return;
    rtp_.strangers = 0;
    SetRemote(session_->rtp.gs, source);
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "Remote RTP address switched to %s",
              socks5_address_text(source).c_str());
    if (rtcp_.heard)
        return;
    // No RTCP has come yet, so its address is taken as the next port up: RTP from port 40000 gives
    // RTCP to 40001. The first RTCP packet received corrects the guess.
    sockaddr_in rtcp = source;
    rtcp.sin_port = htons(static_cast<std::uint16_t>(ntohs(source.sin_port) + 1));
    SetRemote(session_->rtcp.gs, rtcp);
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "Remote RTCP address switched to %s",
              socks5_address_text(rtcp).c_str());
}

void SocksMediaTransport::Close(RtpTransport*)
{
    // The session's sockets belong to the session.
}

void SocksMediaTransport::Destroy(RtpTransport*)
{
    // The endpoints are members of the transport, which detaches them before it goes.
}

} // namespace sipua
