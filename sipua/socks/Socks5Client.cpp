/*
 * Runs a SOCKS 5 handshake as a state machine fed with bytes, and wraps and unwraps relayed UDP
 * datagrams. socks5_start sends the greeting, the answers move the client to kReady, and the start
 * callback may then issue the single request from inside itself. awaiting_ selects the handler for
 * incoming bytes, while phase_ decides whether a request is accepted. Bytes gather in input_ until
 * a handler has a whole answer, so the proxy's messages may arrive split or joined.
 */
#include "Socks5Client.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>

#include <algorithm>
#include <cstring>

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "socks5";
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodUserPassword = 2;
constexpr std::uint8_t kUserPasswordVersion = 1;
constexpr std::uint8_t kCommandConnect = 1;
constexpr std::uint8_t kCommandUdpAssociate = 3;
constexpr std::uint8_t kAtypIpv4 = 1;
constexpr std::uint8_t kAtypDomain = 3;
constexpr std::uint8_t kAtypIpv6 = 4;
constexpr std::size_t kFieldMax = 255;
// The length of a reply with an IPv4 address: 4 bytes of head, 4 of address and 2 of port.
constexpr std::size_t kReplyMin = 10;
constexpr std::size_t kReplyMax = 512;

} // namespace

Socks5Client::Socks5Client(const sockaddr_in& proxy, int kind, SendFunction send)
    : proxy_(proxy), kind_(kind), send_(std::move(send))
{
}

int Socks5Client::Send(const std::vector<std::uint8_t>& message)
{
    // An empty send function counts as a failed send.
    return send_ ? send_(message.data(), message.size()) : -1;
}

int Socks5Client::socks5_start(const std::string& user, const std::string& password, StartCallback callback)
{
    action_ = kActionNegotiate;
    phase_ = kConnected;
    startCallback_ = std::move(callback);
    user_ = user;
    password_ = password;
    // The greeting is the version, the number of methods and the methods: 05 01 00 without a user
    // name, 05 02 00 02 with one.
    std::vector<std::uint8_t> greeting = {kVersion, 1, kMethodNone};
    if (!user_.empty())
        greeting = {kVersion, 2, kMethodNone, kMethodUserPassword};
    awaiting_ = Awaiting::MethodSelection;
    if (Send(greeting) != 0)
    {
        // The start callback does not run on this path; the return value alone reports the
        // failure.
        awaiting_ = Awaiting::Finished;
        return -1;
    }
    phase_ = kGreetingSent;
    return 0;
}

void Socks5Client::FailStart()
{
    awaiting_ = Awaiting::Finished;
    // The callback is moved out before it runs, so the client no longer holds it and a second
    // failure could not report again. The phase never reached kReady, so later requests answer -1.
    StartCallback callback = std::move(startCallback_);
    startCallback_ = nullptr;
    if (callback)
        callback(this, 0);
}

void Socks5Client::socks5_handledata(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0 || !bytes)
        return;
    // Bytes are kept even when no answer is awaited: what arrives between the negotiation and the
    // request stays here until SendRequest looks at it.
    input_.insert(input_.end(), bytes, bytes + length);
    switch (awaiting_)
    {
    case Awaiting::MethodSelection:
        HandleMethodSelection();
        break;
    case Awaiting::UserPasswordReply:
        HandleUserPasswordReply();
        break;
    case Awaiting::Reply:
        HandleReply();
        break;
    case Awaiting::Nothing:
    case Awaiting::Finished:
        break;
    }
}

