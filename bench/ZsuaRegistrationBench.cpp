// Registration time with a digest challenge (REGISTER, 401, REGISTER with Authorization, 200) against
// one local kamailio, for the SIP user agent and for baresip in the same run. Registrations of the two
// alternate, each with a user of its own, after one warm-up each that is not counted.
//
// Start of a registration: ours zsua_register() called (it creates the account and its transport);
// baresip the ctrl_tcp command "uanew <account>" sent (it creates a user agent that registers at
// once). Figures per side:
//  [A] start -> authenticated REGISTER received, from kamailio's own time stamps (same clock as the
//      start's wall time); kamailio's 200 follows alike for both. The figure that compares the two.
//  [B] first REGISTER -> authenticated REGISTER at kamailio: the client's answer to the 401, with
//      ours computing the MD5 digest in on_credentials_cb as an application does.
//  [C] start -> the client reports the 200: ours on_connection_state(DEVICE_CONNECTED, 200) on the
//      event thread; baresip its REGISTER_OK event read from ctrl_tcp, which arrives as a second
//      small write after the command's response and so waits for the delayed ACK (~40 ms).
// Prints median, quartiles, minimum and maximum of each, and the ratios ours / baresip.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "KamailioServer.h"
#include "SipDigestResponse.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "zsua.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kMeasured = 20;
constexpr int kRounds = kMeasured + 1; // round 0 warms up
constexpr int kTimeoutMs = 10000;

std::string PasswordOf(const std::string& user)
{
    return user + "pw";
}

std::string UserName(const char* prefix, int round)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix, round);
    return name;
}

// Stack thread: RFC 2617 digest with qop "auth", as an application computes it.
int Credentials(wchar_t* response, int size, const wchar_t* user, const wchar_t* nonce, const wchar_t* nc,
                const wchar_t* cnonce, const wchar_t* qop, const wchar_t* uri, const wchar_t* realm,
                const wchar_t* method)
{
    if (size < 33)
        return 0;
    std::string digest =
        SipDigestResponse(PasswordOf(NarrowSipText(user)), user, nonce, nc, cnonce, qop, uri, realm, method);
    for (int i = 0; i < 32; ++i)
        response[i] = static_cast<wchar_t>(digest[i]);
    response[32] = L'\0';
    return 1;
}

// What the registration-state callback has seen.
struct ConnectionStates
{
    std::mutex mutex;
    std::condition_variable changed;
    int connected = 0;
    int disconnected = 0;
    int lastStatus = 0;
    Clock::time_point connectedAt;
};
ConnectionStates states;

void OnConnectionState(zsua_connection_state state, int status, void*)
{
    Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> guard(states.mutex);
        states.lastStatus = status;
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

// The count-th DEVICE_CONNECTED, unless a failure (a disconnection beyond the count-1 of the earlier
// un-registrations) comes first.
bool WaitConnected(int count, Clock::time_point* at)
{
    std::unique_lock<std::mutex> lock(states.mutex);
    auto failed = [&] { return states.disconnected >= count; };
    bool done = states.changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                        [&] { return states.connected >= count || failed(); });
    *at = states.connectedAt;
    return done && states.connected >= count && !failed();
}

bool WaitDisconnected(int count)
{
    std::unique_lock<std::mutex> lock(states.mutex);
    return states.changed.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                   [&] { return states.disconnected >= count; });
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Summary
{
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
};

