// A call slot's RTP and RTCP through a SOCKS5 proxy: an oRTP transport endpoint under each of the
// session's two streams. Media start opens one UDP association per stream on the pool thread;
// each outgoing packet is wrapped in the UDP request header naming the remote party and sent to
// that stream's relay, each incoming datagram from the relay is unwrapped and handed to the
// session with its true sender. Until a stream's association answers its packets are dropped.
// Media stop closes both control connections, which ends the associations at the proxy.
//
// The true senders move the remote addresses: the tenth RTP packet since the last switch from a
// sender other than the remote RTP address makes it the remote RTP address (and, while no RTCP
// has arrived, its port plus 1 the remote RTCP address); any RTCP sender replaces the remote
// RTCP address at once.
//
// Sends and receives run on the media ticker; the associations' results arrive on
// "socks_pool_thread". A mutex per stream guards the ready flag and the relay address.
#pragma once

#include <netinet/in.h>
#include <ortp/ortp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "MediaTransport.h"
#include "SocksMediaPool.h"

namespace sipua
{

class SocksMediaTransport : public MediaTransport
{
public:
    static constexpr std::size_t kRtpMax = 1500;
    static constexpr std::size_t kRtpBufferSize = 1756;
    static constexpr std::size_t kRtcpBufferSize = 856;
    static constexpr unsigned kSwitchAfter = 10;

    // Attaches to |session| (its streams not yet running), whose sockets are bound to |announceRtp| and
    // |announceRtcp|.
    SocksMediaTransport(RtpSession* session, std::shared_ptr<SocksMediaPool> pool, const sockaddr_in& proxy,
                        std::string user, std::string password, const sockaddr_in& announceRtp,
                        const sockaddr_in& announceRtcp);
    ~SocksMediaTransport() override;
    SocksMediaTransport(const SocksMediaTransport&) = delete;
    SocksMediaTransport& operator=(const SocksMediaTransport&) = delete;

    // A fresh association per stream (the old ones closed).
    Status MediaStart() override;
    Status MediaStop() override;
    bool RtpReady();
    bool RtcpReady();

private:
    struct Stream
    {
        RtpTransport endpoint{};
        SocksMediaTransport* owner = nullptr;
        bool rtp = true;
        const char* name = "";
        sockaddr_in announce{};
        unsigned association = 0; // the media threads' (library lock)
        std::mutex mutex;
        bool ready = false;                  // guarded by mutex
        sockaddr_in relay{};                 // guarded by mutex
        std::uint8_t buffer[kRtpBufferSize]; // the sending ticker's
        std::size_t capacity = kRtpBufferSize;
        // The media threads': RTP packets from a foreign sender since the last switch; whether
        // RTCP has arrived since media start.
        std::atomic<unsigned> strangers{0};
        std::atomic<bool> heard{false};
    };

    void Open(Stream& stream);
    void CloseAssociation(Stream& stream);
    void Learn(const Stream& stream, const sockaddr_in& source);
    static ortp_socket_t GetSocket(RtpTransport* t);
    static int SendTo(RtpTransport* t, mblk_t* msg, int flags, const sockaddr* to, socklen_t tolen);
    static int RecvFrom(RtpTransport* t, mblk_t* msg, int flags, sockaddr* from, socklen_t* fromlen);
    static void Close(RtpTransport* t);
    static void Destroy(RtpTransport* t);

    RtpSession* session_;
    std::shared_ptr<SocksMediaPool> pool_; // kept while the transport lives
    sockaddr_in proxy_;
    std::string user_;
    std::string password_;
    Stream rtp_;
    Stream rtcp_;
};

} // namespace sipua
