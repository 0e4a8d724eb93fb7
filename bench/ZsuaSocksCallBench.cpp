// CPU time per second of an active G.711 call of the SIP user agent, direct and with its media
// through a SOCKS5 proxy (dante), in one run against the same far end: a sipp callee that echoes
// the RTP it receives (-rtp_echo). The direct call registers over UDP at a local kamailio and
// sends its media from port 15350 on; the SOCKS call registers over TCP through dante and sends
// its RTP and RTCP through the two UDP associations of the call's media. Each call runs PCMU both
// ways; after it is connected (and, through SOCKS, both associations answer) and has settled for
// a second, the process's user + system time (getrusage, every thread) is taken over 25 s.
// Also prints dante's own CPU time per second (its mother process and children, from /proc), the
// RTP packets the process sent and received in each window, and the ratio SOCKS / direct.
// Needs root (dante's username method checks a system user). An optional first argument sets
// the seconds measured per call.
#include <unistd.h>

#include <ortp/ortp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AliceAgent.h"
#include "BenchRig.h"
#include "DanteServer.h"
#include "KamailioServer.h"
#include "PeerFiles.h"
#include "ProcessCpu.h"
#include "SippProcess.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace
{

constexpr int kDefaultSeconds = 25;

std::size_t MediaAssociations()
{
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    sipua::SocksManager* manager = sipua::internal_data.socksManager;
    return manager ? manager->MediaAssociationCount() : 0;
}

struct Figures
{
    double cpuPerSecond = 0;   // ms of CPU per second of call, this process
    double dantePerSecond = 0; // the same for dante
    double rtpSent = 0;        // packets per second
    double rtpReceived = 0;
};

// One call to a fresh echoing sipp callee, measured over |seconds|; false when it fails.
bool MeasureCall(TempEnvironment& environment, const char* folder, bool throughSocks,
                 const DanteServer& dante, int seconds, Figures* figures)
{
    SippProcess callee;
    callee.SetTimeoutSeconds(seconds + 30);
    if (!callee.Start(PeerFile("uas.xml"), {"-m", "1", "-rtp_echo"}, environment.MakeDirectory(folder)))
    {
        std::fprintf(stderr, "%s: sipp did not start\n", folder);
        return false;
    }
    usleep(500000); // sipp binds its port
    std::wstring uri = L"sip:bob@127.0.0.1:" + std::to_wstring(callee.Port());
    if (zsua_make_call(uri.c_str(), nullptr) != ZSUA_SUCCESS || !alice::WaitState(ZSUA_CALL_CONNECTED))
    {
        std::fprintf(stderr, "%s: the call failed\n%s\n", folder, callee.ErrorTrace().c_str());
        return false;
    }
    if (throughSocks && !WaitUntil([] { return MediaAssociations() == 2; }, alice::kTimeoutMs))
    {
        std::fprintf(stderr, "%s: the media associations did not answer\n", folder);
        return false;
    }
    sleep(1);
    rtp_stats_t before = *ortp_get_global_stats();
    double danteBefore = ProcessTreeCpuMs(dante.Pid());
    auto start = std::chrono::steady_clock::now();
    double cpuBefore = OwnCpuMs();
    sleep(static_cast<unsigned>(seconds));
    double cpuAfter = OwnCpuMs();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double danteAfter = ProcessTreeCpuMs(dante.Pid());
    rtp_stats_t after = *ortp_get_global_stats();
    figures->cpuPerSecond = (cpuAfter - cpuBefore) / elapsed;
    figures->dantePerSecond = (danteAfter - danteBefore) / elapsed;
    figures->rtpSent = static_cast<double>(after.packet_sent - before.packet_sent) / elapsed;
    figures->rtpReceived = static_cast<double>(after.packet_recv - before.packet_recv) / elapsed;
    zsua_end_call(0);
    if (!alice::WaitState(ZSUA_CALL_DISCONNECTED) || callee.Wait(alice::kTimeoutMs) != 0)
    {
        std::fprintf(stderr, "%s: the call did not end cleanly\n%s\n", folder, callee.ErrorTrace().c_str());
        return false;
    }
    return true;
}

void Print(const char* label, const Figures& figures)
{
    std::printf("  %-14s ours %7.2f ms/s  dante %7.2f ms/s  RTP sent %6.1f/s received %6.1f/s\n", label,
                figures.cpuPerSecond, figures.dantePerSecond, figures.rtpSent, figures.rtpReceived);
}

int Run(int seconds)
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}}, "kamailio did not start:\n%s\n"))
        return 1;
    DanteServer dante;
    if (!bench::StartDante(dante, environment) || !alice::Start(environment))
        return 1;

    Figures direct;
    if (!alice::RegisterUdp(kamailio))
    {
        std::fprintf(stderr, "direct registration failed\n");
        return 1;
    }
    if (!MeasureCall(environment, "sipp-direct", false, dante, seconds, &direct))
        return 1;
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);

    Figures socks;
    std::wstring user(dante.User().begin(), dante.User().end());
    std::wstring password(dante.Password().begin(), dante.Password().end());
    if (zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", kamailio.TcpPort(),
                      0, ZSUA_TRANSPORT_TCP, L"PCMU", 1, L"127.0.0.1", static_cast<unsigned>(dante.Port()),
                      user.c_str(), password.c_str()) != ZSUA_SUCCESS ||
        !alice::WaitState(alice::kRegistered))
    {
        std::fprintf(stderr, "registration through dante failed\n");
        return 1;
    }
    if (!MeasureCall(environment, "sipp-socks", true, dante, seconds, &socks))
        return 1;
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    WaitUntil(
        []
        {
            int level;
            return zsua_get_log_level(&level) == ZSUA_ERR_NOT_INITIALIZED;
        },
        alice::kTimeoutMs);

    std::printf("CPU time of an active PCMU call to a sipp callee echoing the RTP, %d s each, same run.\n",
                seconds);
    Print("direct", direct);
    Print("through SOCKS", socks);
    std::printf("ratio SOCKS / direct of our CPU: %.2f (goal: at most 1.2)\n",
                direct.cpuPerSecond > 0 ? socks.cpuPerSecond / direct.cpuPerSecond : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
    return Run(seconds > 0 ? seconds : kDefaultSeconds);
}
