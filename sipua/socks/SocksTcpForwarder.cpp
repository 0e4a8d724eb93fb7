/*
 * Run keeps every session on one thread: a poll round accepts, reads, writes and ages the
 * connections, then removes the sessions marked failed. A session first connects to the proxy,
 * then goes through the SOCKS5 exchange driven by the callbacks in StartNegotiation, and at last
 * pipes: bytes read on one side are queued in toProxy or toClient and sent by Flush. Client bytes
 * that come too early wait in held, and in the HTTP CONNECT form the head found there names the
 * destination. The list of dialled destinations is shared with callers of RelayedSender under a
 * mutex.
 */
#include "SocksTcpForwarder.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "SipStreamFramer.h"
#include "Socks5Client.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "socks";
constexpr std::size_t kReadSize = 4000;
constexpr std::size_t kHeadMax = 4096;
const char kConnectEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::uint8_t kKeepAlive[] = {'\r', '\n', '\r', '\n'};

std::string Text(const sockaddr_in& address)
{
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

struct SocksTcpForwarder::Session
{
    sockaddr_in destination{};
    bool headDone = false;
    int clientFd = -1;
    int proxyFd = -1;
    // True from the start, so a session of the HTTP CONNECT form, whose proxyFd is still -1,
    // counts as connecting until its head has been read and the connect has finished.
    bool proxyConnecting = true;
    bool piping = false;
    // The SOCKS5 callbacks report a failure through this flag instead of erasing the session,
    // because they run inside the client that the session owns.
    bool failed = false;
    std::unique_ptr<Socks5Client> socks;
    std::vector<std::uint8_t> toProxy;  // bytes waiting for the proxy connection
    std::vector<std::uint8_t> toClient; // bytes waiting for the SIP stack
    std::vector<std::uint8_t> held;     // SIP bytes that arrived before the CONNECT succeeded
    SipStreamFramer fromProxy;          // the SIP stream towards the stack (not in the HTTP CONNECT form)
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();

    ~Session()
    {
        if (clientFd >= 0)
            close(clientFd);
        if (proxyFd >= 0)
            close(proxyFd);
    }
};

SocksTcpForwarder::SocksTcpForwarder(const sockaddr_in& proxy, std::string user, std::string password,
                                     const sockaddr_in& destination, std::chrono::milliseconds keepAliveIdle)
    : proxy_(proxy), user_(std::move(user)), password_(std::move(password)), destination_(destination),
      keepAliveIdle_(keepAliveIdle)
{
}

std::unique_ptr<SocksTcpForwarder>
SocksTcpForwarder::HttpConnectBridge(const sockaddr_in& proxy, std::string user, std::string password)
{
    auto bridge = std::make_unique<SocksTcpForwarder>(proxy, std::move(user), std::move(password),
                                                      sockaddr_in{}, std::chrono::milliseconds::zero());
    // Set before Start creates the thread and not changed afterwards, so the thread and
    // RelayedSender read it without a lock.
    bridge->httpConnect_ = true;
    return bridge;
}

// The thread is joined before the listening and wake descriptors are closed, since it polls them
// until it ends. If Start failed or was not called there is no thread to join.
SocksTcpForwarder::~SocksTcpForwarder()
{
    if (thread_.joinable())
    {
        stop_ = true;
        std::uint64_t one = 1;
        // Makes wakeFd_ readable, so that poll returns at once instead of after up to a second.
        // stop_ is set first, so the woken loop finds it in its condition.
        if (write(wakeFd_, &one, sizeof one) < 0)
            bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "unable to wake the forwarder: %s",
                      std::strerror(errno));
        thread_.join();
    }
    if (listenFd_ >= 0)
        close(listenFd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

Status SocksTcpForwarder::Start()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return kSystemErrorBase + errno;
    // Bound without address reuse: no other socket can have this port on the loopback address
    // while the forwarder listens, so a connection's peer of 127.0.0.1 and this port is the
    // forwarder (see RelayedSender).
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // sin_port is zero here, so the kernel picks the port and getsockname reads it back into
    // local.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return kSystemErrorBase + errno;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return kSystemErrorBase + errno;
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
    return kSuccess;
}

void SocksTcpForwarder::Run()
{
    pthread_setname_np(pthread_self(), "socks_tcp_thread");
    while (!stop_)
    {
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto& session : sessions_)
        {
            short proxyEvents = POLLIN;
            // Asked for only while a connect is pending or bytes wait: a connected socket is
            // writable most of the time, and poll would return at once in a busy loop.
            if (session->proxyConnecting || !session->toProxy.empty())
                proxyEvents |= POLLOUT;
            // While proxyFd is -1 poll skips the entry and reports no events. It is still added,
            // because the index arithmetic below counts on two entries per session.
            fds.push_back({session->proxyFd, proxyEvents, 0});
            short clientEvents = session->toClient.empty() ? POLLIN : short(POLLIN | POLLOUT);
            fds.push_back({session->clientFd, clientEvents, 0});
        }
        // The one-second limit lets the keep-alive check run when nothing arrives.
        if (poll(fds.data(), fds.size(), 1000) < 0)
        {
            if (errno == EINTR)
                continue;
            bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "forwarder poll failed: %s", std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN)
            Accept();
        auto now = std::chrono::steady_clock::now();
        // Sessions accepted in this round have no entry in |fds| yet.
        std::size_t polled = (fds.size() - 2) / 2;
        for (std::size_t i = 0; i < polled; ++i)
        {
            Session& session = *sessions_[i];
            const pollfd& proxy = fds[2 + 2 * i];
            const pollfd& client = fds[3 + 2 * i];
            bool alive = true;
            // An error or hang-up takes this path too, because a refused connect is found by the
            // SO_ERROR check in OnProxyWritable.
            if (proxy.revents & (POLLOUT | POLLERR | POLLHUP) && alive)
                alive = OnProxyWritable(session);
            if (proxy.revents & (POLLIN | POLLHUP | POLLERR) && alive)
                alive = OnProxyReadable(session);
            if (client.revents & (POLLIN | POLLHUP | POLLERR) && alive)
                alive = OnClientReadable(session);
            if (client.revents & POLLOUT && alive)
                alive = Flush(session.clientFd, session.toClient);
            if (alive && session.piping && keepAliveIdle_.count() > 0 &&
                now - session.lastActivity >= keepAliveIdle_)
            {
                // Only queued here; the next round sees toProxy filled and asks for POLLOUT.
                // Resetting lastActivity puts the next keep-alive a full idle period away.
                session.toProxy.insert(session.toProxy.end(), std::begin(kKeepAlive), std::end(kKeepAlive));
                session.lastActivity = now;
            }
            if (!alive)
                session.failed = true;
        }
        // Erased after the loop above, whose index pairs sessions_ with fds: an erase in between
        // would shift later sessions onto the wrong entries.
        for (auto it = sessions_.begin(); it != sessions_.end();)
            it = (*it)->failed ? sessions_.erase(it) : it + 1;
    }
    sessions_.clear();
}

