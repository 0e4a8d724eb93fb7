// The client side of SOCKS version 5 (RFC 1928) with user name and password authentication
// (RFC 1929) over one TCP connection that the caller owns: the caller writes the client's
// messages through a send function and feeds every byte the proxy sends into socks5_handledata.
// One method negotiation, then one request (CONNECT or UDP ASSOCIATE). Also the UDP request
// header that every datagram relayed through a UDP association carries.
//
// The client has no lock and no timers: it is driven from one thread at a time, and its users
// bound the wait for a proxy that stops answering. Under RFC 1929 the password crosses the
// connection to the proxy in clear; it is never logged.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sipua
{

class Socks5Client
{
public:
    // Request kinds given at creation: 1 sends CONNECT, 2 UDP ASSOCIATE (IPv4 address form).
    static constexpr int kConnect = 1;
    static constexpr int kUdpAssociate = 2;

    // Phases.
    static constexpr int kConnected = -1;     // connected to the proxy, greeting not yet sent
    static constexpr int kGreetingSent = 1;   // greeting sent
    static constexpr int kReady = 1000;       // method negotiated, authentication passed
    static constexpr int kRequestSent = 2000; // request sent

    // Actions.
    static constexpr int kActionNone = 0;
    static constexpr int kActionNegotiate = 1;
    static constexpr int kActionUdpAssociate = 2;
    static constexpr int kActionConnect = 3;

    // Writes |length| bytes towards the proxy; 0 when they are sent (or queued), else an error.
    using SendFunction = std::function<int(const std::uint8_t* bytes, std::size_t length)>;
    // The outcome of the negotiation: ok 1 when the client is ready for its request.
    using StartCallback = std::function<void(Socks5Client* client, int ok)>;
    // The proxy's reply to the request: the bound address (null on failure) and ok.
    using RequestCallback = std::function<void(Socks5Client* client, const sockaddr_in* address, int ok)>;

    // |proxy| is the proxy's address and port (reported when the reply names no address).
    Socks5Client(const sockaddr_in& proxy, int kind, SendFunction send);

    // Sends the greeting, which offers user and password only when a user name is given.
    // The start callback runs with ok 0 when the proxy refuses the method selection or the
    // credentials, and with ok 1 once the client is ready. -1 when the greeting cannot be sent.
    int socks5_start(const std::string& user, const std::string& password, StartCallback callback);
    // -1 unless ready (and not yet used for a request) or without a callback; else sends the
    // request and answers 0.
    int socks5_connect(const sockaddr_in& destination, RequestCallback callback);
    int socks5_udp_associante(const sockaddr_in& localAddress, RequestCallback callback);
    // Bytes read from the proxy.
    void socks5_handledata(const std::uint8_t* bytes, std::size_t length);

    int Phase() const { return phase_; }
    int socks5_currentAction() const { return action_; }
    bool socks5_isCurrentActionDone() const { return phase_ == kReady; }

private:
    enum class Awaiting
    {
        Nothing,
        MethodSelection,
        UserPasswordReply,
        Reply,
        Finished
    };

    int Send(const std::vector<std::uint8_t>& message);
    int SendRequest(std::uint8_t command, const sockaddr_in& address, RequestCallback callback);
    void HandleMethodSelection();
    void HandleUserPasswordReply();
    void HandleReply();
    // Ends the negotiation with ok 0 (once).
    void FailStart();

    sockaddr_in proxy_;
    int kind_;
    SendFunction send_;
    int phase_ = kConnected;
    int action_ = kActionNone;
    Awaiting awaiting_ = Awaiting::Nothing;
    std::string user_;
    std::string password_;
    StartCallback startCallback_;
    RequestCallback requestCallback_;
    std::vector<std::uint8_t> input_;
};

// The UDP request header: 00 00 (RSV), 00 (FRAG), ATYP 01, the IPv4 address, the port.
constexpr std::size_t kSocks5UdpHeaderSize = 10;

// Puts the header naming |destination| in front of the |length| bytes of |buffer| (room for
// |capacity| bytes). The new length, or 0 when the header does not fit (|buffer| unchanged).
std::size_t socks5_pack_udp(std::uint8_t* buffer, std::size_t length, std::size_t capacity,
                            const sockaddr_in& destination);
// Strips the header of a relayed datagram and sets |source| to its true sender. The payload's
// length, moved to the front of |buffer|; 0 for a datagram that carries no usable payload: too
// short for its header, fragmented (FRAG not 0, reassembly is not supported), or naming its
// sender by anything but an IPv4 address (ATYP 3 and 4 are parsed to their length and dropped).
std::size_t socks5_unpack_udp(std::uint8_t* buffer, std::size_t length, sockaddr_in* source);

// "a.b.c.d:port" of |address|, as the log lines give it.
std::string socks5_address_text(const sockaddr_in& address);

} // namespace sipua
