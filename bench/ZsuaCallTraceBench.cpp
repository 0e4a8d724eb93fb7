// CPU time per second of an active G.711 call with call-trace capture on, against the same call
// with capture off, in the same run: the SIP user agent calls baresip "bob" (1 kHz tone, PCMU both
// ways) through one local kamailio. With capture on, diagnostics are enabled before the call is
// placed, so the call gets its capture record (RTP, RTCP, process and interface rings), and a
// report is requested; the report is written after the hang-up, outside the measured time, and
// its size shows that the capture ran. Each call is measured over kSeconds from one second after
// it connected: the process's user + system time (getrusage). The rounds alternate which of the
// two calls goes first. Prints every figure, the medians and the ratio on / off (goal: at most 1.05).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 4;
constexpr int kSeconds = 20;

// Guarded by alice's state mutex, signalled by its condition.
bool reportSeen = false;
std::wstring reportPath;

void OnReport(int, const wchar_t* path, void*)
{
    std::lock_guard<std::mutex> guard(alice::stateMutex);
    reportSeen = true;
    reportPath = path ? path : L"";
    alice::stateChanged.notify_all();
}

// The path slot 10 handed over; empty when none came or it was null.
std::wstring WaitReport()
{
    std::unique_lock<std::mutex> lock(alice::stateMutex);
    alice::stateChanged.wait_for(lock, std::chrono::milliseconds(alice::kTimeoutMs * 3),
                                 [] { return reportSeen; });
    reportSeen = false;
    return std::move(reportPath);
}

// One call to bob, with or without capture; its CPU ms per second, or -1 when it failed.
double MeasureCall(BaresipPeer& bob, bool capture, const std::string& reportFile)
{
    if (zsua_call_diagnostics_set_enabled(capture ? 1 : 0) != ZSUA_SUCCESS)
        return -1;
    if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !alice::WaitLineState(0, ZSUA_CALL_CONNECTED) ||
        !bob.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs))
        return -1;
    if (capture && zsua_call_diagnostics_start_call_report(
                       0, std::wstring(reportFile.begin(), reportFile.end()).c_str()) != ZSUA_SUCCESS)
        return -1;
    sleep(1);
    double perSecond = CpuPerSecond(OwnCpuMs, kSeconds);
    zsua_end_call(0);
    alice::WaitLineState(0, ZSUA_CALL_DISCONNECTED);
    bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
    bob.ClearEvents();
    if (capture)
    {
        std::wstring wide = WaitReport();
        std::string path(wide.begin(), wide.end()); // the temporary directory's path is ASCII
        struct stat info
        {
        };
        if (path.empty() || stat(path.c_str(), &info) != 0)
        {
            std::fprintf(stderr, "the traced call's report did not come\n");
            return -1;
        }
        std::printf("traced call's report: %lld bytes gzipped\n", static_cast<long long>(info.st_size));
        std::remove(path.c_str());
    }
    usleep(300000);
    return perSecond;
}

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}, {"bob", "bobpw"}}))
        return 1;
    BaresipPeer bob;
    if (!bench::StartPeer(bob, environment, kamailio, "bob", kRounds * 2 * (kSeconds + 5) + 60,
                          kRounds * 2 * (kSeconds + 10) + 120))
    {
        std::fprintf(stderr, "baresip: %s\n", bob.LogText().c_str());
        return 1;
    }
    zsua_callbacks table{};
    table.on_call_quality_report_cb = &OnReport;
    if (!alice::Register(environment, kamailio, table))
        return 1;

    std::vector<double> off;
    std::vector<double> on;
    std::string reportFile = environment.File("report.txt");
    for (int round = 0; round < kRounds; ++round)
    {
        for (bool capture : {round % 2 == 1, round % 2 == 0})
        {
            double perSecond = MeasureCall(bob, capture, reportFile);
            if (perSecond < 0)
            {
                std::fprintf(stderr, "the call of round %d (capture %s) failed\n", round,
                             capture ? "on" : "off");
                return 1;
            }
            (capture ? on : off).push_back(perSecond);
        }
    }
    std::printf("CPU ms per second of one G.711 call, %d s each (rounds, then median):\n", kSeconds);
    bench::PrintRounds("[A] capture off", 28, off);
    bench::PrintRounds("[B] capture on", 28, on);
    std::printf("ratio on / off: %.3f (goal at most 1.05)\n", bench::Median(on) / bench::Median(off));
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