void SocksTcpForwarder::Accept()
{
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;
    // Owned locally until it enters sessions_, so a failed start of the proxy connection destroys
    // it on return and closes the client.
    auto session = std::make_unique<Session>();
    session->clientFd = client;
    session->destination = destination_;
    // The HTTP CONNECT form learns its destination first.
    if (!httpConnect_ && !ConnectToProxy(*session))
        return;
    sessions_.push_back(std::move(session));
}

bool SocksTcpForwarder::ConnectToProxy(Session& session)
{
    session.proxyFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (session.proxyFd < 0)
        return false;
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "socks connecting at address %s", Text(proxy_).c_str());
    // EINPROGRESS is the normal answer on a non-blocking socket. An immediate success takes the
    // same path, since the connect counts as finished only when Run sees the socket writable.
    if (connect(session.proxyFd, reinterpret_cast<const sockaddr*>(&proxy_), sizeof proxy_) != 0 &&
        errno != EINPROGRESS)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "socks connection failed!");
        return false;
    }
    return true;
}

// Called after each read until the blank line is found. True means either that more bytes are
// needed or that the proxy connection has been started.
bool SocksTcpForwarder::TakeConnectHead(Session& session)
{
    std::string head(session.held.begin(), session.held.end());
    std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos)
        return head.size() < kHeadMax;
    // The head goes together with the four bytes of its blank line. What follows is already the
    // tunnel's data and stays in held until the SOCKS5 CONNECT succeeds.
    session.held.erase(session.held.begin(), session.held.begin() + static_cast<long>(end + 4));
    session.headDone = true;
    // "CONNECT host:port HTTP/1.1"
    if (head.rfind("CONNECT ", 0) != 0)
        return false;
    // For "CONNECT host:5061 HTTP/1.1" the search from offset 8 finds the space at 17, so target
    // is "host:5061", its last colon is at 4 and port becomes 5061.
    std::size_t targetEnd = head.find(' ', 8);
    std::string target = head.substr(8, targetEnd == std::string::npos ? std::string::npos : targetEnd - 8);
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = target.substr(0, colon);
    // atoi gives 0 for text that is not a number, which the range check then refuses.
    int port = std::atoi(target.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return false;
    session.destination.sin_family = AF_INET;
    session.destination.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &session.destination.sin_addr) != 1)
    {
        // A name: the stack dialled it for the certificate check; the proxy gets its IPv4 address.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        {
            bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "unable to resolve %s", host.c_str());
            return false;
        }
        session.destination.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    // Kept before anything can come back over the session.
    RecordDialled(session.destination);
    return ConnectToProxy(session);
}

