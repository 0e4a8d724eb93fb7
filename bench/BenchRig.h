// What the SIP benchmarks share beside alice's agent: the local kamailio, baresip and dante they
// start, and the figures of their rounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BaresipPeer.h"
#include "DanteServer.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "TempEnvironment.h"

namespace bench
{

// The middle of |values| once sorted (the upper one of an even count); 0 when there are none.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One line: |what| left-aligned in |labelWidth|, each round's figure, then their median.
inline void PrintRounds(const char* what, int labelWidth, const std::vector<double>& values,
                        int figureWidth = 7, int decimals = 2)
{
    std::printf("%-*s", labelWidth, what);
    for (double value : values)
        std::printf(" %*.*f", figureWidth, decimals, value);
    std::printf("   median %*.*f\n", figureWidth, decimals, Median(values));
}

// The median, quartiles and extremes of a non-empty set of figures.
struct Spread
{
    std::size_t count = 0;
    double median = 0;
    double q1 = 0;
    double q3 = 0;
    double min = 0;
    double max = 0;
};

inline Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return {n, values[n / 2], values[n / 4], values[(3 * n) / 4], values.front(), values.back()};
}

// kamailio with |users| in the folder "kamailio"; false, with |failure| (a format for its log) on
// stderr, when it does not start.
inline bool StartKamailio(KamailioServer& kamailio, TempEnvironment& environment,
                          std::vector<std::pair<std::string, std::string>> users,
                          const char* failure = "kamailio: %s\n")
{
    KamailioServer::Options options;
    options.users = std::move(users);
    if (kamailio.Start(options, environment.MakeDirectory("kamailio")))
        return true;
    std::fprintf(stderr, failure, kamailio.LogText().c_str());
    return false;
}

// baresip |user| (password |user| "pw") registered at |kamailio| over UDP, in the folder named
// after him, his microphone a 1 kHz tone of |toneSeconds|, offering |audioCodecs| (baresip's full
// names), its media encryption |mediaEncryption| ("srtp-mand"; empty: plain RTP); false when it
// does not start.
inline bool StartPeer(BaresipPeer& peer, TempEnvironment& environment, const KamailioServer& kamailio,
                      const std::string& user, int toneSeconds,
                      int maxSeconds = BaresipPeer::Options{}.maxSeconds,
                      const std::string& audioCodecs = BaresipPeer::Options{}.audioCodecs,
                      const std::string& mediaEncryption = std::string())
{
    BaresipPeer::Options options;
    options.user = user;
    options.password = user + "pw";
    options.proxyPort = kamailio.UdpPort();
    options.toneSeconds = toneSeconds;
    options.maxSeconds = maxSeconds;
    options.audioCodecs = audioCodecs;
    options.mediaEncryption = mediaEncryption;
    return peer.Start(options, environment.MakeDirectory(user));
}

// dante in the folder "dante"; false, said on stderr, when it does not start.
inline bool StartDante(DanteServer& dante, TempEnvironment& environment)
{
    if (dante.Start(environment.MakeDirectory("dante")))
        return true;
    std::fprintf(stderr, "danted did not start (root and dante-server needed)\n");
    return false;
}

// baresip |caller| calls |calleeUri|, answered by |answering|; the caller's CPU ms per second of
// the call over |cpuSeconds| (0 measures nothing and gives 0), -1 when the call does not come up.
inline double BaresipCallCpu(BaresipPeer& caller, const std::string& calleeUri, BaresipPeer& answering,
                             int cpuSeconds, int timeoutMs)
{
    if (!caller.Dial(calleeUri) || !caller.WaitForEvent("CALL_ESTABLISHED", timeoutMs))
        return -1;
    double cpu =
        cpuSeconds > 0 ? CpuPerSecond([&caller] { return ProcessCpuMs(caller.Pid()); }, cpuSeconds) : 0;
    caller.Hangup();
    caller.WaitForEvent("CALL_CLOSED", timeoutMs);
    answering.WaitForEvent("CALL_CLOSED", timeoutMs);
    return cpu;
}

} // namespace bench