void Socks5Client::HandleMethodSelection()
{
    if (input_.size() < 2)
        return;
    std::uint8_t version = input_[0];
    std::uint8_t method = input_[1];
    // Only the two bytes of this answer are removed; what follows them belongs to the next one.
    input_.erase(input_.begin(), input_.begin() + 2);
    if (version != kVersion)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS version [%d] not supported !", version);
        FailStart();
        return;
    }
    if (method == kMethodNone)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "Connection with no authentication");
        // The state is complete before the callback runs, because SendRequest accepts a request
        // only in kReady.
        action_ = kActionNone;
        phase_ = kReady;
        awaiting_ = Awaiting::Nothing;
        if (startCallback_)
            startCallback_(this, 1);
        return;
    }
    // This also catches FF, the answer of a proxy that accepts none of the offered methods.
    if (method != kMethodUserPassword)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "Authentication method [%x] not supported !", method);
        FailStart();
        return;
    }
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "Connection with username/password");
    if (user_.empty() && password_.empty())
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "Username/Password not provided!");
        FailStart();
        return;
    }
    // Each length travels in one byte, so a longer name or password is cut to its first 255 bytes.
    std::size_t userLength = std::min(user_.size(), kFieldMax);
    std::size_t passwordLength = std::min(password_.size(), kFieldMax);
    std::vector<std::uint8_t> request;
    // The 3 covers the version and the two length bytes: a name of 3 and a password of 4 make 10
    // bytes. With the exact size reserved, the vector does not reallocate while the credentials
    // are appended.
    request.reserve(userLength + passwordLength + 3);
    request.push_back(kUserPasswordVersion);
    request.push_back(static_cast<std::uint8_t>(userLength));
    request.insert(request.end(), user_.begin(), user_.begin() + userLength);
    request.push_back(static_cast<std::uint8_t>(passwordLength));
    request.insert(request.end(), password_.begin(), password_.begin() + passwordLength);
    awaiting_ = Awaiting::UserPasswordReply;
    int sent = Send(request);
    std::fill(request.begin(), request.end(), 0);
    if (sent != 0)
    {
        FailStart();
        return;
    }
    // The proxy's verdict may have come in the same read as the method selection, and no further
    // call is certain to bring it up.
    if (!input_.empty())
        HandleUserPasswordReply();
}

void Socks5Client::HandleUserPasswordReply()
{
    if (input_.size() < 2)
        return;
    std::uint8_t version = input_[0];
    std::uint8_t status = input_[1];
    input_.erase(input_.begin(), input_.begin() + 2);
    if (version != kUserPasswordVersion || status != 0)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "Username/Password refused by the proxy (status %d)", status);
        FailStart();
        return;
    }
    action_ = kActionNone;
    phase_ = kReady;
    awaiting_ = Awaiting::Nothing;
    if (startCallback_)
        startCallback_(this, 1);
}

int Socks5Client::SendRequest(std::uint8_t command, const sockaddr_in& address, RequestCallback callback)
{
    if (!callback || phase_ != kReady)
        return -1;
    // The phase never returns to kReady after this, which limits a client to one request.
    phase_ = kRequestSent;
    requestCallback_ = std::move(callback);
    // VER CMD RSV ATYP, then the IPv4 address and the port as they are on the wire.
    std::vector<std::uint8_t> request = {kVersion, command, 0, kAtypIpv4, 0, 0, 0, 0, 0, 0};
    // Address and port are already in network byte order and are copied without swapping: port
    // 5060 goes out as 13 C4.
    std::memcpy(&request[4], &address.sin_addr.s_addr, 4);
    std::memcpy(&request[8], &address.sin_port, 2);
    awaiting_ = Awaiting::Reply;
    if (Send(request) != 0)
    {
        awaiting_ = Awaiting::Finished;
        RequestCallback failed = std::move(requestCallback_);
        failed(this, nullptr, 0);
        // The callback has already reported the failure; 0 keeps the caller from handling it a
        // second time.
        return 0;
    }
    // A reply that is already buffered is handled here, so the request callback can run before
    // this call returns.
    if (!input_.empty())
        HandleReply();
    return 0;
}

int Socks5Client::socks5_connect(const sockaddr_in& destination, RequestCallback callback)
{
    // Checked here as well as in SendRequest, so that a refused call leaves action_ and kind_ as
    // they were.
    if (!callback || phase_ != kReady)
        return -1;
    action_ = kActionConnect;
    kind_ = kConnect;
    return SendRequest(kCommandConnect, destination, std::move(callback));
}