void SocksTcpForwarder::RecordDialled(const sockaddr_in& destination)
{
    std::lock_guard<std::mutex> guard(dialledMutex_);
    // A repeated destination must not get a second entry: RelayedSender counts the entries at an
    // address and would take the duplicate for a second port.
    for (const sockaddr_in& known : dialled_)
    {
        if (known.sin_addr.s_addr == destination.sin_addr.s_addr && known.sin_port == destination.sin_port)
            return;
    }
    // The 17th distinct destination is not kept but sets the flag for good, and RelayedSender then
    // names no sender for any source.
    if (dialled_.size() < kDialledMax)
        dialled_.push_back(destination);
    else
        dialledOverflow_ = true;
}

// The lambdas hold the session by reference. That works because sessions_ stores pointers, so a
// Session stays in place when the vector grows or shrinks, and because the session owns the client
// that calls them.
void SocksTcpForwarder::StartNegotiation(Session& session)
{
    // Only queues the bytes; OnProxyWritable and OnProxyReadable flush them after the client has
    // run.
    auto send = [&session](const std::uint8_t* bytes, std::size_t length)
    {
        session.toProxy.insert(session.toProxy.end(), bytes, bytes + length);
        return 0;
    };
    auto connected = [this, &session](Socks5Client*, const sockaddr_in*, int ok)
    {
        if (!ok)
        {
            session.failed = true;
            return;
        }
        // The order matters to both ends. The HTTP answer, without its terminating zero, is queued
        // before any tunnel data can enter toClient, and held is queued before later client bytes,
        // which go straight to toProxy once piping is set.
        session.piping = true;
        if (httpConnect_)
            session.toClient.insert(session.toClient.end(), std::begin(kConnectEstablished),
                                    std::end(kConnectEstablished) - 1);
        session.toProxy.insert(session.toProxy.end(), session.held.begin(), session.held.end());
        session.held.clear();
    };
    // Takes connected by copy, since this callback can run after StartNegotiation has returned.
    auto started = [&session, connected](Socks5Client* client, int ok)
    {
        if (!ok || client->socks5_connect(session.destination, connected) != 0)
            session.failed = true;
    };
    session.socks = std::make_unique<Socks5Client>(proxy_, Socks5Client::kConnect, send);
    session.socks->socks5_start(user_, password_, started);
}

