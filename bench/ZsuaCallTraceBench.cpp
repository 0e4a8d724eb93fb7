// CPU time per second of an active G.711 call with call-trace capture on, against the same call
// with capture off, in the same run: the SIP user agent calls baresip "bob" (1 kHz tone, PCMU both
// ways) through one local kamailio. With capture on, diagnostics are enabled before the call is
// placed, so the call gets its capture record (RTP, RTCP, process and interface rings), and a
// report is requested; the report is written after the hang-up, outside the measured time, and
// its size shows that the capture ran. Each call is measured over kSeconds from one second after
// it connected: the process's user + system time (getrusage). The rounds alternate which of the
// two calls goes first. Prints every figure, the medians and the ratio on / off (goal: at most 1.05).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BaresipPeer.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 4;
constexpr int kSeconds = 20;
constexpr int kTimeoutMs = 10000;

std::mutex stateMutex;
std::condition_variable stateChanged;
std::vector<int> states; // call states of line 0; 100/101 for the registration
bool reportSeen = false;
std::wstring reportPath;

void OnCallState(int, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*, int, void*)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    states.push_back(state);
    stateChanged.notify_all();
}

void OnConnection(zsua_connection_state state, int, void*)
{
    OnCallState(0, state == DEVICE_CONNECTED ? 100 : 101, 0, nullptr, nullptr, 0, nullptr);
}

void OnReport(int, const wchar_t* path, void*)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    reportSeen = true;
    reportPath = path ? path : L"";
    stateChanged.notify_all();
}

// Waits until |state| was reported; forgets the states up to it.
bool WaitState(int state)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    auto match = [&] { return std::find(states.begin(), states.end(), state); };
    bool seen = stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                      [&] { return match() != states.end(); });
    if (seen)
        states.erase(states.begin(), match() + 1);
    return seen;
}

// The path slot 10 handed over; empty when none came or it was null.
std::wstring WaitReport()
{
    std::unique_lock<std::mutex> lock(stateMutex);
    stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs * 3), [] { return reportSeen; });
    reportSeen = false;
    return std::move(reportPath);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const char* what, const std::vector<double>& values)
{
    std::printf("%-28s", what);
    for (double value : values)
        std::printf(" %7.2f", value);
    std::printf("   median %7.2f\n", Median(values));
}

// One call to bob, with or without capture; its CPU ms per second, or -1 when it failed.
double MeasureCall(BaresipPeer& bob, bool capture, const std::string& reportFile)
{
    if (zsua_call_diagnostics_set_enabled(capture ? 1 : 0) != ZSUA_SUCCESS)
        return -1;
    if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !WaitState(ZSUA_CALL_CONNECTED) ||
        !bob.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs))
        return -1;
    if (capture && zsua_call_diagnostics_start_call_report(
                       0, std::wstring(reportFile.begin(), reportFile.end()).c_str()) != ZSUA_SUCCESS)
        return -1;
    sleep(1);
    double before = OwnCpuMs();
    sleep(kSeconds);
    double perSecond = (OwnCpuMs() - before) / kSeconds;
    zsua_end_call(0);
    WaitState(ZSUA_CALL_DISCONNECTED);
    bob.WaitForEvent("CALL_CLOSED", kTimeoutMs);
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
    KamailioServer::Options options;
    options.users = {{"alice", "alicepw"}, {"bob", "bobpw"}};
    if (!kamailio.Start(options, environment.MakeDirectory("kamailio")))
    {
        std::fprintf(stderr, "kamailio: %s\n", kamailio.LogText().c_str());
        return 1;
    }
    BaresipPeer bob;
    BaresipPeer::Options bobOptions;
    bobOptions.proxyPort = kamailio.UdpPort();
    bobOptions.toneSeconds = kRounds * 2 * (kSeconds + 5) + 60;
    bobOptions.maxSeconds = kRounds * 2 * (kSeconds + 10) + 120;
    if (!bob.Start(bobOptions, environment.MakeDirectory("bob")))
    {
        std::fprintf(stderr, "baresip: %s\n", bob.LogText().c_str());
        return 1;
    }
    std::ofstream(environment.File("hosts")) << "127.0.0.1 sip.test\n";
    sipua::StackSettings settings;
    settings.dnsHostsFile = environment.File("hosts");
    sipua::SetStackSettings(settings);
    zsua_callbacks table{};
    table.on_call_state = &OnCallState;
    table.on_connection_state = &OnConnection;
    table.on_call_quality_report_cb = &OnReport;
    if (zsua_initialize(&table) != ZSUA_SUCCESS ||
        zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", kamailio.UdpPort(),
                      0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0, nullptr, nullptr) != ZSUA_SUCCESS ||
        !WaitState(100))
    {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }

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
    Print("[A] capture off", off);
    Print("[B] capture on", on);
    std::printf("ratio on / off: %.3f (goal at most 1.05)\n", Median(on) / Median(off));
    zsua_unregister();
    WaitState(101);
    zsua_disconnect();
    return 0;
}
