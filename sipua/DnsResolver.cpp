/*
 * Runs one c-ares channel that the calling threads share with one resolver thread. QueryA accepts
 * nothing until SetNameServers has succeeded with a non-empty list; it then starts the query on
 * the caller's thread and writes to the wake pipe, so that Run polls the new socket as well.
 * Answers and time-outs come back through OnAnswer, which calls the completion with the recursive
 * mutex held, and ParseARecords reads the addresses out of the packet it hands over. Destruction
 * raises the stop flag, joins the thread and then destroys the channel.
 */
#include "DnsResolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace sipua
{

namespace
{

// Each try waits this long, doubling per round; two tries end a query after about 6 seconds.
constexpr int kTryTimeoutMs = 2000;
constexpr int kTries = 2;

} // namespace

// The pipe ends start at -1 and the channel and thread at null, so each failure below can delete
// the half-built object: the destructor releases just what was set up.
DnsResolver* DnsResolver::Create(Status* status)
{
    auto* resolver = new DnsResolver();
    // Both ends are non-blocking: Run reads until the pipe is empty, and QueryA writes with the
    // mutex held, so a blocking end could hang either of them.
    if (pipe2(resolver->wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        *status = kSystemErrorBase + errno;
        delete resolver;
        return nullptr;
    }
    ares_options options;
    std::memset(&options, 0, sizeof options);
    // The host name is asked for exactly as given, without search domains or aliases. NOCHECKRESP
    // lets an error reply such as SERVFAIL or REFUSED end the query with that result, which
    // StatusFromAres then maps.
    options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_NOCHECKRESP;
    options.timeout = kTryTimeoutMs;
    options.tries = kTries;
    options.lookups = const_cast<char*>("b");
    // c-ares reads just the options named in this mask; the TIMEOUTMS bit makes it take the
    // time-out as milliseconds instead of seconds.
    int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
    int rc = ares_init_options(&resolver->channel_, &options, mask);
    if (rc != ARES_SUCCESS)
    {
        *status = StatusFromAres(rc);
        delete resolver;
        return nullptr;
    }
    // The thread comes last because it uses the channel and the pipe as soon as it runs.
    rc = zel_pj_thread_create(resolver->threadRoom_, "zsua_dns_thread", &DnsResolver::ThreadMain, resolver, 0,
                              0, &resolver->thread_);
    if (rc != kSuccess)
    {
        *status = rc;
        delete resolver;
        return nullptr;
    }
    *status = kSuccess;
    return resolver;
}

DnsResolver::~DnsResolver()
{
    if (thread_)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            stopping_ = true;
        }
        Wake();
        zel_pj_thread_join(thread_);
    }
    // Outstanding queries complete with ARES_EDESTRUCTION; their callbacks see no packet.
    if (channel_)
        ares_destroy(channel_);
    for (int fd : wakePipe_)
    {
        if (fd >= 0)
            close(fd);
    }
}

Status DnsResolver::StatusFromAres(int aresStatus)
{
    switch (aresStatus)
    {
    case ARES_SUCCESS:
    // ENODATA means that the name exists without a record of the type asked for. It counts as
    // success, and ParseARecords then finds no address in the packet.
    case ARES_ENODATA:
        return kSuccess;
    case ARES_ENOTFOUND:
        return kDnsNameError;
    case ARES_ETIMEOUT:
        return kTimedOut;
    case ARES_ESERVFAIL:
        return kDnsServerFailure;
    case ARES_EREFUSED:
        return kDnsRefused;
    case ARES_ENOMEM:
        return kNoMemory;
    case ARES_EBADNAME:
    case ARES_EBADFAMILY:
        return kInvalidArgument;
    default:
        return kDnsBadAnswer;
    }
}

namespace
{

// Skips a possibly compressed name; false when it runs past the packet.
bool SkipName(const unsigned char* packet, int length, int* offset)
{
    while (*offset < length)
    {
        unsigned char label = packet[*offset];
        if (label == 0)
        {
            ++*offset;
            return true;
        }
        // Two set top bits mark a compression pointer, which takes two bytes and ends the name. It
        // need not be followed, since just the length matters: a pointer at offset 29 moves the
        // offset to 31.
        if ((label & 0xC0) == 0xC0)
        {
            *offset += 2;
            return *offset <= length;
        }
        *offset += label + 1;
    }
    return false;
}

int Read16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

} // namespace

// Addresses are appended as they are found, so those read before a malformed record stay in the
// list even when the result is false.
bool DnsResolver::ParseARecords(const unsigned char* packet, int length, std::vector<std::string>* addresses)
{
    constexpr int kHeader = 12;
    if (!packet || length < kHeader)
        return false;
    int questions = Read16(packet + 4);
    int answers = Read16(packet + 6);
    int offset = kHeader;
    for (int i = 0; i < questions; ++i)
    {
        if (!SkipName(packet, length, &offset) || offset + 4 > length)
            return false;
        offset += 4;
    }
    for (int i = 0; i < answers; ++i)
    {
        // Ten fixed bytes follow the name: type, class, a four-byte time to live and the data
        // length, which therefore stands at offset 8.
        if (!SkipName(packet, length, &offset) || offset + 10 > length)
            return false;
        int type = Read16(packet + offset);
        int klass = Read16(packet + offset + 2);
        int dataLength = Read16(packet + offset + 8);
        offset += 10;
        if (offset + dataLength > length)
            return false;
        // Other records, such as the CNAMEs ahead of an address, are passed over by their data
        // length.
        if (type == ns_t_a && klass == ns_c_in && dataLength == 4)
        {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, packet + offset, text, sizeof text);
            addresses->push_back(text);
        }
        offset += dataLength;
    }
    return true;
}

