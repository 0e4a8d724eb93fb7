// The SIP user agent as "alice" for the call benchmarks: its states recorded in order, and its
// registration at a local kamailio.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "KamailioServer.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace alice
{

constexpr int kRegistered = 100;
constexpr int kUnregistered = 101;
constexpr int kTimeoutMs = 10000;

inline std::mutex stateMutex;
inline std::condition_variable stateChanged;
// Call states, and kRegistered / kUnregistered for the connection.
inline std::vector<int> states;

inline void OnCallState(int, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*, int,
                        void*)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    states.push_back(state);
    stateChanged.notify_all();
}

inline void OnConnection(zsua_connection_state state, int, void*)
{
    OnCallState(-1, state == DEVICE_CONNECTED ? kRegistered : kUnregistered, 0, nullptr, nullptr, 0, nullptr);
}

// True once the state was reported; the states seen so far are forgotten either way.
inline bool WaitState(int state)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    bool seen =
        stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                              [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
    states.clear();
    return seen;
}

// Resolves sip.test to 127.0.0.1, starts the agent with the callbacks above and registers
// alice@sip.test (password "alicepw") at kamailio over UDP with PCMU; false, said on stderr,
// when that fails.
inline bool Register(TempEnvironment& environment, const KamailioServer& kamailio)
{
    std::ofstream(environment.File("hosts")) << "127.0.0.1 sip.test\n";
    sipua::StackSettings settings;
    settings.dnsHostsFile = environment.File("hosts");
    sipua::SetStackSettings(settings);
    zsua_callbacks table{};
    table.on_call_state = &OnCallState;
    table.on_connection_state = &OnConnection;
    if (zsua_initialize(&table) != ZSUA_SUCCESS ||
        zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", kamailio.UdpPort(),
                      0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0, nullptr, nullptr) != ZSUA_SUCCESS ||
        !WaitState(kRegistered))
    {
        std::fprintf(stderr, "registration failed\n");
        return false;
    }
    return true;
}

} // namespace alice
