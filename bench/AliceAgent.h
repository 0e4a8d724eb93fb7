// The SIP user agent as "alice" for the call benchmarks: its states recorded in order, and its
// registration at a local kamailio.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>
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
// Line and call state; line -1 with kRegistered / kUnregistered for the connection.
inline std::vector<std::pair<int, int>> states;

inline void OnCallState(int line, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*,
                        int, void*)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    states.emplace_back(line, state);
    stateChanged.notify_all();
}

inline void OnConnection(zsua_connection_state state, int, void*)
{
    OnCallState(-1, state == DEVICE_CONNECTED ? kRegistered : kUnregistered, 0, nullptr, nullptr, 0, nullptr);
}

// True once the state was reported on any line; the states seen so far are forgotten either way.
inline bool WaitState(int state)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    bool seen = stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                      [&]
                                      {
                                          return std::any_of(states.begin(), states.end(),
                                                             [&](const std::pair<int, int>& entry)
                                                             { return entry.second == state; });
                                      });
    states.clear();
    return seen;
}

// True once |line| reported |state|; forgets that line's states up to it, keeps the other lines'
// and those reported after it.
inline bool WaitLineState(int line, int state)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    auto match = [&] { return std::find(states.begin(), states.end(), std::make_pair(line, state)); };
    bool seen = stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                      [&] { return match() != states.end(); });
    if (seen)
    {
        auto end = match() + 1;
        states.erase(std::remove_if(states.begin(), end,
                                    [&](const std::pair<int, int>& entry) { return entry.first == line; }),
                     end);
    }
    return seen;
}

// Resolves sip.test to 127.0.0.1 and starts the agent with |table|, its call and connection
// states recorded by the callbacks above.
inline bool Start(TempEnvironment& environment, zsua_callbacks table = {})
{
    std::ofstream(environment.File("hosts")) << "127.0.0.1 sip.test\n";
    sipua::StackSettings settings;
    settings.dnsHostsFile = environment.File("hosts");
    sipua::SetStackSettings(settings);
    table.on_call_state = &OnCallState;
    table.on_connection_state = &OnConnection;
    return zsua_initialize(&table) == ZSUA_SUCCESS;
}

// Registers alice@sip.test (password "alicepw") at kamailio over UDP with PCMU and waits for it.
inline bool RegisterUdp(const KamailioServer& kamailio)
{
    return zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                         kamailio.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0, nullptr,
                         nullptr) == ZSUA_SUCCESS &&
           WaitState(kRegistered);
}

// Start, then RegisterUdp; false, said on stderr, when either fails.
inline bool Register(TempEnvironment& environment, const KamailioServer& kamailio,
                     const zsua_callbacks& table = {})
{
    if (!Start(environment, table) || !RegisterUdp(kamailio))
    {
        std::fprintf(stderr, "registration failed\n");
        return false;
    }
    return true;
}

} // namespace alice
