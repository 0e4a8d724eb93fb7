// A registered SIP user agent that does nothing else, for ZsuaIdleBench: it links the user agent
// alone, so that its CPU time and resident set are the agent's own. Arguments: the registrar's UDP
// port on 127.0.0.1, the user and the password (domain "sip.test", codecs PCMU and PCMA). It
// prints "registered" once the registrar has answered 200, then waits for SIGTERM or SIGINT,
// un-registers and shuts the agent down.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "zsua.h"

namespace
{

std::mutex mutex;
std::condition_variable changed;
int connected = 0;
int disconnected = 0;

void OnConnectionState(zsua_connection_state state, int status, void*)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (state == DEVICE_CONNECTED && status == 200)
            ++connected;
        else
            ++disconnected;
    }
    changed.notify_all();
}

template <typename Condition> bool Wait(Condition condition)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    // Blocked in every thread the agent starts, and taken by sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const unsigned port = static_cast<unsigned>(std::atoi(argv[1]));
    const std::string narrowUser = argv[2];
    const std::string narrowPassword = argv[3];
    const std::wstring user(narrowUser.begin(), narrowUser.end());
    const std::wstring password(narrowPassword.begin(), narrowPassword.end());
    const std::wstring uri = user + L"@sip.test";

    zsua_callbacks table{};
    table.on_connection_state = &OnConnectionState;
    if (zsua_initialize(&table) != ZSUA_SUCCESS)
    {
        std::fprintf(stderr, "zsua_initialize failed\n");
        return 1;
    }
    if (zsua_register(user.c_str(), uri.c_str(), password.c_str(), L"sip.test", L"127.0.0.1", port, 0,
                      ZSUA_TRANSPORT_UDP, L"PCMU PCMA", 0, nullptr, 0, nullptr, nullptr) != ZSUA_SUCCESS ||
        !Wait([] { return connected > 0 || disconnected > 0; }) || connected == 0)
    {
        std::fprintf(stderr, "registration failed\n");
        zsua_disconnect();
        return 1;
    }
    std::printf("registered\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    zsua_unregister();
    Wait([] { return disconnected > 0; });
    zsua_disconnect();
    return 0;
}
