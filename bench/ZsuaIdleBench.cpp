// CPU time and resident set of a registered, idle SIP user agent, beside baresip in the same run:
// both register with one local kamailio (digest challenge) and then do nothing. Ours is
// ZsuaIdleAgent, a program that links the user agent alone; baresip runs with the test peer's
// configuration. After both have registered and a settling pause, each process's CPU time is
// read from the kernel's per-thread run times (/proc/PID/task/*/schedstat, nanoseconds) over the
// same window, and its resident set (VmRSS and the proportional Pss) from /proc.
// Prints the figures of each and the ratios ours / baresip.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "BaresipPeer.h"
#include "BenchRig.h"
#include "ChildProcess.h"
#include "KamailioServer.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

namespace
{

constexpr int kSettleSeconds = 3;
constexpr int kMeasureSeconds = 20;
constexpr int kTimeoutMs = 15000;

// Nanoseconds the process's threads have run so far.
double CpuNs(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks)
        return 0;
    double total = 0;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
        double runNs = 0;
        if (stat >> runNs)
            total += runNs;
    }
    closedir(tasks);
    return total;
}

int Threads(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    int count = 0;
    while (tasks && readdir(tasks))
        ++count;
    if (tasks)
        closedir(tasks);
    return count > 2 ? count - 2 : 0;
}

// A "Name:   value kB" field of a /proc file, in MiB.
double FieldMiB(const std::string& path, const std::string& name)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        if (line.compare(0, name.size() + 1, name + ":") != 0)
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        double kb = 0;
        fields >> kb;
        return kb / 1024.0;
    }
    return 0;
}

struct Figures
{
    double cpuMsPerSecond = 0;
    double rssMiB = 0;
    double pssMiB = 0;
    int threads = 0;
};

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment, {{"alice", "alicepw"}, {"bob", "bobpw"}}))
        return 1;
    BaresipPeer bob;
    if (!bench::StartPeer(bob, environment, kamailio, "bob", 1))
    {
        std::fprintf(stderr, "baresip did not start:\n%s\n", bob.LogText().c_str());
        return 1;
    }
    std::string agentPath = "/proc/self/exe";
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
    {
        self[length] = '\0';
        agentPath = std::string(self);
        agentPath = agentPath.substr(0, agentPath.rfind('/') + 1) + "ZsuaIdleAgent";
    }
    ChildProcess agent;
    agent.SetWorkingDirectory(environment.MakeDirectory("agent"));
    if (!agent.Start({agentPath, std::to_string(kamailio.UdpPort()), "alice", "alicepw"},
                     environment.File("agent.log")) ||
        !WaitForLogLine(agent, "registered", kTimeoutMs))
    {
        std::fprintf(stderr, "our agent did not register:\n%s\n", agent.LogText().c_str());
        return 1;
    }
    sleep(kSettleSeconds);

    const pid_t pids[2] = {agent.Pid(), bob.Pid()};
    Figures figures[2];
    double before[2];
    for (int i = 0; i < 2; ++i)
        before[i] = CpuNs(pids[i]);
    sleep(kMeasureSeconds);
    for (int i = 0; i < 2; ++i)
    {
        figures[i].cpuMsPerSecond = (CpuNs(pids[i]) - before[i]) / 1e6 / kMeasureSeconds;
        std::string proc = "/proc/" + std::to_string(pids[i]);
        figures[i].rssMiB = FieldMiB(proc + "/status", "VmRSS");
        figures[i].pssMiB = FieldMiB(proc + "/smaps_rollup", "Pss");
        figures[i].threads = Threads(pids[i]);
    }
    agent.Stop();
    bob.Stop();

    std::printf("Registered and idle (UDP, kamailio on 127.0.0.1), %d s after registering, CPU over %d s:\n",
                kSettleSeconds, kMeasureSeconds);
    const char* names[2] = {"ours (ZsuaIdleAgent)", "baresip"};
    for (int i = 0; i < 2; ++i)
        std::printf("  %-22s CPU %8.3f ms/s  VmRSS %6.1f MiB  Pss %6.1f MiB  threads %d\n", names[i],
                    figures[i].cpuMsPerSecond, figures[i].rssMiB, figures[i].pssMiB, figures[i].threads);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("ratios ours / baresip: CPU %.1f  VmRSS %.2f  Pss %.2f\n",
                ratio(figures[0].cpuMsPerSecond, figures[1].cpuMsPerSecond),
                ratio(figures[0].rssMiB, figures[1].rssMiB), ratio(figures[0].pssMiB, figures[1].pssMiB));
    return 0;
}
