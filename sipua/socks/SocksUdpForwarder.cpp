/*
 * One thread carries datagrams between the SIP stack's UDP socket and a SOCKS5 relay. Start opens
 * the sockets and the control connection; Run negotiates the association over it and reports the
 * outcome through Finish to a caller of WaitAssociated. What the stack sends to loopFd_ is wrapped
 * for the configured destination. A datagram from another party reaches the stack through a
 * loopback socket kept for that party, and what the stack sends back there is wrapped for the same
 * party. RelayedSender turns such a loopback port back into the real address, using a table
 * guarded by the mutex.
 */
#include "SocksUdpForwarder.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Socks5Client.h"
#include "ViaRport.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "sip_transport_udp_socks5";
constexpr std::size_t kDatagramMax = 65536;
// With the spread below, the draws give 1081 + 0 up to 1081 + 49999, so the port lies between 1081
// and 51080, above the privileged ports and within 16 bits.
constexpr int kFirstPort = 1081;
constexpr int kPortSpread = 50000;
constexpr int kBindAttempts = 20;

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

SocksUdpForwarder::SocksUdpForwarder(const sockaddr_in& proxy, std::string user, std::string password,
                                     const sockaddr_in& destination, const sockaddr_in& hostAddress)
    : proxy_(proxy), user_(std::move(user)), password_(std::move(password)), destination_(destination),
      local_(hostAddress)
{
}

// The join comes before the closes, because the thread uses these descriptors and senders_ without
// a lock.
SocksUdpForwarder::~SocksUdpForwarder()
{
    if (thread_.joinable())
    {
        stop_ = true;
        std::uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0)
            bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "unable to wake the forwarder: %s",
                      std::strerror(errno));
        thread_.join();
    }
    for (int fd : {controlFd_, relayFd_, loopFd_, wakeFd_})
        if (fd >= 0)
            close(fd);
    for (const Sender& sender : senders_)
        close(sender.fd);
}

Status SocksUdpForwarder::Start()
{
    relayFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    loopFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    controlFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (relayFd_ < 0 || loopFd_ < 0 || controlFd_ < 0 || wakeFd_ < 0)
        return kSystemErrorBase + errno;
    // The relay socket's port: 1081 + rand() % 50000; another draw when that one is taken.
    std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
    // The loop ends at the first bind that returns 0 or after 20 draws; in the second case errno
    // is that of the last attempt.
    int bound = -1;
    for (int attempt = 0; attempt < kBindAttempts && bound != 0; ++attempt)
    {
        // A draw of 50007, for example, gives 50007 % 50000 = 7 and so port 1088. The port stays
        // in local_, which the association request later passes on.
        local_.sin_port = htons(static_cast<std::uint16_t>(kFirstPort + std::rand() % kPortSpread));
        bound = bind(relayFd_, reinterpret_cast<const sockaddr*>(&local_), sizeof local_);
    }
    if (bound != 0)
        return kSystemErrorBase + errno;
    sockaddr_in loop{};
    loop.sin_family = AF_INET;
    loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof loop;
    if (bind(loopFd_, reinterpret_cast<sockaddr*>(&loop), sizeof loop) != 0 ||
        getsockname(loopFd_, reinterpret_cast<sockaddr*>(&loop), &length) != 0)
        return kSystemErrorBase + errno;
    loopPort_ = ntohs(loop.sin_port);
    // EINPROGRESS is the normal answer here; Run reads the outcome from SO_ERROR once the socket
    // reports an event.
    if (connect(controlFd_, reinterpret_cast<const sockaddr*>(&proxy_), sizeof proxy_) != 0 &&
        errno != EINPROGRESS)
        return kSystemErrorBase + errno;
    // The callback only queues bytes, and OnControlReadable sends them. The client is created
    // before the thread that uses it.
    socks_ = std::make_unique<Socks5Client>(proxy_, Socks5Client::kUdpAssociate,
                                            [this](const std::uint8_t* bytes, std::size_t size)
                                            {
                                                toProxy_.append(reinterpret_cast<const char*>(bytes), size);
                                                return 0;
                                            });
    thread_ = std::thread([this] { Run(); });
    return kSuccess;
}

// Waits for an outcome of either kind, then tells which it was. Since finished_ stays set, a call
// made after the control connection was lost returns false at once.
bool SocksUdpForwarder::WaitAssociated(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return finished_; });
    return associated_;
}

// Can run more than once, and the last outcome stands: losing the control connection overrides an
// earlier success. Both flags change under one lock, so a waiter cannot see finished_ with a stale
// result.
void SocksUdpForwarder::Finish(bool associated)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        associated_ = associated;
        finished_ = true;
    }
    changed_.notify_all();
}