int Socks5Client::socks5_udp_associante(const sockaddr_in& localAddress, RequestCallback callback)
{
    if (!callback || phase_ != kReady)
        return -1;
    action_ = kActionUdpAssociate;
    // The kind given at creation picks the command: kConnect sends 1, any other kind 3. The action
    // reads kActionUdpAssociate in both cases.
    return SendRequest(kind_ == kConnect ? kCommandConnect : kCommandUdpAssociate, localAddress,
                       std::move(callback));
}

void Socks5Client::HandleReply()
{
    // Refusals wait for ten bytes too, which keeps every index read below, up to 9, inside the
    // reply.
    if (input_.size() < kReplyMin)
        return;
    std::size_t taken = std::min(input_.size(), kReplyMax);
    std::vector<std::uint8_t> reply(input_.begin(), input_.begin() + taken);
    input_.clear();
    awaiting_ = Awaiting::Finished;
    RequestCallback callback = std::move(requestCallback_);
    requestCallback_ = nullptr;
    if (reply[0] != kVersion || reply[1] != 0)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS request refused (reply %d)", reply[1]);
        callback(this, nullptr, 0);
        return;
    }
    // The proxy's own address is the starting value. A reply with IPv4 host 0 and port bytes C3 50
    // gives the proxy's host with port 50000; another address type leaves host and port as the
    // proxy's.
    sockaddr_in bound = proxy_;
    if (reply[3] == kAtypIpv4)
    {
        std::uint32_t host;
        std::memcpy(&host, &reply[4], 4);
        if (host != 0)
            bound.sin_addr.s_addr = host;
        bound.sin_port = htons(static_cast<std::uint16_t>((reply[8] << 8) | reply[9]));
    }
    // The address is a local variable, so the callback has to copy it if it is needed later.
    callback(this, &bound, 1);
}

std::size_t socks5_pack_udp(std::uint8_t* buffer, std::size_t length, std::size_t capacity,
                            const sockaddr_in& destination)
{
    // Testing capacity < length first keeps the subtraction from wrapping. A payload of 160 bytes
    // needs a capacity of 170; with 169 the answer is 0.
    if (!buffer || capacity < length || capacity - length < kSocks5UdpHeaderSize)
        return 0;
    // The payload moves before the header is written over its old place; the two ranges may
    // overlap, hence memmove.
    std::memmove(buffer + kSocks5UdpHeaderSize, buffer, length);
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 0;
    buffer[3] = kAtypIpv4;
    std::memcpy(buffer + 4, &destination.sin_addr.s_addr, 4);
    std::memcpy(buffer + 8, &destination.sin_port, 2);
    return length + kSocks5UdpHeaderSize;
}

std::size_t socks5_unpack_udp(std::uint8_t* buffer, std::size_t length, sockaddr_in* source)
{
    if (!buffer || length < 4)
        return 0;
    std::size_t header;
    switch (buffer[3])
    {
    case kAtypIpv4:
        header = kSocks5UdpHeaderSize;
        break;
    case kAtypIpv6:
        // 4 bytes of head, 16 of IPv6 address and 2 of port.
        header = 22;
        break;
    case kAtypDomain:
        if (length < 5)
            return 0;
        // The byte after the type gives the length of the name: a name of 11 bytes makes a header
        // of 18.
        header = 4 + 1 + static_cast<std::size_t>(buffer[4]) + 2;
        break;
    default:
        return 0;
    }
    if (length < header || buffer[2] != 0 || buffer[3] != kAtypIpv4)
        return 0;
    // The sender is read before the payload moves over the header. |source| may be null.
    if (source)
    {
        source->sin_family = AF_INET;
        std::memcpy(&source->sin_addr.s_addr, buffer + 4, 4);
        std::memcpy(&source->sin_port, buffer + 8, 2);
    }
    std::memmove(buffer, buffer + header, length - header);
    // A datagram that is all header also answers 0, although |source| has been set by then.
    return length - header;
}

std::string socks5_address_text(const sockaddr_in& address)
{
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    // The port is held in network order and needs ntohs to print as the usual number.
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace sipua
