// The API's own DNS resolver over c-ares: chosen name servers with ports, A queries, answers
// handed back with the raw packet. Its I/O and timers run on the thread "zsua_dns_thread",
// which also runs the completion callbacks. It has its own lock; the library lock is not needed.
#pragma once

#include <ares.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "StackStatus.h"
#include "ThreadRecord.h"

namespace sipua
{

class DnsResolver
{
public:
    // status: kSuccess with the answer packet (which may hold no A record), kDnsNameError, or
    // another failure (kTimedOut, kDnsServerFailure, kDnsRefused, kDnsBadAnswer ...) without packet.
    using Completion = std::function<void(Status status, const unsigned char* packet, int length)>;

    struct NameServer
    {
        std::string address; // IPv4 or IPv6 literal
        int port = 0;        // 0: the default port 53
    };

    static DnsResolver* Create(Status* status);
    ~DnsResolver();

    // Replaces the name servers. |maxCacheTtl| is the longest time answers may be kept; this
    // resolver keeps no cache, so every query goes to the servers (0 and any other value alike).
    Status SetNameServers(const std::vector<NameServer>& servers, unsigned maxCacheTtl);
    // Posts an A query; kDnsNoNameServer when no name server was set.
    Status QueryA(const std::string& host, Completion completion);

    static Status StatusFromAres(int aresStatus);
    // The IPv4 addresses of the A records of an answer packet, in packet order (other record
    // types are skipped). False when the packet cannot be read.
    static bool ParseARecords(const unsigned char* packet, int length, std::vector<std::string>* addresses);

private:
    DnsResolver() = default;
    static int ThreadMain(void* self);
    static void OnAnswer(void* data, int status, int timeouts, unsigned char* packet, int length);
    void Run();
    void Wake();

    std::recursive_mutex mutex_; // guards the channel; held while callbacks run
    ares_channel channel_ = nullptr;
    bool haveServers_ = false;
    unsigned maxCacheTtl_ = 0;
    bool stopping_ = false;
    int wakePipe_[2] = {-1, -1};
    alignas(std::max_align_t) unsigned char threadRoom_[256];
    ThreadRecord* thread_ = nullptr;
};

} // namespace sipua