bool SocksTcpForwarder::OnProxyWritable(Session& session)
{
    if (session.proxyConnecting)
    {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(session.proxyFd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
        {
            bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "socks connection failed!");
            return false;
        }
        session.proxyConnecting = false;
        bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "socks connection success!");
        StartNegotiation(session);
    }
    // StartNegotiation can report a failure only through the flag, hence the second test.
    return Flush(session.proxyFd, session.toProxy) && !session.failed;
}

bool SocksTcpForwarder::OnProxyReadable(Session& session)
{
    if (session.proxyConnecting)
        return true;
    // One read per round; poll reports any remaining bytes again, so a busy session does not hold
    // up the others.
    std::uint8_t buffer[kReadSize];
    ssize_t got = recv(session.proxyFd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    session.lastActivity = std::chrono::steady_clock::now();
    if (!session.piping)
    {
        // The callbacks may run inside this call, so failed is checked and any newly queued
        // request flushed right after it.
        session.socks->socks5_handledata(buffer, static_cast<std::size_t>(got));
        if (session.failed)
            return false;
        return Flush(session.proxyFd, session.toProxy);
    }
    if (httpConnect_)
        session.toClient.insert(session.toClient.end(), buffer, buffer + got);
    else if (!session.fromProxy.Take(buffer, static_cast<std::size_t>(got), &session.toClient))
    {
        bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "unframeable SIP stream from the proxy, connection closed");
        return false;
    }
    return Flush(session.clientFd, session.toClient);
}

bool SocksTcpForwarder::OnClientReadable(Session& session)
{
    std::uint8_t buffer[kReadSize];
    ssize_t got = recv(session.clientFd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    session.lastActivity = std::chrono::steady_clock::now();
    if (!session.piping)
    {
        session.held.insert(session.held.end(), buffer, buffer + got);
        // The plain form just lets its bytes wait in held. In the HTTP CONNECT form they are
        // parsed after each read until headDone is set, and only gathered from then on.
        return !httpConnect_ || session.headDone || TakeConnectHead(session);
    }
    session.toProxy.insert(session.toProxy.end(), buffer, buffer + got);
    return Flush(session.proxyFd, session.toProxy);
}

bool SocksTcpForwarder::RelayedSender(const sockaddr_in& source, sockaddr_in* sender) const
{
    if (httpConnect_)
    {
        *sender = sockaddr_in{};
        std::lock_guard<std::mutex> guard(dialledMutex_);
        // Once a destination has been left out, a single match no longer proves which one it was,
        // so sender stays zero.
        if (dialledOverflow_)
            return true;
        // With ports 5061 and 5062 dialled at one address found reaches 2 and sender is cleared
        // again; with only 5061 there found is 1 and sender keeps it.
        int found = 0;
        for (const sockaddr_in& known : dialled_)
        {
            if (known.sin_addr.s_addr == source.sin_addr.s_addr && ++found == 1)
                *sender = known;
        }
        if (found > 1)
            *sender = sockaddr_in{};
        return true;
    }
    if (source.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(source.sin_port) != port_)
        return false;
    *sender = destination_;
    return true;
}

// Sends what the socket takes and keeps the rest in order: of 4000 bytes with 1500 taken, 2500
// stay. A full socket is no failure, since the remainder makes Run ask for POLLOUT. False means
// that the connection is broken.
bool SocksTcpForwarder::Flush(int fd, std::vector<std::uint8_t>& pending)
{
    while (!pending.empty())
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end
        // the process.
        ssize_t sent = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        pending.erase(pending.begin(), pending.begin() + sent);
    }
    return true;
}

} // namespace sipua
