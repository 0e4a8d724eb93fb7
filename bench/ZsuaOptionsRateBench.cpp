// The stack thread's CPU time per hostile message, each sent 20 times and each time followed by
// an OPTIONS that is answered (the goal: no single message keeps the stack thread busy for more
// than 50 ms); then OPTIONS answered per second from 10 sources on 127.0.0.1, for the SIP user
// agent (alice, registered at a local kamailio) and for baresip (bob) in the same run: each source
// sends an OPTIONS, waits for its 200 and sends the next, for 3 seconds per round, the two
// alternating over 5 rounds. Prints the figures, the medians and the ratio ours / baresip.
#include <dirent.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AliceAgent.h"
#include "BenchRig.h"
#include "RawSipPeer.h"
#include "ZsuaInternal.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kSources = 10;
constexpr int kRounds = 5;
constexpr double kRoundSeconds = 3.0;
constexpr int kRepeats = 20;

// OPTIONS to |user| answered 200 per second by the peer on |port|, from kSources sources at once.
double AnsweredPerSecond(int port, const std::string& user)
{
    std::atomic<long> answered{0};
    auto end = Clock::now() + std::chrono::duration<double>(kRoundSeconds);
    std::vector<std::thread> sources;
    for (int i = 0; i < kSources; ++i)
    {
        sources.emplace_back(
            [&]
            {
                RawSipPeer peer;
                while (Clock::now() < end)
                {
                    std::string callId = RawSipPeer::NewCallId("rate");
                    std::string request = peer.Request("OPTIONS", callId);
                    request.replace(request.find("sip:alice@"), 10, "sip:" + user + "@");
                    if (!peer.Send(request, port))
                        return;
                    if (peer.WaitAnswer(callId, 1000) == 200)
                        ++answered;
                }
            });
    }
    for (std::thread& source : sources)
        source.join();
    return static_cast<double>(answered) / kRoundSeconds;
}

// The thread id of the agent's stack thread, from the names of this process's threads.
int StackThreadId()
{
    DIR* tasks = opendir("/proc/self/task");
    int found = 0;
    while (dirent* entry = tasks ? readdir(tasks) : nullptr)
    {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("zsua_stack", 0) == 0)
            found = std::atoi(entry->d_name);
    }
    if (tasks)
        closedir(tasks);
    return found;
}

// CPU time of thread |tid| of this process in milliseconds (the kernel's per-thread CPU clock).
double ThreadCpuMs(int tid)
{
    clockid_t clock = (~static_cast<clockid_t>(tid) << 3) | 6;
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Hostile
{
    const char* name;
    std::function<std::string(const RawSipPeer& peer, const std::string& callId)> bytes;
};

std::string LongRequestUri(const RawSipPeer& peer, const std::string& callId, int length)
{
    std::string request = peer.Request("OPTIONS", callId);
    return request.replace(request.find("alice@"), 6, std::string(length, 'a') + "@");
}

const Hostile kHostile[] = {
    {"plain OPTIONS", [](const RawSipPeer& p, const std::string& id) { return p.Request("OPTIONS", id); }},
    {"4,000-character Request-URI",
     [](const RawSipPeer& p, const std::string& id) { return LongRequestUri(p, id, 4000); }},
    {"8,000-character Request-URI",
     [](const RawSipPeer& p, const std::string& id) { return LongRequestUri(p, id, 8000); }},
    {"60,000-character Request-URI",
     [](const RawSipPeer& p, const std::string& id) { return LongRequestUri(p, id, 60000); }},
    {"8,000-character Via host",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string request = p.Request("OPTIONS", id);
         return request.replace(request.find("127.0.0.1:"), 9, std::string(8000, 'h') + ".example.com");
     }},
    {"16,000 bytes of headers of 8,000",
     [](const RawSipPeer& p, const std::string& id)
     {
         return p.Request("OPTIONS", id,
                          "Subject: " + std::string(7900, 's') + "\r\nX-Other: " + std::string(7900, 'o') +
                              "\r\n");
     }},
    {"250 header lines",
     [](const RawSipPeer& p, const std::string& id)
     {
         std::string extra;
         for (int i = 0; i < 240; ++i)
             extra += "Record-Route: <sip:proxy" + std::to_string(i) + ".example.com;lr>\r\n";
         return p.Request("OPTIONS", id, extra);
     }},
};

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}, {"bob", "bobpw"}}))
        return 1;
    BaresipPeer bob;
    if (!bench::StartPeer(bob, environment, kamailio, "bob", 60))
        return 1;
    if (!alice::Register(environment, kamailio))
        return 1;
    int ours = 0;
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        ours = belle_sip_listening_point_get_port(
            belle_sip_provider_get_listening_point(sipua::internal_data.stack->Provider(), "UDP"));
    }

    int stackThread = StackThreadId();
    if (stackThread == 0)
    {
        std::fprintf(stderr, "no stack thread found\n");
        return 1;
    }
    std::printf("stack thread CPU per message (ms), each sent %d times, then an OPTIONS answered\n",
                kRepeats);
    RawSipPeer peer;
    for (const Hostile& hostile : kHostile)
    {
        std::vector<double> busy;
        for (int i = 0; i < kRepeats; ++i)
        {
            std::string probe = RawSipPeer::NewCallId("probe");
            double before = ThreadCpuMs(stackThread);
            peer.Send(hostile.bytes(peer, RawSipPeer::NewCallId("hostile")), ours);
            peer.Send(peer.Request("OPTIONS", probe), ours);
            if (peer.WaitAnswer(probe, 5000) != 200)
            {
                std::fprintf(stderr, "%s: the OPTIONS after it got no answer\n", hostile.name);
                return 1;
            }
            busy.push_back(ThreadCpuMs(stackThread) - before);
        }
        bench::Spread spread = bench::SpreadOf(busy);
        std::printf("  %-34s median %7.2f  max %7.2f   goal 50\n", hostile.name, spread.median, spread.max);
    }
    std::printf("\n");
    std::vector<double> oursRate;
    std::vector<double> baresipRate;
    AnsweredPerSecond(ours, "alice");
    AnsweredPerSecond(bob.SipPort(), "bob");
    for (int round = 0; round < kRounds; ++round)
    {
        oursRate.push_back(AnsweredPerSecond(ours, "alice"));
        baresipRate.push_back(AnsweredPerSecond(bob.SipPort(), "bob"));
    }
    std::printf("OPTIONS answered per second, %d sources, %.0f s rounds\n", kSources, kRoundSeconds);
    bench::PrintRounds("  ours", 12, oursRate, 8, 0);
    bench::PrintRounds("  baresip", 12, baresipRate, 8, 0);
    std::printf("  ratio ours / baresip: %.2f\n", bench::Median(oursRate) / bench::Median(baresipRate));

    zsua_disconnect();
    return 0;
}