void SocksUdpForwarder::Run()
{
    pthread_setname_np(pthread_self(), "socks_udp_thread");
    bool controlOpen = true;
    std::vector<pollfd> fds;
    while (!stop_)
    {
        // Done before fds is filled, so that the entries keep matching senders_ until the relay's
        // datagram is handled.
        CloseIdleSenders();
        // Once the control connection is gone its entry holds -1, which poll ignores. The slot
        // remains, so the relay socket stays at fds[2] and the stack's at fds[3].
        fds = {{wakeFd_, POLLIN, 0},
               {controlOpen ? controlFd_ : -1,
                static_cast<short>(POLLIN | (connecting_ || !toProxy_.empty() ? POLLOUT : 0)), 0},
               {relayFd_, POLLIN, 0},
               {loopFd_, POLLIN, 0}};
        // Sender n sits at fds[4 + n]: fds[6] belongs to senders_[2].
        for (const Sender& sender : senders_)
            fds.push_back({sender.fd, POLLIN, 0});
        // The one-second limit lets idle senders be closed even when no traffic arrives.
        if (poll(fds.data(), fds.size(), 1000) < 0)
        {
            if (errno == EINTR)
                continue;
            bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "forwarder poll failed: %s", std::strerror(errno));
            break;
        }
        if (controlOpen && fds[1].revents)
        {
            if (connecting_ && fds[1].revents & (POLLOUT | POLLERR | POLLHUP))
            {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(controlFd_, SOL_SOCKET, SO_ERROR, &error, &length);
                connecting_ = false;
                if (error != 0)
                {
                    bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "socks connection failed!");
                    // The loop goes on without the control connection: datagrams are still read,
                    // and dropped because there is no association.
                    controlOpen = false;
                    Finish(false);
                    continue;
                }
                bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "socks connection success!");
                socks_->socks5_start(user_, password_,
                                     [this](Socks5Client* client, int ok)
                                     {
                                         if (!ok)
                                         {
                                             Finish(false);
                                             return;
                                         }
                                         client->socks5_udp_associante(
                                             local_,
                                             [this](Socks5Client*, const sockaddr_in* address, int done)
                                             {
                                                 // Stored before Finish sets associated_, so that no
                                                 // datagram is sent to a relay address not yet known.
                                                 if (done)
                                                     relay_ = *address;
                                                 Finish(done != 0);
                                             });
                                     });
            }
            // Called for every kind of event, not just POLLIN, because it also sends what the
            // client has queued.
            if (!connecting_ && controlOpen)
                controlOpen = OnControlReadable();
            if (!controlOpen)
            {
                // The association ends with its control connection.
                if (associated_)
                    bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS control connection closed");
                associated_ = false;
                // Also releases a waiter when the proxy closes the connection before it has
                // answered.
                Finish(false);
            }
        }
        if (fds[3].revents & POLLIN)
            OnStackDatagram();
        // The senders' sockets first: a new sender the relay brings may close one of them.
        for (std::size_t i = fds.size(); i-- > 4;)
            if (fds[i].revents & POLLIN)
                OnSenderDatagram(i - 4);
        if (fds[2].revents & POLLIN)
            OnRelayDatagram();
    }
}

// Sends the queued requests first, then reads once. False means that the connection is lost; a
// full or empty socket just leaves the work to a later round.
bool SocksUdpForwarder::OnControlReadable()
{
    while (!toProxy_.empty())
    {
        ssize_t sent = send(controlFd_, toProxy_.data(), toProxy_.size(), MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                break;
            return false;
        }
        toProxy_.erase(0, static_cast<std::size_t>(sent));
    }
    std::uint8_t buffer[512];
    ssize_t got = recv(controlFd_, buffer, sizeof buffer, 0);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (got == 0)
        return false;
    socks_->socks5_handledata(buffer, static_cast<std::size_t>(got));
    // A reply can make the client queue its next request, and sending it now saves a poll round.
    // The recursion is bounded by the proxy's data, since each further level follows a read that
    // returned bytes.
    if (!toProxy_.empty())
        return OnControlReadable();
    // A refusal leaves nothing to wait for: the proxy closes, or the connection stays idle.
    return true;
}

void SocksUdpForwarder::OnStackDatagram()
{
    std::uint8_t buffer[kDatagramMax];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // The read stops short of the buffer's end to leave room for the header that socks5_pack_udp
    // adds in the same buffer.
    ssize_t got = recvfrom(loopFd_, buffer, sizeof buffer - kSocks5UdpHeaderSize, 0,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0)
        return;
    // Learned from each datagram, even one dropped below, so deliveries follow the stack when its
    // port changes.
    stackAddr_ = from;
    stackKnown_ = true;
    // Nothing leaves before the association is answered.
    if (!associated_)
        return;
    std::size_t size = socks5_pack_udp(buffer, static_cast<std::size_t>(got), sizeof buffer, destination_);
    if (size == 0)
        return;
    // The packet goes to the relay; the real destination is named only in its header.
    sendto(relayFd_, buffer, size, 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
}

void SocksUdpForwarder::OnRelayDatagram()
{
    std::uint8_t buffer[kDatagramMax];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(relayFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Until the stack has sent something there is no address to deliver to.
    if (got <= 0 || !associated_ || !stackKnown_)
        return;
    // Only the relay speaks for the association: anything else is a stranger's datagram.
    if (!SameAddress(from, relay_))
        return;
    sockaddr_in sender{};
    std::size_t size = socks5_unpack_udp(buffer, static_cast<std::size_t>(got), &sender);
    // Checked before SocketFor, so that a tiny datagram neither takes up a sender's slot nor
    // pushes another sender out.
    if (size < kMinPayload)
        return;
    // The descriptor decides which source port the stack sees, and thereby where its answer will
    // be wrapped for.
    const int fd = SocketFor(sender);
    if (fd < 0)
        return;
    // AskForSourcePort works on the string in place, so the length sent is taken from message
    // afterwards and not from size.
    std::string message(reinterpret_cast<const char*>(buffer), size);
    AskForSourcePort(&message);
    sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&stackAddr_),
           sizeof stackAddr_);
}

