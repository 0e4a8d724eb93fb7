/*
 * Runs SOCKS5 UDP associations for callers on other threads: Open starts a non-blocking connect
 * and queues the association, then one thread polls the control connections, drives each
 * negotiation and reports the relay. The map, the closing list and stop_ are shared under mutex_,
 * while poll itself runs without it; an eventfd ends the poll when a caller changes something.
 * Start must come before Open, which otherwise returns 0. Results run with mutex_ held, so a
 * result that calls Open, Close or OpenCount on the same pool would deadlock.
 */
#include "SocksMediaPool.h"

#include <bctoolbox/logging.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Socks5Client.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "pjsua_socks";
constexpr int kPollTimeoutMs = 1000;
constexpr std::size_t kReadSize = 512;

} // namespace

// Held by unique_ptr, so its address stays the same while it moves from associations_ to closing_;
// the client's callbacks keep a raw pointer to it.
struct SocksMediaPool::Association
{
    int fd = -1;
    bool connecting = true;
    bool finished = false;
    bool closed = false; // the proxy ended the control connection
    std::string user;
    std::string password;
    sockaddr_in announce{};
    Result result;
    std::unique_ptr<Socks5Client> client;

    ~Association()
    {
        if (fd >= 0)
            close(fd);
    }
};

SocksMediaPool::SocksMediaPool() = default;

SocksMediaPool::~SocksMediaPool()
{
    Stop();
}

Status SocksMediaPool::Start()
{
    if (thread_.joinable())
        return kSuccess;
    // Made before the thread starts, because Run puts this descriptor into its first poll set.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return kSystemErrorBase + errno;
    stop_ = false;
    thread_ = std::thread(&SocksMediaPool::Run, this);
    return kSuccess;
}

void SocksMediaPool::Stop()
{
    if (!thread_.joinable())
        return;
    {
        // Released again before join: the thread needs the lock to read stop_, so holding it here
        // would block both.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    Wake();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    associations_.clear();
    closing_.clear();
    close(wakeFd_);
    wakeFd_ = -1;
}

void SocksMediaPool::Wake()
{
    // An eventfd adds this 8-byte number to its counter, which stays readable until it is read.
    // Several wakes merge into one, and a wake between the thread's look at the map and its poll
    // is not lost.
    std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0)
        bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "unable to wake socks_pool_thread: %s",
                  std::strerror(errno));
}

unsigned SocksMediaPool::Open(const sockaddr_in& proxy, const std::string& user, const std::string& password,
                              const sockaddr_in& announce, Result result)
{
    if (!thread_.joinable())
        return 0;
    auto association = std::make_unique<Association>();
    association->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (association->fd < 0)
        return 0;
    // A non-blocking connect normally reports EINPROGRESS; its real outcome arrives in OnEvent as
    // POLLOUT or an error.
    if (connect(association->fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0 &&
        errno != EINPROGRESS)
        return 0;
    association->user = user;
    association->password = password;
    association->announce = announce;
    association->result = std::move(result);
    int fd = association->fd;
    association->client =
        std::make_unique<Socks5Client>(proxy, Socks5Client::kUdpAssociate,
                                       [fd](const std::uint8_t* bytes, std::size_t length)
                                       {
                                           // The negotiation's messages are a few bytes: one send takes each
                                           // whole.
                                           ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
                                           return sent == static_cast<ssize_t>(length) ? 0 : -1;
                                       });
    unsigned id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        // Once the lock is released the pool thread may run the result, even before the caller has
        // the id.
        associations_[id] = std::move(association);
    }
    Wake();
    return id;
}

void SocksMediaPool::Close(unsigned id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = associations_.find(id);
        if (it == associations_.end())
            return;
        // The thread may be in poll with this descriptor. Closing it here would free its number
        // for another socket, so the thread closes it after poll returns.
        closing_.push_back(std::move(it->second));
        associations_.erase(it);
        if (!thread_.joinable())
        {
            closing_.clear();
            return;
        }
    }
    Wake();
}

std::size_t SocksMediaPool::OpenCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : associations_)
        count += entry.second->closed ? 0 : 1;
    return count;
}

// Both the failure paths and the reply callback end here; the flag lets only the first outcome
// through. Without a relay the result gets an all-zero address.
void SocksMediaPool::Finish(Association& association, bool ok, const sockaddr_in* relay)
{
    if (association.finished)
        return;
    association.finished = true;
    association.result(ok, relay ? *relay : sockaddr_in{});
}

void SocksMediaPool::OnEvent(Association& association, short events)
{
    if (association.connecting)
    {
        int error = 0;
        socklen_t length = sizeof error;
        // A finished connect makes the socket writable whether it worked or not; SO_ERROR tells
        // which.
        getsockopt(association.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (events & (POLLERR | POLLHUP)))
        {
            association.closed = true;
            Finish(association, false, nullptr);
            return;
        }
        association.connecting = false;
        Association* self = &association;
        int started = association.client->socks5_start(
            association.user, association.password,
            [self](Socks5Client* client, int ok)
            {
                // The associate request goes out only after the negotiation succeeded. A refused
                // negotiation or a request that cannot be sent fails at once; otherwise the
                // proxy's reply decides.
                if (!ok || client->socks5_udp_associante(
                               self->announce, [self](Socks5Client*, const sockaddr_in* relay, int replyOk)
                               { Finish(*self, replyOk && relay, relay); }) != 0)
                    Finish(*self, false, nullptr);
            });
        if (started != 0)
        {
            association.closed = true;
            Finish(association, false, nullptr);
        }
        return;
    }
    std::uint8_t bytes[kReadSize];
    ssize_t got = recv(association.fd, bytes, sizeof bytes, 0);
    if (got > 0)
    {
        association.client->socks5_handledata(bytes, static_cast<std::size_t>(got));
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero bytes mean that the proxy ended the connection. If the relay was already reported,
    // Finish does nothing and the loss shows only in closed and OpenCount.
    association.closed = true;
    Finish(association, false, nullptr);
}

void SocksMediaPool::Run()
{
    pthread_setname_np(pthread_self(), "socks_pool_thread");
    std::vector<pollfd> fds;
    std::vector<unsigned> ids;
    for (;;)
    {
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        // Runs parallel to fds. Entry 0 belongs to the wake descriptor; association ids start at
        // 1.
        ids.assign(1, 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            for (const auto& entry : associations_)
            {
                // An ended connection stays readable, so polling it again would make the loop
                // spin.
                if (entry.second->closed)
                    continue;
                fds.push_back(pollfd{entry.second->fd,
                                     static_cast<short>(entry.second->connecting ? POLLOUT : POLLIN), 0});
                ids.push_back(entry.first);
            }
        }
        int ready = poll(fds.data(), fds.size(), kPollTimeoutMs);
        if (ready < 0)
        {
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollTimeoutMs));
            continue;
        }
        if (fds[0].revents)
        {
            std::uint64_t count;
            if (read(wakeFd_, &count, sizeof count) < 0 && errno != EAGAIN)
                bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "socks_pool_thread: %s", std::strerror(errno));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // No poll is running now, so the descriptors of closed associations can go.
        closing_.clear();
        for (std::size_t i = 1; i < fds.size(); ++i)
        {
            if (!fds[i].revents)
                continue;
            // Looked up by id, since Close may have removed the association while poll ran without
            // the lock.
            auto it = associations_.find(ids[i]);
            // Closed meanwhile.
            if (it == associations_.end() || it->second->closed)
                continue;
            OnEvent(*it->second, fds[i].revents);
        }
    }
}

} // namespace sipua
