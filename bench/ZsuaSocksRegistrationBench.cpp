// Registration time through a SOCKS5 proxy (dante) over TCP and over UDP against the same
// registration direct, in one run against one local kamailio. Each round registers the three ways
// in turn (direct UDP, dante UDP, direct TCP, dante TCP), with one warm-up round not counted.
// Start: zsua_register() called (it creates the transport and, through SOCKS, the forwarder; over
// UDP it awaits the association). End: on_connection_state(DEVICE_CONNECTED, 200) on the event
// thread. The registrar answers with a 401 challenge first, so each registration is two REGISTERs.
// Prints median, quartiles, minimum and maximum, the same for the part spent inside zsua_register()
// (over SOCKS: the forwarder, the media restart and, over UDP, the awaited association), and the
// ratios SOCKS / direct of the medians.
// Needs root (dante's username method checks a system user).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRig.h"
#include "DanteServer.h"
#include "KamailioServer.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "zsua.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kMeasured = 20;
constexpr int kTimeoutMs = 10000;

struct ConnectionStates
{
    std::mutex mutex;
    std::condition_variable changed;
    int connected = 0;
    int disconnected = 0;
    Clock::time_point connectedAt;
};
ConnectionStates states;

void OnConnectionState(zsua_connection_state state, int status, void*)
{
    Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> guard(states.mutex);
        if (state == DEVICE_CONNECTED && status == 200)
        {
            ++states.connected;
            states.connectedAt = now;
        }
        else
            ++states.disconnected;
    }
    states.changed.notify_all();
}

bool WaitCount(int* counter, int count)
{
    std::unique_lock<std::mutex> lock(states.mutex);
    return states.changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                   [&] { return *counter >= count; });
}

void PrintRow(const char* label, const std::vector<double>& values)
{
    if (values.empty())
        return;
    bench::Spread spread = bench::SpreadOf(values);
    std::printf("  %-20s n=%2zu  median %8.3f ms  IQR %8.3f .. %8.3f  min %8.3f  max %8.3f\n", label,
                spread.count, spread.median, spread.q1, spread.q3, spread.min, spread.max);
}

int Run()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}}, "kamailio did not start:\n%s\n"))
        return 1;
    DanteServer dante;
    if (!bench::StartDante(dante, environment))
        return 1;
    sipua::SetStackSettings(sipua::StackSettings{});
    zsua_callbacks table{};
    table.on_connection_state = &OnConnectionState;
    if (zsua_initialize(&table) != ZSUA_SUCCESS)
        return 1;

    std::wstring socksUser(dante.User().begin(), dante.User().end());
    std::wstring socksPassword(dante.Password().begin(), dante.Password().end());
    struct Way
    {
        const char* label;
        int transport;
        int socks;
        std::vector<double> times;
        std::vector<double> calls; // the part inside zsua_register
    };
    Way ways[] = {{"direct UDP", ZSUA_TRANSPORT_UDP, 0, {}, {}},
                  {"dante UDP", ZSUA_TRANSPORT_UDP, 1, {}, {}},
                  {"direct TCP", ZSUA_TRANSPORT_TCP, 0, {}, {}},
                  {"dante TCP", ZSUA_TRANSPORT_TCP, 1, {}, {}}};
    int registrations = 0;
    for (int round = 0; round <= kMeasured; ++round)
    {
        for (Way& way : ways)
        {
            int port = way.transport == ZSUA_TRANSPORT_UDP ? kamailio.UdpPort() : kamailio.TcpPort();
            Clock::time_point start = Clock::now();
            zsua_error error = zsua_register(
                L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                static_cast<unsigned>(port), 0, way.transport, L"PCMU PCMA", way.socks,
                way.socks ? L"127.0.0.1" : nullptr, static_cast<unsigned>(dante.Port()),
                way.socks ? socksUser.c_str() : nullptr, way.socks ? socksPassword.c_str() : nullptr);
            Clock::time_point returned = Clock::now();
            ++registrations;
            if (error != ZSUA_SUCCESS || !WaitCount(&states.connected, registrations))
            {
                std::fprintf(stderr, "%s: registration failed (error %d)\n", way.label, error);
                return 1;
            }
            if (round > 0)
            {
                way.times.push_back(
                    std::chrono::duration<double, std::milli>(states.connectedAt - start).count());
                way.calls.push_back(std::chrono::duration<double, std::milli>(returned - start).count());
            }
            if (zsua_unregister() != ZSUA_SUCCESS || !WaitCount(&states.disconnected, registrations))
            {
                std::fprintf(stderr, "%s: un-registration failed\n", way.label);
                return 1;
            }
        }
    }
    zsua_disconnect();
    WaitUntil(
        []
        {
            int level;
            return zsua_get_log_level(&level) == ZSUA_ERR_NOT_INITIALIZED;
        },
        kTimeoutMs);

    std::printf(
        "Registration (REGISTER, 401, REGISTER, 200) to kamailio on 127.0.0.1, direct and through dante "
        "1.4 with user and password; %d rounds, 1 warm-up not counted.\n"
        "start: zsua_register() called; end: on_connection_state(DEVICE_CONNECTED, 200).\n",
        kMeasured);
    for (const Way& way : ways)
        PrintRow(way.label, way.times);
    std::printf("of which inside zsua_register():\n");
    for (const Way& way : ways)
        PrintRow(way.label, way.calls);
    std::printf("ratio dante / direct of the medians: UDP %.2f  TCP %.2f (goal: at most 1.5)\n",
                bench::Median(ways[1].times) / bench::Median(ways[0].times),
                bench::Median(ways[3].times) / bench::Median(ways[2].times));
    return 0;
}
} // namespace

int main()
{
    return Run();
}