void SocksUdpForwarder::OnSenderDatagram(std::size_t index)
{
    std::uint8_t buffer[kDatagramMax];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(senders_[index].fd, buffer, sizeof buffer - kSocks5UdpHeaderSize, 0,
                           reinterpret_cast<sockaddr*>(&from), &length);
    // Only the stack's own socket speaks to a sender.
    if (got <= 0 || !associated_ || !stackKnown_ || !SameAddress(from, stackAddr_))
        return;
    // Traffic in either direction renews the time that CloseIdleSenders and the eviction in
    // SocketFor look at.
    senders_[index].used = std::chrono::steady_clock::now();
    std::size_t size =
        socks5_pack_udp(buffer, static_cast<std::size_t>(got), sizeof buffer, senders_[index].address);
    if (size == 0)
        return;
    sendto(relayFd_, buffer, size, 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
}

// Answers loopFd_ for the configured destination, the existing socket of a known party, or a new
// one. It answers -1 when none can be opened, and the caller then drops the datagram.
int SocksUdpForwarder::SocketFor(const sockaddr_in& sender)
{
    if (SameAddress(sender, destination_))
        return loopFd_;
    const auto now = std::chrono::steady_clock::now();
    for (Sender& known : senders_)
    {
        if (SameAddress(known.address, sender))
        {
            known.used = now;
            return known.fd;
        }
    }
    // Room is made before the new socket is opened, so the count stays within kMaxSenders. With
    // last uses at 10 s, 4 s and 7 s the loop picks index 1, the one used longest ago.
    if (senders_.size() >= kMaxSenders)
    {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < senders_.size(); ++i)
            if (senders_[i].used < senders_[oldest].used)
                oldest = i;
        CloseSender(oldest);
    }
    Sender created;
    created.address = sender;
    created.used = now;
    created.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in loop{};
    loop.sin_family = AF_INET;
    loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof loop;
    if (created.fd < 0 || bind(created.fd, reinterpret_cast<sockaddr*>(&loop), sizeof loop) != 0 ||
        getsockname(created.fd, reinterpret_cast<sockaddr*>(&loop), &length) != 0)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "unable to open a socket for a relayed sender: %s",
                  std::strerror(errno));
        // The descriptor is not in senders_ yet, so nothing else would close it.
        if (created.fd >= 0)
            close(created.fd);
        return -1;
    }
    created.port = ntohs(loop.sin_port);
    {
        // Entered before the caller sends anything from this socket, so RelayedSender knows the
        // port by the time the stack sees it. The lock is for those callers; senders_ belongs to
        // the thread.
        std::lock_guard<std::mutex> guard(mutex_);
        known_.emplace_back(created.port, sender);
    }
    senders_.push_back(created);
    return created.fd;
}

// The port leaves known_ before the socket is closed. Once closed, the system can give the port to
// another socket, which RelayedSender would then take for the old party.
void SocksUdpForwarder::CloseSender(std::size_t index)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = known_.begin(); it != known_.end(); ++it)
        {
            if (it->first == senders_[index].port)
            {
                known_.erase(it);
                break;
            }
        }
    }
    close(senders_[index].fd);
    // Later senders move down by one, so an index must not be kept across this call.
    senders_.erase(senders_.begin() + static_cast<std::ptrdiff_t>(index));
}

void SocksUdpForwarder::CloseIdleSenders()
{
    const auto now = std::chrono::steady_clock::now();
    // Counts down because an erase shifts only the entries already visited: with three senders i
    // takes 2, 1 and 0.
    for (std::size_t i = senders_.size(); i-- > 0;)
        if (now - senders_[i].used >= kSenderIdle)
            CloseSender(i);
}

// False means that the source is none of the forwarder's loopback sockets, and sender is left
// untouched. loopPort_ is fixed before the thread starts, so only the search in known_ needs the
// lock.
bool SocksUdpForwarder::RelayedSender(const sockaddr_in& source, sockaddr_in* sender) const
{
    if (source.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return false;
    const int port = ntohs(source.sin_port);
    if (port == loopPort_)
    {
        *sender = destination_;
        return true;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& known : known_)
    {
        if (known.first == port)
        {
            *sender = known.second;
            return true;
        }
    }
    return false;
}

} // namespace sipua