Status DnsResolver::SetNameServers(const std::vector<NameServer>& servers, unsigned maxCacheTtl)
{
    // The vector gets its full size at once, because the nodes link to each other by address and
    // must not move.
    std::vector<ares_addr_port_node> nodes(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i)
    {
        ares_addr_port_node& node = nodes[i];
        std::memset(&node, 0, sizeof node);
        if (inet_pton(AF_INET, servers[i].address.c_str(), &node.addr.addr4) == 1)
        {
            node.family = AF_INET;
        }
        else if (inet_pton(AF_INET6, servers[i].address.c_str(), &node.addr.addr6) == 1)
        {
            node.family = AF_INET6;
        }
        else
        {
            // Returning before the channel is touched leaves the previous servers in force.
            return kInvalidArgument;
        }
        node.udp_port = node.tcp_port = servers[i].port;
        node.next = i + 1 < servers.size() ? &nodes[i + 1] : nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    int rc = ares_set_servers_ports(channel_, nodes.empty() ? nullptr : nodes.data());
    if (rc != ARES_SUCCESS)
        return StatusFromAres(rc);
    haveServers_ = !nodes.empty();
    maxCacheTtl_ = maxCacheTtl;
    return kSuccess;
}

namespace
{

// Carries the completion through the void pointer of c-ares: QueryA allocates it and OnAnswer
// deletes it on each of its paths.
struct PendingQuery
{
    DnsResolver::Completion completion;
};

} // namespace

Status DnsResolver::QueryA(const std::string& host, Completion completion)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!haveServers_)
        return kDnsNoNameServer;
    if (stopping_)
        return kInvalidOperation;
    auto* pending = new PendingQuery{std::move(completion)};
    // c-ares may call OnAnswer from inside this call, for instance for a malformed name. The
    // completion then runs on the caller's thread before QueryA returns, which the recursive mutex
    // allows, and |pending| must not be touched afterwards.
    ares_query(channel_, host.c_str(), ns_c_in, ns_t_a, &DnsResolver::OnAnswer, pending);
    Wake();
    return kSuccess;
}

// Resolver thread (or the destructor's thread at shut-down), resolver lock held.
void DnsResolver::OnAnswer(void* data, int status, int /*timeouts*/, unsigned char* packet, int length)
{
    auto* pending = static_cast<PendingQuery*>(data);
    Status result = StatusFromAres(status);
    bool withPacket = result == kSuccess && packet && length > 0;
    // When the channel is destroyed or the query cancelled, the completion is released without
    // being called.
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
    {
        delete pending;
        return;
    }
    if (withPacket)
    {
        pending->completion(kSuccess, packet, length);
    }
    else
    {
        // Success without a packet is turned into kDnsBadAnswer, so a completion can rely on
        // having a packet with kSuccess.
        pending->completion(result == kSuccess ? kDnsBadAnswer : result, nullptr, 0);
    }
    delete pending;
}

void DnsResolver::Wake()
{
    char byte = 1;
    ssize_t written = write(wakePipe_[1], &byte, 1);
    (void)written; // a full pipe already wakes the thread
}

int DnsResolver::ThreadMain(void* self)
{
    static_cast<DnsResolver*>(self)->Run();
    return 0;
}

// Resolver thread: waits on the channel's sockets and the wake pipe, then lets c-ares work.
void DnsResolver::Run()
{
    for (;;)
    {
        std::vector<pollfd> fds;
        int timeoutMs = -1;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex_);
            if (stopping_)
                return;
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            int bits = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
            {
                short events = 0;
                if (ARES_GETSOCK_READABLE(bits, i))
                    events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(bits, i))
                    events |= POLLOUT;
                if (events)
                    fds.push_back({sockets[i], events, 0});
            }
            // The time until the next query's time-out; with no query pending ares_timeout answers
            // null and the thread sleeps until a query or the stop writes to the wake pipe.
            timeval wait{};
            if (const timeval* due = ares_timeout(channel_, nullptr, &wait))
                timeoutMs = static_cast<int>(due->tv_sec * 1000 + due->tv_usec / 1000);
        }
        // The pipe goes in last: fds.back() is the pipe, and the loop below stops one short of it.
        // The mutex is free during the poll so that QueryA can get in.
        fds.push_back({wakePipe_[0], POLLIN, 0});
        poll(fds.data(), fds.size(), timeoutMs);
        if (fds.back().revents & POLLIN)
        {
            char buffer[64];
            while (read(wakePipe_[0], buffer, sizeof buffer) > 0)
            {
            }
        }
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (stopping_)
            return;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i)
        {
            // An error or hang-up counts as readable, so that c-ares reads the socket and finds
            // the failure itself.
            ares_socket_t readable =
                (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
            ares_socket_t writable = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
            if (readable != ARES_SOCKET_BAD || writable != ARES_SOCKET_BAD)
                ares_process_fd(channel_, readable, writable);
        }
        ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // time-outs
    }
}

} // namespace sipua
