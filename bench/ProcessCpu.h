// CPU time of this process and of other processes, in milliseconds of user + system time, for the
// benchmarks that measure the CPU an active call costs.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// This process: getrusage(RUSAGE_SELF), every thread.
inline double OwnCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Fields 4 (ppid), 14 (utime) and 15 (stime) of /proc/PID/stat; false once the process is gone.
inline bool ReadProcessStat(pid_t pid, pid_t* parent, double* cpuMs)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 > text.size())
        return false;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int index = 3; fields >> field; ++index)
    {
        if (index == 4)
            *parent = static_cast<pid_t>(std::atol(field.c_str()));
        else if (index == 14)
            utime = std::atol(field.c_str());
        else if (index == 15)
        {
            stime = std::atol(field.c_str());
            *cpuMs = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
            return true;
        }
    }
    return false;
}

// Another process from /proc (a clock tick's resolution); 0 when it is gone.
inline double ProcessCpuMs(pid_t pid)
{
    pid_t parent = 0;
    double cpu = 0;
    return ReadProcessStat(pid, &parent, &cpu) ? cpu : 0;
}

// A process and its living children, for servers that hand the work to child processes.
inline double ProcessTreeCpuMs(pid_t pid)
{
    double total = ProcessCpuMs(pid);
    DIR* proc = opendir("/proc");
    if (!proc)
        return total;
    while (dirent* entry = readdir(proc))
    {
        char* end = nullptr;
        long child = std::strtol(entry->d_name, &end, 10);
        pid_t parent = 0;
        double cpu = 0;
        if (*end == '\0' && child > 0 && ReadProcessStat(static_cast<pid_t>(child), &parent, &cpu) &&
            parent == pid)
            total += cpu;
    }
    closedir(proc);
    return total;
}

// CPU ms per second of |cpuMs| (one of the readings above) over |seconds| of sleep.
template <typename Cpu> double CpuPerSecond(Cpu cpuMs, int seconds)
{
    double before = cpuMs();
    sleep(static_cast<unsigned>(seconds));
    return (cpuMs() - before) / seconds;
}