double Quantile(const std::vector<double>& sorted, double q)
{
    double at = q * static_cast<double>(sorted.size() - 1);
    std::size_t low = static_cast<std::size_t>(at);
    std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

Summary Summarize(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = Quantile(values, 0.5);
    s.q1 = Quantile(values, 0.25);
    s.q3 = Quantile(values, 0.75);
    s.min = values.front();
    s.max = values.back();
    return s;
}

void PrintRow(const char* label, const std::vector<double>& values)
{
    Summary s = Summarize(values);
    std::printf("  %-38s n=%2zu  median %8.3f ms  IQR %8.3f .. %8.3f  min %8.3f  max %8.3f\n", label,
                values.size(), s.median, s.q1, s.q3, s.min, s.max);
}

// Seconds since the epoch, the clock of kamailio's time stamps.
double WallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct RegistrarTimes
{
    std::vector<double> toFirst;    // start -> first REGISTER received
    std::vector<double> challenge;  // first REGISTER -> authenticated REGISTER
    std::vector<double> toAnswered; // start -> authenticated REGISTER received
};

// From kamailio's log: the REGISTER requests of each user against the wall-clock start of its round.
RegistrarTimes FromRegistrar(const KamailioServer& kamailio, const std::vector<std::string>& users,
                             const std::vector<double>& starts)
{
    std::map<std::string, std::vector<double>> times;
    for (const auto& request : kamailio.Requests("REGISTER"))
        times[request.fromUser].push_back(request.time);
    RegistrarTimes out;
    for (std::size_t i = 0; i < users.size() && i < starts.size(); ++i)
    {
        const auto& t = times[users[i]];
        if (t.size() < 2)
            continue;
        out.toFirst.push_back((t[0] - starts[i]) * 1000.0);
        out.challenge.push_back((t[1] - t[0]) * 1000.0);
        out.toAnswered.push_back((t[1] - starts[i]) * 1000.0);
    }
    return out;
}

bool ShutDownZsua()
{
    zsua_disconnect();
    return WaitUntil(
        []
        {
            int level;
            return zsua_get_log_level(&level) == ZSUA_ERR_NOT_INITIALIZED;
        },
        kTimeoutMs);
}

int Run()
{
    TempEnvironment environment;
    std::vector<std::string> ourUsers, baresipUsers;
    KamailioServer::Options registrar;
    for (int round = 0; round < kRounds; ++round)
    {
        ourUsers.push_back(UserName("zsua", round));
        baresipUsers.push_back(UserName("bsip", round));
        registrar.users.emplace_back(ourUsers.back(), PasswordOf(ourUsers.back()));
        registrar.users.emplace_back(baresipUsers.back(), PasswordOf(baresipUsers.back()));
    }
    KamailioServer kamailio;
    if (!kamailio.Start(registrar, environment.MakeDirectory("kamailio")))
    {
        std::fprintf(stderr, "kamailio did not start:\n%s\n", kamailio.LogText().c_str());
        return 1;
    }
    const int port = kamailio.UdpPort();

    // baresip's own account stays unregistered; the measured ones come through "uanew".
    BaresipPeer baresip;
    BaresipPeer::Options peer;
    peer.proxyPort = port;
    peer.registerInterval = 0;
    peer.toneSeconds = 1;
    if (!baresip.Start(peer, environment.MakeDirectory("baresip")))
    {
        std::fprintf(stderr, "baresip did not start:\n%s\n", baresip.LogText().c_str());
        return 1;
    }

    sipua::StackSettings settings;
    std::string hosts = environment.File("hosts");
    std::ofstream(hosts) << "127.0.0.1 sip.test\n";
    settings.dnsHostsFile = hosts;
    sipua::SetStackSettings(settings);
    zsua_callbacks table{};
    table.on_credentials_cb = &Credentials;
    table.on_connection_state = &OnConnectionState;
    if (zsua_initialize(&table) != ZSUA_SUCCESS)
    {
        std::fprintf(stderr, "zsua_initialize failed\n");
        return 1;
    }

    std::vector<double> ours, theirs;
    std::vector<double> ourStarts, theirStarts; // wall clock, measured rounds only
    int failures = 0;
    for (int round = 0; round < kRounds && failures == 0; ++round)
    {
        // Ours: register, wait for the 200, then unregister outside the measurement.
        std::wstring user(ourUsers[round].begin(), ourUsers[round].end());
        std::wstring uri = user + L"@sip.test";
        Clock::time_point done;
        double wallStart = WallNow();
        Clock::time_point start = Clock::now();
        zsua_error error = zsua_register(user.c_str(), uri.c_str(), L"", L"sip.test", L"127.0.0.1",
                                         static_cast<unsigned>(port), 0, ZSUA_TRANSPORT_UDP, L"PCMU PCMA", 0,
                                         nullptr, 0, nullptr, nullptr);
        if (error != ZSUA_SUCCESS || !WaitConnected(round + 1, &done))
        {
            std::fprintf(stderr, "%s: registration failed (error %d, status %d)\n", ourUsers[round].c_str(),
                         error, states.lastStatus);
            ++failures;
            break;
        }
        if (round > 0)
        {
            ours.push_back(Ms(done - start));
            ourStarts.push_back(wallStart);
        }
        if (zsua_unregister() != ZSUA_SUCCESS || !WaitDisconnected(round + 1))
        {
            std::fprintf(stderr, "%s: un-registration failed\n", ourUsers[round].c_str());
            ++failures;
            break;
        }

        // baresip: a new user agent that registers at once.
        const std::string& name = baresipUsers[round];
        std::string account =
            "<sip:" + name + "@sip.test;transport=udp>;auth_user=" + name + ";auth_pass=" + PasswordOf(name) +
            ";outbound=\"sip:127.0.0.1:" + std::to_string(port) +
            ";transport=udp\";regint=300;answermode=auto" + ";audio_codecs=PCMU/8000/1,PCMA/8000/1";
        wallStart = WallNow();
        start = Clock::now();
        if (!baresip.Command("uanew", account) || !baresip.WaitForEvent("REGISTER_OK", kTimeoutMs))
        {
            std::fprintf(stderr, "%s: baresip registration failed\n%s\n", name.c_str(),
                         baresip.LogText().c_str());
            ++failures;
            break;
        }
        done = Clock::now();
        auto events = baresip.Events();
        auto last = std::find_if(events.rbegin(), events.rend(),
                                 [](const BaresipPeer::Message& m) { return m.type == "REGISTER_OK"; });
        if (last == events.rend() || last->json.find(name + "@") == std::string::npos)
        {
            std::fprintf(stderr, "%s: REGISTER_OK of another account\n", name.c_str());
            ++failures;
            break;
        }
        if (round > 0)
        {
            theirs.push_back(Ms(done - start));
            theirStarts.push_back(wallStart);
        }
    }

    ShutDownZsua();
    baresip.Stop();
    std::vector<std::string> measuredOurs(ourUsers.begin() + 1, ourUsers.end());
    std::vector<std::string> measuredTheirs(baresipUsers.begin() + 1, baresipUsers.end());
    RegistrarTimes ourServer = FromRegistrar(kamailio, measuredOurs, ourStarts);
    RegistrarTimes theirServer = FromRegistrar(kamailio, measuredTheirs, theirStarts);
    kamailio.Stop();
    sipua::SetStackSettings(sipua::StackSettings{});
    if (failures > 0)
        return 1;

    std::printf("Registration with a 401 challenge over UDP to kamailio on 127.0.0.1: %d users per client, "
                "1 warm-up each not counted, the two clients alternating.\n",
                kMeasured);
    std::printf(
        "start: ours = zsua_register() called (creates the account and its transport);\n"
        "       baresip 1.0 = ctrl_tcp \"uanew <account>\" sent (creates a user agent that "
        "registers at once).\n"
        "[A] start -> authenticated REGISTER received by kamailio (its time stamps; the 200 "
        "follows from kamailio alike for both)\n"
        "[B] first REGISTER -> authenticated REGISTER at kamailio (the client's answer to the "
        "401, digest included;\n"
        "    ours computes it in on_credentials_cb)\n"
        "[C] start -> the client reports the 200: ours on_connection_state(DEVICE_CONNECTED, 200) "
        "on the event thread;\n"
        "    baresip its REGISTER_OK event read from ctrl_tcp; that event is a second small write right "
        "after the\n"
        "    command's response, held back by Nagle and the delayed ACK (~40 ms), so [C] does not "
        "compare the clients.\n"
        "[A] is the figure to compare.\n");
    PrintRow("[A] ours     start -> auth REGISTER", ourServer.toAnswered);
    PrintRow("[A] baresip  start -> auth REGISTER", theirServer.toAnswered);
    PrintRow("[B] ours     401 answer", ourServer.challenge);
    PrintRow("[B] baresip  401 answer", theirServer.challenge);
    PrintRow("[C] ours     start -> 200 reported", ours);
    PrintRow("[C] baresip  start -> 200 reported", theirs);
    PrintRow("    ours     start -> first REGISTER", ourServer.toFirst);
    PrintRow("    baresip  start -> first REGISTER", theirServer.toFirst);
    auto ratio = [](const std::vector<double>& a, const std::vector<double>& b)
    { return Summarize(a).median / Summarize(b).median; };
    std::printf("ratio ours / baresip of the medians: [A] %.2f (the comparable figure)  [B] %.2f  [C] %.2f\n",
                ratio(ourServer.toAnswered, theirServer.toAnswered),
                ratio(ourServer.challenge, theirServer.challenge), ratio(ours, theirs));
    return 0;
}
} // namespace

int main()
{
    return Run();
}
